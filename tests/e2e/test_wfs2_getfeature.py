"""GetFeature of the WFS 2.0 engine (ExtendedWfs "true") over natural-earth: ogr2ogr reads every
layer back identical (values, nulls, geometries within 1e-9, axes not swapped) in the three
versions, the attribute-only table too; every GML answer validates against the OGC schemas and the engine's own
DescribeFeatureType answer; zipped answers unzip to the same document; hits, paging, sorting,
property names, resource ids, BBOX in each version's axis order, srsName EPSG:3857 and the
Web-Mercator layer; OWSLib parses the three versions; bad input gets its exception report."""

import io
import os
import re
import shutil
import subprocess
import tempfile
import urllib.parse
import zipfile

import harness

VERSIONS = ("2.0.0", "1.1.0", "1.0.0")
PREFIX = "vorn"
APP_NS = "http://www.ostrel.org/wfs/app"
LAYERS = ("countries", "states_provinces", "lakes", "populated_places", "rivers",
          "populated_places_50m", "rivers_50m", "airports", "ports", "ports_webmercator",
          "country_codes")
TYPE_NAME_KEY = {"2.0.0": "TYPENAMES", "1.1.0": "TYPENAME", "1.0.0": "TYPENAME"}


def ogr():
    from osgeo import ogr as module
    module.UseExceptions()
    return module


class Schemas:
    """The engine's own DescribeFeatureType answer per version, as files for the validator."""

    def __init__(self, server, folder):
        self.server = server
        self.folder = folder
        self.files = {}

    def option(self, version):
        if version not in self.files:
            r = self.server.wfs("SERVICE=WFS&REQUEST=DescribeFeatureType&VERSION=" + version)
            assert r.status == 200, r.text()[:2000]
            path = os.path.join(self.folder, "schema-%s.xsd" % version)
            with open(path, "wb") as f:
                f.write(r.body)
            self.files[version] = path
        return "%s=%s" % (APP_NS, self.files[version])

    def validate(self, version, body):
        ok, out = harness.validate_xml(body, "--app-schema", self.option(version))
        assert ok, "%s: invalid answer: %s\n%s" % (version, out, body[:3000])


def get_feature(server, version, query):
    r = server.wfs("SERVICE=WFS&REQUEST=GetFeature&VERSION=%s&%s" % (version, query))
    assert r.status == 200, "%s %s: status %d\n%s" % (version, query, r.status, r.text()[:3000])
    return r


def flatten(geometry):
    """The coordinates of a geometry, part by part, as one list of (x, y)."""
    if geometry is None:
        return None
    points = []
    count = geometry.GetGeometryCount()
    if count:
        for i in range(count):
            points.extend(flatten(geometry.GetGeometryRef(i)))
    else:
        points.extend((p[0], p[1]) for p in geometry.GetPoints() or [])
    return points


def read_layer(path, layer_name, key):
    """{key value: (attributes, points)} of a data source layer."""
    o = ogr()
    ds = o.Open(path)
    layer = ds.GetLayerByName(layer_name)
    assert layer is not None, "%s has no layer %s" % (path, layer_name)
    rows = {}
    defn = layer.GetLayerDefn()
    names = [defn.GetFieldDefn(i).GetName() for i in range(defn.GetFieldCount())]
    for feature in layer:
        values = {n: feature.GetField(n) for n in names if n != "gml_id"}
        rows[key(feature)] = (values, flatten(feature.GetGeometryRef()))
    return rows


