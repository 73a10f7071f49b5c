"""Transactions on the classic engine over a writable copy of natural-earth.gpkg: posted
Transaction documents of WFS 1.0.0, 1.1.0 and 2.0.0 (each validated against the OGC schemas with
the service's own application schema) insert, update and delete exactly what the GeoPackage then
holds; a failing action, a killed server or two clients at once lose nothing; locks guard their
features; bad requests are answered with a valid exception report and change nothing; GDAL's WFS
driver inserts in update mode."""

import hashlib
import os
import shutil
import signal
import sqlite3
import subprocess
import sys
import tempfile
import threading
import time
import urllib.parse
import xml.etree.ElementTree as ET

import harness

WFS = "http://www.opengis.net/wfs"
WFS20 = "http://www.opengis.net/wfs/2.0"
OGC = "http://www.opengis.net/ogc"
FES = "http://www.opengis.net/fes/2.0"
GML = "http://www.opengis.net/gml"
GML32 = "http://www.opengis.net/gml/3.2"
APP = "http://www.ostrel.org/wfs/app"
LAYER = "populated_places"

HEADERS = {
    "1.0.0": 'xmlns:wfs="%s" xmlns:ogc="%s" xmlns:gml="%s"' % (WFS, OGC, GML),
    "1.1.0": 'xmlns:wfs="%s" xmlns:ogc="%s" xmlns:gml="%s"' % (WFS, OGC, GML),
    "2.0.0": 'xmlns:wfs="%s" xmlns:fes="%s" xmlns:gml="%s"' % (WFS20, FES, GML32),
}


def copy_data(folder):
    path = os.path.join(folder, "natural-earth.gpkg")
    shutil.copyfile(harness.NATURAL_EARTH, path)
    os.chmod(path, 0o644)
    return path


def add_required_table(path):
    """A small table whose 'title' is required (NOT NULL without default)."""
    from osgeo import ogr, osr
    ds = ogr.Open(path, 1)
    srs = osr.SpatialReference()
    srs.ImportFromEPSG(4326)
    layer = ds.CreateLayer("notes", srs, ogr.wkbPoint)
    title = ogr.FieldDefn("title", ogr.OFTString)
    title.SetNullable(False)
    layer.CreateField(title)
    layer.CreateField(ogr.FieldDefn("body", ogr.OFTString))
    ds = None


def class_id(path, table):
    with sqlite3.connect(path) as db:
        return db.execute("SELECT rowid FROM gpkg_contents WHERE table_name = ?",
                          (table,)).fetchone()[0]


def snapshot(path):
    """A digest of every user table's rows (geometry blobs included)."""
    digest = hashlib.sha256()
    with sqlite3.connect(path) as db:
        tables = [r[0] for r in db.execute("SELECT table_name FROM gpkg_contents ORDER BY 1")]
        for t in tables:
            for row in db.execute('SELECT * FROM "%s" ORDER BY 1' % t):
                digest.update(repr(row).encode("utf-8"))
    return digest.hexdigest()


def row(path, fid, columns="NAME, SCALERANK"):
    with sqlite3.connect(path) as db:
        return db.execute('SELECT %s FROM "%s" WHERE fid = ?' % (columns, LAYER),
                          (fid,)).fetchone()


def wkt(path, fid, table=LAYER):
    from osgeo import ogr
    ds = ogr.Open(path)
    feature = ds.GetLayerByName(table).GetFeature(fid)
    return None if feature is None else feature.GetGeometryRef().ExportToIsoWkt()


def count(path, table=LAYER):
    with sqlite3.connect(path) as db:
        return db.execute('SELECT COUNT(*) FROM "%s"' % table).fetchone()[0]


def app_schema(server, version, folder):
    r = server.wfs("SERVICE=WFS&REQUEST=DescribeFeatureType&VERSION=%s&TYPENAME=%s,notes"
                   % (version, LAYER))
    assert r.status == 200, (r.status, r.body[:800])
    path = os.path.join(folder, "schema-%s.xsd" % version)
    with open(path, "wb") as f:
        f.write(r.body)
    return path


def assert_valid_request(body, schema):
    ok, out = harness.validate_xml(body, "--app-schema", "%s=%s" % (APP, schema))
    assert ok, "schema-invalid request: %s\n%s" % (out, body[:1500])


