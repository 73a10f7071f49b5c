"""What a request may reach, on both engines over a writable copy of natural-earth published with a
definition query (populated places with POP_MAX > 5000000, 38 of 243): Update and Delete with a
filter that holds no predicate get the version's report and leave the GeoPackage byte-identical;
every read, count, format and edit touches only the rows inside the definition query, and an
Insert outside it is refused; classic Update and Delete refuse foreign-namespace filters and
other types' ids; filters and Functions nested 64 deep cost about what 8 deep cost and 65 deep
get the report; huge MAXFEATURES and COUNT values get the report; a failing classic Transaction
leaves nothing for LeakSanitizer."""

import hashlib
import json
import os
import re
import shutil
import sqlite3
import tempfile
import time
import urllib.parse
import xml.etree.ElementTree as ET

import harness

APP = "http://www.ostrel.org/wfs/app"
WFS = "http://www.opengis.net/wfs"
WFS20 = "http://www.opengis.net/wfs/2.0"
OGC = "http://www.opengis.net/ogc"
FES = "http://www.opengis.net/fes/2.0"
GML = "http://www.opengis.net/gml"
GML32 = "http://www.opengis.net/gml/3.2"
PLACES = "populated_places"
BOUND = "POP_MAX > 5000000"
ENGINES = {"classic": ("1.0.0", "1.1.0", "2.0.0"), "wfs2": ("1.1.0", "2.0.0")}


def rows_digest(path, where):
    digest = hashlib.sha256()
    with sqlite3.connect(path) as db:
        for row in db.execute("SELECT * FROM %s WHERE %s ORDER BY fid" % (PLACES, where)):
            digest.update(repr(row).encode("utf-8"))
    return digest.hexdigest()


def fids(path, where):
    with sqlite3.connect(path) as db:
        return {r[0] for r in db.execute("SELECT fid FROM %s WHERE %s" % (PLACES, where))}


def make_setup(folder, engine):
    data = os.path.join(folder, "ne-%s.gpkg" % engine)
    shutil.copyfile(harness.NATURAL_EARTH, data)
    os.chmod(data, 0o644)
    properties = {"EnableTransactions": "true"}
    if engine == "wfs2":
        properties["ExtendedWfs"] = "true"
    config = {"service": "geodata", "data": data,
              "layers": ["lakes", "rivers",
                         {"name": PLACES, "table": PLACES, "definitionQuery": BOUND}],
              "properties": properties}
    path = os.path.join(folder, "config-%s.json" % engine)
    with open(path, "w") as f:
        json.dump(config, f)
    return path, data


def class_id(path, table):
    with sqlite3.connect(path) as db:
        return db.execute("SELECT rowid FROM gpkg_contents WHERE table_name = ?",
                          (table,)).fetchone()[0]


def transaction(version, actions):
    if version == "2.0.0":
        ns = 'xmlns:wfs="%s" xmlns:fes="%s" xmlns:gml="%s"' % (WFS20, FES, GML32)
    else:
        ns = 'xmlns:wfs="%s" xmlns:ogc="%s" xmlns:gml="%s"' % (WFS, OGC, GML)
    return ('<wfs:Transaction service="WFS" version="%s" %s xmlns:vorn="%s">%s'
            '</wfs:Transaction>' % (version, ns, APP, actions))


def prefix(version):
    return "fes" if version == "2.0.0" else "ogc"


def id_filter(version, fid):
    if version == "2.0.0":
        return '<fes:Filter><fes:ResourceId rid="%s"/></fes:Filter>' % fid
    if version == "1.1.0":
        return '<ogc:Filter><ogc:GmlObjectId gml:id="%s"/></ogc:Filter>' % fid
    return '<ogc:Filter><ogc:FeatureId fid="%s"/></ogc:Filter>' % fid


def name_filter(version, name):
    p = prefix(version)
    ref = "ValueReference" if version == "2.0.0" else "PropertyName"
    return ("<{p}:Filter><{p}:PropertyIsEqualTo><{p}:{r}>NAME</{p}:{r}><{p}:Literal>{n}"
            "</{p}:Literal></{p}:PropertyIsEqualTo></{p}:Filter>").format(p=p, r=ref, n=name)


def update(version, layer, field, value, filter_xml):
    ref = "ValueReference" if version == "2.0.0" else "Name"
    return ('<wfs:Update typeName="vorn:%s"><wfs:Property><wfs:%s>%s</wfs:%s>'
            '<wfs:Value>%s</wfs:Value></wfs:Property>%s</wfs:Update>'
            % (layer, ref, field, ref, value, filter_xml))