def compare_layer(layer, version, copied_path, source_path=harness.NATURAL_EARTH):
    source = read_layer(source_path, layer, lambda f: "%s.%d" % (layer, f.GetFID()))
    copy = read_layer(copied_path, "%s:%s" % (PREFIX, layer) if _has_prefixed(copied_path)
                      else layer, lambda f: f.GetField("gml_id"))
    assert len(copy) == len(source), "%s %s: %d features, source %d" % (
        version, layer, len(copy), len(source))
    tolerance = 1e-9 if layer != "ports_webmercator" else 1e-4
    for key, (values, points) in source.items():
        assert key in copy, "%s %s: %s missing" % (version, layer, key)
        got_values, got_points = copy[key]
        for name, value in values.items():
            got = got_values.get(name, "<no field>")
            if isinstance(value, float) and isinstance(got, float):
                assert got == value or abs(got - value) <= 1e-12 * max(1.0, abs(value)), (
                    version, layer, key, name, value, got)
            else:
                assert got == value, "%s %s %s %s: %r, source %r" % (
                    version, layer, key, name, got, value)
        if points is None:
            assert not got_points, (version, layer, key)
            continue
        assert got_points is not None and len(got_points) == len(points), (
            version, layer, key, len(points), got_points and len(got_points))
        for (x, y), (gx, gy) in zip(points, got_points):
            assert abs(x - gx) <= tolerance and abs(y - gy) <= tolerance, (
                "%s %s %s: (%r, %r) read as (%r, %r)" % (version, layer, key, x, y, gx, gy))


def _has_prefixed(path):
    o = ogr()
    ds = o.Open(path)
    return any(":" in ds.GetLayer(i).GetName() for i in range(ds.GetLayerCount()))


def check_ogr2ogr(server, folder, pairs, source_path=harness.NATURAL_EARTH, options=()):
    for layer, version in pairs:
        out = os.path.join(folder, "%s-%s.gpkg" % (layer, version))
        r = subprocess.run(
            ["ogr2ogr", *options, "-f", "GPKG", out,
             "WFS:%s?VERSION=%s" % (server.endpoint, version),
             "%s:%s" % (PREFIX, layer)],
            stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=300)
        assert r.returncode == 0, "ogr2ogr %s %s: %s" % (
            layer, version, r.stderr.decode("utf-8", "replace")[-3000:])
        compare_layer(layer, version, out, source_path)


def check_documents(server, schemas):
    # Every layer in every version validates.
    for version in VERSIONS:
        for layer in LAYERS:
            query = "%s=%s:%s" % (TYPE_NAME_KEY[version], PREFIX, layer)
            r = get_feature(server, version, query)
            schemas.validate(version, r.body)
    # The zipped forms (2.0.0 offers them for each writer) unzip to the plain documents.
    strip = lambda b: re.sub(rb'timeStamp="[^"]*"', b"", b)
    for plain_format, schema_version in (("GML32", "2.0.0"), ("GML3", "1.1.0"),
                                         ("GML2", "1.0.0")):
        query = "TYPENAMES=vorn:lakes&OUTPUTFORMAT="
        r = get_feature(server, "2.0.0", query + urllib.parse.quote(plain_format + "+ZIP"))
        assert r.content_type == "application/zip", (plain_format, r.content_type)
        assert "attachment" in r.headers.get("Content-Disposition", ""), r.headers
        archive = zipfile.ZipFile(io.BytesIO(r.body))
        assert archive.namelist() == ["lakes.xml"], archive.namelist()
        inner = archive.read("lakes.xml")
        plain = get_feature(server, "2.0.0", query + urllib.parse.quote(plain_format))
        assert strip(inner) == strip(plain.body), plain_format
        schemas.validate(schema_version, inner)


def numbers(body):
    m = re.search(rb'numberMatched="(\d+)" numberReturned="(\d+)"', body)
    return int(m.group(1)), int(m.group(2))


def ids(body):
    return re.findall(rb'<vorn:\w+ gml:id="([^"]+)"', body)


