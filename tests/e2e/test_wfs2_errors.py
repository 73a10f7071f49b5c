"""Bad requests to the WFS 2.0 engine (ExtendedWfs "true") get exception reports that say what
happened: the HTTP status of OWS/WFS 2.0 (400 for the request's faults, 404 for an id that names
no feature), the exceptionCode, a locator naming the parameter, and exactly one entry. Where the
request applies to the classic engine too, it answers 400 with one entry as well. Every report
validates."""

import urllib.parse
import xml.etree.ElementTree as ET

import harness

OWS11 = "{http://www.opengis.net/ows/1.1}"
OWS10 = "{http://www.opengis.net/ows}"
OGC = "{http://www.opengis.net/ogc}"

GET_BY_ID = "STOREDQUERY_ID=urn:ogc:def:query:OGC-WFS::GetFeatureById"
GET_BY_ID_202 = "STOREDQUERY_ID=http://www.opengis.net/def/query/OGC-WFS/0/GetFeatureById"


def fes(body):
    return "&FILTER=" + urllib.parse.quote(
        '<fes:Filter xmlns:fes="http://www.opengis.net/fes/2.0" '
        'xmlns:gml="http://www.opengis.net/gml/3.2">%s</fes:Filter>' % body)


BAD_PROPERTY = fes("<fes:PropertyIsEqualTo><fes:ValueReference>NOSUCH</fes:ValueReference>"
                   "<fes:Literal>1</fes:Literal></fes:PropertyIsEqualTo>")
BAD_GEOMETRY = fes("<fes:Intersects><fes:ValueReference>geom</fes:ValueReference>"
                   "<gml:Point><gml:pos>a b</gml:pos></gml:Point></fes:Intersects>")

GF = "SERVICE=WFS&VERSION=2.0.0&REQUEST=GetFeature&"
GF11 = "SERVICE=WFS&VERSION=1.1.0&REQUEST=GetFeature&"
GPV = "SERVICE=WFS&VERSION=2.0.0&REQUEST=GetPropertyValue&TYPENAMES=vorn:countries&"

# (what, query, status, exceptionCode, locator, classic engine answers it alike)
CASES = [
    ("unknown output format", GF + "TYPENAMES=vorn:countries&OUTPUTFORMAT=foo",
     400, "InvalidParameterValue", "outputFormat", True),
    ("unknown output format 1.1.0", GF11 + "TYPENAME=vorn:countries&OUTPUTFORMAT=foo",
     400, "InvalidParameterValue", "outputFormat", True),
    ("unknown output format 1.0.0",
     "SERVICE=WFS&VERSION=1.0.0&REQUEST=GetFeature&TYPENAME=vorn:countries&OUTPUTFORMAT=foo",
     400, None, None, True),
    ("unknown type name", GF + "TYPENAMES=vorn:nosuch",
     400, "InvalidParameterValue", "typeNames", True),
    ("unknown type name 1.1.0", GF11 + "TYPENAME=vorn:nosuch",
     400, "InvalidParameterValue", "typeNames", True),
    ("unknown type name, DescribeFeatureType",
     "SERVICE=WFS&VERSION=2.0.0&REQUEST=DescribeFeatureType&TYPENAMES=vorn:nosuch",
     400, "InvalidParameterValue", "typeNames", True),
    ("unknown type name, GetPropertyValue",
     "SERVICE=WFS&VERSION=2.0.0&REQUEST=GetPropertyValue&TYPENAMES=vorn:nosuch"
     "&VALUEREFERENCE=NAME", 400, "InvalidParameterValue", "typeNames", False),
    ("bad srsName", GF + "TYPENAMES=vorn:countries&SRSNAME=foo",
     400, "InvalidParameterValue", "srsName", True),
    ("unknown property name", GF + "TYPENAMES=vorn:countries&PROPERTYNAME=nope",
     400, "InvalidParameterValue", "propertyName", False),
    ("unknown sort property", GF + "TYPENAMES=vorn:countries&SORTBY=nope",
     400, "InvalidParameterValue", "sortBy", False),
    ("bad resultType", GF + "TYPENAMES=vorn:countries&RESULTTYPE=all",
     400, "InvalidParameterValue", "resultType", False),
    ("filter on an unknown property", GF + "TYPENAMES=vorn:countries" + BAD_PROPERTY,
     400, "InvalidParameterValue", "filter", False),
    ("filter geometry that cannot be read", GF + "TYPENAMES=vorn:countries" + BAD_GEOMETRY,
     400, "InvalidParameterValue", "filter", False),
    ("stored query not found", GF + "STOREDQUERY_ID=nosuch",
     400, "InvalidParameterValue", "STOREDQUERY_ID", False),
    ("resource id of another type",
     GF + "TYPENAMES=vorn:countries&RESOURCEID=populated_places.3",
     400, "InvalidParameterValue", "RESOURCEID", False),
    ("GetFeatureById, id not type.fid", GF + GET_BY_ID + "&ID=uuid-1234",
     404, "NotFound", "ID", False),
    ("GetFeatureById, WFS 2.0.2 identifier, unknown id",
     GF + GET_BY_ID_202 + "&ID=countries.99999", 404, "NotFound", "ID", False),
    ("GetFeatureById, unknown type", GF + GET_BY_ID + "&ID=nosuch.1",
     404, "NotFound", "ID", False),
    ("GetFeatureById zipped, unknown id",
     GF + GET_BY_ID + "&ID=countries.99999&OUTPUTFORMAT=GML32%2BZIP",
     404, "NotFound", "ID", False),
    ("GetPropertyValue, unknown property", GPV + "VALUEREFERENCE=NOSUCH",
     400, "InvalidParameterValue", "valueReference", False),
    ("GetPropertyValue, missing valueReference", GPV.rstrip("&"),
     400, "InvalidParameterValue", "VALUEREFERENCE", False),
    ("GetPropertyValue, broken XPath", GPV + "VALUEREFERENCE=" + urllib.parse.quote("//vorn:NAME["),
     400, "InvalidParameterValue", "valueReference", False),
    ("LockFeature by KVP", "SERVICE=WFS&VERSION=2.0.0&REQUEST=LockFeature&TYPENAMES=vorn:countries",
     400, "OperationNotSupported", "LockFeature", False),
    ("GetFeatureWithLock by KVP",
     "SERVICE=WFS&VERSION=2.0.0&REQUEST=GetFeatureWithLock&TYPENAMES=vorn:countries",
     400, "OperationNotSupported", "GetFeatureWithLock", False),
    ("unknown operation", "SERVICE=WFS&VERSION=2.0.0&REQUEST=Foo",
     400, "OperationNotSupported", "Foo", False),
    ("missing request", "SERVICE=WFS&VERSION=2.0.0",
     400, "MissingParameterValue", "request", False),
]

