"""A read the data source cannot finish ends as a failure, never as a short success: a damaged
table (pages overwritten in a temporary copy) answers 500 with the public text on every format of
both engines and leaves the data source's words in the log; a database another connection holds
locked past the request's time limit answers 503. Both leave the worker serving."""

import contextlib
import os
import re
import shutil
import sqlite3
import tempfile
import time
import urllib.parse

import harness

LAYER = "populated_places_50m"
ROWS = 1249
NOT_BERN = ('<Filter xmlns="http://www.opengis.net/fes/2.0"><PropertyIsNotEqualTo>'
            '<ValueReference>NAME</ValueReference><Literal>Bern</Literal>'
            '</PropertyIsNotEqualTo></Filter>')


def damage(path, table, keep=0.8):
    """Overwrites the last leaf pages of table in the SQLite file at path (its first rows stay
    readable); the number of pages overwritten."""
    with contextlib.closing(sqlite3.connect(path)) as c:
        size = c.execute("PRAGMA page_size").fetchone()[0]
        leaves = [p for p, kind in c.execute(
            "SELECT pageno, pagetype FROM dbstat WHERE name = ? ORDER BY pageno", (table,))
            if kind == "leaf"]
    hit = leaves[int(len(leaves) * keep):]
    with open(path, "r+b") as f:
        for page in hit:
            f.seek((page - 1) * size)
            f.write(b"\xa5" * size)
    return len(hit)


def get(version, extra=""):
    names = "TYPENAMES" if version == "2.0.0" else "TYPENAME"
    return "SERVICE=WFS&VERSION=%s&REQUEST=GetFeature&%s=%s%s" % (version, names, LAYER, extra)


# (what, query, whether only the WFS 2.0 engine offers the format)
DAMAGED = [
    ("GML 3.2", get("2.0.0"), False),
    ("GML 3.1.1", get("1.1.0"), False),
    ("GML 3.2, filtered", get("2.0.0", "&FILTER=" + urllib.parse.quote(NOT_BERN)), False),
    ("GML 3.2, a page", get("2.0.0", "&COUNT=1200"), False),
    ("GeoJSON", get("2.0.0", "&OUTPUTFORMAT=GEOJSON"), True),
    ("CSV", get("2.0.0", "&OUTPUTFORMAT=CSV"), True),
]


def check_failure(label, r, status, detail):
    assert r.status == status, "%s: status %d, %d bytes\n%s" % (
        label, r.status, len(r.body), r.text()[-600:])
    assert b"ExceptionReport" in r.body, "%s: %s" % (label, r.text()[:600])
    harness.assert_valid_xml(r)
    # The data source's own words stay in the log.
    assert detail not in r.text(), "%s: %s" % (label, r.text())
    assert not re.search(r"cannot run the (filter|query)", r.text()), "%s: %s" % (label, r.text())


def test_damaged(folder):
    data = os.path.join(folder, "damaged.gpkg")
    shutil.copy(harness.NATURAL_EARTH, data)
    assert damage(data, LAYER) > 0
    for index, engine in enumerate(("false", "true")):
        with harness.Server(config=data, workers=1, sets={"ExtendedWfs": engine}) as server:
            for what, query, wfs2_only in DAMAGED:
                if wfs2_only and index == 0:
                    continue
                label = "%s: %s" % (("classic", "wfs2")[index], what)
                check_failure(label, server.wfs(query), 500, "malformed")
            log = server.output()
            assert "malformed" in log and LAYER in log, log[-3000:]
            # The worker goes on answering from the readable tables.
            r = server.wfs("SERVICE=WFS&VERSION=2.0.0&REQUEST=GetFeature&TYPENAMES=lakes")
            assert r.status == 200, r.text()[:600]
            assert r.body.count(b"<wfs:member") == 25


def test_busy(folder):
    data = os.path.join(folder, "busy.gpkg")
    shutil.copy(harness.NATURAL_EARTH, data)
    for index, engine in enumerate(("false", "true")):
        sets = {"ExtendedWfs": engine, "requestTimeLimitSeconds": "2"}
        with harness.Server(config=data, workers=1, sets=sets) as server:
            holder = sqlite3.connect(data, isolation_level=None)
            try:
                holder.execute("BEGIN EXCLUSIVE")
                started = time.monotonic()
                for query in (get("2.0.0"), get("1.1.0"),
                              get("2.0.0", "&FILTER=" + urllib.parse.quote(NOT_BERN))):
                    label = "%s busy: %s" % (("classic", "wfs2")[index], query[-40:])
                    check_failure(label, server.wfs(query, timeout=30), 503, "locked")
                # The lock outlived every request's time limit.
                assert time.monotonic() - started > 2
            finally:
                holder.execute("ROLLBACK")
                holder.close()
            r = server.wfs(get("2.0.0", "&RESULTTYPE=hits"))
            assert r.status == 200 and b'numberMatched="%d"' % ROWS in r.body, r.text()[:600]


def test():
    harness.require_service_class()
    folder = tempfile.mkdtemp(prefix="ostrel-read-failures-")
    try:
        test_damaged(folder)
        test_busy(folder)
    finally:
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    harness.run(test)