def check_queries(server, schemas):
    tn = "TYPENAMES=vorn:airports"
    # Hits: the count alone.
    r = get_feature(server, "2.0.0", tn + "&RESULTTYPE=hits")
    assert numbers(r.body) == (891, 0), r.text()[:600]
    schemas.validate("2.0.0", r.body)
    # Pages put together are the layer, no row twice.
    seen = []
    for start in range(0, 891, 250):
        r = get_feature(server, "2.0.0", tn + "&COUNT=250&STARTINDEX=%d" % start)
        matched, returned = numbers(r.body)
        assert matched == 891 and returned == min(250, 891 - start), (start, matched, returned)
        seen += ids(r.body)
        schemas.validate("2.0.0", r.body)
    assert len(seen) == 891 and len(set(seen)) == 891, len(set(seen))
    # A start index alone still pages.
    r = get_feature(server, "2.0.0", tn + "&STARTINDEX=890")
    assert numbers(r.body) == (891, 1), r.text()[:600]
    # maxFeatures of 1.1.0 limits, numberOfFeatures counts what was written.
    r = get_feature(server, "1.1.0", "TYPENAME=vorn:airports&MAXFEATURES=5")
    assert b'numberOfFeatures="5"' in r.body and len(ids(r.body)) == 5, r.text()[:800]
    # Sorting, also with paging: the pages follow the order.
    r = get_feature(server, "2.0.0", "TYPENAMES=vorn:countries&SORTBY=POP_EST%20DESC&COUNT=3")
    names = re.findall(rb"<vorn:NAME>([^<]*)</vorn:NAME>", r.body)
    assert names == [b"China", b"India", b"United States of America"], names
    schemas.validate("2.0.0", r.body)
    r = get_feature(server, "2.0.0",
                    "TYPENAMES=vorn:countries&SORTBY=POP_EST%20DESC&COUNT=2&STARTINDEX=1")
    assert re.findall(rb"<vorn:NAME>([^<]*)</vorn:NAME>", r.body) == names[1:], r.text()[:800]
    r = get_feature(server, "1.1.0", "TYPENAME=vorn:countries&SORTBY=NAME%20D&MAXFEATURES=1")
    assert re.findall(rb"<vorn:NAME>([^<]*)</vorn:NAME>", r.body) == [b"Zimbabwe"], r.text()[:800]
    # Property names: the named one, never the others that may be left out.
    r = get_feature(server, "2.0.0", tn + "&PROPERTYNAME=name&COUNT=2")
    assert b"<vorn:name>" in r.body and b"<vorn:iata_code>" not in r.body, r.text()[:1500]
    assert b"<vorn:geom>" not in r.body, r.text()[:1500]
    schemas.validate("2.0.0", r.body)
    # Resource ids.
    r = get_feature(server, "2.0.0", "RESOURCEID=airports.3,airports.7")
    assert sorted(ids(r.body)) == [b"airports.3", b"airports.7"], ids(r.body)
    schemas.validate("2.0.0", r.body)
    # BBOX in each version's axis order: latitude first for the URN of 2.0.0 and 1.1.0.
    boxes = {"2.0.0": "35,-10,60,30,urn:ogc:def:crs:EPSG::4326",
             "1.1.0": "35,-10,60,30,urn:ogc:def:crs:EPSG::4326",
             "1.0.0": "-10,35,30,60"}
    counts = {}
    for version, box in boxes.items():
        r = get_feature(server, version, "%s=vorn:airports&BBOX=%s" % (
            TYPE_NAME_KEY[version], box))
        schemas.validate(version, r.body)
        counts[version] = len(re.findall(rb"<vorn:airports ", r.body))
        if version == "1.0.0":
            tuples = re.findall(rb"<gml:coordinates>([-\d.e]+),([-\d.e]+)</gml:coordinates>",
                                r.body)
            assert tuples and all(-10 <= float(x) <= 30 and 35 <= float(y) <= 60
                                  for x, y in tuples), tuples[:5]
        else:
            pos = re.findall(rb"<gml:pos>([-\d.e]+) ([-\d.e]+)</gml:pos>", r.body)
            assert pos and all(35 <= float(a) <= 60 and -10 <= float(b) <= 30
                               for a, b in pos), pos[:5]
    assert len(set(counts.values())) == 1 and counts["2.0.0"] > 10, counts
    # SRSNAME=EPSG:3857 projects; the Web-Mercator layer answers in its own system.
    r = get_feature(server, "2.0.0", tn + "&SRSNAME=EPSG:3857&COUNT=3")
    assert b'srsName="urn:ogc:def:crs:EPSG::3857"' in r.body, r.text()[:1500]
    for x, y in re.findall(rb"<gml:pos>([-\d.e]+) ([-\d.e]+)</gml:pos>", r.body):
        assert abs(float(x)) > 1000 or abs(float(y)) > 1000, (x, y)
    schemas.validate("2.0.0", r.body)
    r = get_feature(server, "2.0.0", "TYPENAMES=vorn:ports_webmercator&COUNT=2")
    assert b"EPSG::3857" in r.body, r.text()[:1500]
    schemas.validate("2.0.0", r.body)
    # A filter.
    flt = ('<fes:Filter xmlns:fes="http://www.opengis.net/fes/2.0"><fes:PropertyIsEqualTo>'
           '<fes:ValueReference>iata_code</fes:ValueReference><fes:Literal>LUH</fes:Literal>'
           '</fes:PropertyIsEqualTo></fes:Filter>')
    r = get_feature(server, "2.0.0", tn + "&FILTER=" + urllib.parse.quote(flt))
    assert ids(r.body) == [b"airports.1"], r.text()[:1500]
    schemas.validate("2.0.0", r.body)


