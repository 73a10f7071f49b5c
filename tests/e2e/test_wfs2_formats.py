"""Output formats of the WFS 2.0 engine over natural-earth, read back by real readers: GeoJSON by
GDAL and python's json, CSV by GDAL's CSV driver (WKT column), KML by GDAL's KML driver and the
OGC KML 2.2 schema, KMZ and zipped shapefiles unzipped and read by GDAL, the JSON feature set by
python's json. Values, nulls and geometries equal the source; rings turn the way each format
wants; several types, features without geometry, the table without geometry, the Web-Mercator
layer and empty results; no
temporary file is left after an answer, a failed one included; two shapefile exports at once."""

import csv
import io
import json
import os
import shutil
import tempfile
import threading
import zipfile
from xml.etree import ElementTree

import harness

PREFIX = "vorn"
LAYERS = ("countries", "lakes", "rivers", "airports", "ports_webmercator")
EMPTY_BBOX = "BBOX=-40,-40,-39.9,-39.9,urn:ogc:def:crs:EPSG::4326"
# The data the server in use serves.
SOURCE = [harness.NATURAL_EARTH]
# Texts every format must carry unchanged (KML aside: XML cannot hold U+0001).
TRICKY = ['say "hi", twice ""', "line one\nline two", "cr\r\nlf", "tab\there", "back\\slash\\",
          "ctl\x01char", "\u00dcn\u00efc\u00f6d\u00e9 \u6771\u4eac \U0001F600", "<&amp;>", "' quote",
          None, ""]


def ogr():
    from osgeo import ogr as module
    module.UseExceptions()
    return module


def leaves(geometry):
    """The point lists of a geometry, ring by ring and part by part, each tagged with whether it
    is a polygon's exterior ring (True), a hole (False) or no ring (None)."""
    if geometry is None:
        return []
    name = geometry.GetGeometryName()
    if name == "POLYGON":
        return [([(p[0], p[1]) for p in geometry.GetGeometryRef(i).GetPoints()], i == 0)
                for i in range(geometry.GetGeometryCount())]
    if geometry.GetGeometryCount():
        out = []
        for i in range(geometry.GetGeometryCount()):
            out.extend(leaves(geometry.GetGeometryRef(i)))
        return out
    return [([(p[0], p[1]) for p in geometry.GetPoints() or []], None)]


def clockwise(points):
    area = 0.0
    for (x1, y1), (x2, y2) in zip(points, points[1:]):
        area += (x2 - x1) * (y2 + y1)
    return area > 0


def close(a, b):
    return abs(a - b) <= 1e-9 * max(1.0, abs(a))


def same_points(source, got):
    return len(source) == len(got) and all(close(x, gx) and close(y, gy)
                                           for (x, y), (gx, gy) in zip(source, got))


def compare_geometry(what, source, got, exterior_clockwise=None):
    """Same parts and points (a ring may run the other way); rings turn as the format wants."""
    assert len(source) == len(got), "%s: %d parts, source %d" % (what, len(got), len(source))
    for (points, exterior), (got_points, _) in zip(source, got):
        if same_points(points, got_points):
            pass
        else:
            assert exterior is not None and same_points(points[::-1], got_points), (
                "%s: %r... read as %r..." % (what, points[:3], got_points[:3]))
        if exterior is not None and exterior_clockwise is not None and len(points) > 3:
            want = exterior_clockwise if exterior else not exterior_clockwise
            assert clockwise(got_points) == want, "%s: ring turns the wrong way" % what


def source_rows(layer, fields=None):
    """[(gml id, {field: value}, leaves)] of a source layer in id order."""
    o = ogr()
    ds = o.Open(SOURCE[0])
    lyr = ds.GetLayerByName(layer)
    defn = lyr.GetLayerDefn()
    names = [defn.GetFieldDefn(i).GetName() for i in range(defn.GetFieldCount())]
    rows = []
    for f in lyr:
        values = {n: f.GetField(n) for n in names if fields is None or n in fields}
        rows.append(("%s.%d" % (layer, f.GetFID()), values, leaves(f.GetGeometryRef())))
    rows.sort(key=lambda r: int(r[0].rsplit(".", 1)[1]))
    return rows


