"""Published fields and feature identity on both engines: a field the configuration hides is in no
schema, no answer of any output format and no filter, sort or function; fields named after SQL
keywords, with a blank or a quote filter, sort and export; shapefile, GeoJSON and CSV sources give
every feature an id that GetFeatureById finds and that ogr2ogr copies; a Transaction can write
no hidden field, and edits need a GeoPackage (file sources refuse EnableTransactions)."""

import io
import json
import os
import re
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


def hidden_config(folder, extended, data=harness.NATURAL_EARTH):
    config = {"service": "geodata", "data": data,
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


WFS = "http://www.opengis.net/wfs"
WFS20 = "http://www.opengis.net/wfs/2.0"
GML = "http://www.opengis.net/gml"
EDIT_HEADERS = {
    "1.0.0": 'xmlns:wfs="%s" xmlns:ogc="%s" xmlns:gml="%s"' % (WFS, OGC, GML),
    "1.1.0": 'xmlns:wfs="%s" xmlns:ogc="%s" xmlns:gml="%s"' % (WFS, OGC, GML),
    "2.0.0": 'xmlns:wfs="%s" xmlns:fes="%s"' % (WFS20, FES),
}


def edit(version, action):
    return ('<wfs:Transaction service="WFS" version="%s" %s xmlns:vorn="%s">%s</wfs:Transaction>'
            % (version, EDIT_HEADERS[version], APP_NS, action))


def update(version, name, value, flt):
    ref = "ValueReference" if version == "2.0.0" else "Name"
    return edit(version, '<wfs:Update typeName="vorn:countries"><wfs:Property><wfs:%s>%s</wfs:%s>'
                '<wfs:Value>%s</wfs:Value></wfs:Property>%s</wfs:Update>'
                % (ref, name, ref, value, flt))


def name_filter(version, value):
    if version == "2.0.0":
        return ('<fes:Filter><fes:PropertyIsEqualTo><fes:ValueReference>NAME</fes:ValueReference>'
                '<fes:Literal>%s</fes:Literal></fes:PropertyIsEqualTo></fes:Filter>' % value)
    return ('<ogc:Filter><ogc:PropertyIsEqualTo><ogc:PropertyName>NAME</ogc:PropertyName>'
            '<ogc:Literal>%s</ogc:Literal></ogc:PropertyIsEqualTo></ogc:Filter>' % value)


def id_filter(version, gml_id):
    if version == "2.0.0":
        return '<fes:Filter><fes:ResourceId rid="%s"/></fes:Filter>' % gml_id
    return '<ogc:Filter><ogc:GmlObjectId gml:id="%s"/></ogc:Filter>' % gml_id


def insert(version, name):
    return edit(version, "<wfs:Insert><vorn:countries><vorn:NAME>Nowhere</vorn:NAME>"
                "<vorn:%s>5</vorn:%s></vorn:countries></wfs:Insert>" % (name, name))


def edit_refusal(server, body):
    r = server.post(body)
    assert r.status == 400, (r.status, r.text()[:800])
    harness.assert_valid_xml(r)
    return r.text()


def check_hidden_transaction(folder, extended):
    """A hidden field is as unknown to Update and Insert as a missing one, and nothing is written;
    a published field of the same copy is updated on the feature its gml:id names."""
    data = os.path.join(folder, "edit-%s.gpkg" % extended)
    harness.copy_database(harness.NATURAL_EARTH, data)
    versions = ("2.0.0",) if extended else ("1.0.0", "1.1.0", "2.0.0")
    with harness.Server(hidden_config(folder, extended, data), workers=1,
                        sets={"EnableTransactions": "true"}) as server:
        before = harness.data_digest(data)
        for version in versions:
            for body_of in (lambda n: update(version, n, "5", name_filter(version, "Fiji")),
                            lambda n: insert(version, n)):
                hidden = edit_refusal(server, body_of(HIDDEN))
                unknown = edit_refusal(server, body_of(UNKNOWN))
                assert hidden.replace(HIDDEN, UNKNOWN) == unknown, (version, hidden[:800],
                                                                     unknown[:800])
        assert harness.data_digest(data) == before, "a refused edit changed the data"
        version = "2.0.0" if extended else "1.1.0"
        flt = ('<Filter xmlns="%s"><PropertyIsEqualTo><%s>NAME</%s><Literal>Fiji</Literal>'
               "</PropertyIsEqualTo></Filter>" % ((FES, "ValueReference", "ValueReference")
                                                   if extended else
                                                   (OGC, "PropertyName", "PropertyName")))
        r = server.wfs("SERVICE=WFS&VERSION=%s&REQUEST=GetFeature&%s=vorn:countries&FILTER=%s"
                       % (version, "TYPENAMES" if extended else "TYPENAME", q(flt)))
        assert r.status == 200, r.text()[:800]
        gml_id = re.findall(r'<vorn:countries gml:id="([^"]+)"', r.text())
        assert len(gml_id) == 1, r.text()[:800]
        r = server.post(update(version, "NAME_LONG", "Fiji Islands", id_filter(version,
                                                                                gml_id[0])))
        assert r.status == 200 and "totalUpdated>1<" in r.text(), r.text()[:800]
        harness.assert_valid_xml(r)
    ds = ogr().Open(data)
    changed = [(f.GetField("NAME"), f.GetField("NAME_LONG")) for f in ds.GetLayer("countries")
               if f.GetField("NAME_LONG") == "Fiji Islands"]
    assert changed == [("Fiji", "Fiji Islands")], changed


def check_file_sources_refuse_edits(paths):
    """Edits need a database transaction: a shapefile or GeoJSON source with EnableTransactions
    does not start, and says why."""
    for path in paths:
        server = harness.Server(path, workers=1, sets={"EnableTransactions": "true"})
        try:
            server.start()
        except AssertionError as e:
            assert "Transactions enabled on configuration based on a non-versioned geodatabase" \
                in str(e), (path, str(e))
        else:
            server.stop()
            raise AssertionError("%s started with EnableTransactions" % path)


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
        sources = file_sources(folder)
        for path in sources.values():
            for extended in (False, True):
                check_file_source(path, folder, extended)
        check_file_sources_refuse_edits([sources["places.shp"], sources["places.geojson"]])
        for extended in (False, True):
            check_hidden_transaction(folder, extended)


if __name__ == "__main__":
    harness.run(test)