def point(version, lon, lat):
    if version == "1.0.0":
        return ('<gml:Point srsName="EPSG:4326"><gml:coordinates>%r,%r</gml:coordinates>'
                '</gml:Point>' % (lon, lat))
    gid = ' gml:id="p%d"' % abs(hash((lon, lat))) if version == "2.0.0" else ""
    return ('<gml:Point%s srsName="urn:ogc:def:crs:EPSG::4326"><gml:pos>%r %r</gml:pos>'
            '</gml:Point>' % (gid, lat, lon))


def feature(version, name, rank, lon, lat):
    return ("<vorn:%s><vorn:fid>0</vorn:fid><vorn:geom>%s</vorn:geom>"
            "<vorn:SCALERANK>%d</vorn:SCALERANK><vorn:NAME>%s</vorn:NAME></vorn:%s>"
            % (LAYER, point(version, lon, lat), rank, name, LAYER))


def id_filter(version, fid):
    if version == "1.0.0":
        return '<ogc:Filter><ogc:FeatureId fid="%s"/></ogc:Filter>' % fid
    if version == "1.1.0":
        return '<ogc:Filter><ogc:GmlObjectId gml:id="%s"/></ogc:Filter>' % fid
    return '<fes:Filter><fes:ResourceId rid="%s"/></fes:Filter>' % fid


def update(version, fid, name):
    ref = "ValueReference" if version == "2.0.0" else "Name"
    return ('<wfs:Update typeName="vorn:%s"><wfs:Property><wfs:%s>NAME</wfs:%s>'
            '<wfs:Value>%s</wfs:Value></wfs:Property>%s</wfs:Update>'
            % (LAYER, ref, ref, name, id_filter(version, fid)))


def delete(version, fid):
    return '<wfs:Delete typeName="vorn:%s">%s</wfs:Delete>' % (LAYER, id_filter(version, fid))


def transaction(version, actions, lock_id=None):
    lock = ""
    attribute = ""
    if lock_id and version == "2.0.0":
        attribute = ' lockId="%s"' % lock_id
    elif lock_id:
        lock = "<wfs:LockId>%s</wfs:LockId>" % lock_id
    return ('<wfs:Transaction service="WFS" version="%s"%s %s xmlns:vorn="%s">%s%s'
            '</wfs:Transaction>' % (version, attribute, HEADERS[version], APP, lock,
                                    "".join(actions)))


def insert(version, *features):
    return "<wfs:Insert>%s</wfs:Insert>" % "".join(features)


def post(server, body):
    r = server.post(body)
    harness.assert_valid_xml(r)
    root = ET.fromstring(r.body)
    # Exception reports come with a client-error status.
    assert r.status == (400 if root.tag.endswith("ExceptionReport") else 200), r.status
    return root


def inserted_ids(root):
    ids = [e.get("fid") for e in root.iter("{%s}FeatureId" % OGC)]
    return ids + [e.get("rid") for e in root.iter("{%s}ResourceId" % FES)]


def assert_response(root, inserted=0, updated=0, deleted=0, version="1.1.0"):
    if version == "1.0.0":
        # The 1.0.0 form has no totals: the new ids and the status.
        assert root.tag == "{%s}WFS_TransactionResponse" % WFS, ET.tostring(root)[:800]
        assert root.find("{%s}TransactionResult/{%s}Status/{%s}SUCCESS" % (WFS, WFS, WFS)) \
            is not None, ET.tostring(root)[:800]
        assert len(inserted_ids(root)) == inserted, ET.tostring(root)[:800]
        return
    ns = WFS20 if version == "2.0.0" else WFS
    assert root.tag == "{%s}TransactionResponse" % ns, ET.tostring(root)[:800]
    assert root.get("version") == version, root.get("version")
    totals = {}
    for name in ("totalInserted", "totalUpdated", "totalDeleted"):
        e = root.find("{%s}TransactionSummary/{%s}%s" % (ns, ns, name))
        totals[name] = int(e.text) if e is not None else 0
    assert totals == {"totalInserted": inserted, "totalUpdated": updated,
                      "totalDeleted": deleted}, totals


