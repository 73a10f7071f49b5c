"""Whole answers of both engines, byte for byte: a GetFeature of the lakes (polygons, the whole
layer) and of the first ports (points) in every output format each engine writes as text, over
HTTP from `ostrel serve`, against the answers kept in tests/data/answers/. Only what differs
from one run to the next is masked: the server's address and the collection's time stamp.

After a change that alters an answer on purpose, write the answers anew and review the diff:
    OSTREL_BIN_DIR=build/bin python3 tests/e2e/test_answer_bytes.py --write"""

import gzip
import os
import re
import sys
import tempfile

import harness

ANSWERS = os.path.join(harness.TESTS_DIR, "data", "answers")
WFS2 = {"ExtendedWfs": "true"}

APP_NS = "http://www.ostrel.org/wfs/app"

# (engine settings, version, output format or None, how the answer is validated: the version
# whose DescribeFeatureType is its application schema, "xml" for a plain XML check, or None).
FORMATS = {
    "classic-gml2": ({}, "1.0.0", None, "1.0.0"),
    "classic-gml311": ({}, "1.1.0", None, "1.1.0"),
    "classic-gml32": ({}, "2.0.0", None, "2.0.0"),
    "wfs2-gml32": (WFS2, "2.0.0", "GML32", "2.0.0"),
    "wfs2-gml311": (WFS2, "2.0.0", "GML3", "1.1.0"),
    "wfs2-gml2": (WFS2, "2.0.0", "GML2", "1.0.0"),
    "wfs2-geojson": (WFS2, "2.0.0", "GEOJSON", None),
    "wfs2-vorngeojson": (WFS2, "2.0.0", "VORNGEOJSON", None),
    "wfs2-kml": (WFS2, "2.0.0", "KML", "xml"),
    "wfs2-csv": (WFS2, "2.0.0", "CSV", None),
}
# (layer, how many features; None for the whole layer).
LAYERS = (("lakes", None), ("ports", 40))


def query(version, output_format, layer, count):
    q = "SERVICE=WFS&VERSION=%s&REQUEST=GetFeature" % version
    q += ("&TYPENAMES=vorn:%s" if version == "2.0.0" else "&TYPENAME=vorn:%s") % layer
    if count:
        q += ("&COUNT=%d" if version == "2.0.0" else "&MAXFEATURES=%d") % count
    if output_format:
        q += "&OUTPUTFORMAT=" + output_format
    return q


def masked(body, server):
    """The answer without what changes between runs: the server's address and time stamps."""
    body = body.replace(server.base.encode(), b"http://SERVER")
    return re.sub(rb'timeStamp="[^"]*"', b'timeStamp="TIME"', body)


def validate(server, folder, body, schema_version, layer):
    if schema_version == "xml":
        harness.assert_valid_xml(body)
        return
    schema = os.path.join(folder, "%s-%s.xsd" % (layer, schema_version))
    if not os.path.exists(schema):
        r = server.wfs("SERVICE=WFS&VERSION=%s&REQUEST=DescribeFeatureType&TYPENAME=vorn:%s"
                       % (schema_version, layer))
        assert r.status == 200, (schema_version, layer, r.status, r.body[:500])
        with open(schema, "wb") as f:
            f.write(r.body)
    harness.assert_valid_xml(body, "--app-schema", "%s=%s" % (APP_NS, schema))


def answers(settings, names):
    """{(name, layer): masked body} from one server of those settings."""
    got = {}
    with harness.Server(sets=settings) as server, tempfile.TemporaryDirectory() as folder:
        for name in names:
            _, version, output_format, schema_version = FORMATS[name]
            for layer, count in LAYERS:
                r = server.wfs(query(version, output_format, layer, count))
                assert r.status == 200, "%s %s: status %d\n%s" % (name, layer, r.status,
                                                                   r.body[:500])
                if schema_version:
                    validate(server, folder, r.body, schema_version, layer)
                got[(name, layer)] = masked(r.body, server)
    return got


def all_answers():
    got = {}
    for settings in ({}, WFS2):
        names = [n for n, f in FORMATS.items() if f[0] == settings]
        got.update(answers(settings, names))
    return got


def path(name, layer):
    return os.path.join(ANSWERS, "%s-%s.gz" % (name, layer))


def write():
    os.makedirs(ANSWERS, exist_ok=True)
    for (name, layer), body in all_answers().items():
        # mtime 0: the kept file depends on the answer alone.
        with open(path(name, layer), "wb") as f:
            f.write(gzip.compress(body, 9, mtime=0))


def first_difference(a, b):
    i = next((i for i, (x, y) in enumerate(zip(a, b)) if x != y), min(len(a), len(b)))
    return i, a[max(0, i - 80):i + 80], b[max(0, i - 80):i + 80]


def test():
    harness.require_service_class()
    changed = []
    for (name, layer), body in all_answers().items():
        with gzip.open(path(name, layer), "rb") as f:
            kept = f.read()
        if body != kept:
            at, ours, theirs = first_difference(body, kept)
            changed.append("%s %s (%d bytes, kept %d) at byte %d:\n  now  %r\n  kept %r"
                           % (name, layer, len(body), len(kept), at, ours, theirs))
    assert not changed, "answers differ from the kept ones:\n" + "\n".join(changed)


if __name__ == "__main__":
    if "--write" in sys.argv[1:]:
        write()
    else:
        harness.run(test)