def check_errors(server):
    cases = (
        ("TYPENAMES=vorn:nope", 400, "InvalidParameterValue", "TypeName has invalid value"),
        ("TYPENAMES=vorn:airports&PROPERTYNAME=nope", 400, "InvalidParameterValue", "nope"),
        ("TYPENAMES=vorn:airports&COUNT=abc", 400, None, None),
        ("TYPENAMES=vorn:airports&SORTBY=nope", 400, "InvalidParameterValue", "'nope'"),
        # Formats outside the engine's table (those of the table without a writer yet are
        # refused alike; the engine's unit tests name them).
        ("TYPENAMES=vorn:airports&OUTPUTFORMAT=application/json", 400, "InvalidParameterValue",
         "OutputFormat 'application/json' not supported."),
        ("TYPENAMES=vorn:airports&OUTPUTFORMAT=image/png", 400, "InvalidParameterValue",
         "not supported."),
    )
    for query, status, code, text in cases:
        r = server.wfs("SERVICE=WFS&REQUEST=GetFeature&VERSION=2.0.0&" + query)
        assert r.status == status, "%s: status %d\n%s" % (query, r.status, r.text()[:1500])
        body = r.text()
        assert "<ExceptionReport" in body or ":ExceptionReport" in body, body[:1500]
        assert 'version="2.0.0"' in body, body[:1500]
        if code:
            assert 'exceptionCode="%s"' % code in body, body[:1500]
        if text:
            assert text in body, body[:1500]
        harness.assert_valid_xml(r)