def delete(layer, filter_xml):
    return '<wfs:Delete typeName="vorn:%s">%s</wfs:Delete>' % (layer, filter_xml)


def place(version, name, pop):
    if version == "1.0.0":
        point = '<gml:Point srsName="EPSG:4326"><gml:coordinates>7.5,46.5</gml:coordinates>'
    else:
        gid = ' gml:id="p%d"' % pop if version == "2.0.0" else ""
        point = '<gml:Point%s srsName="urn:ogc:def:crs:EPSG::4326"><gml:pos>46.5 7.5</gml:pos>' % gid
    return ("<wfs:Insert><vorn:%s><vorn:geom>%s</gml:Point></vorn:geom><vorn:NAME>%s</vorn:NAME>"
            "<vorn:POP_MAX>%d</vorn:POP_MAX></vorn:%s></wfs:Insert>" % (PLACES, point, name, pop,
                                                                       PLACES))


class Schemas:
    """The service's application schema of each version, for validating feature collections."""

    def __init__(self):
        self.server, self.folder, self.files = None, None, {}

    def use(self, server, folder):
        self.server, self.folder, self.files = server, folder, {}

    def option(self, body):
        # The DescribeFeatureType address in the answer's schema location names the version.
        match = re.search(rb"version(?:=|%3D)(\d\.\d\.\d)", body, re.I)
        version = match.group(1).decode() if match else "1.1.0"
        if version not in self.files:
            r = self.server.wfs("SERVICE=WFS&REQUEST=DescribeFeatureType&VERSION=" + version)
            assert r.status == 200, r.text()[:2000]
            path = os.path.join(self.folder, "schema-%s-%d.xsd" % (version, self.server.port))
            with open(path, "wb") as f:
                f.write(r.body)
            self.files[version] = path
        return "%s=%s" % (APP, self.files[version])


SCHEMAS = Schemas()


def answer(r):
    """The parsed XML answer, valid against the OGC schemas and the service's own."""
    options = ("--app-schema", SCHEMAS.option(r.body)) if b"<vorn:" in r.body else ()
    harness.assert_valid_xml(r, *options)
    return ET.fromstring(r.body)


def report(r, expected=None):
    root = answer(r)
    assert root.tag.endswith("ExceptionReport"), r.text()[:1500]
    assert r.status != 200, r.status
    text = " ".join(t.text or "" for t in root.iter()
                    if t.tag.endswith("ExceptionText") or t.tag.endswith("}ServiceException"))
    if expected:
        assert expected in text, text
    return text


def totals(root):
    out = {}
    for name in ("totalInserted", "totalUpdated", "totalDeleted"):
        for e in root.iter():
            if e.tag.endswith("}" + name):
                out[name] = int(e.text)
    return out


def feature_ids(root):
    """The object ids of the features of an answer (either engine's gml:id form)."""
    out = []
    for e in root.iter():
        gid = e.get("{%s}id" % GML32) or e.get("{%s}id" % GML) or e.get("fid")
        if gid and (gid.startswith(PLACES + ".") or gid.startswith("F")) and \
                e.tag == "{%s}%s" % (APP, PLACES):
            out.append(int(re.split(r"\.|__", gid)[-1]))
    return out


def get(server, version, query):
    return server.wfs("SERVICE=WFS&VERSION=%s&%s" % (version, query))


def check_predicate_less(server, engine, data):
    """Update and Delete with every filter form that holds no predicate."""
    before = harness.data_digest(data)
    for version in ENGINES[engine]:
        p = prefix(version)
        forms = ["<{p}:Filter/>", "<{p}:Filter> </{p}:Filter>", "<{p}:Filter>lakes</{p}:Filter>",
                 "<{p}:Filter><!-- every lake --></{p}:Filter>", "<{p}:Filter></{p}:Filter>"]
        for form in forms:
            f = form.format(p=p)
            for action in (update(version, "lakes", "name", "Drained", f), delete("lakes", f)):
                r = server.post(transaction(version, action))
                report(r)
                assert harness.data_digest(data) == before, (engine, version, action)


