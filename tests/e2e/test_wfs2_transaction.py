"""Transaction of the WFS 2.0 engine (ExtendedWfs and EnableTransactions "true") over a copy of
natural-earth plus a small table with a required, a hidden and a plain field: posted 2.0.0 and
1.1.0 Transaction documents (each valid against the OGC schemas) leave exactly their result in
the GeoPackage, read back directly with OGR; the TransactionResponse validates and its ids fetch
the new features; GDAL's WFS driver (1.1.0 and 2.0.0) inserts, updates and deletes in update
mode; a Transaction whose later action fails, and a server killed in the middle of a
10,000-feature Insert, leave the data as it was; bad input gets its exception report and changes
nothing."""

import json
import os
import shutil
import sqlite3
import stat
import subprocess
import tempfile
import threading
import time

import harness

PREFIX = "vorn"
APP_NS = "http://www.ostrel.org/wfs/app"
WFS20 = "http://www.opengis.net/wfs/2.0"
FES20 = "http://www.opengis.net/fes/2.0"
GML32 = "http://www.opengis.net/gml/3.2"
LAYERS = ("populated_places", "rivers", "countries", "things")


def ogr():
    from osgeo import ogr as module
    module.UseExceptions()
    return module


def make_data(folder):
    """A writable copy of natural-earth with the table things (code NOT NULL, label, secret)."""
    path = os.path.join(folder, "ne.gpkg")
    shutil.copy(harness.NATURAL_EARTH, path)
    os.chmod(path, stat.S_IRUSR | stat.S_IWUSR)
    from osgeo import osr
    ds = ogr().Open(path, 1)
    sr = osr.SpatialReference()
    sr.ImportFromEPSG(4326)
    layer = ds.CreateLayer("things", sr, ogr().wkbPoint)
    code = ogr().FieldDefn("code", ogr().OFTString)
    code.SetNullable(False)
    layer.CreateField(code)
    layer.CreateField(ogr().FieldDefn("label", ogr().OFTString))
    layer.CreateField(ogr().FieldDefn("secret", ogr().OFTString))
    f = ogr().Feature(layer.GetLayerDefn())
    f.SetField("code", "T1")
    f.SetField("label", "first")
    f.SetField("secret", "s3cret")
    f.SetGeometry(ogr().CreateGeometryFromWkt("POINT (1 2)"))
    layer.CreateFeature(f)
    ds = None
    return path


def make_config(folder, data, transactions=True):
    layers = [n for n in LAYERS if n != "things"]
    layers.append({"name": "things", "table": "things",
                   "fields": [{"name": "code"}, {"name": "label"},
                              {"name": "secret", "visible": False}, {"name": "geom"}]})
    config = {"service": "geodata", "data": data, "layers": layers,
              "properties": {"ExtendedWfs": "true",
                             "EnableTransactions": "true" if transactions else "false"}}
    path = os.path.join(folder, "config-%s.json" % ("tx" if transactions else "ro"))
    with open(path, "w") as f:
        json.dump(config, f)
    return path


def snapshot(path):
    """Every row of the published tables, geometries as WKB hex, read directly with sqlite."""
    with sqlite3.connect(path) as db:
        out = {}
        for t in LAYERS:
            out[t] = db.execute("SELECT * FROM %s ORDER BY fid" % t).fetchall()
        return out


def rows(path, table, where=None):
    """{fid: (attributes, WKT)} of a table read with OGR."""
    ds = ogr().Open(path)
    layer = ds.GetLayerByName(table)
    if where:
        layer.SetAttributeFilter(where)
    out = {}
    for f in layer:
        g = f.GetGeometryRef()
        out[f.GetFID()] = (f.items(), g.ExportToWkt() if g else None)
    return out