def equal_value(value, got, texts_only=False):
    if value is None or value == "":
        return got is None or got == ""
    if isinstance(value, float):
        return got is not None and close(value, float(got))
    if got == "<missing>":
        return False
    if texts_only and isinstance(value, int):
        return got is not None and int(float(got)) == value
    return got == value


def compare_rows(what, source, got, exterior_clockwise=None, texts_only=False):
    """got: [(key or None, {name: value}, leaves)] in source order."""
    assert len(got) == len(source), "%s: %d features, source %d" % (what, len(got), len(source))
    for (key, values, geometry), (got_key, got_values, got_geometry) in zip(source, got):
        if got_key is not None:
            assert got_key == key, "%s: %s where %s was expected" % (what, got_key, key)
        folded = {n.lower(): v for n, v in got_values.items()}
        for name, value in values.items():
            g = got_values.get(name, folded.get(name.lower(), "<missing>"))
            assert equal_value(value, g, texts_only), "%s %s %s: %r, source %r" % (
                what, key, name, g, value)
        compare_geometry("%s %s" % (what, key), geometry, got_geometry, exterior_clockwise)


def read_ogr(path, layer=None, options=None, key=None, rename=None):
    from osgeo import gdal
    gdal.UseExceptions()
    ds = gdal.OpenEx(path, gdal.OF_VECTOR, open_options=options or [])
    lyr = ds.GetLayerByName(layer) if layer else ds.GetLayer(0)
    assert lyr is not None, "%s: no layer %s" % (path, layer)
    defn = lyr.GetLayerDefn()
    names = [defn.GetFieldDefn(i).GetName() for i in range(defn.GetFieldCount())]
    rows = []
    for f in lyr:
        values = {(rename or {}).get(n, n): f.GetField(n) for n in names}
        rows.append((f.GetField(key) if key else None, values, leaves(f.GetGeometryRef())))
    return rows


class Formats:
    def __init__(self, server, folder):
        self.server = server
        self.folder = folder
        self.count = 0

    def get(self, query, status=200):
        r = self.server.wfs("SERVICE=WFS&REQUEST=GetFeature&VERSION=2.0.0&" + query)
        assert r.status == status, "%s: status %d\n%s" % (query, r.status, r.text()[:2000])
        self.assert_clean(query)
        return r

    def assert_clean(self, query):
        left = []
        for root, dirs, files in os.walk(self.folder):
            # The host's own run lock marks the folder as in use; it is not an answer's file.
            left += [os.path.join(root, n) for n in dirs + files if n != ".ostrel-run.lock"]
        assert not left, "%s left %s" % (query, left)

    def file(self, body, name):
        self.count += 1
        path = os.path.join(self.folder_out, "%d-%s" % (self.count, name))
        with open(path, "wb") as f:
            f.write(body)
        return path

    def unzip(self, body, expected_names=None):
        archive = zipfile.ZipFile(io.BytesIO(body))
        names = sorted(archive.namelist())
        if expected_names is not None:
            assert names == sorted(expected_names), names
        self.count += 1
        target = os.path.join(self.folder_out, "zip-%d" % self.count)
        archive.extractall(target)
        return target


def gml_ids(f, layer, query=""):
    """The gml:id of each feature of the same request in GML 3.2, in document order."""
    r = f.get("TYPENAMES=%s:%s%s" % (PREFIX, layer, query))
    root = ElementTree.fromstring(r.body)
    gml_id = "{http://www.opengis.net/gml/3.2}id"
    return [feature.get(gml_id)
            for member in root.findall("{http://www.opengis.net/wfs/2.0}member")
            for feature in member]


