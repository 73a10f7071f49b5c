"""The classic engine with EnableTransactions over a copy of natural-earth.gpkg: the service
starts, its pre-start check creates the row-locks table in the copy (never published), and the
capabilities of every version advertise the transaction operations and validate. A historical
version or a read-only file cannot start with transactions, and says why."""

import json
import os
import re
import shutil
import sqlite3
import subprocess
import tempfile
import xml.etree.ElementTree as ET

import harness

WFS = "{http://www.opengis.net/wfs}"
WFS20 = "{http://www.opengis.net/wfs/2.0}"
OWS = "{http://www.opengis.net/ows}"
OWS11 = "{http://www.opengis.net/ows/1.1}"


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


def test():
    with tempfile.TemporaryDirectory() as folder:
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