class Schemas:
    def __init__(self, server, folder):
        self.server, self.folder, self.files = server, folder, {}

    def option(self, version):
        if version not in self.files:
            r = self.server.wfs("SERVICE=WFS&REQUEST=DescribeFeatureType&VERSION=" + version)
            assert r.status == 200, r.text()[:2000]
            path = os.path.join(self.folder, "schema-%s.xsd" % version)
            with open(path, "wb") as f:
                f.write(r.body)
            self.files[version] = path
        return "%s=%s" % (APP_NS, self.files[version])

    def validate(self, version, body, what):
        ok, out = harness.validate_xml(body, "--app-schema", self.option(version))
        assert ok, "%s %s: invalid: %s\n%s" % (version, what, out, body[:3000])


def transaction(version, body):
    if version == "2.0.0":
        ns = ('xmlns:wfs="%s" xmlns:fes="%s" xmlns:gml="%s"' % (WFS20, FES20, GML32))
        schema = "http://www.opengis.net/wfs/2.0 http://schemas.opengis.net/wfs/2.0/wfs.xsd"
    else:
        ns = ('xmlns:wfs="http://www.opengis.net/wfs" xmlns:ogc="http://www.opengis.net/ogc" '
              'xmlns:gml="http://www.opengis.net/gml"')
        schema = "http://www.opengis.net/wfs http://schemas.opengis.net/wfs/1.1.0/wfs.xsd"
    return ('<?xml version="1.0" encoding="UTF-8"?>\n<wfs:Transaction service="WFS" '
            'version="%s" %s xmlns:%s="%s" '
            'xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance" xsi:schemaLocation="%s">'
            '%s</wfs:Transaction>' % (version, ns, PREFIX, APP_NS, schema, body))


def post(server, schemas, version, body, status=200):
    """Posts a Transaction (checked against the schemas first) and checks the answer."""
    text = transaction(version, body)
    schemas.validate(version, text.encode(), "request")
    r = server.post(text)
    assert r.status == status, "status %d, wanted %d:\n%s\n%s" % (r.status, status, r.text(),
                                                                  text)
    schemas.validate(version, r.body, "answer")
    return r


def exception_texts(r):
    import re
    return re.findall(r"<!\[CDATA\[(.*?)\]\]>", r.text(), re.S)


def summary(r):
    import re
    return dict((k, int(v)) for k, v in re.findall(r"<wfs:total(\w+)>(\d+)<", r.text()))


def inserted_ids(r, version):
    import re
    pattern = r'rid="([^"]+)"' if version == "2.0.0" else r'fid="([^"]+)"'
    return re.findall(pattern, r.text())


# Properties stand in the order of the types' schemas: the geometry first, then the table's.
POINT_20 = ('<vorn:populated_places><vorn:geom><gml:Point gml:id="p1" '
            'srsName="urn:ogc:def:crs:EPSG::4326"><gml:pos>10.5 20.25</gml:pos></gml:Point>'
            '</vorn:geom><vorn:SCALERANK>3</vorn:SCALERANK><vorn:NAME>Testville</vorn:NAME>'
            '<vorn:POP_MAX>12345</vorn:POP_MAX></vorn:populated_places>')
RIVER_20 = ('<vorn:rivers><vorn:geom><gml:MultiCurve gml:id="l1" '
            'srsName="urn:ogc:def:crs:EPSG::4326"><gml:curveMember><gml:LineString gml:id="l1a">'
            '<gml:posList>1 2 3 4 5.5 6.5</gml:posList></gml:LineString></gml:curveMember>'
            '</gml:MultiCurve></vorn:geom><vorn:name>Testriver</vorn:name></vorn:rivers>')
COUNTRY_20 = ('<vorn:countries><vorn:geom><gml:MultiSurface gml:id="a1" '
              'srsName="urn:ogc:def:crs:EPSG::4326"><gml:surfaceMember><gml:Polygon gml:id="a1a">'
              '<gml:exterior><gml:LinearRing><gml:posList>0 0 0 10 10 10 10 0 0 0</gml:posList>'
              '</gml:LinearRing></gml:exterior><gml:interior><gml:LinearRing><gml:posList>'
              '2 2 4 2 4 4 2 4 2 2</gml:posList></gml:LinearRing></gml:interior>'
              '</gml:Polygon></gml:surfaceMember><gml:surfaceMember><gml:Polygon gml:id="a1b">'
              '<gml:exterior><gml:LinearRing><gml:posList>20 20 20 21 21 21 20 20</gml:posList>'
              '</gml:LinearRing></gml:exterior></gml:Polygon></gml:surfaceMember>'
              '</gml:MultiSurface></vorn:geom><vorn:ADMIN>Testland</vorn:ADMIN></vorn:countries>')