def check_geojson(f, layer, query="", source=None):
    r = f.get("TYPENAMES=%s:%s&OUTPUTFORMAT=GEOJSON%s" % (PREFIX, layer, query))
    assert r.content_type == "application/json", r.content_type
    source = source if source is not None else source_rows(layer)
    doc = json.loads(r.body.decode("utf-8"))
    assert doc["type"] == "FeatureCollection" and len(doc["features"]) == len(source)
    # Every feature carries the id its GML form has, so clients can tell features apart.
    ids = [feature.get("id") for feature in doc["features"]]
    assert ids == gml_ids(f, layer, query), (layer, ids[:5])
    assert len(set(ids)) == len(ids)
    for (key, values, _), feature in zip(source, doc["features"]):
        for name, value in values.items():
            assert equal_value(value, feature["properties"].get(name, "<missing>")), (
                layer, key, name, value, feature["properties"].get(name))
    path = f.file(r.body, layer + ".json")
    if source:
        compare_rows("GeoJSON " + layer, source, read_ogr(path), exterior_clockwise=False)
    # Coordinates outside WGS 84 name their system, so GDAL knows it.
    ds = ogr().Open(path)
    srs = ds.GetLayer(0).GetSpatialRef()
    assert srs is not None and srs.GetAuthorityCode(None) == (
        "3857" if layer == "ports_webmercator" else "4326"), (layer, srs and srs.ExportToWkt())
    assert ("crs" in doc) == (layer == "ports_webmercator"), doc.get("crs")
    return doc


def check_csv(f, layer, query="", source=None):
    r = f.get("TYPENAMES=%s:%s&OUTPUTFORMAT=CSV%s" % (PREFIX, layer, query))
    assert r.content_type == "text/csv", r.content_type
    text = r.body.decode("utf-8")
    header = text.split("\n", 1)[0]
    assert header.startswith("GmlId,") and header.endswith(",Shape"), header
    source = source if source is not None else source_rows(layer)
    path = f.file(r.body, layer + ".csv")
    got = read_ogr(path, options=["GEOM_POSSIBLE_NAMES=Shape", "KEEP_GEOM_COLUMNS=NO",
                                  "EMPTY_STRING_AS_NULL=YES"], key="GmlId")
    # GDAL's CSV reader turns a carriage return inside a quoted cell into a line feed; python's
    # csv module reads the cells exactly.
    lf = [(k, {n: v.replace("\r\n", "\n").replace("\r", "\n") if isinstance(v, str) else v for n, v in values.items()},
           g) for k, values, g in source]
    compare_rows("CSV " + layer, lf, got, texts_only=True)
    cells = list(csv.reader(io.StringIO(text.split("\n\n")[0], newline="")))
    assert cells[0][0] == "GmlId" and cells[0][-1] == "Shape"
    exact = [(row[0], dict(zip(cells[0], row)), []) for row in cells[1:]]
    for (key, values, _), (got_key, got_values, _) in zip(source, exact):
        assert key == got_key, (key, got_key)
        for name, value in values.items():
            if isinstance(value, str) and value:
                assert got_values[name] == value, (layer, key, name, got_values[name], value)
    return text