def assert_exception(root, expected=None):
    text = " ".join(t.text or "" for t in root.iter() if t.tag.endswith("ExceptionText"))
    assert root.tag.endswith("ExceptionReport"), ET.tostring(root)[:800]
    if expected:
        assert expected in text, text
    return text


def check_versions(server, data, folder):
    cid = class_id(data, LAYER)
    fid = 100
    for version in ("1.0.0", "1.1.0", "2.0.0"):
        schema = app_schema(server, version, folder)
        before = count(data)
        body = transaction(version, [
            insert(version, feature(version, "Nova %s" % version, 3, 12.5, -33.25),
                   feature(version, "Älvby", 9, -70.125, 45.5)),
            update(version, "F%d__%d" % (cid, fid), "Renamed %s" % version),
            delete(version, "F%d__%d" % (cid, fid + 1)),
        ])
        assert_valid_request(body, schema)
        root = post(server, body)
        assert_response(root, inserted=2, updated=1, deleted=1, version=version)
        ids = inserted_ids(root)
        assert len(ids) == 2 and all(i.startswith("F%d__" % cid) for i in ids), ids
        new = [int(i.split("__")[1]) for i in ids]
        assert row(data, new[0]) == ("Nova %s" % version, 3), row(data, new[0])
        assert row(data, new[1]) == ("Älvby", 9), row(data, new[1])
        assert wkt(data, new[0]) == "POINT (12.5 -33.25)", wkt(data, new[0])
        assert wkt(data, new[1]) == "POINT (-70.125 45.5)", wkt(data, new[1])
        assert row(data, fid)[0] == "Renamed %s" % version, row(data, fid)
        assert row(data, fid + 1) is None
        assert count(data) == before + 1
        fid += 2

    # A geometry update in 1.1.0, latitude first as its srsName says.
    body = transaction("1.1.0", [
        '<wfs:Update typeName="vorn:%s"><wfs:Property><wfs:Name>geom</wfs:Name><wfs:Value>%s'
        '</wfs:Value></wfs:Property>%s</wfs:Update>'
        % (LAYER, point("1.1.0", 7.75, 47.5), id_filter("1.1.0", "F%d__%d" % (cid, 120)))])
    assert_valid_request(body, app_schema(server, "1.1.0", folder))
    assert_response(post(server, body), updated=1)
    assert wkt(data, 120) == "POINT (7.75 47.5)", wkt(data, 120)


def check_all_or_nothing(server, data):
    cid = class_id(data, LAYER)
    before = snapshot(data)
    # The third action names a feature that does not exist.
    body = transaction("1.1.0", [insert("1.1.0", feature("1.1.0", "Lost", 1, 1.0, 2.0)),
                                 update("1.1.0", "F%d__%d" % (cid, 130), "Lost too"),
                                 delete("1.1.0", "F%d__%d" % (cid, 999999))])
    assert_exception(post(server, body), "does not exist")
    assert snapshot(data) == before
    # The third action is refused by the data themselves, after the first two were applied.
    with sqlite3.connect(data) as db:
        db.execute("CREATE TRIGGER refuse_boom BEFORE INSERT ON %s WHEN NEW.NAME = 'boom' "
                   "BEGIN SELECT RAISE(ABORT, 'boom refused'); END" % LAYER)
    before = snapshot(data)
    body = transaction("1.1.0", [insert("1.1.0", feature("1.1.0", "Lost", 1, 1.0, 2.0)),
                                 update("1.1.0", "F%d__%d" % (cid, 130), "Lost too"),
                                 insert("1.1.0", feature("1.1.0", "boom", 1, 1.0, 2.0))])
    assert_exception(post(server, body), "import data changes operation failed")
    assert snapshot(data) == before
    with sqlite3.connect(data) as db:
        db.execute("DROP TRIGGER refuse_boom")