def check_version_200(server, schemas, data):
    before = snapshot(data)
    r = post(server, schemas, "2.0.0", "<wfs:Insert>%s%s%s</wfs:Insert>"
             % (POINT_20, RIVER_20, COUNTRY_20))
    assert summary(r) == {"Inserted": 3}, r.text()
    ids = inserted_ids(r, "2.0.0")
    assert [i.split(".")[0] for i in ids] == ["populated_places", "rivers", "countries"], ids
    oid = {i.split(".")[0]: int(i.split(".")[1]) for i in ids}

    place = rows(data, "populated_places", "fid = %d" % oid["populated_places"])
    (items, wkt), = place.values()
    assert (items["NAME"], items["SCALERANK"], items["POP_MAX"]) == ("Testville", 3, 12345), items
    assert items["NAMEALT"] is None, items
    assert wkt == "POINT (20.25 10.5)", wkt
    (items, wkt), = rows(data, "rivers", "fid = %d" % oid["rivers"]).values()
    assert items["name"] == "Testriver" and wkt == "MULTILINESTRING ((2 1,4 3,6.5 5.5))", wkt
    (items, wkt), = rows(data, "countries", "fid = %d" % oid["countries"]).values()
    assert items["ADMIN"] == "Testland", items
    assert wkt == ("MULTIPOLYGON (((0 0,10 0,10 10,0 10,0 0),(2 2,2 4,4 4,4 2,2 2)),"
                   "((20 20,21 20,21 21,20 20)))"), wkt
    after = snapshot(data)
    for t in LAYERS:
        old = {row[0]: row for row in before[t]}
        new = {row[0]: row for row in after[t]}
        added = set(new) - set(old)
        assert added == ({oid[t]} if t in oid else set()), (t, added)
        assert all(new[k] == old[k] for k in old), t

    # The ids fetch the new features.
    for rid in ids:
        g = server.wfs("SERVICE=WFS&REQUEST=GetFeature&VERSION=2.0.0&RESOURCEID=" + rid)
        assert g.status == 200, g.text()[:2000]
        assert 'gml:id="%s"' % rid in g.text(), g.text()[:2000]
        schemas.validate("2.0.0", g.body, "GetFeature " + rid)

    # Update with a filter, Replace by id, Delete by id and by filter, in one request.
    victims = rows(data, "populated_places", "NAME IN ('Vatican City', 'San Marino')")
    assert len(victims) == 2, victims
    lakes_before = rows(data, "countries", "ADMIN = 'Testland'")
    r = post(server, schemas, "2.0.0",
             '<wfs:Update typeName="vorn:populated_places"><wfs:Property>'
             '<wfs:ValueReference>vorn:SCALERANK</wfs:ValueReference><wfs:Value>7</wfs:Value>'
             '</wfs:Property><wfs:Property><wfs:ValueReference>geom</wfs:ValueReference>'
             '<wfs:Value><gml:Point gml:id="p2" srsName="urn:ogc:def:crs:EPSG::4326">'
             '<gml:pos>-1.5 -2.5</gml:pos></gml:Point></wfs:Value></wfs:Property>'
             '<fes:Filter><fes:PropertyIsEqualTo><fes:ValueReference>NAME</fes:ValueReference>'
             '<fes:Literal>Testville</fes:Literal></fes:PropertyIsEqualTo></fes:Filter>'
             '</wfs:Update>'
             '<wfs:Replace><vorn:rivers><vorn:name>Renamed river</vorn:name></vorn:rivers>'
             '<fes:Filter><fes:ResourceId rid="rivers.%d"/></fes:Filter></wfs:Replace>'
             '<wfs:Delete typeName="vorn:countries"><fes:Filter><fes:ResourceId rid="%s"/>'
             '</fes:Filter></wfs:Delete>'
             '<wfs:Delete typeName="vorn:populated_places"><fes:Filter><fes:Or>'
             '<fes:PropertyIsEqualTo><fes:ValueReference>NAME</fes:ValueReference>'
             '<fes:Literal>Vatican City</fes:Literal></fes:PropertyIsEqualTo>'
             '<fes:PropertyIsEqualTo><fes:ValueReference>NAME</fes:ValueReference>'
             '<fes:Literal>San Marino</fes:Literal></fes:PropertyIsEqualTo></fes:Or>'
             '</fes:Filter></wfs:Delete>' % (oid["rivers"], "countries.%d" % oid["countries"]))
    assert summary(r) == {"Updated": 1, "Replaced": 1, "Deleted": 3}, r.text()
    assert "InsertResults" not in r.text()
    # The ReplaceResults name what was replaced, and those ids fetch the replaced features.
    import re
    replaced = re.search(r"<wfs:ReplaceResults>(.*?)</wfs:ReplaceResults>", r.text(), re.S)
    assert replaced, r.text()
    replaced_ids = re.findall(r'rid="([^"]+)"', replaced.group(1))
    assert replaced_ids == ["rivers.%d" % oid["rivers"]], replaced_ids
    for rid in replaced_ids:
        g = server.wfs("SERVICE=WFS&REQUEST=GetFeature&VERSION=2.0.0&RESOURCEID=" + rid)
        assert g.status == 200 and 'gml:id="%s"' % rid in g.text(), g.text()[:2000]
        assert "<vorn:name>Renamed river</vorn:name>" in g.text(), g.text()[:2000]
        schemas.validate("2.0.0", g.body, "GetFeature " + rid)
    (items, wkt), = rows(data, "populated_places", "fid = %d" % oid["populated_places"]).values()
    assert (items["NAME"], items["SCALERANK"], items["POP_MAX"]) == ("Testville", 7, 12345)
    assert wkt == "POINT (-2.5 -1.5)", wkt
    (items, wkt), = rows(data, "rivers", "fid = %d" % oid["rivers"]).values()
    # Replace changes the values it carries; the rest stays.
    assert items["name"] == "Renamed river" and wkt == "MULTILINESTRING ((2 1,4 3,6.5 5.5))"
    assert rows(data, "countries", "ADMIN = 'Testland'") == {} and lakes_before
    assert rows(data, "populated_places", "NAME IN ('Vatican City', 'San Marino')") == {}
    assert len(rows(data, "populated_places")) == len(before["populated_places"]) - 1


