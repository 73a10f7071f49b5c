"""A Transaction stores exactly what it names, or refuses it, on both engines at 1.1.0 and 2.0.0:
over a writable copy of natural-earth (plus a table with a 5-character text field), each case of
a table is posted and its answer checked (the exception report, or the TransactionResponse, each
valid against the OGC schemas), with a digest of the data before and after. A refused request
leaves the digest unchanged; an accepted one changes exactly the row and column it names, read
back with OGR. The cases: GML's own properties (gml:name, gml:description, gml:identifier) in
Update, Insert and Replace; properties of no namespace and of a foreign one; integers past a
32-bit field's range and a text past its field's width; a type of a foreign namespace; a type
name whose prefix the request declares nowhere; a bare numeric feature id. GDAL's WFS driver
then inserts, updates, updates to null and deletes at both versions."""

import os
import tempfile
import xml.etree.ElementTree as ET

import harness
from test_wfs2_transaction import ogr

APP_NS = "http://www.ostrel.org/wfs/app"
GML = {"1.1.0": "http://www.opengis.net/gml", "2.0.0": "http://www.opengis.net/gml/3.2"}
WFS = {"1.1.0": "http://www.opengis.net/wfs", "2.0.0": "http://www.opengis.net/wfs/2.0"}
FILTER = {"1.1.0": "http://www.opengis.net/ogc", "2.0.0": "http://www.opengis.net/fes/2.0"}
ENGINES = {"classic": "false", "wfs2": "true"}


def make_data(folder):
    """natural-earth, writable, plus labels (code: a text of at most 5 characters)."""
    path = os.path.join(folder, "ne.gpkg")
    harness.copy_database(harness.NATURAL_EARTH, path)
    ds = ogr().Open(path, 1)
    layer = ds.CreateLayer("labels", ds.GetLayerByName("ports").GetSpatialRef(), ogr().wkbPoint)
    code = ogr().FieldDefn("code", ogr().OFTString)
    code.SetWidth(5)
    layer.CreateField(code)
    f = ogr().Feature(layer.GetLayerDefn())
    f.SetField("code", "ab")
    f.SetGeometry(ogr().CreateGeometryFromWkt("POINT (1 2)"))
    layer.CreateFeature(f)
    ds = None
    return path


def rows(path, table):
    """{fid: {column: value}} of one table, geometry as WKT, read with OGR."""
    ds = ogr().Open(path, 0)
    layer = ds.GetLayerByName(table)
    out = {}
    for f in layer:
        values = {k: f.GetField(k) for k in f.keys()}
        g = f.GetGeometryRef()
        values["geometry"] = g.ExportToWkt() if g else None
        out[f.GetFID()] = values
    ds = None
    return out


def changes(before, after):
    """{(fid, column): (old, new)}; a row that appears or goes is (fid, None)."""
    out = {}
    for fid in set(before) | set(after):
        if fid not in before or fid not in after:
            out[(fid, None)] = (before.get(fid), after.get(fid))
            continue
        for column in before[fid]:
            if before[fid][column] != after[fid][column]:
                out[(fid, column)] = (before[fid][column], after[fid][column])
    return out


def transaction(version, body, extra=""):
    return ('<wfs:Transaction service="WFS" version="%s" xmlns:wfs="%s" xmlns:fes="%s" '
            'xmlns:gml="%s" xmlns:vorn="%s"%s>%s</wfs:Transaction>'
            % (version, WFS[version], FILTER[version], GML[version], APP_NS, extra, body))


def id_filter(version, rid):
    if version == "2.0.0":
        return '<fes:Filter><fes:ResourceId rid="%s"/></fes:Filter>' % rid
    return '<fes:Filter><fes:GmlObjectId gml:id="%s"/></fes:Filter>' % rid


def update(version, type_name, prop, value, rid):
    name = "ValueReference" if version == "2.0.0" else "Name"
    return ('<wfs:Update typeName="%s"><wfs:Property><wfs:%s>%s</wfs:%s><wfs:Value>%s'
            '</wfs:Value></wfs:Property>%s</wfs:Update>'
            % (type_name, name, prop, name, value, id_filter(version, rid)))


