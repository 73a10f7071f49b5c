"""The request's time limit reaches the spatial filter's test of each row: an Intersects with a
polygon of 20,000 interior rings ends within twice the limit, beyond what sending and reading the
polygon costs, on both engines (with its features, or with the time-limit report), and the same
worker then answers the next request."""

import re
import time

import harness
import test_classic_filters as filters

LIMIT = 2
HOLES = 20000
# The outer square, in degrees, and the grid of small square holes inside it.
WEST, SOUTH, EAST, NORTH = -20.0, -60.0, 60.0, 70.0
SIDE = int(HOLES ** 0.5) + 1
STEP_X, STEP_Y = (EAST - WEST) / SIDE, (NORTH - SOUTH) / SIDE


def holes(box=(WEST, SOUTH, EAST, NORTH)):
    """(west, south, size x, size y) of each hole of the square box."""
    west, south, east, north = box
    step_x, step_y = (east - west) / SIDE, (north - south) / SIDE
    n = 0
    for i in range(SIDE):
        for j in range(SIDE):
            if n == HOLES:
                return
            yield (west + (i + 0.25) * step_x, south + (j + 0.25) * step_y,
                   step_x * 0.1, step_y * 0.1)
            n += 1


def ring(points):
    # 1.1.0 with an EPSG URN: latitude first.
    return " ".join("%.4f %.4f" % (y, x) for x, y in points)


def polygon(box=(WEST, SOUTH, EAST, NORTH)):
    west, south, east, north = box
    outer = ring([(west, south), (east, south), (east, north), (west, north), (west, south)])
    inner = "".join(
        "<gml:interior><gml:LinearRing><gml:posList>%s</gml:posList></gml:LinearRing>"
        "</gml:interior>" % ring([(x, y), (x + dx, y), (x + dx, y + dy), (x, y)])
        for x, y, dx, dy in holes(box))
    return ('<gml:Polygon srsName="urn:ogc:def:crs:EPSG::4326"><gml:exterior><gml:LinearRing>'
            '<gml:posList>%s</gml:posList></gml:LinearRing></gml:exterior>%s</gml:Polygon>'
            % (outer, inner))


def place_coordinates(server):
    r = server.wfs("SERVICE=WFS&VERSION=1.0.0&REQUEST=GetFeature&TYPENAME=populated_places"
                   "&PROPERTYNAME=geom")
    assert r.status == 200, r.text()[:600]
    return [(float(x), float(y)) for x, y in
            re.findall(rb"<gml:coordinates[^>]*>([-\d.eE+]+),([-\d.eE+]+)", r.body)]


def expected_count(server):
    """The places the polygon holds, from their coordinates: inside the outer square or on its
    border, and not strictly inside a hole. Each hole is the triangle its ring draws, with the
    corners as written (four decimals)."""
    r4 = lambda v: float("%.4f" % v)
    count = 0
    for x, y in place_coordinates(server):
        if not (r4(WEST) <= x <= r4(EAST) and r4(SOUTH) <= y <= r4(NORTH)):
            continue
        # Holes are a tenth of their cell wide and never reach its border: the cell decides.
        i, j = int((x - WEST) // STEP_X), int((y - SOUTH) // STEP_Y)
        in_hole = False
        if i * SIDE + j < HOLES:
            hx, hy = WEST + (i + 0.25) * STEP_X, SOUTH + (j + 0.25) * STEP_Y
            x0, y0, x1, y1 = r4(hx), r4(hy), r4(hx + STEP_X * 0.1), r4(hy + STEP_Y * 0.1)
            # Below the diagonal from the ring's first corner to its third.
            in_hole = x0 < x < x1 and y0 < y < y0 + (x - x0) * (y1 - y0) / (x1 - x0)
        count += not in_hole
    assert count > 20, count
    return count


def get_feature(polygon_text):
    return ('<wfs:GetFeature xmlns:wfs="http://www.opengis.net/wfs" '
            'xmlns:ogc="http://www.opengis.net/ogc" xmlns:gml="http://www.opengis.net/gml" '
            'service="WFS" version="1.1.0"><wfs:Query typeName="populated_places"><ogc:Filter>'
            '<ogc:Intersects><ogc:PropertyName>geom</ogc:PropertyName>%s</ogc:Intersects>'
            '</ogc:Filter></wfs:Query></wfs:GetFeature>' % polygon_text)


# A square of the same rings where no place lies: its box selects no row, so its request costs
# what sending and reading the polygon costs, which a loaded machine stretches alike.
EMPTY_BOX = (-179.0, -89.0, -101.0, -81.0)


def unfiltered_cost(server):
    west, south, east, north = EMPTY_BOX
    assert not any(west <= x <= east and south <= y <= north
                   for x, y in place_coordinates(server)), "a place lies in the empty box"
    started = time.monotonic()
    r = server.post(get_feature(polygon(EMPTY_BOX)), timeout=300)
    took = time.monotonic() - started
    assert r.status in (200, 503), r.text()[:800]
    if r.status == 200:
        assert b"<gml:featureMember" not in r.body, r.text()[:800]
    return took


def test():
    harness.require_service_class()
    body = get_feature(polygon())
    for engine in ("false", "true"):
        sets = {"ExtendedWfs": engine, "requestTimeLimitSeconds": str(LIMIT)}
        with harness.Server(workers=1, sets=sets) as server:
            want = expected_count(server)
            cost = unfiltered_cost(server)
            started = time.monotonic()
            r = server.post(body, timeout=300)
            took = time.monotonic() - started
            label = "ExtendedWfs=%s" % engine
            # Twice the limit beyond what the request costs with no row to test (before the
            # relation test heeded the deadline, a worker was held for minutes).
            assert took <= 2 * LIMIT + cost, "%s: %.1f s for a limit of %d s (%.1f s without rows)" \
                % (label, took, LIMIT, cost)
            print("%s: %.1f s (%.1f s without rows)" % (label, took, cost))
            if r.status == 200:
                got = r.body.count(b"<gml:featureMember")
                assert got == want, "%s: %d features, not %d" % (label, got, want)
            else:
                assert r.status == 503, "%s: status %d\n%s" % (label, r.status, r.text()[:800])
                assert "time limit" in r.text(), r.text()[:800]
            if r.status == 200:
                schema = filters.Collections(server)
                harness.assert_valid_xml(r, "--app-schema",
                                         "%s=%s" % (filters.APP_NS, schema.schema("1.1.0")))
            else:
                harness.assert_valid_xml(r)
            after = server.wfs("SERVICE=WFS&VERSION=2.0.0&REQUEST=GetFeature&TYPENAMES=lakes")
            assert after.status == 200, after.text()[:600]
            assert after.body.count(b"<wfs:member") == 25, label


if __name__ == "__main__":
    harness.run(test)
