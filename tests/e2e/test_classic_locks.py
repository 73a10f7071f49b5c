"""The classic engine with EnableTransactions over a copy of natural-earth.gpkg: the service
starts, its pre-start check creates the row-locks table in the copy (never published), and the
capabilities of every version advertise the transaction operations and validate. A historical
version or a read-only file cannot start with transactions, and says why. GetFeatureWithLock, by
GET and POST, locks exactly the features it returns (the rows of the row-locks table), answers a
schema-valid collection carrying the lock id, gives each feature to one of many concurrent
clients only, and no longer holds once its lock has expired."""

import json
import os
import re
import shutil
import sqlite3
import subprocess
import tempfile
import urllib.parse
import xml.etree.ElementTree as ET
from concurrent.futures import ThreadPoolExecutor

import harness

WFS = "{http://www.opengis.net/wfs}"
WFS20 = "{http://www.opengis.net/wfs/2.0}"
OWS = "{http://www.opengis.net/ows}"
OWS11 = "{http://www.opengis.net/ows/1.1}"
APP_NS = "http://www.ostrel.org/wfs/app"
WFS_NS = {"1.1.0": "http://www.opengis.net/wfs", "2.0.0": "http://www.opengis.net/wfs/2.0"}
GML_NS = {"1.1.0": "http://www.opengis.net/gml", "2.0.0": "http://www.opengis.net/gml/3.2"}
MEMBER = {"1.1.0": "{http://www.opengis.net/gml}featureMember",
          "2.0.0": "{http://www.opengis.net/wfs/2.0}member"}
FILTER = {"1.1.0": ("http://www.opengis.net/ogc", "ogc"),
          "2.0.0": ("http://www.opengis.net/fes/2.0", "fes")}


def copy_data(folder, name="natural-earth.gpkg"):
    """A writable copy of the shared data (the shared file is read-only)."""
    path = os.path.join(folder, name)
    shutil.copyfile(harness.NATURAL_EARTH, path)
    return path


def capabilities(server, version):
    r = server.wfs("SERVICE=WFS&REQUEST=GetCapabilities&VERSION=" + version)
    assert r.status == 200, "status %d" % r.status
    harness.assert_valid_xml(r)
    root = ET.fromstring(r.body)
    assert root.get("version") == version, (version, root.get("version"))
    return root


def operations(root, version):
    if version == "1.0.0":
        request = root.find(WFS + "Capability/" + WFS + "Request")
        return {child.tag.rsplit("}", 1)[-1] for child in request}
    ows = OWS11 if version == "2.0.0" else OWS
    return {op.get("name") for op in root.iter(ows + "Operation")}


def locks_table(path):
    with sqlite3.connect(path) as db:
        columns = [row[1] for row in db.execute("PRAGMA table_info(ostrel_row_locks)")]
        unique = [row for row in db.execute("PRAGMA index_list(ostrel_row_locks)") if row[2]]
        keys = [[c[2] for c in db.execute("PRAGMA index_info(%s)" % row[1])] for row in unique]
        in_contents = db.execute("SELECT COUNT(*) FROM gpkg_contents WHERE table_name = "
                                 "'ostrel_row_locks'").fetchone()[0]
    return columns, keys, in_contents


def ogrinfo_layers(endpoint):
    r = subprocess.run(["ogrinfo", "-ro", "-so", "WFS:%s?VERSION=1.1.0" % endpoint],
                       stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=300)
    out = r.stdout.decode("utf-8", errors="replace")
    return set(re.findall(r"^\d+: (\S+)", out, re.M)), out


def check_owslib(endpoint):
    from owslib.wfs import WebFeatureService
    wfs = WebFeatureService(endpoint, version="1.1.0")
    names = {op.name for op in wfs.operations}
    assert {"Transaction", "GetFeatureWithLock"} <= names, names


def fails_to_start(config, sets, expected):
    server = harness.Server(config=config, sets=sets, workers=1)
    try:
        server.start()
    except AssertionError as e:
        assert expected in str(e), str(e)
        return
    server.stop()
    raise AssertionError("the service started although: " + expected)