def check_kml(f, layer, query="", source=None, kmz=False):
    fmt = "KMZ" if kmz else "KML"
    r = f.get("TYPENAMES=%s:%s&OUTPUTFORMAT=%s%s" % (PREFIX, layer, fmt, query))
    if kmz:
        assert r.content_type == "application/vnd.google-earth.kmz", r.content_type
        folder = f.unzip(r.body, [layer + ".kml"])
        path = os.path.join(folder, layer + ".kml")
        with open(path, "rb") as kml:
            body = kml.read()
    else:
        assert r.content_type == "application/vnd.google-earth.kml+xml", r.content_type
        body = r.body
        path = f.file(body, layer + ".kml")
    harness.assert_valid_xml(body)
    source = source if source is not None else source_rows(layer)
    # Both of GDAL's KML drivers: LIBKML reads the extended data, KML names and geometries.
    for driver, with_values in (("LIBKML", True), ("KML", False)):
        ds = ogr().GetDriverByName(driver).Open(path)
        lyr = ds.GetLayerByName(layer)
        assert lyr is not None, body[:1000]
        defn = lyr.GetLayerDefn()
        names = [defn.GetFieldDefn(i).GetName() for i in range(defn.GetFieldCount())]
        # LIBKML folds the NAME attribute into its own Name field: ids by the KML driver only.
        got = [(None if with_values else ft.GetField("Name"), {n: ft.GetField(n) for n in names},
                leaves(ft.GetGeometryRef())) for ft in lyr]
        # The KML driver passes over placemarks without geometry.
        expected = ([(k, {n: v for n, v in values.items() if n.lower() != "name"}, g)
                     for k, values, g in source] if with_values
                    else [(k, {}, g) for k, _, g in source if g])
        del lyr, ds
        compare_rows("%s %s (%s)" % (fmt, layer, driver), expected, got,
                     exterior_clockwise=False, texts_only=True)
    # The extended data as written, each value exactly (a null has no SimpleData).
    ns = {"k": "http://www.opengis.net/kml/2.2"}
    placemarks = ElementTree.fromstring(body).findall(".//k:Placemark", ns)
    assert len(placemarks) == len(source), (len(placemarks), len(source))
    for (key, values, _), placemark in zip(source, placemarks):
        assert placemark.get("id") == key and placemark.findtext("k:name", None, ns) == key
        data = {d.get("name"): d.text or "" for d in placemark.iterfind(".//k:SimpleData", ns)}
        for name, value in values.items():
            assert equal_value(value, data.get(name), texts_only=True), (
                fmt, layer, key, name, data.get(name), value)
    return body


def check_shape(f, layer, query="", source=None):
    r = f.get("TYPENAMES=%s:%s&OUTPUTFORMAT=SHAPE%%2BZIP%s" % (PREFIX, layer, query))
    assert r.content_type == "application/zip", r.content_type
    folder = f.unzip(r.body)
    source = source if source is not None else source_rows(layer)
    o = ogr()
    src = o.Open(SOURCE[0])
    lyr = src.GetLayerByName(layer)
    src_names = [lyr.GetLayerDefn().GetFieldDefn(i).GetName()
                 for i in range(lyr.GetLayerDefn().GetFieldCount())]
    wanted = [n for n in src_names if n in source[0][1]] if source else src_names
    ds = o.Open(folder)
    shp = ds.GetLayerByName(layer)
    assert shp is not None, os.listdir(folder)
    srs = shp.GetSpatialRef()
    if source and source[0][2]:
        srs.AutoIdentifyEPSG()
        assert srs.GetAuthorityCode(None) == (
            "3857" if layer == "ports_webmercator" else "4326"), (layer, srs.ExportToWkt())
    shp_names = [shp.GetLayerDefn().GetFieldDefn(i).GetName()
                 for i in range(shp.GetLayerDefn().GetFieldCount())]
    # Shapefile names are cut to ten characters; the columns keep the source order.
    columns = [n for n in src_names if n in wanted]
    assert len(shp_names) == len(src_names), (shp_names, src_names)
    rename = dict(zip(shp_names, src_names))
    got = [(None, {rename[n]: ft.GetField(n) for n in shp_names}, leaves(ft.GetGeometryRef()))
           for ft in shp]
    trimmed = [(k, {n: v for n, v in values.items() if n in columns}, g)
               for k, values, g in source]
    compare_rows("shape " + layer, trimmed, got)
    return folder


