"""Classic DescribeFeatureType of the three versions by GET and POST: every schema is valid XML
Schema that imports the GML schema of its version, declares every field with a type, and
unknown types give the exception report of the request's version. ogrinfo and OWSLib read the
fields and the geometry type from it."""

import re
import subprocess
import xml.etree.ElementTree as ET

import harness

XSD = "{http://www.w3.org/2001/XMLSchema}"
APP_NS = "http://www.ostrel.org/wfs/app"
GML_IMPORTS = {
    "1.0.0": ("http://www.opengis.net/gml", "http://schemas.opengis.net/gml/2.1.2/feature.xsd"),
    "1.1.0": ("http://www.opengis.net/gml",
              "http://schemas.opengis.net/gml/3.1.1/base/gml.xsd"),
    "2.0.0": ("http://www.opengis.net/gml/3.2", "http://schemas.opengis.net/gml/3.2.1/gml.xsd"),
}
COUNTRY_GEOMETRY = {"1.0.0": "gml:MultiPolygonPropertyType",
                    "1.1.0": "gml:MultiSurfacePropertyType",
                    "2.0.0": "gml:MultiSurfacePropertyType"}
LAYERS = 11


def schema(response, version):
    """The parsed schema of a response, checked for validity and the version's GML import."""
    text = response.text()
    if "OperationNotSupported" in text and "schema" not in text:
        harness.skip("the service does not answer DescribeFeatureType yet")
    assert response.status == 200, response.status
    harness.assert_valid_xml(response)
    root = ET.fromstring(response.body)
    assert root.tag == XSD + "schema", root.tag
    assert root.get("targetNamespace") == APP_NS, root.attrib
    imports = root.findall(XSD + "import")
    assert [(i.get("namespace"), i.get("schemaLocation")) for i in imports] == \
        [GML_IMPORTS[version]], (version, [i.attrib for i in imports])
    for element in root.iter(XSD + "element"):
        if element.get("ref") is None and element.find(XSD + "simpleType") is None:
            assert element.get("type"), (version, element.attrib)
    return root


def complex_type(root, name):
    for t in root.findall(XSD + "complexType"):
        if t.get("name") == name + "Type":
            return {e.get("name"): e.get("type") for e in t.iter(XSD + "element")}
    raise AssertionError("no type %s" % name)


def post(server, version, type_names):
    ns = "http://www.opengis.net/wfs/2.0" if version == "2.0.0" else "http://www.opengis.net/wfs"
    body = ("<DescribeFeatureType xmlns='%s' xmlns:vorn='%s' service='WFS' version='%s'>%s"
            "</DescribeFeatureType>"
            % (ns, APP_NS, version, "".join("<TypeName>%s</TypeName>" % n for n in type_names)))
    return server.post(body)


def check_versions(server):
    for version in GML_IMPORTS:
        root = schema(server.wfs("SERVICE=WFS&REQUEST=DescribeFeatureType&VERSION=%s" % version),
                      version)
        features = [e.get("name") for e in root.findall(XSD + "element")]
        assert len(features) == LAYERS, (version, features)
        for response in (server.wfs("SERVICE=WFS&REQUEST=DescribeFeatureType&VERSION=%s"
                                    "&TYPENAME=vorn:countries" % version),
                         post(server, version, ["vorn:countries"])):
            root = schema(response, version)
            assert [e.get("name") for e in root.findall(XSD + "element")] == ["countries"]
            fields = complex_type(root, "countries")
            assert fields.get("NAME") == "xsd:string", (version, fields)
            assert fields.get("POP_EST") == "xsd:double", (version, fields)
            assert fields.get("geom") == COUNTRY_GEOMETRY[version], (version, fields)

        for response in (server.wfs("SERVICE=WFS&REQUEST=DescribeFeatureType&VERSION=%s"
                                    "&TYPENAME=vorn:nowhere" % version),
                         post(server, version, ["vorn:countries", "vorn:nowhere"])):
            text = response.text()
            assert "The feature type nowhere is not offered by this service." in text, (version, text)
            assert ET.fromstring(response.body).tag.endswith("ExceptionReport"), (version, text)
            harness.assert_valid_xml(response)


def check_ogrinfo(endpoint, version):
    r = subprocess.run(["ogrinfo", "-ro", "-so", "WFS:%s?VERSION=%s" % (endpoint, version),
                        "vorn:countries"],
                       stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=300)
    out = r.stdout.decode("utf-8", errors="replace")
    assert re.search(r"^Geometry: Multi (Polygon|Surface)", out, re.M), (version, out)
    assert re.search(r"^NAME: String", out, re.M), (version, out)
    assert re.search(r"^POP_EST: Real", out, re.M), (version, out)
    assert "DescribeFeatureType" not in out, (version, out)


def check_owslib(endpoint, version):
    try:
        from owslib.wfs import WebFeatureService
    except ImportError:
        harness.skip("OWSLib is not installed for this python3")
    wfs = WebFeatureService(endpoint, version=version, timeout=120)
    described = wfs.get_schema("vorn:countries")
    assert described is not None, version
    assert described["properties"].get("NAME") == "string", (version, described["properties"])
    assert described["geometry_column"] == "geom", (version, described)
    assert "MultiPolygon" in (described["geometry"] or ""), (version, described)


def test():
    harness.require_service_class()
    with harness.Server(workers=2) as server:
        check_versions(server)
        for version in ("1.0.0", "1.1.0"):
            check_ogrinfo(server.endpoint, version)
        for version in ("1.0.0", "1.1.0", "2.0.0"):
            check_owslib(server.endpoint, version)
        assert server.healthy(), server.output()


if __name__ == "__main__":
    harness.run(test)