def equal_filter(version, name, value):
    ns, prefix = FILTER[version]
    declaration = ' xmlns:%s="%s"' % (prefix, ns)
    return ("<{p}:Filter{d}><{p}:PropertyIsEqualTo><{p}:PropertyName>{n}</{p}:PropertyName>"
            "<{p}:Literal>{l}</{p}:Literal></{p}:PropertyIsEqualTo></{p}:Filter>"
            .format(p=prefix, d=declaration, n=name, l=value))


class Locking:
    """GetFeatureWithLock against one server, its answers validated against the service's own
    DescribeFeatureType schema, and the row-locks table of its data read back with sqlite3."""

    def __init__(self, server, folder, data):
        self.server = server
        self.folder = folder
        self.data = data
        self.schemas = {}

    def schema(self, version, type_name):
        key = (version, type_name)
        if key not in self.schemas:
            r = self.server.wfs("SERVICE=WFS&REQUEST=DescribeFeatureType&VERSION=%s&TYPENAME=%s"
                                % (version, type_name))
            assert r.status == 200, r.text()
            path = os.path.join(self.folder, "%s_%s.xsd" % (type_name, version))
            with open(path, "wb") as f:
                f.write(r.body)
            self.schemas[key] = path
        return self.schemas[key]

    def get(self, version, type_name, filter_xml, request="GetFeatureWithLock", extra=""):
        return self.server.wfs("SERVICE=WFS&VERSION=%s&REQUEST=%s&TYPENAME=vorn:%s&FILTER=%s%s"
                               % (version, request, type_name, urllib.parse.quote(filter_xml),
                                  extra))

    def post(self, version, type_name, filter_xml, expiry=None):
        type_attr = "typeNames" if version == "2.0.0" else "typeName"
        ns, prefix = FILTER[version]
        body = ('<wfs:GetFeatureWithLock xmlns:wfs="%s" xmlns:%s="%s" xmlns:vorn="%s" '
                'service="WFS" version="%s"%s><wfs:Query %s="vorn:%s">%s</wfs:Query>'
                '</wfs:GetFeatureWithLock>'
                % (WFS_NS[version], prefix, ns, APP_NS, version,
                   ' expiry="%d"' % expiry if expiry is not None else "", type_attr, type_name,
                   filter_xml))
        return self.server.post(body)

    def collection(self, response, version, type_name):
        """(lock id, object ids of the features) of a schema-valid feature collection."""
        text = response.text()
        assert response.status == 200 and "FeatureCollection" in text[:800], text[:1500]
        harness.assert_valid_xml(response, "--app-schema",
                                 "%s=%s" % (APP_NS, self.schema(version, type_name)))
        root = ET.fromstring(response.body)
        assert root.tag == "{%s}FeatureCollection" % WFS_NS[version], root.tag
        ids = []
        for member in root.findall(MEMBER[version]):
            feature = member.find("{%s}%s" % (APP_NS, type_name))
            ids.append(int(feature.get("{%s}id" % GML_NS[version]).rsplit("__", 1)[1]))
        return root.get("lockId"), ids

    def refused(self, response, message):
        text = response.text()
        assert response.status == 400 and message in text, (response.status, text[:800])
        harness.assert_valid_xml(response)

    def rows(self, lock_id=None):
        """{(object class id, row id): (lock id, issue, expiration)} of the row-locks table."""
        with sqlite3.connect(self.data) as db:
            rows = db.execute("SELECT ObjectClassID, RowID, LockID, IssueDate, ExpirationDate "
                              "FROM ostrel_row_locks").fetchall()
        return {(c, r): (l, i, e) for c, r, l, i, e in rows if lock_id in (None, l)}


def minutes_between(issue, expiration):
    import datetime
    parse = datetime.datetime.fromisoformat
    return (parse(expiration) - parse(issue)).total_seconds() / 60