def check_vorn(f, layer, query="", source=None, wkid=4326):
    r = f.get("TYPENAMES=%s:%s&OUTPUTFORMAT=VORNGEOJSON%s" % (PREFIX, layer, query))
    assert r.content_type == "application/json", r.content_type
    doc = json.loads(r.body.decode("utf-8"))
    source = source if source is not None else source_rows(layer)
    assert doc["spatialReference"] == {"wkid": wkid, "latestWkid": wkid}, doc["spatialReference"]
    assert doc["displayFieldName"] == ""
    kinds = {"countries": "vornGeometryPolygon", "lakes": "vornGeometryPolygon",
             "rivers": "vornGeometryPolyline", "airports": "vornGeometryPoint",
             "ports_webmercator": "vornGeometryPoint", "populated_places": "vornGeometryPoint",
             "country_codes": "Unknown"}
    assert doc["geometryType"] == kinds[layer], doc["geometryType"]
    names = [field["name"] for field in doc["fields"]]
    assert set(names) == set(doc["fieldAliases"]), (names, doc["fieldAliases"])
    assert all(field["type"].startswith("vornFieldType") for field in doc["fields"])
    assert all(("length" in field) == (field["type"] in ("vornFieldTypeString",
                                                          "vornFieldTypeDate"))
               for field in doc["fields"])
    assert len(doc["features"]) == len(source)
    assert [feature.get("id") for feature in doc["features"]] == gml_ids(f, layer, query)
    for (key, values, geometry), feature in zip(source, doc["features"]):
        for name, value in values.items():
            assert name in names, (name, names)
            assert equal_value(value, feature["attributes"].get(name, "<missing>")), (
                layer, key, name, value, feature["attributes"].get(name))
        g = feature["geometry"]
        if "x" in g:
            got = [([(g["x"], g["y"])], None)]
        elif "paths" in g:
            got = [([tuple(p) for p in path], None) for path in g["paths"]]
        elif "rings" in g:
            # Exterior rings turn clockwise in this format, holes the other way.
            rings = [[tuple(p) for p in ring] for ring in g["rings"]]
            got = [(ring, None) for ring in rings]
            expected = [exterior for _, exterior in geometry]
            for ring, exterior in zip(rings, expected):
                assert clockwise(ring) == exterior, (layer, key, "ring orientation")
        else:
            assert g == {}, g
            got = []
        compare_geometry("vorn %s %s" % (layer, key), geometry, got)
    return doc


def to_wgs84(rows):
    """Rows with their points projected from Web Mercator to WGS 84 longitude, latitude."""
    from osgeo import osr
    source, target = osr.SpatialReference(), osr.SpatialReference()
    source.ImportFromEPSG(3857)
    target.ImportFromEPSG(4326)
    for sr in (source, target):
        sr.SetAxisMappingStrategy(osr.OAMS_TRADITIONAL_GIS_ORDER)
    ct = osr.CoordinateTransformation(source, target)
    return [(k, v, [([tuple(ct.TransformPoint(x, y)[:2]) for x, y in points], exterior)
                    for points, exterior in g]) for k, v, g in rows]


def check_layers(f):
    for layer in LAYERS:
        check_geojson(f, layer)
        check_csv(f, layer)
        # KML holds WGS 84 whatever the layer's system.
        check_kml(f, layer, source=to_wgs84(source_rows(layer)) if layer == "ports_webmercator"
                  else None)
        check_shape(f, layer)
        check_vorn(f, layer, wkid=3857 if layer == "ports_webmercator" else 4326)
    check_kml(f, "lakes", kmz=True)
    check_kml(f, "airports", "&SRSNAME=urn:ogc:def:crs:EPSG::3857")


def check_special_values(f):
    """Values that need escaping in every format, and nulls: from the source's own texts."""
    rows = source_rows("populated_places")
    picked = [r for r in rows if any(isinstance(v, str) and any(ord(c) > 127 for c in v)
                                     for v in r[1].values())]
    assert picked, "no non-ASCII text in populated_places"
    nulls = [r for r in rows if any(v is None for v in r[1].values())]
    assert nulls, "no null in populated_places"
    ids = [picked[0][0], nulls[0][0]]
    query = "&RESOURCEID=" + ",".join(ids)
    source = [r for r in rows if r[0] in ids]
    check_geojson(f, "populated_places", query, source)
    check_csv(f, "populated_places", query, source)
    check_kml(f, "populated_places", query, source)
    check_vorn(f, "populated_places", query, source)
    check_shape(f, "populated_places", query, source)


def check_no_geometry(f):
    fields = ("NAME", "POP_EST")
    query = "&PROPERTYNAME=NAME,POP_EST"
    source = [(k, v, []) for k, v, _ in source_rows("countries", fields)]
    doc = check_geojson(f, "countries", query, source)
    assert all(feature["geometry"] is None for feature in doc["features"])
    text = check_csv(f, "countries", query, source)
    assert all(line.endswith(",") for line in text.strip("\n").split("\n")[1:]), text[:300]
    check_kml(f, "countries", query, source)
    check_kml(f, "countries", query, source, kmz=True)
    check_vorn(f, "countries", query, source)
    check_shape(f, "countries", query, source)


