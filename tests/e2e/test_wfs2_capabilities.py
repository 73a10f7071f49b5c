"""The WFS 2.0 engine (ExtendedWfs "true") over natural-earth: ogrinfo and OWSLib read the
capabilities of the three versions, every layer with its box and CRS (the attribute-only table
too, without either), and every XML answer is schema-valid."""

import re
import subprocess

import harness

VERSIONS = ("1.0.0", "1.1.0", "2.0.0")
# What only the engine's 2.0.0 document offers, to tell it from the classic engine's.
ENGINE_MARK = "VORNGEOJSON+ZIP"


def data_layers():
    """The data's tables, in data-source order, and the set of those without geometry."""
    r = subprocess.run(["ogrinfo", "-ro", "-q", harness.NATURAL_EARTH], stdout=subprocess.PIPE,
                       stderr=subprocess.DEVNULL, check=True)
    layers, attribute_only = [], set()
    for line in r.stdout.decode().splitlines():
        m = re.match(r"\d+: (\S+) \((.*)\)", line)
        if m:
            layers.append(m.group(1))
            if m.group(2) == "None":
                attribute_only.add(m.group(1))
    assert layers and attribute_only, "no layers, or none without geometry, in %s" % (
        harness.NATURAL_EARTH)
    return layers, attribute_only


def local(name):
    return name.split(":")[-1]


def check_ogrinfo(server, version, layers):
    r = subprocess.run(["ogrinfo", "-ro", "-so", "WFS:%s?VERSION=%s" % (server.endpoint, version)],
                       stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=300)
    out = r.stdout.decode("utf-8", errors="replace")
    assert r.returncode == 0, "ogrinfo %s failed: %s\n%s" % (version, out, r.stderr[-2000:])
    listed = [local(m.group(1)) for m in re.finditer(r"^\d+: (\S+)", out, re.M)]
    assert listed == layers, "ogrinfo %s lists %s, not %s" % (version, listed, layers)


def check_owslib(server, version, layers, attribute_only):
    from owslib.wfs import WebFeatureService

    wfs = WebFeatureService(server.endpoint, version=version, timeout=120)
    names = list(wfs.contents)
    assert [local(n) for n in names] == layers, "OWSLib %s lists %s" % (version, names)
    for name in names:
        layer = wfs.contents[name]
        box = layer.boundingBoxWGS84
        codes = [str(c.code) if hasattr(c, "code") else str(c) for c in layer.crsOptions]
        if local(name) in attribute_only:
            # No extent; 1.0.0 must name an SRS and names WGS 84, the later versions none.
            assert box is None, "%s %s: box %s" % (version, name, box)
            assert codes == (["4326"] if version == "1.0.0" else []), (version, name, codes)
            continue
        assert box is not None, "%s %s: no WGS 84 box" % (version, name)
        west, south, east, north = (float(v) for v in box[:4])
        assert -180.0 <= west < east <= 180.0, "%s %s: box %s" % (version, name, box)
        assert -90.0 <= south < north <= 90.0, "%s %s: box %s" % (version, name, box)
        assert codes, "%s %s: no CRS" % (version, name)
        expected = "3857" if name.endswith("webmercator") else "4326"
        assert any(c.endswith(expected) for c in codes), "%s %s: CRS %s" % (version, name, codes)
        if local(name) == "countries":
            # The world, in longitude / latitude order whatever the version's axis rules.
            assert west < -179 and east > 179 and south < -89 and north > 80, box


def test():
    harness.require_service_class()
    layers, attribute_only = data_layers()
    with harness.Server(workers=2, sets={"ExtendedWfs": "true"}) as server:
        r = server.wfs("SERVICE=WFS&REQUEST=GetCapabilities&VERSION=2.0.0")
        if r.status == 200 and ENGINE_MARK not in r.text():
            harness.skip("the service does not hand requests to the WFS 2.0 engine yet")
        for version in VERSIONS:
            r = server.wfs("SERVICE=WFS&REQUEST=GetCapabilities&VERSION=" + version)
            assert r.status == 200, "%s: status %d\n%s" % (version, r.status, r.text()[:2000])
            assert r.content_type.startswith("application/xml"), r.content_type
            assert 'version="%s"' % version in r.text()
            harness.assert_valid_xml(r)
        # A POST without version gets the 2.0.0 document.
        r = server.post('<GetCapabilities xmlns="http://www.opengis.net/wfs/2.0" service="WFS"/>')
        assert r.status == 200 and 'version="2.0.0"' in r.text(), r.text()[:2000]
        harness.assert_valid_xml(r)
        # Errors: the first entry's status reaches the status line; the report is valid.
        for query, status in (("SERVICE=WFS&VERSION=2.0.0&REQUEST=NoSuchOperation", 400),
                              ("SERVICE=WMS&VERSION=2.0.0&REQUEST=GetCapabilities", 400),
                              ("SERVICE=WFS&VERSION=1.1.0&REQUEST=GetPropertyValue", 400)):
            r = server.wfs(query)
            assert r.status == status, "%s: status %d" % (query, r.status)
            assert r.content_type.startswith("application/xml"), r.content_type
            harness.assert_valid_xml(r)
        r = server.post("this is no XML")
        assert r.status == 400, "status %d" % r.status
        harness.assert_valid_xml(r)

        for version in VERSIONS:
            check_ogrinfo(server, version, layers)
            check_owslib(server, version, layers, attribute_only)
        assert server.healthy(), server.output()


if __name__ == "__main__":
    harness.run(test)
