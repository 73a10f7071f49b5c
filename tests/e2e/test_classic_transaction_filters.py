"""Classic Transaction Update and Delete selected by comparison, BBOX and And filters, at WFS
1.0.0 (Filter 1.0), 1.1.0 (Filter 1.1) and 2.0.0 (FES 2.0), over a writable copy of natural-earth.gpkg: each changes
exactly the rows OGR selects with the same condition on a copy of the data taken just before,
and no other row; a failing request leaves the file byte-identical; locks guard the selected rows
as they guard rows named by id."""

import sqlite3
import tempfile

import harness
import test_classic_transaction as tx

OGC = "http://www.opengis.net/ogc"
FES = "http://www.opengis.net/fes/2.0"
GML = "http://www.opengis.net/gml"
GML32 = "http://www.opengis.net/gml/3.2"
LAYER = tx.LAYER

# Per version: the rank bound of the comparison and the box (lon, lat) of the BBOX, chosen so
# that every filter selects some rows and the And of both fewer than either.
CASES = {
    "1.0.0": (1, (0.0, 30.0, 40.0, 60.0)),
    "1.1.0": (2, (-100.0, 20.0, -60.0, 50.0)),
    "2.0.0": (3, (60.0, 0.0, 120.0, 40.0)),
}


def encoding(version):
    """(filter prefix and namespace, property element, GML namespace) of the version: Filter 1.0
    and 1.1 name properties by PropertyName, FES 2.0 by ValueReference."""
    if version == "2.0.0":
        return "fes", FES, "ValueReference", GML32
    return "ogc", OGC, "PropertyName", GML


def comparison(version, rank):
    p, _, prop, _ = encoding(version)
    return ("<{p}:PropertyIsLessThanOrEqualTo><{p}:{prop}>SCALERANK</{p}:{prop}>"
            "<{p}:Literal>%d</{p}:Literal></{p}:PropertyIsLessThanOrEqualTo>"
            .format(p=p, prop=prop) % rank)


def bbox(version, box):
    west, south, east, north = box
    p, _, prop, gml = encoding(version)
    if version == "1.0.0":
        return ('<ogc:BBOX><ogc:PropertyName>geom</ogc:PropertyName><gml:Box srsName="EPSG:4326">'
                "<gml:coordinates>%r,%r %r,%r</gml:coordinates></gml:Box></ogc:BBOX>"
                % (west, south, east, north))
    # The URN form is latitude first.
    return ("<{p}:BBOX><{p}:{prop}>geom</{p}:{prop}>".format(p=p, prop=prop) +
            '<gml:Envelope xmlns:gml="%s" srsName="urn:ogc:def:crs:EPSG::4326">'
            "<gml:lowerCorner>%r %r</gml:lowerCorner><gml:upperCorner>%r %r</gml:upperCorner>"
            "</gml:Envelope></%s:BBOX>" % (gml, south, west, north, east, p))


def wrap(version, content):
    p, ns, _, _ = encoding(version)
    return '<{p}:Filter xmlns:{p}="{ns}">{c}</{p}:Filter>'.format(p=p, ns=ns, c=content)


def filters(version):
    """(kind, filter element, the OGR attribute filter, the OGR box) of the three filters."""
    rank, box = CASES[version]
    p = encoding(version)[0]
    where = "SCALERANK <= %d" % rank
    both = "<{p}:And>%s%s</{p}:And>".format(p=p) % (comparison(version, rank),
                                                    bbox(version, box))
    return [
        ("comparison", wrap(version, comparison(version, rank)), where, None),
        ("bbox", wrap(version, bbox(version, box)), None, box),
        ("and", wrap(version, both), where, box),
    ]


def ogr_selection(path, where, box):
    """The fids OGR selects with the condition on the data at path."""
    from osgeo import ogr
    ds = ogr.Open(path)
    layer = ds.GetLayerByName(LAYER)
    if where:
        layer.SetAttributeFilter(where)
    if box:
        layer.SetSpatialFilterRect(*box)
    return {f.GetFID() for f in layer}


def rows(path):
    with sqlite3.connect(path) as db:
        return {r[0]: r for r in db.execute('SELECT * FROM "%s"' % LAYER)}


def update(version, name, filter_xml):
    ref = "ValueReference" if version == "2.0.0" else "Name"
    return ('<wfs:Update typeName="vorn:%s"><wfs:Property><wfs:%s>NAME</wfs:%s>'
            "<wfs:Value>%s</wfs:Value></wfs:Property>%s</wfs:Update>"
            % (LAYER, ref, ref, name, filter_xml))


def delete(filter_xml):
    return '<wfs:Delete typeName="vorn:%s">%s</wfs:Delete>' % (LAYER, filter_xml)


def expected_before(data, folder, where, box):
    side = folder + "/side-copy.gpkg"
    harness.copy_database(data, side)
    return ogr_selection(side, where, box), rows(side)