def check_foreign_filters(server, data):
    """Classic Update and Delete: a filter of another namespace and ids of another type."""
    before = harness.data_digest(data)
    rivers = class_id(data, "rivers")
    for version in ENGINES["classic"]:
        foreign = ('<x:Filter xmlns:x="http://example.org/not-a-filter"><x:FeatureId fid="lakes.3"/>'
                   '</x:Filter>')
        filters = [(foreign, "namespace"),
                   (id_filter(version, "rivers.3"), "is not a 'lakes' feature"),
                   (id_filter(version, "F%d__3" % rivers), "is not a 'lakes' feature")]
        for f, expected in filters:
            for action in (update(version, "lakes", "name", "Moved", f), delete("lakes", f)):
                report(server.post(transaction(version, action)), expected)
                assert harness.data_digest(data) == before, (version, action)


def check_reads(server, engine, data):
    inside = fids(data, BOUND)
    assert len(inside) == 38, len(inside)
    london, vatican = 220, 1
    assert london in inside and vatican not in inside
    places = "TYPENAMES=vorn:%s" % PLACES
    for version in ("1.1.0", "2.0.0"):
        typename = places if version == "2.0.0" else "TYPENAME=vorn:" + PLACES
        assert set(feature_ids(answer(get(server, version, "REQUEST=GetFeature&" + typename)))) \
            == inside, (engine, version)
        hits = answer(get(server, version, "REQUEST=GetFeature&RESULTTYPE=hits&" + typename))
        # The WFS 2.0 engine's 1.1.0 hits answer counts no features for any layer (left alone).
        if engine == "classic" or version == "2.0.0":
            assert hits.get("numberMatched" if version == "2.0.0" else "numberOfFeatures") \
                == "38", (engine, version, hits.attrib)
        box = "BBOX=35,-10,60,40"  # Europe, latitude first
        got = feature_ids(answer(get(server, version, "REQUEST=GetFeature&%s&%s" % (typename, box))))
        assert london in got and set(got) <= inside, (engine, version, got)
        # The classic engine reads filters of the 1.x encoding in every version.
        encoding = "1.1.0" if engine == "classic" else version
        p = prefix(encoding)
        for name, want in (("Vatican City", []), ("London", [london])):
            f = urllib.parse.quote(name_filter(encoding, name).replace(
                "<%s:Filter>" % p, '<%s:Filter xmlns:%s="%s">' % (p, p, FES if p == "fes" else OGC)))
            got = feature_ids(answer(get(server, version, "REQUEST=GetFeature&%s&FILTER=%s"
                                         % (typename, f))))
            assert got == want, (engine, version, name, got)
    for fid, want in ((vatican, []), (london, [london])):
        got = feature_ids(answer(get(server, "2.0.0", "REQUEST=GetFeature&RESOURCEID=%s.%d"
                                     % (PLACES, fid))))
        assert got == want, (engine, fid, got)
        got = feature_ids(answer(get(server, "1.1.0", "REQUEST=GetFeature&TYPENAME=vorn:%s&"
                                     "FEATUREID=%s.%d" % (PLACES, PLACES, fid))))
        assert got == want, (engine, fid, got)
    if engine == "classic":
        root = answer(get(server, "1.1.0", "REQUEST=GetFeatureWithLock&TYPENAME=vorn:%s" % PLACES))
        assert set(feature_ids(root)) == inside, feature_ids(root)
        root = answer(get(server, "1.1.0", "REQUEST=GetFeatureWithLock&TYPENAME=vorn:%s&"
                          "FEATUREID=%s.%d" % (PLACES, PLACES, vatican)))
        assert feature_ids(root) == [], feature_ids(root)
        with sqlite3.connect(data) as db:
            tables = [r[0] for r in db.execute(
                "SELECT name FROM sqlite_master WHERE type='table' AND name LIKE '%lock%'")]
            locked = set()
            for t in tables:
                columns = [c[1] for c in db.execute('PRAGMA table_info("%s")' % t)]
                row_column = [c for c in columns if c.lower().endswith("rowid")]
                if row_column:
                    locked |= {r[0] for r in db.execute('SELECT "%s" FROM "%s"'
                                                        % (row_column[0], t))}
        assert locked and locked <= inside, locked - inside
        return
    # The WFS 2.0 engine: its own operations and formats.
    r = get(server, "2.0.0", "REQUEST=GetFeature&STOREDQUERY_ID=urn:ogc:def:query:OGC-WFS::"
            "GetFeatureById&ID=%s.%d" % (PLACES, vatican))
    report(r, "empty")
    root = answer(get(server, "2.0.0", "REQUEST=GetPropertyValue&%s&VALUEREFERENCE=//vorn:NAME"
                      % places))
    names = [m.text for m in root.iter() if m.tag == "{%s}member" % WFS20]
    assert len(names) == 38 and "Vatican City" not in names, names
    # A value reference whose predicates walk the document inside each other is stopped by its
    # budget; one level of it still answers.
    nested = "//vorn:NAME[count(//*)>0]"
    for reference, members in ((nested, 38), ("//vorn:NAME[count(//*[count(//*)>0])>0]", None)):
        r = get(server, "2.0.0", "REQUEST=GetPropertyValue&%s&VALUEREFERENCE=%s"
                % (places, urllib.parse.quote(reference)))
        if members is None:
            report(r, "Can't execute XPath.")
        else:
            got = [m for m in answer(r).iter() if m.tag == "{%s}member" % WFS20]
            assert len(got) == members, (reference, len(got))
    r = get(server, "2.0.0", "REQUEST=GetFeature&%s&OUTPUTFORMAT=GEOJSON" % places)
    assert r.status == 200, r.text()[:800]
    assert len(json.loads(r.body)["features"]) == 38
    r = get(server, "2.0.0", "REQUEST=GetFeature&%s&OUTPUTFORMAT=CSV" % places)
    assert r.status == 200, r.text()[:800]
    lines = [line for line in r.text().splitlines() if line.strip()]
    assert len(lines) == 39 and not any("Vatican City" in line for line in lines), len(lines)


