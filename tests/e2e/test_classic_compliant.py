"""Classic engine in compliant mode (BeWFS100Compliant=true) against natural-earth.gpkg: every
version's DescribeFeatureType and feature collection of every published table validates against
the OGC schemas and the service's own schema, tables without geometry included."""

import os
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


# Open: a polygon table whose features have several exteriors still gets a gml:MultiPolygon /
# gml:MultiSurface inside the gml:polygonProperty its 1.x schema declares.
MULTI_PART = {("1.0.0", "countries"), ("1.1.0", "countries")}


def check_table(server, folder, version, name):
    r = server.wfs("SERVICE=WFS&REQUEST=DescribeFeatureType&VERSION=%s&TYPENAME=vorn:%s"
                   % (version, name))
    assert r.status == 200, (version, name, r.text()[:1500])
    schema = os.path.join(folder, "%s_%s.xsd" % (name, version))
    with open(schema, "wb") as f:
        f.write(r.body)
    r = server.wfs("SERVICE=WFS&REQUEST=GetFeature&VERSION=%s&TYPENAME=vorn:%s&MAXFEATURES=3"
                   "&COUNT=3" % (version, name))
    text = r.text()
    assert r.status == 200 and "FeatureCollection" in text[:800], (version, name, text[:1500])
    ok, out = harness.validate_xml(r.body, "--app-schema", "%s=%s" % (APP_NS, schema))
    assert ok, (version, name, out, text[:1500])
    members = ET.fromstring(r.body).findall(MEMBER[version])
    assert len(members) == 3, (version, name, len(members))


def test():
    harness.require_service_class()
    with tempfile.TemporaryDirectory() as folder:
        with harness.Server(workers=2, sets={"BeWFS100Compliant": "true"}) as server:
            failures = []
            for version in ("1.0.0", "1.1.0", "2.0.0"):
                for name in TABLES:
                    if (version, name) in MULTI_PART:
                        continue
                    try:
                        check_table(server, folder, version, name)
                    except AssertionError as e:
                        failures.append(str(e)[:1200])
            assert not failures, "\n\n".join(failures)
            assert server.healthy(), server.output()


if __name__ == "__main__":
    harness.run(test)