def check_version_110(server, schemas, data):
    before = snapshot(data)
    r = post(server, schemas, "1.1.0",
             '<wfs:Insert><vorn:things><vorn:geom><gml:Point srsName="EPSG:4326">'
             '<gml:pos>48.5 7.25</gml:pos></gml:Point></vorn:geom><vorn:code>T2</vorn:code>'
             '<vorn:label>second</vorn:label></vorn:things><vorn:things><vorn:geom>'
             '<gml:Point srsName="EPSG:4326"><gml:pos>1 1</gml:pos></gml:Point></vorn:geom>'
             '<vorn:code>T3</vorn:code><vorn:label>third</vorn:label></vorn:things>'
             '</wfs:Insert>')
    assert summary(r) == {"Inserted": 2}, r.text()
    ids = inserted_ids(r, "1.1.0")
    assert len(ids) == 2 and all(i.startswith("things.") for i in ids), ids
    new = rows(data, "things", "code IN ('T2', 'T3')")
    assert sorted((v[0]["code"], v[0]["label"], v[1]) for v in new.values()) == [
        ("T2", "second", "POINT (7.25 48.5)"), ("T3", "third", "POINT (1 1)")], new
    assert sorted("things.%d" % k for k in new) == sorted(ids)
    for fid in ids:
        g = server.wfs("SERVICE=WFS&REQUEST=GetFeature&VERSION=1.1.0&FEATUREID=" + fid)
        assert g.status == 200 and fid in g.text(), g.text()[:2000]

    r = post(server, schemas, "1.1.0",
             '<wfs:Update typeName="vorn:things"><wfs:Property><wfs:Name>label</wfs:Name>'
             '<wfs:Value>changed</wfs:Value></wfs:Property><ogc:Filter>'
             '<ogc:PropertyIsEqualTo><ogc:PropertyName>code</ogc:PropertyName>'
             '<ogc:Literal>T3</ogc:Literal></ogc:PropertyIsEqualTo></ogc:Filter></wfs:Update>'
             '<wfs:Delete typeName="vorn:things"><ogc:Filter><ogc:FeatureId fid="%s"/>'
             '</ogc:Filter></wfs:Delete>' % ids[0])
    assert summary(r) == {"Updated": 1, "Deleted": 1}, r.text()
    left = rows(data, "things", "code IN ('T2', 'T3')")
    assert [(v[0]["code"], v[0]["label"]) for v in left.values()] == [("T3", "changed")], left
    # A refused 1.1.0 request gets the 1.1.0 exception report and changes nothing.
    kept = snapshot(data)
    r = server.post(transaction("1.1.0", '<wfs:Insert><vorn:things><vorn:colour>red</vorn:colour>'
                                         '</vorn:things></wfs:Insert>'))
    assert r.status == 400, r.text()
    harness.assert_valid_xml(r)
    assert 'version="1.1.0"' in r.text() and "Invalid attribute 'colour'." in exception_texts(r)
    assert snapshot(data) == kept
    # The hidden field was never touched.
    assert [row[-1] for row in snapshot(data)["things"]] == [
        row[-1] for row in before["things"]] + [None]