def check_counts_and_namespaces(server):
    """A count or index that is no non-negative whole number gets InvalidParameterValue with its
    locator, by GET and POST; NAMESPACES in the 2.0 form binds the prefixes of the type names
    and of the filter, and a malformed one gets its own report."""
    tn = "TYPENAMES=vorn:airports"
    bad = [
        ("2.0.0", tn + "&COUNT=-5", "COUNT"), ("2.0.0", tn + "&COUNT=%2B-", "COUNT"),
        ("2.0.0", tn + "&COUNT=+-", "COUNT"), ("2.0.0", tn + "&COUNT=1.5", "COUNT"),
        ("2.0.0", tn + "&STARTINDEX=-1", "STARTINDEX"), ("2.0.0", tn + "&STARTINDEX=x",
                                                           "STARTINDEX"),
        ("1.1.0", "TYPENAME=vorn:airports&MAXFEATURES=-5", "MAXFEATURES"),
        ("2.0.0", tn + "&NAMESPACES=xmlns(vorn;urn:x)", "NAMESPACES"),
        ("2.0.0", tn + "&NAMESPACES=xmlns(,urn:x)", "NAMESPACES"),
    ]
    for version, query, locator in bad:
        r = server.wfs("SERVICE=WFS&REQUEST=GetFeature&VERSION=%s&%s" % (version, query))
        body = r.text()
        assert r.status == 400, (query, r.status, body[:1500])
        assert 'exceptionCode="InvalidParameterValue"' in body, (query, body[:1500])
        assert 'locator="%s"' % locator in body, (query, body[:1500])
        assert "<wfs:member>" not in body and "featureMember" not in body, (query, body[:1500])
        harness.assert_valid_xml(r)
    for attribute, value in (("count", "-5"), ("startIndex", "-1"), ("count", "+-")):
        r = server.post(('<wfs:GetFeature service="WFS" version="2.0.0" %s="%s" '
                         'xmlns:wfs="http://www.opengis.net/wfs/2.0" xmlns:vorn="%s">'
                         '<wfs:Query typeNames="vorn:airports"/></wfs:GetFeature>'
                         % (attribute, value, APP_NS)).encode())
        body = r.text()
        assert r.status == 400, (attribute, value, r.status, body[:1500])
        assert 'exceptionCode="InvalidParameterValue"' in body, body[:1500]
        assert 'locator="%s"' % attribute in body, body[:1500]
        harness.assert_valid_xml(r)
    # Good values still page.
    r = get_feature(server, "2.0.0", tn + "&COUNT=%2B3&STARTINDEX=0")
    assert r.status == 200 and len(ids(r.body)) == 3, r.text()[:1500]
    ds = ogr().Open(harness.NATURAL_EARTH)
    layer = ds.GetLayerByName("airports")
    layer.SetAttributeFilter("iata_code = 'ZRH'")
    want = [b"airports.%d" % f.GetFID() for f in layer]
    assert len(want) == 1
    filter_xml = ("<Filter><PropertyIsEqualTo><ValueReference>p:iata_code</ValueReference>"
                  "<Literal>ZRH</Literal></PropertyIsEqualTo></Filter>")
    for namespaces in ("xmlns(p,%s)" % APP_NS, "xmlns(q,urn:q),xmlns(p,%s)" % APP_NS):
        r = get_feature(server, "2.0.0", "TYPENAMES=p:airports&NAMESPACES=%s&FILTER=%s" % (
            urllib.parse.quote(namespaces), urllib.parse.quote(filter_xml)))
        assert r.status == 200, (namespaces, r.text()[:1500])
        assert ids(r.body) == want, (namespaces, r.text()[:1500])
        harness.assert_valid_xml(r)


def check_owslib(server):
    from owslib.wfs import WebFeatureService
    for version in VERSIONS:
        wfs = WebFeatureService(server.endpoint, version=version, timeout=120)
        response = wfs.getfeature(typename=["vorn:airports"], maxfeatures=3)
        body = response.read()
        body = body if isinstance(body, bytes) else body.encode("utf-8")
        assert len(re.findall(rb"<vorn:airports ", body)) == 3, (version, body[:1500])


def ogrinfo_count(server, version, layer):
    """The "Feature Count" ogrinfo -so prints for a layer at a version (a hits request)."""
    r = subprocess.run(["ogrinfo", "-so", "WFS:%s?VERSION=%s" % (server.endpoint, version),
                        "vorn:" + layer], stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                       timeout=120)
    out = r.stdout.decode("utf-8", errors="replace")
    found = re.search(r"Feature Count: (-?\d+)", out)
    assert r.returncode == 0 and found, out[-2000:]
    return int(found.group(1))


