"""DescribeFeatureType of the WFS 2.0 engine (ExtendedWfs "true") over natural-earth: the
schemas of the three versions compile and import their GML, ogrinfo reads the fields and the
geometry type of a layer, OWSLib's get_schema returns its properties, the table without geometry
is described without a geometry property, and refused names and formats are answered as
exception reports."""

import re
import subprocess

import harness

VERSIONS = ("1.0.0", "1.1.0", "2.0.0")
GML_IMPORTS = {
    "1.0.0": "http://schemas.opengis.net/gml/2.1.2/feature.xsd",
    "1.1.0": "http://schemas.opengis.net/gml/3.1.1/base/gml.xsd",
    "2.0.0": "http://schemas.opengis.net/gml/3.2.1/gml.xsd",
}
TYPE = "vorn:countries"


def check_schema(r, version, types):
    text = r.text()
    assert r.status == 200, "%s: status %d\n%s" % (version, r.status, text[:2000])
    assert r.content_type.startswith("application/xml"), r.content_type
    assert 'schemaLocation="%s"' % GML_IMPORTS[version] in text, text[:600]
    declared = re.findall(r'<xsd:element name="([^"]+)"', text)
    assert declared == types, "%s declares %s, not %s" % (version, declared, types)
    harness.assert_valid_xml(r)


def check_ogrinfo(server, version):
    r = subprocess.run(["ogrinfo", "-ro", "-so", "WFS:%s?VERSION=%s" % (server.endpoint, version),
                        TYPE], stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=300)
    out = r.stdout.decode("utf-8", errors="replace")
    err = r.stderr.decode("utf-8", errors="replace")
    # GetFeature may still be refused; the schema must not be.
    assert "DescribeFeatureType" not in err, "ogrinfo %s: %s" % (version, err[-2000:])
    assert re.search(r"^Geometry: Multi (Surface|Polygon)$", out, re.M), out[-2000:]
    assert re.search(r"^Geometry Column = geom$", out, re.M), out[-2000:]
    for field in ("scalerank: Integer", "NAME: String", "POP_EST: Real"):
        assert re.search(r"^%s " % re.escape(field), out, re.M), "%s: no %s\n%s" % (
            version, field, out[-3000:])


def check_attribute_table(server, version):
    """The table without geometry: a valid schema whose properties hold no geometry, read by
    ogrinfo as a layer without geometry."""
    r = server.wfs("SERVICE=WFS&REQUEST=DescribeFeatureType&VERSION=%s&TYPENAME=vorn:country_codes"
                   % version)
    check_schema(r, version, ["country_codes"])
    properties = re.findall(r'<xsd:element\b[^>]*\bname="([^"]+)"', r.text())[1:]
    assert properties == ["NAME", "ISO_A2", "ISO_A3", "CONTINENT", "POP_EST"], properties
    assert not re.search(r'type="gml:\w*PropertyType"', r.text()), r.text()
    out = subprocess.run(["ogrinfo", "-ro", "-so", "WFS:%s?VERSION=%s" % (server.endpoint, version),
                          "vorn:country_codes"], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                         timeout=300).stdout.decode("utf-8", errors="replace")
    assert re.search(r"^Geometry: None$", out, re.M), out[-2000:]
    for field in ("ISO_A3: String", "POP_EST: Real"):
        assert re.search(r"^%s " % re.escape(field), out, re.M), (version, field, out[-2000:])


def check_owslib(server, version):
    from owslib.wfs import WebFeatureService

    wfs = WebFeatureService(server.endpoint, version=version, timeout=120)
    schema = wfs.get_schema(TYPE)
    assert schema, "%s: no schema" % version
    props = schema["properties"]
    assert props.get("scalerank") == "int" and props.get("NAME") == "string", props
    assert props.get("POP_EST") == "double", props
    assert schema["geometry_column"] == "geom", schema
    assert "MultiPolygon" in str(schema["geometry"]), schema


def test():
    harness.require_service_class()
    with harness.Server(workers=2, sets={"ExtendedWfs": "true"}) as server:
        r = server.wfs("SERVICE=WFS&REQUEST=DescribeFeatureType&VERSION=2.0.0&TYPENAME=" + TYPE)
        if r.status != 200 and "not supported" in r.text():
            harness.skip("the engine does not answer DescribeFeatureType")
        for version in VERSIONS:
            r = server.wfs("SERVICE=WFS&REQUEST=DescribeFeatureType&VERSION=%s&TYPENAME=%s,"
                           "vorn:lakes" % (version, TYPE))
            check_schema(r, version, ["countries", "lakes"])
            ns = "http://www.opengis.net/wfs/2.0" if version == "2.0.0" else \
                "http://www.opengis.net/wfs"
            r = server.post('<wfs:DescribeFeatureType xmlns:wfs="%s" service="WFS" '
                            'version="%s"><wfs:TypeName>ports</wfs:TypeName>'
                            '</wfs:DescribeFeatureType>' % (ns, version))
            check_schema(r, version, ["ports"])
            # Every published type when none is named.
            r = server.wfs("SERVICE=WFS&REQUEST=DescribeFeatureType&VERSION=" + version)
            assert r.status == 200, r.text()[:2000]
            assert len(re.findall(r"<xsd:complexType ", r.text())) >= 10, r.text()[:2000]
            harness.assert_valid_xml(r)

        for query, text in (
                ("TYPENAME=vorn:nope", "TypeName has invalid value 'vorn:nope'."),
                ("TYPENAME=%s&OUTPUTFORMAT=application/json" % TYPE,
                 "OutputFormat 'application/json' not supported.")):
            r = server.wfs("SERVICE=WFS&REQUEST=DescribeFeatureType&VERSION=2.0.0&" + query)
            assert r.status == 400, "%s: status %d" % (query, r.status)
            assert text in r.text(), r.text()[:2000]
            harness.assert_valid_xml(r)

        for version in ("1.1.0", "2.0.0"):
            check_ogrinfo(server, version)
        for version in VERSIONS:
            check_attribute_table(server, version)
        for version in VERSIONS:
            check_owslib(server, version)
        assert server.healthy(), server.output()


if __name__ == "__main__":
    harness.run(test)