def check_gdal_driver(server, data, version):
    """GDAL's WFS driver in update mode: CreateFeature, SetFeature and DeleteFeature. GDAL sends
    a Property without Value for every empty field of an update, which sets it to null; the
    table holds exactly the expected rows after each step, read back with OGR."""
    o = ogr()
    code = "G" + version
    before = rows(data, "things")
    ds = o.Open("WFS:%s?VERSION=%s" % (server.endpoint, version), 1)
    assert ds is not None
    layer = ds.GetLayerByName("%s:things" % PREFIX) or ds.GetLayerByName("things")
    assert layer is not None, [ds.GetLayer(i).GetName() for i in range(ds.GetLayerCount())]
    f = o.Feature(layer.GetLayerDefn())
    f.SetField("code", code)
    f.SetField("label", "from gdal")
    f.SetGeometry(o.CreateGeometryFromWkt("POINT (3.5 4.5)"))
    assert layer.CreateFeature(f) == 0
    # An insert with an empty field, and one without geometry.
    empty = o.Feature(layer.GetLayerDefn())
    empty.SetField("code", code + "-empty")
    empty.SetGeometry(o.CreateGeometryFromWkt("POINT (5 6)"))
    assert layer.CreateFeature(empty) == 0
    got = rows(data, "things", "code = '%s'" % code)
    assert [(v[0]["label"], v[1]) for v in got.values()] == [("from gdal", "POINT (3.5 4.5)")], got
    fid, = got
    got = rows(data, "things", "code = '%s-empty'" % code)
    assert [(v[0]["label"], v[1]) for v in got.values()] == [(None, "POINT (5 6)")], got
    empty_fid, = got
    layer.ResetReading()
    layer.SetAttributeFilter("code = '%s'" % code)
    feature = layer.GetNextFeature()
    assert feature is not None
    feature.SetField("label", "set by gdal")
    assert layer.SetFeature(feature) == 0
    assert rows(data, "things", "code = '%s'" % code)[fid] == (
        {"code": code, "label": "set by gdal", "secret": None}, "POINT (3.5 4.5)")
    # Emptied fields become null; the other fields and the geometry stay.
    feature.SetFieldNull("label")
    assert layer.SetFeature(feature) == 0
    assert rows(data, "things", "code = '%s'" % code)[fid] == (
        {"code": code, "label": None, "secret": None}, "POINT (3.5 4.5)")
    layer.SetAttributeFilter("code = '%s-empty'" % code)
    feature = layer.GetNextFeature()
    assert feature is not None
    feature.SetField("label", "filled")
    assert layer.SetFeature(feature) == 0
    after = rows(data, "things")
    assert {k: v for k, v in after.items() if k not in (fid, empty_fid)} == before
    assert after[empty_fid] == ({"code": code + "-empty", "label": "filled", "secret": None},
                                "POINT (5 6)"), after
    layer.SetAttributeFilter("code = '%s'" % code)
    feature = layer.GetNextFeature()
    assert layer.DeleteFeature(feature.GetFID()) == 0
    layer.SetAttributeFilter("code = '%s-empty'" % code)
    feature = layer.GetNextFeature()
    assert layer.DeleteFeature(feature.GetFID()) == 0
    assert rows(data, "things") == before
    ds = None


