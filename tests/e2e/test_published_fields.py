"""Published fields and feature identity on both engines: a field the configuration hides is in no
schema, no answer of any output format and no filter, sort or function; fields named after SQL
keywords, with a blank or a quote filter, sort and export; shapefile, GeoJSON and CSV sources give
every feature an id that GetFeatureById finds and that ogr2ogr copies."""

import io
import json
import os
import subprocess
import tempfile
import urllib.parse
import zipfile

import harness

APP_NS = "http://www.ostrel.org/wfs/app"
HIDDEN = "POP_EST"
UNKNOWN = "NO_SUCH_FIELD"
FES = "http://www.opengis.net/fes/2.0"
OGC = "http://www.opengis.net/ogc"


def ogr():
    from osgeo import ogr as module
    module.UseExceptions()
    return module


def q(text):
    return urllib.parse.quote(text, safe="")


def comparison(ns, reference, name, value):
    return ('<Filter xmlns="%s"><PropertyIsGreaterThan><%s>%s</%s><Literal>%s</Literal>'
            "</PropertyIsGreaterThan></Filter>" % (ns, reference, name, reference, value))


def function_filter(ns, name):
    return ('<Filter xmlns="%s"><PropertyIsGreaterThan><Function name="ABS"><Literal>%s</Literal>'
            "</Function><Literal>1</Literal></PropertyIsGreaterThan></Filter>" % (ns, name))


def hidden_config(folder, extended):
    config = {"service": "geodata", "data": harness.NATURAL_EARTH,
              "layers": [{"name": "countries", "table": "countries",
                          "fields": [{"name": HIDDEN, "visible": False}]},
                         "populated_places"],
              "properties": {"ExtendedWfs": "true" if extended else "false"}}
    path = os.path.join(folder, "hidden-%s.json" % extended)
    with open(path, "w") as f:
        json.dump(config, f)
    return path


def refusal(server, query):
    r = server.wfs(query)
    assert r.status == 400, (query, r.status, r.text()[:800])
    harness.assert_valid_xml(r)
    return r.text()


def same_refusal(server, query_of):
    """The hidden field is refused as an unknown one is: the same report with the other name."""
    hidden = refusal(server, query_of(HIDDEN))
    unknown = refusal(server, query_of(UNKNOWN))
    assert hidden.replace(HIDDEN, UNKNOWN) == unknown, (hidden[:800], unknown[:800])


def check_hidden_classic(server):
    for version in ("1.0.0", "1.1.0", "2.0.0"):
        base = "SERVICE=WFS&VERSION=%s&REQUEST=" % version
        r = server.wfs(base + "DescribeFeatureType&TYPENAME=vorn:countries")
        assert r.status == 200 and HIDDEN not in r.text() and "NAME_LONG" in r.text(), r.text()[:800]
        r = server.wfs(base + "GetFeature&TYPENAME=vorn:countries&MAXFEATURES=2&COUNT=2")
        assert r.status == 200 and HIDDEN not in r.text() and "NAME_LONG" in r.text(), r.text()[:800]
        feature = base + "GetFeature&TYPENAME=vorn:countries&FILTER="
        same_refusal(server, lambda n: feature + q(comparison(OGC, "PropertyName", n, "1000000000")))
        same_refusal(server, lambda n: feature + q(function_filter(OGC, n)))
        same_refusal(server, lambda n: base + "GetFeature&TYPENAME=vorn:countries&SORTBY=%s%%20D" % n)
        same_refusal(server, lambda n: base + "GetFeature&TYPENAME=vorn:countries&PROPERTYNAME=" + n)