def insert(properties, feature="vorn:lakes", declare=""):
    return ("<wfs:Insert><%s%s>%s<vorn:geom><gml:Polygon srsName=\"urn:ogc:def:crs:EPSG::4326\">"
            "<gml:exterior><gml:LinearRing><gml:posList>20 10 21 10 21 11 20 10</gml:posList>"
            "</gml:LinearRing></gml:exterior></gml:Polygon></vorn:geom></%s></wfs:Insert>"
            % (feature, declare, properties, feature))


def replace(properties, rid):
    return ("<wfs:Replace><vorn:lakes>%s<vorn:name>replaced</vorn:name></vorn:lakes>%s"
            "</wfs:Replace>" % (properties, id_filter("2.0.0", rid)))


def delete(version, type_name, rid, extra=""):
    return '<wfs:Delete typeName="%s"%s>%s</wfs:Delete>' % (type_name, extra,
                                                           id_filter(version, rid))


def cases(engine, version):
    """(label, table, request body, expected): expected is None for a refusal, else the change
    {(fid or 'new', column): new value} the request must make and nothing more."""
    v = version
    first = version == "1.1.0"
    n, big, code, gone = ("12345", "2147483647", "abcde", 1) if first else \
        ("-6.5", "-2147483648", "edcba", 6)
    out = [
        # GML's own properties are no columns of the type.
        ("Update gml:name", "populated_places",
         update(v, "vorn:populated_places", "gml:name", "Pellentesque", "populated_places.7"),
         None),
        ("Update gml:description", "populated_places",
         update(v, "vorn:populated_places", "gml:description", "d", "populated_places.7"), None),
        ("Update gml:identifier", "populated_places",
         update(v, "vorn:populated_places", "gml:identifier", "i", "populated_places.7"), None),
        ("Insert gml:name", "lakes", insert("<gml:name>g</gml:name><vorn:name>n</vorn:name>"),
         None),
        ("Insert gml:description", "lakes",
         insert("<gml:description>g</gml:description><vorn:name>n</vorn:name>"), None),
        ("Insert gml:identifier", "lakes",
         insert('<gml:identifier codeSpace="x">g</gml:identifier><vorn:name>n</vorn:name>'),
         None),
        # Names outside the service's namespace.
        ("Insert foreign-namespace property", "lakes",
         insert('<x:name xmlns:x="urn:other">x</x:name><vorn:scalerank>4</vorn:scalerank>'),
         None),
        ("Update foreign-namespace property", "lakes",
         update(v, "vorn:lakes", "x:name", "x", "lakes.2").replace(
             "<wfs:Update ", '<wfs:Update xmlns:x="urn:other" '), None),
        ("Update undeclared property prefix", "lakes",
         update(v, "vorn:lakes", "zz:name", "x", "lakes.2"), None),
        ("Insert foreign-namespace type", "lakes",
         insert("<x:name>x</x:name>", feature="x:lakes", declare=' xmlns:x="urn:other"')
         .replace("vorn:geom", "x:geom"), None),
        ("Delete undeclared type prefix", "lakes", delete(v, "zz:lakes", "lakes.1"), None),
        ("Delete foreign-namespace type", "lakes",
         delete(v, "x:lakes", "lakes.1", ' xmlns:x="urn:other"'), None),
        ("Delete bare numeric id", "lakes", delete(v, "vorn:lakes", "1"), None),
        # Values the field cannot hold as written.
        ("Update 2^31 into a 32-bit field", "lakes",
         update(v, "vorn:lakes", "vorn:scalerank", "2147483648", "lakes.2"), None),
        ("Update -2^31-1 into a 32-bit field", "lakes",
         update(v, "vorn:lakes", "vorn:scalerank", "-2147483649", "lakes.2"), None),
        ("Update 10^14 into a 32-bit field", "lakes",
         update(v, "vorn:lakes", "vorn:scalerank", "100000000000000", "lakes.2"), None),
        ("Insert 2^31 into a 32-bit field", "lakes",
         insert("<vorn:name>n</vorn:name><vorn:scalerank>2147483648</vorn:scalerank>"), None),
        ("Update a text past its width", "labels",
         update(v, "vorn:labels", "vorn:code", "abcdef", "labels.1"), None),
        # What the service stores as sent (each version on rows of its own).
        ("Update the type's own name", "populated_places",
         update(v, "vorn:populated_places", "vorn:NAME", "Pellentesque " + v,
                "populated_places.7"), {(7, "NAME"): "Pellentesque " + v}),
        ("Update without prefix", "lakes", update(v, "lakes", "name", "plain " + v, "lakes.2"),
         {(2, "name"): "plain " + v}),
        # A number written into a text field is a text like any other.
        ("Update a number into a text field", "lakes",
         update(v, "vorn:lakes", "vorn:name", n, "lakes.3"), {(3, "name"): n}),
        ("Update 2^31-1 into a 32-bit field", "lakes",
         update(v, "vorn:lakes", "vorn:scalerank", big, "lakes.3"), {(3, "scalerank"): int(big)}),
        ("Update a text of its width", "labels",
         update(v, "vorn:labels", "vorn:code", code, "labels.1"), {(1, "code"): code}),
        ("Insert with gml:boundedBy", "lakes",
         insert("<gml:boundedBy><gml:Envelope srsName=\"urn:ogc:def:crs:EPSG::4326\">"
                "<gml:lowerCorner>20 10</gml:lowerCorner><gml:upperCorner>21 11"
                "</gml:upperCorner></gml:Envelope></gml:boundedBy>"
                "<vorn:name>bounded</vorn:name>"),
         {("new", "name"): "bounded"}),
        ("Delete in the service's namespace", "lakes", delete(v, "vorn:lakes", "lakes.%d" % gone),
         {(gone, None): None}),
    ]
    if engine == "classic":
        # The classic engine matches a property without namespace by its name alone.
        out.append(("Insert no-namespace property", "lakes",
                    insert('<name xmlns="">nons</name><vorn:scalerank>4</vorn:scalerank>'),
                    {("new", "name"): "nons", ("new", "scalerank"): 4}))
    else:
        # The WFS 2.0 engine takes a feature's properties in the service's namespace only.
        out.append(("Insert no-namespace property", "lakes",
                    insert('<name xmlns="">nons</name><vorn:scalerank>4</vorn:scalerank>'), None))
    if engine == "wfs2" and version == "2.0.0":
        out += [
            ("Replace with gml:identifier and gml:description", "lakes",
             replace('<gml:identifier codeSpace="x">i</gml:identifier>'
                     '<gml:description>d</gml:description>', "lakes.4"), None),
            ("Replace with gml:name", "lakes", replace("<gml:name>g</gml:name>", "lakes.4"),
             None),
            ("Update gml:name[1]", "populated_places",
             update(v, "vorn:populated_places", "gml:name[1]", "Pellentesque",
                    "populated_places.8"), None),
            ("Replace", "lakes", replace("<vorn:scalerank>9</vorn:scalerank>", "lakes.4"),
             {(4, "name"): "replaced", (4, "scalerank"): 9}),
        ]
    return out


