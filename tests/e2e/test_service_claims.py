"""What the service says of itself holds. The classic engine's 2.0.0 Filter_Capabilities list its
operators, and each listed comparison and spatial operator, geometry operand and id kind is
answered by a request that succeeds; GDAL's ogrinfo -where at 2.0.0 then sends its filter to the
server and counts what OGR counts. Refusals name the parameter at fault and no table, SQL or
library call. A WFS 1.0.0 answer without geometry is bounded by gml:null, and a GET's
PROPERTYNAME groups go to the type names in order, as the README says."""

import os
import re
import subprocess
import tempfile
import urllib.parse
import xml.etree.ElementTree as ET

import harness

FES = "http://www.opengis.net/fes/2.0"
OWS = "http://www.opengis.net/ows/1.1"
GML32 = "http://www.opengis.net/gml/3.2"
BASE = "SERVICE=WFS&VERSION=2.0.0&REQUEST=GetFeature&TYPENAMES=vorn:"


def q(text):
    return urllib.parse.quote(text, safe="")


def fes(body):
    return '<fes:Filter xmlns:fes="%s" xmlns:gml="%s">%s</fes:Filter>' % (FES, GML32, body)


def ref(name):
    return "<fes:ValueReference>%s</fes:ValueReference>" % name


def lit(value):
    return "<fes:Literal>%s</fes:Literal>" % value


SRS = 'srsName="urn:ogc:def:crs:EPSG::4326"'
# Latitude first, as the URN form has it.
GEOMETRY = {
    "gml:Envelope": '<gml:Envelope %s><gml:lowerCorner>40 0</gml:lowerCorner><gml:upperCorner>'
                    '55 20</gml:upperCorner></gml:Envelope>' % SRS,
    "gml:Polygon": '<gml:Polygon gml:id="p1" %s><gml:exterior><gml:LinearRing><gml:posList>'
                   '40 0 40 20 55 20 55 0 40 0</gml:posList></gml:LinearRing></gml:exterior>'
                   '</gml:Polygon>' % SRS,
    "gml:LineString": '<gml:LineString gml:id="l1" %s><gml:posList>40 0 55 20</gml:posList>'
                      '</gml:LineString>' % SRS,
    "gml:Point": '<gml:Point gml:id="t1" %s><gml:pos>48.8 2.3</gml:pos></gml:Point>' % SRS,
}

COMPARISON = {
    "PropertyIsEqualTo": "<fes:PropertyIsEqualTo>%s%s</fes:PropertyIsEqualTo>"
                         % (ref("NAME"), lit("Paris")),
    "PropertyIsNotEqualTo": "<fes:PropertyIsNotEqualTo>%s%s</fes:PropertyIsNotEqualTo>"
                            % (ref("NAME"), lit("Paris")),
    "PropertyIsLessThan": "<fes:PropertyIsLessThan>%s%s</fes:PropertyIsLessThan>"
                          % (ref("POP_MAX"), lit("1000000")),
    "PropertyIsGreaterThan": "<fes:PropertyIsGreaterThan>%s%s</fes:PropertyIsGreaterThan>"
                             % (ref("POP_MAX"), lit("1000000")),
    "PropertyIsLessThanOrEqualTo": "<fes:PropertyIsLessThanOrEqualTo>%s%s"
                                   "</fes:PropertyIsLessThanOrEqualTo>"
                                   % (ref("POP_MAX"), lit("1000000")),
    "PropertyIsGreaterThanOrEqualTo": "<fes:PropertyIsGreaterThanOrEqualTo>%s%s"
                                      "</fes:PropertyIsGreaterThanOrEqualTo>"
                                      % (ref("POP_MAX"), lit("1000000")),
    "PropertyIsLike": '<fes:PropertyIsLike wildCard="*" singleChar="." escapeChar="!">%s%s'
                      '</fes:PropertyIsLike>' % (ref("NAME"), lit("Par*")),
    "PropertyIsNull": "<fes:Not><fes:PropertyIsNull>%s</fes:PropertyIsNull></fes:Not>"
                      % ref("NAME"),
    "PropertyIsBetween": "<fes:PropertyIsBetween>%s<fes:LowerBoundary>%s</fes:LowerBoundary>"
                         "<fes:UpperBoundary>%s</fes:UpperBoundary></fes:PropertyIsBetween>"
                         % (ref("POP_MAX"), lit("1000000"), lit("5000000")),
}


def served(server, what, query, features=True):
    r = server.wfs(query)
    assert r.status == 200, (what, r.text()[:800])
    harness.assert_valid_xml(r)
    assert b"ExceptionReport" not in r.body, (what, r.text()[:800])
    if features:
        assert b"FeatureCollection" in r.body, (what, r.text()[:800])
    return r


