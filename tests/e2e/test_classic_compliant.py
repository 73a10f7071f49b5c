"""Classic engine in compliant mode (BeWFS100Compliant=true) against natural-earth.gpkg: every
version's DescribeFeatureType and feature collection of every published table validates against
the OGC schemas and the service's own schema, tables without geometry included."""

import os
import subprocess
import tempfile
import xml.etree.ElementTree as ET

import harness

APP_NS = "http://www.ostrel.org/wfs/app"
TABLES = ["countries", "states_provinces", "lakes", "populated_places", "rivers",
          "populated_places_50m", "rivers_50m", "airports", "ports", "ports_webmercator",
          "country_codes"]
MEMBER = {"1.0.0": "{http://www.opengis.net/gml}featureMember",
          "1.1.0": "{http://www.opengis.net/gml}featureMember",
          "2.0.0": "{http://www.opengis.net/wfs/2.0}member"}
# Six features take in a multi-part one of countries (fid 2), states_provinces (fid 4) and
# rivers_50m (fid 5): each must fit the geometry property the schema declares.
FEATURES = 6


def check_table(server, folder, version, name):
    r = server.wfs("SERVICE=WFS&REQUEST=DescribeFeatureType&VERSION=%s&TYPENAME=vorn:%s"
                   % (version, name))
    assert r.status == 200, (version, name, r.text()[:1500])
    schema = os.path.join(folder, "%s_%s.xsd" % (name, version))
    with open(schema, "wb") as f:
        f.write(r.body)
    r = server.wfs("SERVICE=WFS&REQUEST=GetFeature&VERSION=%s&TYPENAME=vorn:%s&MAXFEATURES=%d"
                   "&COUNT=%d" % (version, name, FEATURES, FEATURES))
    text = r.text()
    assert r.status == 200 and "FeatureCollection" in text[:800], (version, name, text[:1500])
    ok, out = harness.validate_xml(r.body, "--app-schema", "%s=%s" % (APP_NS, schema))
    assert ok, (version, name, out, text[:1500])
    members = ET.fromstring(r.body).findall(MEMBER[version])
    assert len(members) == FEATURES, (version, name, len(members))


def check_gdal(server, version):
    """GDAL reads the aggregate geometry properties of compliant mode with the source's type."""
    r = subprocess.run(["ogrinfo", "-ro", "-al", "-geom=SUMMARY",
                        "WFS:%s?VERSION=%s" % (server.endpoint, version), "vorn:countries"],
                       stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=120)
    out = r.stdout.decode("utf-8", "replace")
    assert r.returncode == 0, (version, out[-2000:])
    assert "Geometry: Multi Polygon" in out, (version, out[:2000])
    assert "Feature Count: 177" in out, (version, out[:2000])
    assert out.count("MULTIPOLYGON : ") == 177, (version, out[:3000])
    assert "Fiji" in out, (version, out[:3000])


def test():
    harness.require_service_class()
    with tempfile.TemporaryDirectory() as folder:
        with harness.Server(workers=2, sets={"BeWFS100Compliant": "true"}) as server:
            failures = []
            for version in ("1.0.0", "1.1.0", "2.0.0"):
                for name in TABLES:
                    try:
                        check_table(server, folder, version, name)
                    except AssertionError as e:
                        failures.append(str(e)[:1200])
            assert not failures, "\n\n".join(failures)
            for version in ("1.0.0", "1.1.0"):
                check_gdal(server, version)
            assert server.healthy(), server.output()


if __name__ == "__main__":
    harness.run(test)