GML_OWN = ("GML's own",)
FOREIGN = ("not in the service's namespace", "invalid operand")
UNDECLARED = ("not declared in the request",)
# What each refusal's report says, in one of these words.
REASONS = {
    "Update gml:name": GML_OWN, "Update gml:description": GML_OWN,
    "Update gml:identifier": GML_OWN, "Insert gml:name": GML_OWN,
    "Insert gml:description": GML_OWN, "Insert gml:identifier": GML_OWN,
    "Replace with gml:identifier and gml:description": GML_OWN,
    "Replace with gml:name": GML_OWN, "Update gml:name[1]": GML_OWN,
    "Insert foreign-namespace property": FOREIGN, "Update foreign-namespace property": FOREIGN,
    "Insert no-namespace property": FOREIGN, "Insert foreign-namespace type": FOREIGN,
    "Delete foreign-namespace type": FOREIGN, "Update undeclared property prefix": UNDECLARED,
    "Delete undeclared type prefix": UNDECLARED,
    "Delete bare numeric id": ("is not a feature id", "has invalid value"),
    "Update 2^31 into a 32-bit field": ("32-bit whole number",),
    "Update -2^31-1 into a 32-bit field": ("32-bit whole number",),
    "Update 10^14 into a 32-bit field": ("32-bit whole number",),
    "Insert 2^31 into a 32-bit field": ("32-bit whole number",),
    "Update a text past its width": ("at most 5 characters",),
}