def listed(root, tag):
    return [e.get("name") for e in root.iter("{%s}%s" % (FES, tag))]


def check_filter_capabilities(server):
    r = server.wfs("SERVICE=WFS&VERSION=2.0.0&REQUEST=GetCapabilities")
    assert r.status == 200
    harness.assert_valid_xml(r)
    root = ET.fromstring(r.body)
    comparison = listed(root, "ComparisonOperator")
    spatial = listed(root, "SpatialOperator")
    operands = listed(root, "GeometryOperand")
    ids = listed(root, "ResourceIdentifier")
    assert comparison and spatial and operands and ids, r.text()[-3000:]
    assert root.find(".//{%s}LogicalOperators" % FES) is not None
    assert "DWithin" not in spatial and "Beyond" not in spatial, spatial
    places = BASE + "populated_places"
    for op in comparison:
        assert op in COMPARISON, "no request exercises the listed operator " + op
        served(server, op, places + "&FILTER=" + q(fes(COMPARISON[op])))
    for name in ("And", "Or", "Not"):
        body = "<fes:%s>%s%s</fes:%s>" % (name, COMPARISON["PropertyIsGreaterThan"],
                                          COMPARISON["PropertyIsLike"], name) \
            if name != "Not" else "<fes:Not>%s</fes:Not>" % COMPARISON["PropertyIsEqualTo"]
        served(server, name, places + "&FILTER=" + q(fes(body)))
    for operand in operands:
        assert operand in GEOMETRY, "no request exercises the listed operand " + operand
    for op in spatial:
        for operand in operands:
            if op == "BBOX" and operand != "gml:Envelope":
                continue
            body = "<fes:%s>%s%s</fes:%s>" % (op, ref("geom"), GEOMETRY[operand], op)
            served(server, "%s %s" % (op, operand), BASE + "rivers&FILTER=" + q(fes(body)))
    # The property may be left out: the type's geometry, as many as the named one selects.
    counts = []
    for body in ("<fes:BBOX>%s</fes:BBOX>" % GEOMETRY["gml:Envelope"],
                 "<fes:BBOX>%s%s</fes:BBOX>" % (ref("geom"), GEOMETRY["gml:Envelope"])):
        r = served(server, "BBOX", places + "&RESULTTYPE=hits&FILTER=" + q(fes(body)))
        counts.append(int(re.search(rb'numberMatched="(\d+)"', r.body).group(1)))
    assert counts[0] == counts[1] and counts[0] > 0, counts
    assert ids == ["fes:ResourceId"], ids
    prefix = re.search(rb'gml:id="(F\d+__)\d+"', served(server, "COUNT", places + "&COUNT=1").body)
    r = served(server, "ResourceId",
               places + "&FILTER=" + q(fes('<fes:ResourceId rid="%s1"/>' % prefix.group(1).decode())))
    assert r.body.count(b"<wfs:member>") == 1, r.text()[:800]


def check_ogrinfo_where(server):
    from osgeo import ogr
    ds = ogr.Open(harness.NATURAL_EARTH, 0)
    layer = ds.GetLayerByName("populated_places_50m")
    layer.SetAttributeFilter("POP_MAX > 10000000")
    expected = layer.GetFeatureCount()
    assert expected > 0
    out = subprocess.run(["ogrinfo", "-ro", "-so", "-where", "POP_MAX > 10000000", "--debug", "on",
                          "WFS:" + server.endpoint + "?VERSION=2.0.0",
                          "vorn:populated_places_50m"],
                         stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, timeout=300)
    assert out.returncode == 0, out.stderr[-2000:]
    assert "client-side only" not in out.stderr, out.stderr[-2000:]
    count = re.search(r"Feature Count: (\d+)", out.stdout)
    assert count and int(count.group(1)) == expected, (out.stdout[-800:], expected)
    # The server read the filter itself: its log shows the request with it.
    log = server.output()
    assert re.search(r"GetFeature 0: request: .*PropertyIsGreaterThan.*POP_MAX", log), log[-3000:]