def check_hidden_wfs2(server, folder):
    base = "SERVICE=WFS&VERSION=2.0.0&REQUEST="
    r = server.wfs(base + "DescribeFeatureType&TYPENAMES=vorn:countries")
    assert r.status == 200 and HIDDEN not in r.text() and "NAME_LONG" in r.text(), r.text()[:800]
    get = base + "GetFeature&TYPENAMES=vorn:countries&COUNT=2&OUTPUTFORMAT="
    for form in ("GML32", "GML3", "GML2", "GEOJSON", "VORNGEOJSON", "CSV", "KML"):
        r = server.wfs(get + form)
        assert r.status == 200 and "NAME_LONG" in r.text(), (form, r.text()[:800])
        assert HIDDEN not in r.text(), (form, r.text()[:2000])
    r = server.wfs(get + q("SHAPE+ZIP"))
    assert r.status == 200, r.text()[:800]
    with zipfile.ZipFile(io.BytesIO(r.body)) as archive:
        archive.extractall(folder)
    dbf = [os.path.join(d, f) for d, _, fs in os.walk(folder) for f in fs if f.endswith(".dbf")]
    assert dbf, os.listdir(folder)
    ds = ogr().Open(dbf[0])
    layer = ds.GetLayer(0)
    columns = [layer.GetLayerDefn().GetFieldDefn(i).GetName()
               for i in range(layer.GetLayerDefn().GetFieldCount())]
    assert HIDDEN not in columns and "NAME" in columns, columns
    r = server.wfs(base + "GetPropertyValue&TYPENAMES=vorn:countries&VALUEREFERENCE=NAME&COUNT=1")
    assert r.status == 200, r.text()[:800]
    same_refusal(server, lambda n: base + "GetPropertyValue&TYPENAMES=vorn:countries"
                 "&VALUEREFERENCE=" + n)
    feature = base + "GetFeature&TYPENAMES=vorn:countries&FILTER="
    same_refusal(server, lambda n: feature + q(comparison(FES, "ValueReference", n, "1000000000")))
    same_refusal(server, lambda n: feature + q(function_filter(FES, n)))
    same_refusal(server, lambda n: base + "GetFeature&TYPENAMES=vorn:countries&SORTBY=%s%%20DESC" % n)


KEYWORDS = [("group", "group"), ("order", "order"), ("select", "select"), ("from", "from"),
            ("where", "where"), ("two words", "two_words"), ("it's", "it_s")]


def keyword_source(folder):
    path = os.path.join(folder, "kw.gpkg")
    from osgeo import osr
    ds = ogr().GetDriverByName("GPKG").CreateDataSource(path)
    sr = osr.SpatialReference()
    sr.ImportFromEPSG(4326)
    layer = ds.CreateLayer("kw", sr, ogr().wkbPoint)
    for field, _ in KEYWORDS:
        kind = ogr().OFTInteger if field == "order" else ogr().OFTString
        layer.CreateField(ogr().FieldDefn(field, kind))
    layer.CreateField(ogr().FieldDefn("founded", ogr().OFTDate))
    for i, city in enumerate(["Zürich", "Bern", "Genf"]):
        f = ogr().Feature(layer.GetLayerDefn())
        for field, _ in KEYWORDS:
            f.SetField(field, [3, 1, 2][i] if field == "order" else "%s-%d" % (field, i))
        f.SetField("group", city)
        f.SetField("founded", "2021-05-01" if i == 0 else "2019-01-01")
        f.SetGeometry(ogr().CreateGeometryFromWkt("POINT (%d %d)" % (i + 5, i + 45)))
        layer.CreateFeature(f)
    ds = None
    return path


def equal(ns, reference, name, value):
    return ('<Filter xmlns="%s"><PropertyIsEqualTo><%s>%s</%s><Literal>%s</Literal>'
            "</PropertyIsEqualTo></Filter>" % (ns, reference, name, reference, value))