def check_bad_input(server, data, folder):
    cid = class_id(data, LAYER)
    v = "2.0.0"
    cases = [
        ("unknown type", transaction(v, [
            '<wfs:Insert><vorn:no_such_type><vorn:NAME>x</vorn:NAME></vorn:no_such_type>'
            '</wfs:Insert>']), "is not published"),
        ("unknown property", transaction(v, [
            '<wfs:Insert><vorn:%s><vorn:NOPE>x</vorn:NOPE></vorn:%s></wfs:Insert>'
            % (LAYER, LAYER)]), "has no property 'NOPE'"),
        ("polygon into a point layer", transaction(v, [
            '<wfs:Insert><vorn:%s><vorn:geom><gml:Polygon gml:id="a"><gml:exterior>'
            '<gml:LinearRing><gml:posList>0 0 0 1 1 1 0 0</gml:posList></gml:LinearRing>'
            '</gml:exterior></gml:Polygon></vorn:geom></vorn:%s></wfs:Insert>'
            % (LAYER, LAYER)]), "is refused"),
        ("broken coordinates", transaction(v, [
            '<wfs:Insert><vorn:%s><vorn:geom><gml:Point gml:id="b"><gml:pos>1 x</gml:pos>'
            '</gml:Point></vorn:geom></vorn:%s></wfs:Insert>' % (LAYER, LAYER)]), "is refused"),
        ("text into a number", transaction(v, [
            '<wfs:Insert><vorn:%s><vorn:SCALERANK>many</vorn:SCALERANK></vorn:%s></wfs:Insert>'
            % (LAYER, LAYER)]), "is not a 32-bit whole number"),
        ("missing required value", transaction(v, [
            '<wfs:Insert><vorn:notes><vorn:body>no title</vorn:body></vorn:notes>'
            '</wfs:Insert>']), "required property 'title'"),
        ("update of the id", transaction(v, [
            '<wfs:Update typeName="vorn:%s"><wfs:Property><wfs:ValueReference>fid'
            '</wfs:ValueReference><wfs:Value>1</wfs:Value></wfs:Property>%s</wfs:Update>'
            % (LAYER, id_filter(v, "F%d__5" % cid))]), "id"),
        ("feature of another type", transaction(v, [update(v, "F%d__5" % (cid + 1), "x")]),
         "is not a"),
        ("delete without a filter", transaction(v, [
            '<wfs:Delete typeName="vorn:%s"/>' % LAYER]), "needs a filter"),
        ("malformed XML", '<wfs:Transaction service="WFS" version="2.0.0" %s><wfs:Insert>'
         % HEADERS[v], "cannot be read"),
        ("50 MB body", transaction(v, [
            '<wfs:Insert><vorn:%s><vorn:NAME>%s</vorn:NAME></vorn:%s></wfs:Insert>'
            % (LAYER, "x" * (50 << 20), LAYER)]), "larger than"),
    ]
    before = snapshot(data)
    for name, body, expected in cases:
        r = server.post(body, timeout=120)
        assert r.status == 400, (name, r.status)
        harness.assert_valid_xml(r)
        root = ET.fromstring(r.body)
        assert root.tag == "{http://www.opengis.net/ows/1.1}ExceptionReport", (name, r.body[:500])
        assert root.get("version") == "2.0.0", (name, r.body[:500])
        text = assert_exception(root)
        assert expected in text, (name, text)
        assert snapshot(data) == before, name
    assert server.healthy()


def lock(data, lock_id, cid, fid):
    with sqlite3.connect(data) as db:
        db.execute('INSERT INTO ostrel_row_locks ("LockID", "ObjectClassID", "RowID", '
                   '"IssueDate", "ExpirationDate") VALUES (?, ?, ?, '
                   "strftime('%Y-%m-%d %H:%M:%f', 'now'), "
                   "strftime('%Y-%m-%d %H:%M:%f', 'now', '+1 hour'))", (lock_id, cid, fid))


def locks_of(data, lock_id):
    with sqlite3.connect(data) as db:
        return db.execute('SELECT COUNT(*) FROM ostrel_row_locks WHERE "LockID" = ?',
                          (lock_id,)).fetchone()[0]


def check_locks(server, data):
    cid = class_id(data, LAYER)
    lock(data, "held-by-a", cid, 140)
    lock(data, "held-by-a", cid, 141)
    before = snapshot(data)
    # Without the lock, and with another lock id, the locked feature stays as it is.
    for lock_id in (None, "held-by-b"):
        if lock_id:
            lock(data, lock_id, cid, 142)
            before = snapshot(data)
        r = post(server, transaction("1.1.0", [update("1.1.0", "F%d__140" % cid, "stolen")],
                                     lock_id))
        assert_exception(r, "lock")
        assert snapshot(data) == before
    # The lock's holder changes it, and every row of the lock is released.
    root = post(server, transaction("1.1.0", [update("1.1.0", "F%d__140" % cid, "mine")],
                                    "held-by-a"))
    assert_response(root, updated=1)
    assert row(data, 140)[0] == "mine"
    assert locks_of(data, "held-by-a") == 0
    assert locks_of(data, "held-by-b") == 1
    # A request with a lock id and no action answers empty totals and releases the lock.
    root = post(server, transaction("1.1.0", [], "held-by-b"))
    assert root.find("{%s}TransactionSummary/{%s}totalInserted" % (WFS, WFS)).text == "0"
    assert locks_of(data, "held-by-b") == 0