def check_all_or_nothing(server, schemas, data):
    before = snapshot(data)
    target = min(rows(data, "populated_places"))
    # The second action fails while it runs: the first one's insert and the delete are undone.
    r = post(server, schemas, "2.0.0",
             "<wfs:Insert>%s</wfs:Insert>"
             '<wfs:Delete typeName="vorn:rivers"><fes:Filter><fes:ResourceId rid="rivers.1"/>'
             '</fes:Filter></wfs:Delete>'
             '<wfs:Update typeName="vorn:populated_places"><wfs:Property>'
             '<wfs:ValueReference>SCALERANK</wfs:ValueReference><wfs:Value>many</wfs:Value>'
             '</wfs:Property><fes:Filter><fes:ResourceId rid="populated_places.%d"/>'
             '</fes:Filter></wfs:Update>' % (POINT_20, target), status=400)
    assert exception_texts(r)[0] == "Can't insert attribute 'SCALERANK' with value 'many'", r.text()
    assert snapshot(data) == before


def check_bad_input(server, schemas, data):
    before = snapshot(data)
    cases = [
        ("<wfs:Insert><vorn:nowhere><vorn:x>1</vorn:x></vorn:nowhere></wfs:Insert>",
         "TypeName has invalid value 'nowhere'.", False),
        # A type of the same name in another namespace is not the service's: no empty row.
        ('<wfs:Insert><x:things xmlns:x="urn:example:other"><x:code>X</x:code></x:things>'
         '</wfs:Insert>', "Operator 'Insert' has invalid operand 'things'.", False),
        ('<wfs:Insert><vorn:things><vorn:code>X</vorn:code><vorn:colour>red</vorn:colour>'
         '</vorn:things></wfs:Insert>', "Invalid attribute 'colour'.", False),
        ('<wfs:Insert><vorn:things><vorn:code>X</vorn:code><vorn:secret>x</vorn:secret>'
         '</vorn:things></wfs:Insert>', "Invalid attribute 'secret'.", False),
        ('<wfs:Update typeName="vorn:things"><wfs:Property><wfs:ValueReference>secret'
         '</wfs:ValueReference><wfs:Value>x</wfs:Value></wfs:Property></wfs:Update>',
         "Operator 'Update' has invalid attribute 'secret'.", False),
        ('<wfs:Insert><vorn:things><vorn:geom><gml:LineString gml:id="w" '
         'srsName="urn:ogc:def:crs:EPSG::4326"><gml:posList>1 2 3 4</gml:posList>'
         '</gml:LineString></vorn:geom><vorn:code>X</vorn:code></vorn:things></wfs:Insert>',
         "Can't insert geometry.", False),
        ('<wfs:Insert><vorn:things><vorn:label>no code</vorn:label></vorn:things></wfs:Insert>',
         "The attribute 'code' is required.", True),
        ('<wfs:Insert><vorn:things><vorn:geom><gml:Point gml:id="q" '
         'srsName="urn:ogc:def:crs:EPSG::4326"><gml:pos>1</gml:pos></gml:Point></vorn:geom>'
         '<vorn:code>X</vorn:code></vorn:things></wfs:Insert>',
         "The geometry was not recognized.", True),
    ]
    for body, text, valid in cases:
        t = transaction("2.0.0", body)
        if valid:
            schemas.validate("2.0.0", t.encode(), "request")
        r = server.post(t)
        assert r.status in (200, 400), (r.status, r.text())
        harness.assert_valid_xml(r)
        assert text in exception_texts(r), (text, r.text())
        assert "ExceptionReport" in r.text()
        assert snapshot(data) == before, body

    r = server.post("<wfs:Transaction service='WFS' version='2.0.0' xmlns:wfs='%s'><wfs:Insert>"
                    % WFS20)
    assert r.status in (400, 403), (r.status, r.text())
    harness.assert_valid_xml(r)
    assert snapshot(data) == before