def check_changes_exactly_the_selection(server, data, folder):
    for version in CASES:
        for kind, filter_xml, where, box in filters(version):
            # Update: exactly the selected rows take the new name, every other row stays.
            selected, before = expected_before(data, folder, where, box)
            assert selected, (version, kind, "the condition selects nothing")
            marker = "U %s %s" % (version, kind)
            root = tx.post(server, tx.transaction(version, [update(version, marker, filter_xml)]))
            tx.assert_response(root, updated=len(selected), version=version)
            after = rows(data)
            changed = {fid for fid, r in after.items() if r != before.get(fid)}
            assert changed == selected, (version, kind, sorted(changed ^ selected)[:10])
            with sqlite3.connect(data) as db:
                named = {r[0] for r in db.execute(
                    'SELECT fid FROM "%s" WHERE NAME = ?' % LAYER, (marker,))}
            assert named == selected, (version, kind)

        # Delete, by the And filter, then by the BBOX alone: the selected rows go, the rest stay.
        for kind, filter_xml, where, box in reversed(filters(version)[1:]):
            selected, before = expected_before(data, folder, where, box)
            assert selected, (version, kind, "the condition selects nothing")
            root = tx.post(server, tx.transaction(version, [delete(filter_xml)]))
            tx.assert_response(root, deleted=len(selected), version=version)
            after = rows(data)
            assert set(after) == set(before) - selected, (version, kind)
            assert all(after[fid] == before[fid] for fid in after), (version, kind)

    # A filter that selects nothing changes nothing and succeeds.
    nothing = wrap("1.1.0", comparison("1.1.0", -1))
    digest = harness.data_digest(data)
    root = tx.post(server, tx.transaction("1.1.0", [update("1.1.0", "none", nothing)]))
    tx.assert_response(root, version="1.1.0")
    assert harness.data_digest(data) == digest


def check_failures_leave_the_file(server, data):
    cid = tx.class_id(data, LAYER)
    _, filter_xml, _, _ = filters("1.1.0")[0]
    unknown = filter_xml.replace("SCALERANK", "NO_SUCH_FIELD")
    cases = [
        ("later action fails", [update("1.1.0", "lost", filter_xml),
                                tx.delete("1.1.0", "F%d__%d" % (cid, 999999))], "does not exist"),
        ("unknown property in the filter", [update("1.1.0", "lost", unknown)], "NO_SUCH_FIELD"),
        ("delete by an unknown property", [delete(unknown)], "NO_SUCH_FIELD"),
        ("ids mixed with a comparison", [delete(
            filter_xml.replace("<ogc:PropertyIsLess", '<ogc:GmlObjectId gml:id="F%d__%d"/>'
                               "<ogc:PropertyIsLess" % (cid, min(rows(data)))))],
         "holds nothing else"),
    ]
    for name, actions, expected in cases:
        digest = harness.data_digest(data)
        tx.assert_exception(tx.post(server, tx.transaction("1.1.0", actions)), expected)
        assert harness.data_digest(data) == digest, name
    # The data refuse the last action after the filtered update was applied.
    with sqlite3.connect(data) as db:
        db.execute("CREATE TRIGGER refuse_boom BEFORE INSERT ON %s WHEN NEW.NAME = 'boom' "
                   "BEGIN SELECT RAISE(ABORT, 'boom refused'); END" % LAYER)
    digest = harness.data_digest(data)
    body = tx.transaction("1.1.0", [update("1.1.0", "lost", filter_xml),
                                    tx.insert("1.1.0", tx.feature("1.1.0", "boom", 1, 1.0, 2.0))])
    tx.assert_exception(tx.post(server, body), "import data changes operation failed")
    assert harness.data_digest(data) == digest
    with sqlite3.connect(data) as db:
        db.execute("DROP TRIGGER refuse_boom")


def check_locks(server, data, folder):
    cid = tx.class_id(data, LAYER)
    # A box whose rows the earlier checks left alone.
    box = (110.0, -45.0, 160.0, -10.0)
    filter_xml = wrap("1.1.0", bbox("1.1.0", box))
    selected, _ = expected_before(data, folder, None, box)
    assert len(selected) > 1
    first = min(selected)
    tx.lock(data, "filter-a", cid, first)
    # Without the lock, or with a lock that holds only some of the selected rows, nothing changes.
    for lock_id in (None, "filter-a"):
        digest = harness.data_digest(data)
        root = tx.post(server, tx.transaction("1.1.0", [update("1.1.0", "stolen", filter_xml)],
                                              lock_id))
        tx.assert_exception(root, "lock" if lock_id is None else "not locked")
        assert harness.data_digest(data) == digest, lock_id
    # A lock on every selected row lets its holder change them, and is released.
    for fid in selected - {first}:
        tx.lock(data, "filter-a", cid, fid)
    root = tx.post(server, tx.transaction("1.1.0", [update("1.1.0", "mine", filter_xml)],
                                          "filter-a"))
    tx.assert_response(root, updated=len(selected))
    assert tx.locks_of(data, "filter-a") == 0
    with sqlite3.connect(data) as db:
        named = {r[0] for r in db.execute('SELECT fid FROM "%s" WHERE NAME = ?' % LAYER,
                                          ("mine",))}
    assert named == selected


def test():
    with tempfile.TemporaryDirectory() as folder:
        data = tx.copy_data(folder)
        with harness.Server(config=data, sets={"EnableTransactions": "true"},
                            workers=2) as server:
            check_changes_exactly_the_selection(server, data, folder)
            check_failures_leave_the_file(server, data)
            check_locks(server, data, folder)


if __name__ == "__main__":
    harness.run(test)