def check_two_clients(server, data):
    before = count(data)
    results = {}

    def client(name):
        features = [feature("1.1.0", "%s %d" % (name, i), 1, 0.5 * i, 1.0) for i in range(200)]
        r = server.post(transaction("1.1.0", [insert("1.1.0", *features)]), timeout=120)
        results[name] = r

    threads = [threading.Thread(target=client, args=(n,)) for n in ("left", "right")]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    succeeded = []
    for name, r in results.items():
        harness.assert_valid_xml(r)
        root = ET.fromstring(r.body)
        if root.tag.endswith("ExceptionReport"):
            assert_exception(root, "Transaction request failed")
            continue
        assert_response(root, inserted=200)
        succeeded.append(name)
    assert succeeded, "neither client could edit"
    assert count(data) == before + 200 * len(succeeded)
    with sqlite3.connect(data) as db:
        for name in succeeded:
            n = db.execute("SELECT COUNT(*) FROM %s WHERE NAME LIKE ?" % LAYER,
                           (name + " %",)).fetchone()[0]
            assert n == 200, (name, n)


def check_killed_insert(data):
    before = snapshot(data)
    body = transaction("1.1.0", [insert("1.1.0", *[
        feature("1.1.0", "bulk %d" % i, 2, (i % 360) - 180.0, (i % 170) - 85.0)
        for i in range(10000)])])
    journals = [data + "-journal", data + "-wal"]
    server = harness.Server(config=data, sets={"EnableTransactions": "true"}, workers=1)
    server.start()
    try:
        outcome = {}

        def send():
            try:
                outcome["response"] = server.post(body, timeout=300)
            except OSError as e:
                outcome["error"] = e

        sender = threading.Thread(target=send)
        sender.start()
        deadline = time.monotonic() + 240
        while not any(os.path.exists(j) for j in journals):
            assert time.monotonic() < deadline, "the insert never started writing"
            assert "response" not in outcome, "the insert finished before it could be killed"
            time.sleep(0.001)
        server.process.send_signal(signal.SIGKILL)
        server.process.wait()
        sender.join()
        assert "response" not in outcome, "the server answered although it was killed"
    finally:
        server.stop()
    with sqlite3.connect(data) as db:
        assert db.execute("PRAGMA integrity_check").fetchone()[0] == "ok"
    assert snapshot(data) == before


def gdal_insert(endpoint, data):
    """GDAL's WFS driver in update mode inserts a feature (WFS 1.1.0)."""
    from osgeo import gdal, ogr
    gdal.UseExceptions()
    before = count(data)
    ds = gdal.OpenEx("WFS:%s?VERSION=1.1.0" % endpoint, gdal.OF_VECTOR | gdal.OF_UPDATE)
    layer = ds.GetLayerByName("vorn:" + LAYER)
    assert layer is not None and layer.TestCapability(ogr.OLCSequentialWrite)
    f = ogr.Feature(layer.GetLayerDefn())
    f.SetField("NAME", "GdalTown")
    f.SetField("SCALERANK", 5)
    f.SetGeometry(ogr.CreateGeometryFromWkt("POINT (30.5 40.25)"))
    assert layer.CreateFeature(f) == ogr.OGRERR_NONE
    ds = None
    assert count(data) == before + 1
    with sqlite3.connect(data) as db:
        fid, rank = db.execute("SELECT fid, SCALERANK FROM %s WHERE NAME = 'GdalTown'"
                               % LAYER).fetchone()
    assert rank == 5
    assert wkt(data, fid) == "POINT (30.5 40.25)", wkt(data, fid)


