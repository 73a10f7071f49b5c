"""Classic GetCapabilities of the three versions against real clients: every answer is
schema-valid, ogrinfo lists every layer, OWSLib sees the same types with boxes and CRS."""

import re
import subprocess
import xml.etree.ElementTree as ET

import harness

VERSIONS = ("1.0.0", "1.1.0", "2.0.0")
LAYERS = ("countries", "states_provinces", "lakes", "populated_places", "rivers",
          "populated_places_50m", "rivers_50m", "airports", "ports", "ports_webmercator",
          "country_codes")
PREFIX = "vorn:"


def local(tag):
    return tag.rsplit("}", 1)[-1]


def capabilities(server, version):
    """The GET answer of one version, checked; skips while the operation is not routed."""
    r = server.wfs("SERVICE=WFS&REQUEST=GetCapabilities&VERSION=" + version)
    if "OperationNotSupported" in r.text() and "WFS_Capabilities" not in r.text():
        harness.skip("the service does not route GetCapabilities yet")
    assert r.status == 200, "status %d" % r.status
    assert "xml" in r.content_type, r.content_type
    harness.assert_valid_xml(r)
    root = ET.fromstring(r.body)
    assert local(root.tag) == "WFS_Capabilities", root.tag
    assert root.get("version") == version, (version, root.get("version"))
    return root


def post_capabilities(server, accept, expected, wfs20=False):
    """A POST request in the 1.x namespaces, or in the 2.0 ones as WFS 2.0 clients send it."""
    namespaces = (("http://www.opengis.net/wfs/2.0", "http://www.opengis.net/ows/1.1") if wfs20
                  else ("http://www.opengis.net/wfs", "http://www.opengis.net/ows"))
    body = ("<GetCapabilities xmlns='%s' xmlns:ows='%s' service='WFS'><ows:AcceptVersions>%s"
            "</ows:AcceptVersions></GetCapabilities>"
            % (namespaces + ("".join("<ows:Version>%s</ows:Version>" % v for v in accept),)))
    r = server.post(body)
    harness.assert_valid_xml(r)
    root = ET.fromstring(r.body)
    assert root.get("version") == expected, (accept, root.get("version"))


def ogrinfo_layers(endpoint, version):
    r = subprocess.run(["ogrinfo", "-ro", "-so", "WFS:%s?VERSION=%s" % (endpoint, version)],
                       stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=300)
    out = r.stdout.decode("utf-8", errors="replace")
    layers = set(re.findall(r"^\d+: (\S+)", out, re.M))
    return layers, out


def check_owslib(endpoint, version):
    try:
        from owslib.wfs import WebFeatureService
    except ImportError:
        harness.skip("OWSLib is not installed for this python3")
    wfs = WebFeatureService(endpoint, version=version, timeout=120)
    names = set(wfs.contents)
    assert names == {PREFIX + n for n in LAYERS}, (version, sorted(names))
    countries = wfs.contents[PREFIX + "countries"]
    box = countries.boundingBoxWGS84
    assert box is not None, version
    assert abs(box[0] + 180) < 0.01 and abs(box[1] + 90) < 0.01, (version, box)
    assert abs(box[2] - 180) < 0.01 and box[3] > 80, (version, box)
    mercator = wfs.contents[PREFIX + "ports_webmercator"].boundingBoxWGS84
    if version == "1.0.0":
        # OWSLib reprojects a 1.0.0 LatLongBoundingBox from the type's SRS, while the server
        # writes it in degrees (as GDAL and most servers take it): check the numbers as written.
        mercator = wfs.contents[PREFIX + "ports_webmercator"].boundingBox
    assert mercator is not None and -180 <= mercator[0] < -170 and mercator[3] < 80, \
        (version, mercator)
    crs = [str(c) for c in wfs.contents[PREFIX + "ports_webmercator"].crsOptions]
    assert any("3857" in c for c in crs), (version, crs)
    crs = [str(c) for c in countries.crsOptions]
    assert any("4326" in c for c in crs), (version, crs)


def test():
    harness.require_service_class()
    with harness.Server(workers=2) as server:
        endpoint = server.base + "/wfs"
        for version in VERSIONS:
            root = capabilities(server, version)
            names = {e.text for e in root.iter()
                     if local(e.tag) == "Name" and (e.text or "").startswith(PREFIX)}
            assert names == {PREFIX + n for n in LAYERS}, (version, sorted(names))
        post_capabilities(server, ["1.0.0", "1.1.0"], "1.1.0")
        post_capabilities(server, ["1.1.0", "1.0.0"], "1.1.0")
        post_capabilities(server, ["9.9.9"], "2.0.0")
        post_capabilities(server, ["2.0.0", "1.1.0"], "2.0.0", wfs20=True)
        for version in VERSIONS:
            layers, out = ogrinfo_layers(endpoint, version)
            missing = {PREFIX + n for n in LAYERS} - layers
            assert not missing, "ogrinfo %s misses %s:\n%s" % (version, sorted(missing), out)
            check_owslib(endpoint, version)
        assert server.healthy(), server.output()


if __name__ == "__main__":
    harness.run(test)