def check_answer(label, response, version, refused, reasons=()):
    harness.assert_valid_xml(response)
    root = ET.fromstring(response.body)
    if refused:
        assert root.tag.endswith("ExceptionReport"), "%s: accepted:\n%s" % (
            label, response.text()[:1500])
        codes = [e.get("exceptionCode") for e in root.iter() if e.tag.endswith("}Exception")]
        assert codes and codes[0] == "InvalidParameterValue", "%s: %s" % (
            label, response.text()[:1500])
        texts = " ".join(e.text or "" for e in root.iter() if e.tag.endswith("ExceptionText"))
        assert any(r in texts for r in reasons), "%s: refused for another reason: %s" % (
            label, texts[:1500])
        if reasons in (GML_OWN, UNDECLARED):
            # The report names the property or type as the request wrote it.
            locators = [e.get("locator") or "" for e in root.iter()
                        if e.tag.endswith("}Exception")]
            assert any(":" in loc for loc in locators), "%s: locators %s" % (label, locators)
    else:
        assert root.tag == "{%s}TransactionResponse" % WFS[version], "%s: refused:\n%s" % (
            label, response.text()[:1500])


def check_change(label, before, after, expected):
    found = changes(before, after)
    new = [fid for fid in after if fid not in before]
    want = {}
    for (fid, column), value in expected.items():
        if fid == "new":
            assert len(new) == 1, "%s: %d new rows" % (label, len(new))
            fid = new[0]
            # A new row: each named column holds its value; the rest is whatever it defaults to.
            assert after[fid][column] == value, "%s: %r in %s" % (label, after[fid][column],
                                                                  column)
            want[(fid, None)] = None
            continue
        want[(fid, column)] = value
    assert set(found) == set(want), "%s: changed %s, expected %s" % (label, sorted(
        found, key=str), sorted(want, key=str))
    for (fid, column), value in want.items():
        if column is not None:
            assert found[(fid, column)][1] == value, "%s: %r" % (label, found[(fid, column)])


def check_gdal_round_trip(server, data, version):
    """GDAL's WFS driver in update mode: insert, update, update to null and delete one labels
    feature; after each step the table holds exactly that change, read back with OGR."""
    o = ogr()
    before = rows(data, "labels")
    ds = o.Open("WFS:%s?VERSION=%s" % (server.endpoint, version), 1)
    assert ds is not None, version
    layer = ds.GetLayerByName("vorn:labels") or ds.GetLayerByName("labels")
    assert layer is not None, [ds.GetLayer(i).GetName() for i in range(ds.GetLayerCount())]
    f = o.Feature(layer.GetLayerDefn())
    f.SetField("code", "new")
    f.SetGeometry(o.CreateGeometryFromWkt("POINT (3.5 4.5)"))
    assert layer.CreateFeature(f) == 0
    after = rows(data, "labels")
    fid, = [k for k in after if k not in before]
    assert after[fid]["code"] == "new" and after[fid]["geometry"] == "POINT (3.5 4.5)", after
    layer.SetAttributeFilter("code = 'new'")
    feature = layer.GetNextFeature()
    assert feature is not None, version
    for value in ("set", None):
        if value is None:
            feature.SetFieldNull("code")
        else:
            feature.SetField("code", value)
        assert layer.SetFeature(feature) == 0
        now = rows(data, "labels")
        assert changes(after, now) == {(fid, "code"): (after[fid]["code"], value)}, now
        after = now
    assert layer.DeleteFeature(feature.GetFID()) == 0
    ds = None
    assert rows(data, "labels") == before