def check_keywords(server, extended, folder):
    versions = ("2.0.0",) if extended else ("1.0.0", "1.1.0", "2.0.0")
    for version in versions:
        base = "SERVICE=WFS&VERSION=%s&REQUEST=GetFeature&%s=vorn:kw" % (
            version, "TYPENAMES" if version == "2.0.0" else "TYPENAME")
        # The classic engine reads the OGC filter encoding in every version.
        ns, ref = (FES, "ValueReference") if extended else (OGC, "PropertyName")
        for field, published in KEYWORDS:
            value = "Bern" if field == "group" else ("1" if field == "order" else field + "-1")
            r = server.wfs(base + "&FILTER=" + q(equal(ns, ref, published, value)))
            text = r.text()
            assert r.status == 200, (version, field, text[:800])
            assert text.count("<vorn:group>Bern</vorn:group>") == 1, (version, field, text[:1500])
            assert "<vorn:group>Genf" not in text, (version, field)
        sort = "order%20D" if version != "2.0.0" else "order%20DESC"
        r = server.wfs(base + "&SORTBY=" + sort)
        text = r.text()
        assert r.status == 200, (version, text[:800], server.output()[-3000:])
        order = [text.index("<vorn:group>%s</vorn:group>" % c) for c in ("Zürich", "Genf", "Bern")]
        assert order == sorted(order), (version, text[:1500])
        # A bare number is no date: refused, not compared with the stored text.
        r = server.wfs(base + "&FILTER=" + q(comparison(ns, ref, "founded", "2020")))
        assert r.status == 400, (version, r.text()[:800])
        harness.assert_valid_xml(r)
        # A sort order that is neither ascending nor descending is refused with words.
        r = server.wfs(base + "&SORTBY=group%20SIDEWAYS")
        assert r.status == 400 and "SIDEWAYS" in r.text(), (version, r.text()[:800])
    if extended:
        for form in ("CSV", "GEOJSON", "VORNGEOJSON", "KML"):
            r = server.wfs("SERVICE=WFS&VERSION=2.0.0&REQUEST=GetFeature&TYPENAMES=vorn:kw"
                           "&SORTBY=order%20ASC&OUTPUTFORMAT=" + form)
            assert r.status == 200 and "Zürich" in r.text(), (form, r.text()[:800])
    out = os.path.join(folder, "kw-copy-%s.gpkg" % extended)
    r = subprocess.run(["ogr2ogr", "-f", "GPKG", out, "WFS:" + server.endpoint, "vorn:kw"],
                       stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    assert r.returncode == 0, r.stderr[-2000:]
    ds = ogr().Open(out)
    assert ds.GetLayer(0).GetFeatureCount() == 3, ds.GetLayer(0).GetFeatureCount()


def file_sources(folder):
    """places.shp and places.geojson (five places each) and places.csv, whose X and Y columns are
    the coordinates (typed by places.csvt, in the system of places.prj)."""
    out = {}
    for driver, name in (("ESRI Shapefile", "places.shp"), ("GeoJSON", "places.geojson")):
        path = os.path.join(folder, name)
        r = subprocess.run(["ogr2ogr", "-f", driver, path, harness.NATURAL_EARTH, "-nln", "places",
                            "-sql", "SELECT NAME, POP_MAX, geom FROM populated_places LIMIT 5"],
                           stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        assert r.returncode == 0, r.stderr
        out[name] = path
    csv = os.path.join(folder, "places.csv")
    with open(csv, "w", encoding="utf-8") as f:
        f.write("NAME,POP_MAX,X,Y\nVatican City,832,12.45,41.90\nSan Marino,29579,12.44,43.93\n"
                "Vaduz,36281,9.51,47.13\nLobamba,9782,31.2,-26.47\nLuxembourg,107260,6.13,49.61\n")
    with open(os.path.join(folder, "places.csvt"), "w") as f:
        f.write('"String","Integer","CoordX","CoordY"\n')
    with open(os.path.join(folder, "places.prj"), "w") as f:
        f.write('GEOGCS["WGS 84",DATUM["WGS_1984",SPHEROID["WGS 84",6378137,298.257223563]],'
                'PRIMEM["Greenwich",0],UNIT["degree",0.0174532925199433]]')
    out["places.csv"] = csv
    return out


def gml_ids(text, member):
    import re
    return re.findall(r"<vorn:places (?:gml:id|fid)=\"([^\"]+)\"", text), text.count(member)


def check_file_source(path, folder, extended):
    sets = {"ExtendedWfs": "true"} if extended else {}
    with harness.Server(path, workers=1, sets=sets) as server:
        for version, member in (("1.1.0", "<gml:featureMember>"), ("2.0.0", "<wfs:member>")):
            r = server.wfs("SERVICE=WFS&VERSION=%s&REQUEST=GetFeature&%s=vorn:places"
                           % (version, "TYPENAMES" if version == "2.0.0" else "TYPENAME"))
            assert r.status == 200, (path, version, r.text()[:800])
            d = server.wfs("SERVICE=WFS&VERSION=%s&REQUEST=DescribeFeatureType&%s=vorn:places"
                           % (version, "TYPENAMES" if version == "2.0.0" else "TYPENAME"))
            assert d.status == 200, d.text()[:800]
            schema = os.path.join(folder, "%s-%s-%s.xsd" % (os.path.basename(path), extended,
                                                             version))
            with open(schema, "wb") as f:
                f.write(d.body)
            ok, report = harness.validate_xml(r.body, "--app-schema", "%s=%s" % (APP_NS, schema))
            assert ok, (path, extended, version, report)
            ids, members = gml_ids(r.text(), member)
            assert members == 5 and len(set(ids)) == 5, (path, version, ids, r.text()[:800])
            # GetFeatureById finds the third one by the id the answer gave it.
            wanted = ids[2]
            if version == "2.0.0" and extended:
                r = server.wfs("SERVICE=WFS&VERSION=2.0.0&REQUEST=GetFeature&RESOURCEID=" + wanted)
            else:
                ns = "http://www.opengis.net/gml" if version == "1.1.0" else \
                    "http://www.opengis.net/gml/3.2"
                flt = ('<Filter xmlns="%s" xmlns:gml="%s"><GmlObjectId gml:id="%s"/></Filter>'
                       % (OGC, ns, wanted))
                r = server.wfs("SERVICE=WFS&VERSION=%s&REQUEST=GetFeature&%s=vorn:places"
                               "&FILTER=%s" % (version, "TYPENAMES" if version == "2.0.0"
                                               else "TYPENAME", q(flt)))
            assert r.status == 200, (path, version, r.text()[:800])
            found, members = gml_ids(r.text(), member)
            assert found == [wanted], (path, version, wanted, found, r.text()[:800])
        out = os.path.join(folder, "copy-%s-%s.gpkg" % (os.path.basename(path), extended))
        r = subprocess.run(["ogr2ogr", "-f", "GPKG", out, "WFS:" + server.endpoint,
                            "vorn:places"], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                           text=True)
        assert r.returncode == 0, (path, r.stderr[-2000:])
        ds = ogr().Open(out)
        assert ds.GetLayer(0).GetFeatureCount() == 5, (path, ds.GetLayer(0).GetFeatureCount())


def test():
    harness.require_service_class()
    with tempfile.TemporaryDirectory() as folder:
        with harness.Server(hidden_config(folder, False), workers=2) as server:
            check_hidden_classic(server)
        with harness.Server(hidden_config(folder, True), workers=2) as server:
            check_hidden_wfs2(server, os.path.join(folder, "shape"))
        keywords = keyword_source(folder)
        for extended in (False, True):
            sets = {"ExtendedWfs": "true"} if extended else {}
            with harness.Server(keywords, workers=1, sets=sets) as server:
                check_keywords(server, extended, folder)
        for path in file_sources(folder).values():
            for extended in (False, True):
                check_file_source(path, folder, extended)


if __name__ == "__main__":
    harness.run(test)