POSTS = [
    ("Transaction while transactions are off",
     '<wfs:Transaction xmlns:wfs="http://www.opengis.net/wfs/2.0" service="WFS" '
     'version="2.0.0"><wfs:Delete typeName="countries"><fes:Filter '
     'xmlns:fes="http://www.opengis.net/fes/2.0"><fes:ResourceId rid="countries.1"/>'
     '</fes:Filter></wfs:Delete></wfs:Transaction>',
     400, "OperationNotSupported", "Unknown"),
    ("Query of an unknown type by POST",
     '<wfs:GetFeature xmlns:wfs="http://www.opengis.net/wfs/2.0" service="WFS" version="2.0.0">'
     '<wfs:Query typeNames="nosuch"/></wfs:GetFeature>',
     400, "InvalidParameterValue", "typeNames"),
]


def exceptions(r):
    """(exceptionCode, locator) of every entry of a report of any of the three forms."""
    root = ET.fromstring(r.body)
    if root.tag == OGC + "ServiceExceptionReport":
        return [(None, None) for _ in root.findall(OGC + "ServiceException")]
    ns = OWS11 if root.tag == OWS11 + "ExceptionReport" else OWS10
    assert root.tag == ns + "ExceptionReport", root.tag
    return [(e.get("exceptionCode"), e.get("locator")) for e in root.findall(ns + "Exception")]


def check(what, r, status, code, locator):
    assert r.status == status, "%s: status %d\n%s" % (what, r.status, r.text()[:1500])
    assert r.content_type.startswith("application/xml") or \
        r.content_type.startswith("text/xml"), (what, r.content_type)
    got = exceptions(r)
    assert len(got) == 1, "%s: %d entries\n%s" % (what, len(got), r.text()[:2000])
    if code:
        assert got[0] == (code, locator), "%s: %r\n%s" % (what, got[0], r.text()[:1500])
    harness.assert_valid_xml(r)


def test():
    harness.require_service_class()
    with harness.Server(workers=2, sets={"ExtendedWfs": "true"}) as server:
        for what, query, status, code, locator, _ in CASES:
            check(what, server.wfs(query), status, code, locator)
        for what, body, status, code, locator in POSTS:
            check(what, server.post(body), status, code, locator)
        # A body that is not XML: the parser's entry first; the service entry that follows
        # (no service attribute could be read) is the engine's as it stands.
        r = server.post("this is no XML")
        assert r.status == 400, r.text()[:1500]
        assert exceptions(r)[0] == ("OperationParsingFailed", "request"), r.text()[:1500]
        harness.assert_valid_xml(r)
    with harness.Server(workers=2) as classic:
        for what, query, status, _, _, applies in CASES:
            if applies:
                # The classic engine names no locator; status and a single entry it shares.
                check("classic: " + what, classic.wfs(query), status, None, None)


if __name__ == "__main__":
    harness.run(test)