def get_feature(version, inner, filter_text="", extra=""):
    type_attr = "typeNames" if version == "2.0.0" else "typeName"
    reference = "ValueReference" if version == "2.0.0" else "PropertyName"
    filt = ""
    if filter_text:
        filt = ("<fes:Filter><fes:PropertyIsEqualTo><fes:%s>%s</fes:%s><fes:Literal>Majuro"
                "</fes:Literal></fes:PropertyIsEqualTo></fes:Filter>"
                % (reference, filter_text, reference))
    return ('<wfs:GetFeature service="WFS" version="%s" xmlns:wfs="%s" xmlns:fes="%s" '
            'xmlns:gml="%s" xmlns:vorn="%s"%s><wfs:Query %s="vorn:populated_places">%s%s'
            '</wfs:Query></wfs:GetFeature>'
            % (version, WFS[version], FILTER[version], GML[version], APP_NS, extra, type_attr,
               inner, filt))


def check_reads(server, engine, version, folder):
    """gml:name names no column in a filter, a property list or a sort either; the type's own
    NAME does."""
    schema = os.path.join(folder, "populated_places-%s-%s.xsd" % (engine, version))
    r = server.wfs("SERVICE=WFS&REQUEST=DescribeFeatureType&VERSION=%s&TYPENAME=vorn:"
                   "populated_places" % version)
    with open(schema, "wb") as f:
        f.write(r.body)
    reference = "ValueReference" if version == "2.0.0" else "PropertyName"
    sort = ("<fes:SortBy><fes:SortProperty><fes:%s>%%s</fes:%s></fes:SortProperty>"
            "</fes:SortBy>" % (reference, reference))
    property_list = "<wfs:PropertyName>%s</wfs:PropertyName>"
    for what, body, refused in (
            ("filter on gml:name", get_feature(version, "", "gml:name"), True),
            ("filter on NAME", get_feature(version, "", "vorn:NAME"), False),
            ("property gml:name", get_feature(version, property_list % "gml:name"), True),
            ("sort by gml:name", get_feature(version, sort % "gml:name"), True),
            ("sort by NAME", get_feature(version, sort % "vorn:NAME"), False)):
        label = "%s %s: %s" % (engine, version, what)
        response = server.post(body)
        harness.assert_valid_xml(response, "--app-schema", "%s=%s" % (APP_NS, schema))
        root = ET.fromstring(response.body)
        assert root.tag.endswith("ExceptionReport") == refused, "%s:\n%s" % (
            label, response.text()[:1500])
        if what == "filter on NAME":
            assert b"NAME>Majuro</" in response.body, label


def check_engine(folder, engine):
    data = make_data(folder)
    sets = {"EnableTransactions": "true", "ExtendedWfs": ENGINES[engine]}
    with harness.Server(config=data, workers=1, sets=sets) as server:
        for version in ("1.1.0", "2.0.0"):
            check_reads(server, engine, version, folder)
        for version in ("1.1.0", "2.0.0"):
            for case, table, body, expected in cases(engine, version):
                label = "%s %s: %s" % (engine, version, case)
                before_rows = rows(data, table)
                before = harness.data_digest(data)
                response = server.post(transaction(version, body))
                check_answer(label, response, version, expected is None, REASONS.get(case, ()))
                if expected is None:
                    assert harness.data_digest(data) == before, "%s: the data changed" % label
                    assert rows(data, table) == before_rows, label
                else:
                    check_change(label, before_rows, rows(data, table), expected)
            check_gdal_round_trip(server, data, version)


def test():
    for engine in ENGINES:
        with tempfile.TemporaryDirectory() as folder:
            check_engine(folder, engine)


if __name__ == "__main__":
    harness.run(test)