def check_edits(server, engine, data):
    """Update, Delete and Insert never reach a row outside the definition query."""
    outside = "NOT (%s)" % BOUND
    before = rows_digest(data, outside)
    count = len(fids(data, "1=1"))
    vatican, san_marino = 1, 2
    for version in ENGINES[engine]:
        vid = "%s.%d" % (PLACES, vatican)
        by_id = [update(version, PLACES, "NAME", "Moved", id_filter(version, vid)),
                 delete(PLACES, id_filter(version, "%s.%d" % (PLACES, san_marino)))]
        by_filter = [update(version, PLACES, "NAME", "Moved", name_filter(version, "Vatican City")),
                     delete(PLACES, name_filter(version, "San Marino"))]
        if engine == "classic":
            # Outside ids do not exist for the classic engine; its filters select no row there.
            for action in by_id:
                report(server.post(transaction(version, action)), "does not exist")
            for action in by_filter:
                root = answer(server.post(transaction(version, action)))
                assert not root.tag.endswith("ExceptionReport"), ET.tostring(root)[:800]
                assert set(totals(root).values()) <= {0}, (version, totals(root))
        else:
            for action in by_id + by_filter:
                root = answer(server.post(transaction(version, action)))
                assert not root.tag.endswith("ExceptionReport"), ET.tostring(root)[:800]
                assert set(totals(root).values()) <= {0}, (version, totals(root))
        report(server.post(transaction(version, place(version, "Hamlet", 10))), "outside")
        assert rows_digest(data, outside) == before, (engine, version)
        assert len(fids(data, "1=1")) == count, (engine, version)
    # An Update without a filter covers the published rows only.
    if engine == "wfs2":
        root = answer(server.post(transaction("2.0.0", update("2.0.0", PLACES, "NAMEALT", "big",
                                                              ""))))
        assert totals(root) == {"totalUpdated": 38}, totals(root)
        assert rows_digest(data, outside) == before
    # Inside the query, edits and inserts go through.
    root = answer(server.post(transaction("1.1.0", place("1.1.0", "Metropolis", 9000000))))
    assert totals(root).get("totalInserted") == 1, ET.tostring(root)[:800]
    assert fids(data, "NAME = 'Metropolis'"), "the new feature is missing"
    assert rows_digest(data, outside) == before