def check_hits_counts(server):
    # GDAL counts a 1.1.0 layer by resultType=hits and numberOfFeatures; the classic engine
    # serves the same data, so both engines must print the same count as the data holds.
    with harness.Server(workers=1) as classic:
        for layer in ("populated_places", "countries"):
            ds = ogr().Open(harness.NATURAL_EARTH)
            want = ds.GetLayerByName(layer).GetFeatureCount()
            for version in ("1.1.0", "2.0.0"):
                for engine, s in (("WFS 2.0", server), ("classic", classic)):
                    got = ogrinfo_count(s, version, layer)
                    assert got == want, (engine, version, layer, got, want)
    # The same by GET and POST: the count of what the query selects, not of what was written.
    ds = ogr().Open(harness.NATURAL_EARTH)
    countries = ds.GetLayerByName("countries").GetFeatureCount()
    r = get_feature(server, "1.1.0", "TYPENAME=vorn:countries&RESULTTYPE=hits")
    assert 'numberOfFeatures="%d"' % countries in r.text(), r.text()[:1500]
    harness.assert_valid_xml(r)
    body = ('<wfs:GetFeature xmlns:wfs="http://www.opengis.net/wfs" service="WFS" '
            'version="1.1.0" resultType="hits"><wfs:Query typeName="vorn:populated_places"/>'
            '</wfs:GetFeature>')
    r = server.post(body)
    places = ds.GetLayerByName("populated_places").GetFeatureCount()
    assert r.status == 200 and 'numberOfFeatures="%d"' % places in r.text(), r.text()[:1500]
    harness.assert_valid_xml(r)


TRICKY_TEXTS = ["Côte d'Ivoire & \"quoted\"", "line\nbreak\r\nand\ttab", "<tag> a < b > c",
                "東京 — Zürich", "", "ends with a backslash \\", "trailing blanks   "]


def tricky_copy(folder):
    """airports with texts that need escaping, empty texts and nulls of every kind."""
    o = ogr()
    path = os.path.join(folder, "tricky.gpkg")
    src = o.Open(harness.NATURAL_EARTH)
    dst = o.GetDriverByName("GPKG").CreateDataSource(path)
    dst.CopyLayer(src.GetLayerByName("airports"), "airports")
    layer = dst.GetLayerByName("airports")
    for i, feature in enumerate(layer):
        if i >= 40:
            break
        if i < len(TRICKY_TEXTS):
            feature.SetField("name", TRICKY_TEXTS[i])
        elif i % 3 == 0:
            feature.SetFieldNull("name")
            feature.SetFieldNull("scalerank")
            feature.SetFieldNull("natlscale")
        layer.SetFeature(feature)
    dst = None
    return path


def test():
    harness.require_service_class()
    folder = tempfile.mkdtemp(prefix="ostrel-getfeature-")
    try:
        with harness.Server(workers=4, sets={"ExtendedWfs": "true"}) as server:
            schemas = Schemas(server, folder)
            check_errors(server)
            check_counts_and_namespaces(server)
            check_documents(server, schemas)
            check_queries(server, schemas)
            # Every layer in one version, every geometry type and the attribute-only table in
            # every version (GML 3.2, 3.1.1 and 2).
            pairs = [(layer, VERSIONS[i % 3]) for i, layer in enumerate(LAYERS)]
            for version in VERSIONS:
                for layer in ("countries", "rivers", "airports", "country_codes"):
                    if (layer, version) not in pairs:
                        pairs.append((layer, version))
            check_ogr2ogr(server, folder, pairs)
            check_owslib(server)
            check_hits_counts(server)
            assert server.healthy(), server.output()
        # Texts that need escaping and nulls come back as they were, in every version.
        tricky_folder = os.path.join(folder, "tricky")
        os.makedirs(tricky_folder)
        tricky = tricky_copy(tricky_folder)
        with harness.Server(config=tricky, workers=2, sets={"ExtendedWfs": "true"}) as server:
            schemas = Schemas(server, tricky_folder)
            for version in VERSIONS:
                r = get_feature(server, version, "%s=vorn:airports" % TYPE_NAME_KEY[version])
                schemas.validate(version, r.body)
            # GDAL reads an empty element as null unless told not to.
            check_ogr2ogr(server, tricky_folder, [("airports", v) for v in VERSIONS], tricky,
                          ("-oo", "EMPTY_AS_NULL=NO"))
    finally:
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    harness.run(test)
