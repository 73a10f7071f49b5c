"""Classic engine in compliant mode (BeWFS100Compliant=true) against natural-earth.gpkg: every
version's DescribeFeatureType and feature collection of every published table validates against
the OGC schemas and the service's own schema, tables without geometry included."""

import os
import re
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


# The sample data's tables by their declared geometry: (table, GML property in GML 2 and 3,
# the geometry element written, what GDAL reads).
SAMPLE = [("roads", "lineStringProperty", "LineString", "Line String"),
          ("parcels", "polygonProperty", "Polygon", "Polygon"),
          ("rivers", None, "MultiLineString", "Multi Line String"),
          ("regions", None, "MultiPolygon", "Multi Polygon")]
GML = "{http://www.opengis.net/gml}"


def check_sample_parts(folder):
    """A column declared to hold one line or polygon per feature is declared and written with the
    single-part property; multi-part columns keep the aggregate ones."""
    data = harness.sample_data(folder)
    with harness.Server(config=data, sets={"BeWFS100Compliant": "true"}) as server:
        for version in ("1.0.0", "1.1.0"):
            for table, single, element, ogr in SAMPLE:
                r = server.wfs("SERVICE=WFS&REQUEST=DescribeFeatureType&VERSION=%s&TYPENAME=%s"
                               % (version, table))
                assert r.status == 200, (version, table, r.text()[:800])
                schema = os.path.join(folder, "%s_%s.xsd" % (table, version))
                with open(schema, "wb") as f:
                    f.write(r.body)
                refs = [e.get("ref") for e in ET.fromstring(r.body).iter(
                    "{http://www.w3.org/2001/XMLSchema}element") if e.get("ref")]
                if single:
                    assert refs == ["gml:" + single], (version, table, refs)
                else:
                    assert len(refs) == 1 and refs[0].startswith("gml:multi"), (version, table, refs)
                r = server.wfs("SERVICE=WFS&REQUEST=GetFeature&VERSION=%s&TYPENAME=%s"
                               % (version, table))
                assert r.status == 200, (version, table, r.text()[:800])
                ok, out = harness.validate_xml(r.body, "--app-schema", "%s=%s" % (APP_NS, schema))
                assert ok, (version, table, out, r.text()[:1500])
                root = ET.fromstring(r.body)
                written = {child.tag for prop in root.iter()
                           if prop.tag.startswith(GML) and prop.tag.endswith("Property")
                           for child in prop}
                if version == "1.1.0" and element.startswith("Multi"):
                    element = {"MultiLineString": "MultiCurve",
                               "MultiPolygon": "MultiSurface"}[element]
                assert written == {GML + element}, (version, table, written)
            r = subprocess.run(["ogrinfo", "-ro", "-al", "-so",
                                "WFS:%s?VERSION=%s" % (server.endpoint, version)],
                               stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=120)
            out = r.stdout.decode("utf-8", "replace")
            assert r.returncode == 0, (version, out[-2000:])
            for table, _, _, ogr in SAMPLE:
                found = re.search(r"Layer name: (?:vorn:)?%s\n(?:  .*\n|Metadata:\n)*"
                                  r"Geometry: (.*)\n" % table, out)
                assert found and found.group(1) == ogr, (version, table, ogr, out[:4000])


def test():
    harness.require_service_class()
    with tempfile.TemporaryDirectory() as folder:
        check_sample_parts(folder)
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