def check_locking(folder):
    data = copy_data(folder, "locking.gpkg")
    with harness.Server(config=data, sets={"EnableTransactions": "true"}, workers=8) as server:
        lk = Locking(server, folder, data)

        # By GET in 1.1.0: the features of the filter, each locked once under the answer's id,
        # for the minutes asked.
        france = equal_filter("1.1.0", "SOV_A3", "FR1")
        lock_id, ids = lk.collection(lk.get("1.1.0", "countries", france, extra="&EXPIRY=10"),
                                     "1.1.0", "countries")
        assert re.fullmatch(r"\{[0-9A-F-]{36}\}", lock_id or ""), lock_id
        plain = lk.get("1.1.0", "countries", france, request="GetFeature")
        assert lk.collection(plain, "1.1.0", "countries") == (None, ids)
        assert len(ids) >= 2, ids
        rows = lk.rows(lock_id)
        assert sorted(r for _, r in rows) == sorted(ids), (rows, ids)
        assert len({c for c, _ in rows}) == 1, rows
        assert lk.rows() == rows, "only the returned features are locked"
        for _, issue, expiration in rows.values():
            assert abs(minutes_between(issue, expiration) - 10) < 0.01, (issue, expiration)

        # A feature already locked refuses the whole request and adds no row.
        lk.refused(lk.get("1.1.0", "countries", france), "is already locked.")
        assert lk.rows() == rows

        # By POST in 2.0.0 with an expiry, and a filter that selects nothing.
        lakes = equal_filter("2.0.0", "admin", "admin-0")
        lock2, lake_ids = lk.collection(lk.post("2.0.0", "lakes", lakes, expiry=3), "2.0.0",
                                        "lakes")
        assert lock2 and lock2 != lock_id and lake_ids, (lock2, lake_ids)
        lake_rows = lk.rows(lock2)
        assert sorted(r for _, r in lake_rows) == sorted(lake_ids), lake_rows
        for _, issue, expiration in lake_rows.values():
            assert abs(minutes_between(issue, expiration) - 3) < 0.01, (issue, expiration)
        none = equal_filter("2.0.0", "admin", "no such admin")
        lock3, nothing = lk.collection(lk.post("2.0.0", "lakes", none), "2.0.0", "lakes")
        assert lock3 and nothing == [] and lk.rows(lock3) == {}

        # 1.0.0 has no locking; hits cannot lock.
        lk.refused(lk.get("1.0.0", "countries", equal_filter("1.1.0", "SOV_A3", "FR1")),
                   "Transactions not supported in version 1.0.0.")
        lk.refused(lk.get("1.1.0", "countries", france, extra="&RESULTTYPE=hits"),
                   "ResultType=hits is invalid for GetFeatureWithLock.")

        # Sixteen clients at once after the same places: one gets them all, the others are told.
        places = equal_filter("1.1.0", "SOV0NAME", "China")
        with ThreadPoolExecutor(16) as pool:
            answers = list(pool.map(lambda _: lk.get("1.1.0", "populated_places", places),
                                    range(16)))
        won = [a for a in answers if a.status == 200]
        assert len(won) == 1, [(a.status, a.text()[:300]) for a in answers]
        for a in answers:
            if a.status != 200:
                lk.refused(a, "is already locked.")
        lock4, place_ids = lk.collection(won[0], "1.1.0", "populated_places")
        assert place_ids, "the filter selects places"
        place_rows = lk.rows(lock4)
        assert sorted(r for _, r in place_rows) == sorted(place_ids), place_rows
        class_ids = {c for c, _ in place_rows}
        assert len(class_ids) == 1 and class_ids != {c for c, _ in rows}, (class_ids, rows)

        # Once expired, a lock no longer holds: the next request takes the features.
        with sqlite3.connect(data) as db:
            db.execute("UPDATE ostrel_row_locks SET IssueDate = '2000-01-01 00:00:00.000', "
                       "ExpirationDate = '2000-01-01 00:05:00.000' WHERE LockID = ?", (lock_id,))
        lock5, again = lk.collection(lk.get("1.1.0", "countries", france), "1.1.0", "countries")
        assert sorted(again) == sorted(ids) and lk.rows(lock_id) == {}, lk.rows()
        assert sorted(r for _, r in lk.rows(lock5)) == sorted(ids)
        assert lk.rows(lock2) == lake_rows and lk.rows(lock4) == place_rows

        # Lock ids are bearer tokens: no log line shows one.
        log = server.output()
        for lock in (lock_id, lock2, lock3, lock4, lock5):
            assert lock.strip("{}") not in log, lock
        assert server.healthy()


