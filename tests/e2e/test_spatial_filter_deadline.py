"""The request's time limit reaches the spatial filter's test of each row: an Intersects with a
polygon of 20,000 interior rings ends within twice the limit on both engines (with its features,
or with the time-limit report), and the same worker then answers the next request."""

import re
import time

import harness

LIMIT = 2
HOLES = 20000
# The outer square, in degrees, and the grid of small square holes inside it.
WEST, SOUTH, EAST, NORTH = -20.0, -60.0, 60.0, 70.0
SIDE = int(HOLES ** 0.5) + 1
STEP_X, STEP_Y = (EAST - WEST) / SIDE, (NORTH - SOUTH) / SIDE


def holes():
    """(west, south, size x, size y) of each hole."""
    n = 0
    for i in range(SIDE):
        for j in range(SIDE):
            if n == HOLES:
                return
            yield (WEST + (i + 0.25) * STEP_X, SOUTH + (j + 0.25) * STEP_Y,
                   STEP_X * 0.1, STEP_Y * 0.1)
            n += 1


def ring(points):
    # 1.1.0 with an EPSG URN: latitude first.
    return " ".join("%.4f %.4f" % (y, x) for x, y in points)


def polygon():
    outer = ring([(WEST, SOUTH), (EAST, SOUTH), (EAST, NORTH), (WEST, NORTH), (WEST, SOUTH)])
    inner = "".join(
        "<gml:interior><gml:LinearRing><gml:posList>%s</gml:posList></gml:LinearRing>"
        "</gml:interior>" % ring([(x, y), (x + dx, y), (x + dx, y + dy), (x, y)])
        for x, y, dx, dy in holes())
    return ('<gml:Polygon srsName="urn:ogc:def:crs:EPSG::4326"><gml:exterior><gml:LinearRing>'
            '<gml:posList>%s</gml:posList></gml:LinearRing></gml:exterior>%s</gml:Polygon>'
            % (outer, inner))


def expected_count(server):
    """The places inside the outer square and outside every hole, from their coordinates."""
    r = server.wfs("SERVICE=WFS&VERSION=1.0.0&REQUEST=GetFeature&TYPENAME=populated_places"
                   "&PROPERTYNAME=geom")
    assert r.status == 200, r.text()[:600]
    count = 0
    for x, y in re.findall(rb"<gml:coordinates[^>]*>([-\d.eE+]+),([-\d.eE+]+)", r.body):
        x, y = float(x), float(y)
        if not (WEST < x < EAST and SOUTH < y < NORTH):
            continue
        # Holes are a tenth of their cell wide and never reach its border: the cell decides.
        i, j = int((x - WEST) // STEP_X), int((y - SOUTH) // STEP_Y)
        in_hole = False
        if i * SIDE + j < HOLES:
            hx, hy = WEST + (i + 0.25) * STEP_X, SOUTH + (j + 0.25) * STEP_Y
            in_hole = hx <= x <= hx + STEP_X * 0.1 and hy <= y <= hy + STEP_Y * 0.1
        count += not in_hole
    assert count > 20, count
    return count


def test():
    harness.require_service_class()
    body = ('<wfs:GetFeature xmlns:wfs="http://www.opengis.net/wfs" '
            'xmlns:ogc="http://www.opengis.net/ogc" xmlns:gml="http://www.opengis.net/gml" '
            'service="WFS" version="1.1.0"><wfs:Query typeName="populated_places"><ogc:Filter>'
            '<ogc:Intersects><ogc:PropertyName>geom</ogc:PropertyName>%s</ogc:Intersects>'
            '</ogc:Filter></wfs:Query></wfs:GetFeature>' % polygon())
    for engine in ("false", "true"):
        sets = {"ExtendedWfs": engine, "requestTimeLimitSeconds": str(LIMIT)}
        with harness.Server(workers=1, sets=sets) as server:
            want = expected_count(server)
            started = time.monotonic()
            r = server.post(body, timeout=300)
            took = time.monotonic() - started
            label = "ExtendedWfs=%s" % engine
            assert took <= 2 * LIMIT, "%s: %.1f s for a limit of %d s" % (label, took, LIMIT)
            if r.status == 200:
                got = r.body.count(b"<gml:featureMember")
                assert got == want, "%s: %d features, not %d" % (label, got, want)
            else:
                assert r.status == 503, "%s: status %d\n%s" % (label, r.status, r.text()[:800])
                assert "time limit" in r.text(), r.text()[:800]
            harness.assert_valid_xml(r)
            after = server.wfs("SERVICE=WFS&VERSION=2.0.0&REQUEST=GetFeature&TYPENAMES=lakes")
            assert after.status == 200, after.text()[:600]
            assert after.body.count(b"<wfs:member") == 25, label


if __name__ == "__main__":
    harness.run(test)