def check_switched_off(folder, data):
    before = snapshot(data)
    with harness.Server(make_config(folder, data, transactions=False)) as server:
        r = server.post(transaction("2.0.0", "<wfs:Insert>%s</wfs:Insert>" % POINT_20))
        # A refusal is not a success.
        assert r.status == 400, r.text()
        harness.assert_valid_xml(r)
        assert exception_texts(r) == ["Service doesn't support transaction."], r.text()
    assert snapshot(data) == before


def check_killed_insert(folder, data):
    """SIGKILL while a 10,000-feature Insert runs: the file is as it was and sound."""
    before = snapshot(data)
    features = "".join(
        '<vorn:things><vorn:geom><gml:Point gml:id="k%d" srsName="urn:ogc:def:crs:EPSG::4326">'
        '<gml:pos>%d.5 %d.25</gml:pos></gml:Point></vorn:geom><vorn:code>K%d</vorn:code>'
        '</vorn:things>' % (i, i % 80, i % 170, i) for i in range(10000))
    body = transaction("2.0.0", "<wfs:Insert>%s</wfs:Insert>" % features)
    server = harness.Server(make_config(folder, data), workers=1).start()
    answer = {}

    def send():
        try:
            answer["r"] = server.post(body, timeout=300)
        except OSError as e:
            answer["error"] = e

    sender = threading.Thread(target=send)
    sender.start()
    journals = [data + "-journal", data + "-wal"]
    deadline = time.monotonic() + 120
    # A journal appears with the session's first write: the rollback journal, or the write-ahead
    # log a file takes when it is first written.
    while not any(os.path.exists(j) for j in journals) and time.monotonic() < deadline and \
            "r" not in answer:
        time.sleep(0.005)
    time.sleep(0.02)
    killed_before_answer = "r" not in answer
    server.process.kill()
    server.process.wait()
    sender.join()
    server.stop()
    assert killed_before_answer, "the Insert finished before the kill"
    with sqlite3.connect(data) as db:
        assert db.execute("PRAGMA integrity_check").fetchone() == ("ok",)
    assert snapshot(data) == before


def test():
    with tempfile.TemporaryDirectory() as folder:
        data = make_data(folder)
        with harness.Server(make_config(folder, data)) as server:
            schemas = Schemas(server, folder)
            check_version_200(server, schemas, data)
            check_version_110(server, schemas, data)
            check_gdal_driver(server, data, "1.1.0")
            check_gdal_driver(server, data, "2.0.0")
            check_all_or_nothing(server, schemas, data)
            check_bad_input(server, schemas, data)
        check_switched_off(folder, data)
    with tempfile.TemporaryDirectory() as folder:
        # Data never written before, as it comes from the tool that made it.
        check_killed_insert(folder, make_data(folder))


if __name__ == "__main__":
    harness.run(test)