def check_attribute_table(f):
    """The table without geometry: its rows and values, no geometry, in each format."""
    layer = "country_codes"
    source = source_rows(layer)
    assert source and not any(g for _, _, g in source)
    doc = check_geojson(f, layer, source=source)
    assert all(feature["geometry"] is None for feature in doc["features"])
    text = check_csv(f, layer, source=source)
    assert all(line.endswith(",") for line in text.strip("\n").split("\n")[1:]), text[:300]
    doc = check_vorn(f, layer, source=source)
    assert all(feature["geometry"] == {} for feature in doc["features"])


def check_several_types(f):
    two = "TYPENAMES=%s:airports,%s:lakes" % (PREFIX, PREFIX)
    airports, lakes = source_rows("airports"), source_rows("lakes")
    r = f.get(two + "&OUTPUTFORMAT=GEOJSON")
    doc = json.loads(r.body)
    assert len(doc["features"]) == len(airports) + len(lakes)
    r = f.get(two + "&OUTPUTFORMAT=CSV")
    blocks = r.body.decode("utf-8").split("\n\n")
    assert len(blocks) == 2 and all(b.startswith("GmlId,") for b in blocks), [
        b[:80] for b in blocks]
    assert len(blocks[0].strip("\n").split("\n")) == len(airports) + 1
    r = f.get(two + "&OUTPUTFORMAT=KML")
    harness.assert_valid_xml(r.body)
    assert r.body.count(b"<Schema ") == 2 and r.body.count(b"<Folder>") == 2
    assert r.body.index(b"</Schema>") < r.body.index(b"<Folder>")
    r = f.get(two + "&OUTPUTFORMAT=KMZ")
    folder = f.unzip(r.body, ["lakes.kml"])
    with open(os.path.join(folder, "lakes.kml"), "rb") as kml:
        body = kml.read()
    harness.assert_valid_xml(body)
    assert body.count(b"<Placemark ") == len(airports) + len(lakes)
    r = f.get(two + "&OUTPUTFORMAT=SHAPE%2BZIP")
    folder = f.unzip(r.body)
    ds = ogr().Open(folder)
    assert sorted(ds.GetLayer(i).GetName() for i in range(ds.GetLayerCount())) == [
        "airports", "lakes"]
    assert ds.GetLayerByName("lakes").GetFeatureCount() == len(lakes)
    r = f.get(two + "&OUTPUTFORMAT=VORNGEOJSON", status=400)
    assert b"only one layer per request" in r.body, r.body[:500]
    r = f.get(two + "&OUTPUTFORMAT=VORNGEOJSON%2BZIP", status=400)
    # Zipped text formats hold one file named after the last type.
    for fmt, name in (("GEOJSON%2BZIP", "lakes.json"), ("CSV%2BZIP", "lakes.csv")):
        r = f.get(two + "&OUTPUTFORMAT=" + fmt)
        assert r.content_type == "application/zip"
        f.unzip(r.body, [name])
    r = f.get("TYPENAMES=vorn:lakes&OUTPUTFORMAT=VORNGEOJSON%2BZIP")
    f.unzip(r.body, ["lakes.txt"])


def check_empty(f):
    query = "&" + EMPTY_BBOX
    doc = check_geojson(f, "countries", query, [])
    assert doc["features"] == []
    text = check_csv(f, "countries", query, [])
    assert text.count("\n") == 1, text[:300]
    for kmz in (False, True):
        body = check_kml(f, "countries", query, [], kmz=kmz)
        assert b"<Placemark" not in body
    doc = check_vorn(f, "countries", query, [])
    assert doc["features"] == []
    r = f.get("TYPENAMES=vorn:countries&OUTPUTFORMAT=SHAPE%2BZIP" + query)
    folder = f.unzip(r.body)
    ds = ogr().Open(folder)
    assert ds.GetLayerByName("countries").GetFeatureCount() == 0