def gdal_update_and_delete(endpoint, data):
    """GDAL's SetFeature and DeleteFeature (WFS 1.1.0). GDAL reads a feature (and its gml:id)
    through GetFeature before it can name it in an Update or Delete."""
    from osgeo import gdal, ogr
    gdal.UseExceptions()
    ds = gdal.OpenEx("WFS:%s?VERSION=1.1.0" % endpoint, gdal.OF_VECTOR | gdal.OF_UPDATE)
    layer = ds.GetLayerByName("vorn:" + LAYER)
    layer.SetAttributeFilter("NAME = 'Damascus'")
    target = layer.GetNextFeature()
    assert target is not None, "GetFeature found no Damascus"
    target.SetField("NAME", "Set by GDAL")
    target.SetGeometry(ogr.CreateGeometryFromWkt("POINT (-3.5 51.25)"))
    assert layer.SetFeature(target) == ogr.OGRERR_NONE
    layer.SetAttributeFilter("NAME = 'Lisbon'")
    doomed = layer.GetNextFeature()
    assert doomed is not None, "GetFeature found no Lisbon"
    assert layer.DeleteFeature(doomed.GetFID()) == ogr.OGRERR_NONE
    ds = None
    assert row(data, 150)[0] == "Set by GDAL", row(data, 150)
    assert wkt(data, 150) == "POINT (-3.5 51.25)", wkt(data, 150)
    assert row(data, 151) is None


def run_with_server(check):
    with tempfile.TemporaryDirectory() as folder:
        data = copy_data(folder)
        add_required_table(data)
        with harness.Server(config=data, sets={"EnableTransactions": "true"},
                            workers=4) as server:
            check(server, data, folder)


def check_transaction_loop_leaks_nothing(folder):
    """Many Transactions on one worker, then a clean stop: the sanitizer build's leak check at
    exit (nonzero exit code) sees whatever a Transaction left behind."""
    data = copy_data(folder)
    server = harness.Server(config=data, sets={"EnableTransactions": "true"}, workers=1)
    with server:
        for i in range(60):
            root = post(server, transaction("1.1.0", [insert("1.1.0", feature(
                "1.1.0", "loop %d" % i, 1, 2.0 + i / 100.0, 48.0))]))
            ids = inserted_ids(root)
            assert len(ids) == 1, ET.tostring(root)[:800]
            root = post(server, transaction("1.1.0", [delete("1.1.0", ids[0])]))
            assert_response(root, deleted=1)
        server.stop()
        output = server.output()
        assert server.process.returncode == 0 and "LeakSanitizer" not in output, \
            "exit code %d:\n%s" % (server.process.returncode, output[-3000:])


def test():
    with tempfile.TemporaryDirectory() as folder:
        check_transaction_loop_leaks_nothing(folder)

    def checks(server, data, folder):
        check_versions(server, data, folder)
        check_all_or_nothing(server, data)
        check_bad_input(server, data, folder)
        check_locks(server, data)
        check_two_clients(server, data)
        gdal_insert(server.endpoint, data)
        # A GET never edits.
        r = server.wfs("payload=" + urllib.parse.quote(
            transaction("1.1.0", [delete("1.1.0", "F1__1")])))
        assert b"accepted only through HTTP POST" in r.body, r.body[:500]

    run_with_server(checks)
    with tempfile.TemporaryDirectory() as folder:
        check_killed_insert(copy_data(folder))
    # Without EnableTransactions the service refuses every Transaction.
    with tempfile.TemporaryDirectory() as folder:
        data = copy_data(folder)
        before = snapshot(data)
        with harness.Server(config=data, workers=1) as server:
            root = post(server, transaction("1.1.0", [delete("1.1.0", "F4__1")]))
            assert_exception(root, "doesn't support transactions")
        assert snapshot(data) == before


def test_gdal_update_mode_after_getfeature():
    run_with_server(lambda server, data, folder: gdal_update_and_delete(server.endpoint, data))


if __name__ == "__main__":
    # By name (`test_classic_transaction.py test_gdal_update_mode_after_getfeature`) one test
    # runs alone; GDAL's update and delete steps read features through GetFeature first.
    tests = [globals()[name] for name in sys.argv[1:]] or [test, test_gdal_update_mode_after_getfeature]
    harness.run(lambda: [t() for t in tests])