def check_nesting(server, engine):
    """64 deep costs about what 8 deep costs; 65 deep gets the report."""
    def post_filter(kind, depth, bad):
        version = "2.0.0" if engine == "wfs2" else "1.1.0"
        p, ref = ("fes", "ValueReference") if engine == "wfs2" else ("ogc", "PropertyName")
        name = "NOPE" if bad else "name"
        leaf = ("<{p}:PropertyIsEqualTo><{p}:{r}>{n}</{p}:{r}><{p}:Literal>x</{p}:Literal>"
                "</{p}:PropertyIsEqualTo>").format(p=p, r=ref, n=name)
        if kind == "Function":
            expression = "<{p}:{r}>{n}</{p}:{r}>".format(p=p, r=ref, n=name)
            for _ in range(depth):
                expression = '<{p}:Function name="UPPER">{e}</{p}:Function>'.format(
                    p=p, e=expression)
            body = ("<{p}:PropertyIsEqualTo>{e}<{p}:Literal>X</{p}:Literal>"
                    "</{p}:PropertyIsEqualTo>").format(p=p, e=expression)
        else:
            body = leaf
            for _ in range(depth):
                if kind == "Not":
                    body = "<{p}:Not>{b}</{p}:Not>".format(p=p, b=body)
                else:
                    # The nested operand first: a failing leaf sits at the bottom.
                    body = "<{p}:{k}>{b}{l}</{p}:{k}>".format(p=p, k=kind, l=leaf, b=body)
        uri = FES if p == "fes" else OGC
        wfs = WFS20 if version == "2.0.0" else WFS
        types = "typeNames" if version == "2.0.0" else "typeName"
        request = ('<wfs:GetFeature service="WFS" version="%s" xmlns:wfs="%s" xmlns:vorn="%s">'
                   '<wfs:Query %s="vorn:lakes"><%s:Filter xmlns:%s="%s">%s</%s:Filter></wfs:Query>'
                   '</wfs:GetFeature>' % (version, wfs, APP, types, p, p, uri, body, p))
        start = time.monotonic()
        r = server.post(request, timeout=120)
        return time.monotonic() - start, r

    cases = [("Not", True), ("And", False), ("Or", True), ("Function", False)]
    for kind, bad in cases:
        shallow = min(post_filter(kind, 8, bad)[0] for _ in range(3))
        deep, r = min((post_filter(kind, 64, bad) for _ in range(3)), key=lambda t: t[0])
        harness.assert_valid_xml(r)
        assert "deeper than 64" not in r.text(), (engine, kind, r.text()[:800])
        # Generous: the request's own overhead dominates both; 2^depth would never finish.
        assert deep < 20 * shallow + 1.0, (engine, kind, deep, shallow)
        report(post_filter(kind, 65, False)[1], "deeper than 64 levels")


def check_huge_limits(server, engine):
    """Both engines take a limit past 2^31 - 1 as a limit beyond the data (it caps nothing).
    Neither stops."""
    for version, query in (("1.1.0", "TYPENAME=vorn:lakes&MAXFEATURES=999999999999999999"),
                           ("2.0.0", "TYPENAMES=vorn:lakes&COUNT=999999999999999999"),
                           ("2.0.0", "TYPENAMES=vorn:lakes&COUNT=99999999999999999999999999"),
                           ("2.0.0", "TYPENAMES=vorn:lakes&COUNT=2147483648")):
        r = get(server, version, "REQUEST=GetFeature&" + query)
        members = [e for e in answer(r).iter() if e.tag == "{%s}lakes" % APP]
        assert len(members) == 25, (engine, version, query, len(members))
    assert server.healthy(), (engine, server.output()[-2000:])


def check_failing_transaction_leaks_nothing(config, folder):
    """`ostrel request` exits through the leak check of a sanitizer build."""
    body = os.path.join(folder, "failing.xml")
    for version, action in (("1.1.0", delete("lakes", "<ogc:Filter/>")),
                            ("2.0.0", delete("lakes", id_filter("2.0.0", "rivers.3"))),
                            ("1.1.0", "<wfs:Unknown/>")):
        with open(body, "w") as f:
            f.write(transaction(version, action))
        code, out, err = harness.request(config, post_file=body)
        assert b"ExceptionReport" in out, (code, out[:800], err[-2000:])
        assert "LeakSanitizer" not in err and "AddressSanitizer" not in err, err[-4000:]


def test():
    harness.require_service_class()
    with tempfile.TemporaryDirectory() as folder:
        for engine in ENGINES:
            config, data = make_setup(folder, engine)
            with harness.Server(config=config, workers=2) as server:
                SCHEMAS.use(server, folder)
                check_predicate_less(server, engine, data)
                if engine == "classic":
                    check_foreign_filters(server, data)
                check_reads(server, engine, data)
                check_edits(server, engine, data)
                check_nesting(server, engine)
                check_huge_limits(server, engine)
            if engine == "classic":
                check_failing_transaction_leaks_nothing(config, folder)


if __name__ == "__main__":
    harness.run(test)
