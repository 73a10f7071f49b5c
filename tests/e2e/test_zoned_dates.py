"""Date-times keep their instant in every output: values stored with a zone offset (+02:00,
-05:00, Z) or without one are read back from GML 3.2, GeoJSON and CSV and compared as instants
with the GeoPackage's own values, and each is found again by an equality filter on the value as
written, the literal first and the property first, on both engines."""

import contextlib
import csv
import io
import json
import os
import re
import sqlite3
import tempfile
import urllib.parse
import xml.etree.ElementTree as ET

import date_cases
import harness

LAYER = "stamps"
TYPE = "vorn:" + LAYER
STORED = {
    1: "2020-06-15T02:00:00.000+02:00",
    2: "2020-06-15T09:30:00-05:00",
    3: "2020-06-15T12:45:00Z",
    4: "2020-06-15T08:15:00",
}
FES = "http://www.opengis.net/fes/2.0"


def make_stamps(path):
    date_cases.make_dated_layer(path, LAYER, STORED, with_date=False)


def stored_instants(path):
    """The instants of the GeoPackage's own texts, read past GDAL."""
    with contextlib.closing(sqlite3.connect(path)) as c:
        rows = dict(c.execute("SELECT fid, ts FROM %s" % LAYER).fetchall())
    assert set(rows) == set(STORED), rows
    return {fid: date_cases.instant(text) for fid, text in rows.items()}


def get(version_query):
    return "SERVICE=WFS&VERSION=2.0.0&REQUEST=GetFeature&TYPENAMES=%s%s" % (TYPE, version_query)


def fids(body):
    """{object id: ts text} of the features of a GML 3.2 answer; each engine's gml:id ends
    with the object id ("stamps.3", "F1__3")."""
    out = {}
    for element in ET.fromstring(body).iter("{%s}%s" % (date_cases.APP_NS, LAYER)):
        fid = int(re.search(r"(\d+)$", element.get("{http://www.opengis.net/gml/3.2}id")).group(1))
        out[fid] = element.find("{%s}ts" % date_cases.APP_NS).text
    return out


def read_gml(server):
    r = server.wfs(get(""))
    assert r.status == 200, r.text()[:800]
    harness.assert_valid_xml(r)
    return fids(r.body)


def read_geojson(server):
    r = server.wfs(get("&OUTPUTFORMAT=GEOJSON"))
    assert r.status == 200, r.text()[:800]
    out = {}
    for feature in json.loads(r.body)["features"]:
        fid = feature.get("id")
        fid = int(re.search(r"(\d+)$", str(fid)).group(1))
        out[fid] = feature["properties"]["ts"]
    return out


def read_csv(server):
    r = server.wfs(get("&OUTPUTFORMAT=CSV"))
    assert r.status == 200, r.text()[:800]
    rows = list(csv.DictReader(io.StringIO(r.text())))
    return {int(re.search(r"(\d+)$", row["GmlId"]).group(1)): row["ts"] for row in rows}


def equality_filter(text, literal_first):
    literal = "<fes:Literal>%s</fes:Literal>" % text
    ref = "<fes:ValueReference>ts</fes:ValueReference>"
    body = literal + ref if literal_first else ref + literal
    return ('<fes:Filter xmlns:fes="%s"><fes:PropertyIsEqualTo>%s</fes:PropertyIsEqualTo>'
            '</fes:Filter>' % (FES, body))


def found(server, text, literal_first):
    r = server.wfs(get("&FILTER=" + urllib.parse.quote(equality_filter(text, literal_first))))
    assert r.status == 200, (text, literal_first, r.text()[:800])
    harness.assert_valid_xml(r)
    return set(fids(r.body))


def test():
    harness.require_service_class()
    with tempfile.TemporaryDirectory() as folder:
        path = os.path.join(folder, "stamps.gpkg")
        make_stamps(path)
        want = stored_instants(path)
        for engine in ("false", "true"):
            with harness.Server(config=path, workers=1, sets={"ExtendedWfs": engine}) as server:
                readers = [("GML 3.2", read_gml)]
                if engine == "true":
                    readers += [("GeoJSON", read_geojson), ("CSV", read_csv)]
                for name, reader in readers:
                    written = reader(server)
                    label = "ExtendedWfs=%s %s" % (engine, name)
                    assert set(written) == set(STORED), (label, written)
                    for fid, text in sorted(written.items()):
                        assert date_cases.instant(text) == want[fid], (
                            label, fid, text, STORED[fid])
                        # A zone written is kept; a value without one gains none.
                        assert (text.endswith("Z") or "+" in text[10:] or "-" in text[10:]) \
                            == (fid != 4), (label, fid, text)
                        for literal_first in (True, False):
                            assert found(server, text, literal_first) == {fid}, (
                                label, fid, text, "literal first" if literal_first else
                                "property first")


if __name__ == "__main__":
    harness.run(test)
