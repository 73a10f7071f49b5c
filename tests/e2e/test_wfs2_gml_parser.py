"""TestGMLParser over HTTP on the WFS 2.0 engine (ExtendedWfs "true"): posted GML 3.2 and GML 2
geometries come back as a plain-text dump with status 200, parser errors included."""

import harness

REQUEST = """<wfs:TestGMLParser service="WFS" version="2.0.0"
    xmlns:wfs="http://www.opengis.net/wfs/2.0" xmlns:gml="http://www.opengis.net/gml/3.2"
    xmlns:g2="http://www.opengis.net/gml">
  <gml3>
    <gml:Point><gml:pos>1 2</gml:pos></gml:Point>
    <gml:LineString><gml:posList>1 2 3 4</gml:posList></gml:LineString>
    <gml:MultiSurface><gml:surfaceMember><gml:Polygon><gml:exterior><gml:LinearRing>
      <gml:posList>0 0 1 0 1 1 0 0</gml:posList></gml:LinearRing></gml:exterior></gml:Polygon>
    </gml:surfaceMember></gml:MultiSurface>
    <gml:Solid/>
  </gml3>
  <gml2>
    <g2:Point><g2:coordinates>5,6</g2:coordinates></g2:Point>
    <g2:Box><g2:coordinates>1,2 3,4</g2:coordinates></g2:Box>
  </gml2>
</wfs:TestGMLParser>"""

# Output in 4326, latitude first: the first coordinate of each tuple is the point's Y.
EXPECTED = (
    "\n"
    "\nPoint:[4326](2.000000,1.000000)"
    "\nPolyline:(\n  path:([4326](2.000000,1.000000)[4326](4.000000,3.000000))\n)"
    "\nGeometryArray:\nPolygon:(\n  exterior:([4326](0.000000,0.000000)"
    "[4326](0.000000,1.000000)[4326](1.000000,1.000000)[4326](0.000000,0.000000))\n)"
    "\nERRORS:\nGmlParser.readGML321_Solid: not implemented - ignore."
    "\nGmlParser.readGML: The geometry '{http://www.opengis.net/gml/3.2}:Solid' was not "
    "recognized."
    "\nPoint:[4326](6.000000,5.000000)"
    "\nEnvelope:[4326](2.000000,1.000000)[4326](4.000000,3.000000)"
)


def test():
    harness.require_service_class()
    with harness.Server(workers=1, sets={"ExtendedWfs": "true"}) as server:
        r = server.post(REQUEST)
        assert r.status == 200, "status %d\n%s" % (r.status, r.text()[:2000])
        assert r.content_type.startswith("text/plain"), r.content_type
        assert r.text() == EXPECTED, "dump:\n%r\nexpected:\n%r" % (r.text(), EXPECTED)

        r = server.wfs("SERVICE=WFS&VERSION=2.0.0&REQUEST=TestGMLParser")
        assert r.status == 200, "GET: status %d\n%s" % (r.status, r.text()[:2000])
        assert r.content_type.startswith("text/plain"), r.content_type
        assert r.text() == "\n", "GET: %r" % r.text()


if __name__ == "__main__":
    harness.run(test)