# (query, version, status, exception code, locator, a word the text must have)
REPORTS = [
    ("SERVICE=WFS&VERSION=2.0.0&REQUEST=GetFeature&TYPENAMES=nosuch", "2.0.0", 400,
     "InvalidParameterValue", "typeNames", "nosuch"),
    ("SERVICE=WFS&VERSION=1.1.0&REQUEST=GetFeature&TYPENAME=nosuch", "1.1.0", 400,
     "InvalidParameterValue", "typeName", "nosuch"),
    (BASE + "populated_places&PROPERTYNAME=NOSUCH", "2.0.0", 400, "InvalidParameterValue",
     "propertyName", "NOSUCH"),
    ("SERVICE=WFS&VERSION=2.0.0&REQUEST=GetFeature&STOREDQUERY_ID=nosuch", "2.0.0", 400,
     "InvalidParameterValue", "STOREDQUERY_ID", "nosuch"),
    (BASE + "populated_places&FILTER=" + q(fes("<fes:BBOX>%s%s</fes:BBOX>"
                                               % (ref("NAME"), GEOMETRY["gml:Envelope"]))),
     "2.0.0", 400, "InvalidParameterValue", None, "NAME"),
]
# The same of the WFS 2.0 engine: an operation it does not offer is the fault, not the
# parameters the operation carries.
WFS2_REPORTS = [
    ("SERVICE=WFS&VERSION=2.0.0&REQUEST=LockFeature&EXPIRY=5&TYPENAMES=vorn:lakes", "2.0.0", 400,
     "OperationNotSupported", "LockFeature", "LockFeature"),
    ("SERVICE=WFS&EXPIRY=5&VERSION=2.0.0&REQUEST=GetFeatureWithLock&TYPENAMES=vorn:lakes",
     "2.0.0", 400, "OperationNotSupported", "GetFeatureWithLock", "GetFeatureWithLock"),
    ("SERVICE=WFS&VERSION=2.0.0&REQUEST=GetFeature&TYPENAMES=nosuch", "2.0.0", 400,
     "InvalidParameterValue", "typeNames", "nosuch"),
]
# Words of storage, SQL and library calls no report may carry.
FORBIDDEN = ["Table", "table", "SQL", "sqlite", "ExecuteSQL", "shape field", "OGR", "GDAL"]


def check_reports(server, reports=REPORTS):
    for query, version, status, code, locator, word in reports:
        r = server.wfs(query)
        assert r.status == status, (query, r.status, r.text()[:800])
        harness.assert_valid_xml(r)
        root = ET.fromstring(r.body)
        entry = next(root.iter("{http://www.opengis.net/ows%s}Exception"
                               % ("/1.1" if version == "2.0.0" else "")), None)
        assert entry is not None, (query, r.text()[:800])
        assert entry.get("exceptionCode") == code, (query, r.text()[:800])
        assert entry.get("locator") == locator, (query, r.text()[:800])
        text = "".join(entry.itertext())
        assert word in text, (query, text)
        for bad in FORBIDDEN:
            assert bad not in text, (query, bad, text)


def assert_valid_with_schema(server, version, type_names, body):
    r = server.wfs("SERVICE=WFS&VERSION=%s&REQUEST=DescribeFeatureType&TYPENAME=%s"
                   % (version, type_names))
    assert r.status == 200, r.text()[:800]
    with tempfile.NamedTemporaryFile(suffix=".xsd") as schema:
        schema.write(r.body)
        schema.flush()
        harness.assert_valid_xml(body, "--app-schema",
                                 "http://www.ostrel.org/wfs/app=" + schema.name)


def check_wfs2_engine_null_bounds():
    with harness.Server(sets={"ExtendedWfs": "true"}) as server:
        r = server.wfs("SERVICE=WFS&VERSION=1.0.0&REQUEST=GetFeature&TYPENAME=vorn:populated_places"
                       "&PROPERTYNAME=NAME,POP_MAX&MAXFEATURES=3")
        assert r.status == 200, r.text()[:800]
        assert_valid_with_schema(server, "1.0.0", "vorn:populated_places", r.body)
        root = ET.fromstring(r.body)
        bounds = root.find("{http://www.opengis.net/gml}boundedBy")
        assert bounds is not None, r.text()[:800]
        null = bounds.find("{http://www.opengis.net/gml}null")
        assert null is not None and null.text == "missing", r.text()[:800]
        # With geometry the box stays.
        r = server.wfs("SERVICE=WFS&VERSION=1.0.0&REQUEST=GetFeature&TYPENAME=vorn:populated_places"
                       "&MAXFEATURES=3")
        assert b"<gml:Box" in r.body and b"gml:null" not in r.body, r.text()[:800]


def check_property_groups(server):
    """The README: PROPERTYNAME goes by groups, one per type name in order."""
    def names_of(query):
        r = server.wfs(query)
        assert r.status == 200, (query, r.text()[:800])
        assert_valid_with_schema(server, "1.1.0", "vorn:lakes,vorn:rivers", r.body)
        root = ET.fromstring(r.body)
        out = {}
        for member in root.iter("{http://www.opengis.net/gml}featureMember"):
            feature = list(member)[0]
            out.setdefault(feature.tag.split("}")[1], set()).update(
                child.tag.split("}")[1] for child in feature)
        return out

    base = "SERVICE=WFS&VERSION=1.1.0&REQUEST=GetFeature&TYPENAME=vorn:lakes,vorn:rivers"
    # The feature id is written with every feature.
    got = names_of(base + "&PROPERTYNAME=(name)(name)&MAXFEATURES=400")
    assert got.get("lakes") == {"fid", "name"} and got.get("rivers") == {"fid", "name"}, got
    got = names_of(base + "&PROPERTYNAME=name&MAXFEATURES=400")
    assert got.get("lakes") == {"fid", "name"} and len(got.get("rivers", ())) > 2, got