def check_lock_ids(folder):
    """A thousand locks of a thousand features: every lock id is a 128-bit GUID of its own, and
    every feature is locked under the id of the answer that locked it."""
    data = copy_data(folder, "lock-ids.gpkg")
    with harness.Server(config=data, sets={"EnableTransactions": "true"}, workers=8) as server:
        lk = Locking(server, folder, data)

        def lock(fid):
            r = server.wfs("SERVICE=WFS&VERSION=1.1.0&REQUEST=GetFeatureWithLock&TYPENAME=vorn:ports"
                           "&FEATUREID=ports.%d" % fid)
            assert r.status == 200 and b"FeatureCollection" in r.body[:600], r.text()[:800]
            return ET.fromstring(r.body).get("lockId")

        with ThreadPoolExecutor(max_workers=8) as pool:
            ids = list(pool.map(lock, range(1, 1001)))
        for lock_id in ids:
            assert re.fullmatch(r"\{[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-"
                                r"[0-9A-F]{12}\}", lock_id or ""), lock_id
        assert len(set(ids)) == 1000, "lock ids repeat"
        rows = lk.rows()
        assert len(rows) == 1000 and {lock_id for lock_id, _, _ in rows.values()} == set(ids)
        assert server.healthy()


def test():
    with tempfile.TemporaryDirectory() as folder:
        check_lock_ids(folder)
        check_locking(folder)
        data = copy_data(folder)
        with harness.Server(config=data, sets={"EnableTransactions": "true"}, workers=4) as server:
            # The 1.0.0 document lists the read operations only.
            wanted = {"1.0.0": {"GetCapabilities", "DescribeFeatureType", "GetFeature"},
                      "1.1.0": {"Transaction", "GetFeatureWithLock"},
                      "2.0.0": {"Transaction"}}
            for version in ("1.0.0", "1.1.0", "2.0.0"):
                ops = operations(capabilities(server, version), version)
                assert wanted[version] <= ops, (version, sorted(ops))
            root = capabilities(server, "1.1.0")
            type_ops = {op.text for op in root.iter(WFS + "Operation")}
            assert {"Insert", "Update", "Delete", "Lock"} <= type_ops, type_ops
            layers, out = ogrinfo_layers(server.endpoint)
            assert "vorn:countries" in layers or "countries" in layers, out
            assert not any("row_locks" in layer for layer in layers), layers
            check_owslib(server.endpoint)
            assert server.healthy()

        columns, keys, in_contents = locks_table(data)
        assert columns == ["OBJECTID", "LockID", "ObjectClassID", "RowID", "IssueDate",
                           "ExpirationDate"], columns
        assert ["ObjectClassID", "RowID"] in keys, keys
        assert in_contents == 0, "the row-locks table is not a published dataset"

        # Started again, the service finds its table instead of making another.
        with harness.Server(config=data, sets={"EnableTransactions": "true"}, workers=1) as server:
            capabilities(server, "2.0.0")

        # A historical version serves, read-only, but takes no transactions.
        historical = os.path.join(folder, "historical.json")
        with open(historical, "w") as f:
            json.dump({"data": copy_data(folder, "old.gpkg"), "historicalVersion": "v2020"}, f)
        with harness.Server(config=historical, workers=1) as server:
            capabilities(server, "1.1.0")
        fails_to_start(historical, {"EnableTransactions": "true"},
                       "Unable to support transactions on a historical version.")

        read_only = copy_data(folder, "read-only.gpkg")
        os.chmod(read_only, 0o444)
        fails_to_start(read_only, {"EnableTransactions": "true"},
                       "Unable to create the row locks table for the version published.")
        with sqlite3.connect(read_only) as db:
            count = db.execute("SELECT COUNT(*) FROM sqlite_master WHERE name = "
                               "'ostrel_row_locks'").fetchone()[0]
        assert count == 0


if __name__ == "__main__":
    harness.run(test)