def check_failures(f):
    # A type asked for twice cannot be two shapefiles of one name: the export fails, and its
    # workspace goes all the same.
    r = f.get("TYPENAMES=vorn:lakes,vorn:lakes&OUTPUTFORMAT=SHAPE%2BZIP", status=400)
    assert b"Can't create fature class." in r.body, r.body[:600]


def check_concurrent_shapes(f):
    results = [None, None]

    def fetch(i):
        results[i] = f.server.wfs("SERVICE=WFS&REQUEST=GetFeature&VERSION=2.0.0&"
                                  "TYPENAMES=vorn:countries,vorn:rivers&OUTPUTFORMAT=SHAPE%2BZIP")

    threads = [threading.Thread(target=fetch, args=(i,)) for i in range(2)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    countries = len(source_rows("countries"))
    for r in results:
        assert r is not None and r.status == 200, r and r.text()[:500]
        folder = f.unzip(r.body)
        ds = ogr().Open(folder)
        assert ds.GetLayerByName("countries").GetFeatureCount() == countries
    f.assert_clean("two shapefile exports")


def tricky_data(folder):
    """countries' first features with TRICKY texts in NAME and FORMAL_EN."""
    from osgeo import gdal
    gdal.UseExceptions()
    path = os.path.join(folder, "tricky.gpkg")
    gdal.VectorTranslate(path, harness.NATURAL_EARTH, layers=["countries"],
                         where="fid <= %d" % len(TRICKY))
    o = ogr()
    ds = o.Open(path, 1)
    lyr = ds.GetLayerByName("countries")
    features = list(lyr)
    for i, feature in enumerate(features):
        for name, text in (("NAME", TRICKY[i]), ("FORMAL_EN", TRICKY[-1 - i])):
            if text is None:
                feature.SetFieldNull(name)
            else:
                feature.SetField(name, text)
        lyr.SetFeature(feature)
    del lyr, ds
    return path


def check_tricky(f):
    rows = source_rows("countries")
    assert [r[1]["NAME"] for r in rows] == TRICKY
    check_geojson(f, "countries")
    check_csv(f, "countries")
    check_vorn(f, "countries")
    check_shape(f, "countries")
    # XML cannot hold U+0001: KML carries U+FFFD in its place.
    kml_rows = [(k, {n: v.replace("\x01", "\ufffd") if isinstance(v, str) else v
                     for n, v in values.items()}, g) for k, values, g in rows]
    check_kml(f, "countries", source=kml_rows)
    check_kml(f, "countries", source=kml_rows, kmz=True)


def run_server(folder, data, checks):
    """Runs checks against `ostrel serve data`, its temporary files kept in folder."""
    work = os.path.join(folder, "tmp")
    os.mkdir(work)
    saved = os.environ.get("TMPDIR")
    os.environ["TMPDIR"] = work
    SOURCE[0] = data
    try:
        with harness.Server(config=data, workers=4, sets={"ExtendedWfs": "true"}) as server:
            outputs = [os.path.join(work, n) for n in os.listdir(work)]
            assert len(outputs) == 1, outputs
            f = Formats(server, outputs[0])
            f.folder_out = os.path.join(folder, "answers")
            os.mkdir(f.folder_out)
            for check in checks:
                check(f)
            assert server.healthy(), server.output()
    finally:
        if saved is None:
            os.environ.pop("TMPDIR", None)
        else:
            os.environ["TMPDIR"] = saved


def test():
    harness.require_service_class()
    folder = tempfile.mkdtemp(prefix="ostrel-formats-")
    os.mkdir(os.path.join(folder, "ne"))
    try:
        run_server(os.path.join(folder, "ne"), harness.NATURAL_EARTH,
                   [check_layers, check_special_values, check_no_geometry, check_attribute_table,
                    check_several_types,
                    check_empty, check_failures, check_concurrent_shapes])
        tricky = os.path.join(folder, "tricky")
        os.mkdir(tricky)
        run_server(tricky, tricky_data(tricky), [check_tricky])
    finally:
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    harness.run(test)