GET_FEATURE_BY_ID = """<?xml version="1.0" encoding="UTF-8"?>
<wfs:StoredQueryList xmlns:wfs="http://www.opengis.net/wfs" xmlns:fes="http://www.opengis.net/fes/2.0">
  <wfs:StoredQueryDefinition id="urn:ogc:def:query:OGC-WFS::GetFeatureById">
    <wfs:Title>Get feature by identifier</wfs:Title>
    <wfs:Parameter name="ID" type="xsd:string"/>
    <wfs:QueryExpressionText returnFeatureTypes="vorn:populated_places"
        language="urn:ogc:def:queryLanguage:OGC-WFS::WFSQueryExpression">
      <wfs:Query typeNames="vorn:populated_places"><fes:Filter><fes:ResourceId rid="${ID}"/>
      </fes:Filter></wfs:Query>
    </wfs:QueryExpressionText>
  </wfs:StoredQueryDefinition>
</wfs:StoredQueryList>
"""


GET_BY_ID_QUERY = "urn:ogc:def:query:OGC-WFS::GetFeatureById"


def check_get_feature_by_id():
    """ImplementsSimpleWFS is TRUE with the stored query, and its standard request, without
    TYPENAMES, answers the feature itself: a document whose root is the feature, valid against
    the type's schema, as OWSLib's get-by-id receives it. An id of no feature is NotFound (404);
    a request by type name stays a collection."""
    with tempfile.TemporaryDirectory() as folder:
        stored = os.path.join(folder, "stored-queries.xml")
        with open(stored, "w", encoding="utf-8") as f:
            f.write(GET_FEATURE_BY_ID)
        with harness.Server(sets={"pathToStoredQueryFile": stored}) as server:
            r = server.wfs("SERVICE=WFS&VERSION=2.0.0&REQUEST=GetCapabilities")
            assert b'name="ImplementsSimpleWFS"' in r.body
            prefix = re.search(rb'gml:id="(F\d+__)\d+"',
                               server.wfs(BASE + "populated_places&COUNT=1").body).group(1)
            wanted = prefix.decode() + "3"
            by_id = ("SERVICE=WFS&VERSION=2.0.0&REQUEST=GetFeature"
                     "&STOREDQUERY_ID=urn:ogc:def:query:OGC-WFS::GetFeatureById&ID=")
            # Its validation needs the type's schema: check_bare_feature gives it.
            r = server.wfs(by_id + wanted)
            assert r.status == 200, r.text()[:800]
            assert re.findall(rb'gml:id="(F\d+__\d+)"', r.body) == [wanted.encode()], \
                r.text()[:800]
            check_bare_feature(server, r.body, wanted)
            from owslib.wfs import WebFeatureService
            wfs = WebFeatureService(server.endpoint, version="2.0.0")
            body = wfs.getfeature(storedQueryID=GET_BY_ID_QUERY,
                                  storedQueryParams={"ID": wanted}).read()
            check_bare_feature(server, body, wanted)
            # The same feature by type name and filter is a member of a collection.
            r = served(server, "ResourceId", BASE + "populated_places&RESOURCEID=" + wanted)
            assert r.body.count(b"<wfs:member>") == 1, r.text()[:800]
            missing = prefix.decode() + "999999"
            check_reports(server, [(by_id + missing, "2.0.0", 404, "NotFound", "ID",
                                    "The result is empty."),
                                   (by_id + "nosuch.1", "2.0.0", 404, "NotFound", "ID",
                                    "The result is empty.")])


def check_bare_feature(server, body, wanted):
    root = ET.fromstring(body)
    assert root.tag == "{http://www.ostrel.org/wfs/app}populated_places", body[:800]
    assert root.get("{%s}id" % GML32) == wanted, body[:800]
    assert root.find("{http://www.ostrel.org/wfs/app}NAME") is not None, body[:800]
    assert b"FeatureCollection" not in body and b"member" not in body, body[:800]
    assert_valid_with_schema(server, "2.0.0", "vorn:populated_places", body)


def test():
    harness.require_service_class()
    check_get_feature_by_id()
    with harness.Server() as server:
        check_filter_capabilities(server)
        check_ogrinfo_where(server)
        check_reports(server)
        check_property_groups(server)
    check_wfs2_engine_null_bounds()
    with harness.Server(sets={"ExtendedWfs": "true"}) as server:
        check_reports(server, WFS2_REPORTS)


if __name__ == "__main__":
    harness.run(test)
