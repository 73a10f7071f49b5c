"""Classic GetFeature with filters: each filter of the table, sent as FILTER by GET and inside a
POST Query in each version's encoding (Filter 1.0 with GML 2, Filter 1.1 with GML 3.1.1, FES 2.0
with GML 3.2; srsName in the EPSG, URN and epsg.xml forms), returns exactly the features that
ogrinfo selects on the GeoPackage with the same condition. Hostile text selects nothing and
breaks nothing. At 2.0.0 the same table runs again in the encoding FES 2.0 clients send
(fes:ValueReference, fes:ResourceId), by GET and by POST. Every feature collection is valid against
its application schema, and every GML 3 geometry in it names its CRS. Date-times stored and asked
for with zone offsets compare as instants (the table of date_cases)."""

import os
import re
import subprocess
import tempfile
import urllib.parse
import xml.etree.ElementTree as ET

import date_cases
import harness

APP_NS = "http://www.ostrel.org/wfs/app"
LAYER = "populated_places"
TYPE = "vorn:" + LAYER

VERSIONS = {
    # version: (filter namespace, filter prefix, GML namespace, srsName, latitude first)
    "1.0.0": ("http://www.opengis.net/ogc", "ogc", "http://www.opengis.net/gml", "EPSG:4326",
              False),
    "1.1.0": ("http://www.opengis.net/ogc", "ogc", "http://www.opengis.net/gml",
              "urn:ogc:def:crs:EPSG::4326", True),
    "2.0.0": ("http://www.opengis.net/fes/2.0", "fes", "http://www.opengis.net/gml/3.2",
              "http://www.opengis.net/gml/srs/epsg.xml#4326", False),
}
WFS_NS = {"1.0.0": "http://www.opengis.net/wfs", "1.1.0": "http://www.opengis.net/wfs",
          "2.0.0": "http://www.opengis.net/wfs/2.0"}


GML_NS = {"http://www.opengis.net/gml", "http://www.opengis.net/gml/3.2"}


def value_reference(body):
    """The filter body as FES 2.0 clients write it: properties named by ValueReference."""
    return body.replace("<@PropertyName>", "<@ValueReference>").replace(
        "</@PropertyName>", "</@ValueReference>")


def prop(name):
    return "<@PropertyName>%s</@PropertyName>" % name


def lit(value):
    return "<@Literal>%s</@Literal>" % value


def cmp(op, name, value):
    return "<@%s>%s%s</@%s>" % (op, prop(name), lit(value), op)


def envelope(version, x0, y0, x1, y1):
    _, _, _, srs, lat_first = VERSIONS[version]
    lower, upper = ((y0, x0), (y1, x1)) if lat_first else ((x0, y0), (x1, y1))
    if version == "1.0.0":
        return ('<gml:Box srsName="%s"><gml:coordinates>%s,%s %s,%s</gml:coordinates></gml:Box>'
                % (srs, lower[0], lower[1], upper[0], upper[1]))
    return ('<gml:Envelope srsName="%s"><gml:lowerCorner>%s %s</gml:lowerCorner>'
            '<gml:upperCorner>%s %s</gml:upperCorner></gml:Envelope>'
            % (srs, lower[0], lower[1], upper[0], upper[1]))


def polygon(version, x0, y0, x1, y1):
    _, _, _, srs, lat_first = VERSIONS[version]
    ring = [(x0, y0), (x1, y0), (x1, y1), (x0, y1), (x0, y0)]
    if lat_first:
        ring = [(y, x) for x, y in ring]
    gid = ' gml:id="p1"' if version == "2.0.0" else ""
    if version == "1.0.0":
        return ('<gml:Polygon srsName="%s"><gml:outerBoundaryIs><gml:LinearRing><gml:coordinates>'
                '%s</gml:coordinates></gml:LinearRing></gml:outerBoundaryIs></gml:Polygon>'
                % (srs, " ".join("%s,%s" % p for p in ring)))
    return ('<gml:Polygon srsName="%s"%s><gml:exterior><gml:LinearRing><gml:posList>%s'
            '</gml:posList></gml:LinearRing></gml:exterior></gml:Polygon>'
            % (srs, gid, " ".join("%s %s" % p for p in ring)))


# name, filter body (a function of the version; "@" stands for the filter prefix), and what
# ogrinfo selects: a where clause and/or a box.
CASES = [
    ("greater than", lambda v: cmp("PropertyIsGreaterThan", "POP_MAX", "10000000"),
     "POP_MAX > 10000000", None),
    ("equal text", lambda v: cmp("PropertyIsEqualTo", "ADM0NAME", "United Kingdom"),
     "ADM0NAME = 'United Kingdom'", None),
    ("not equal", lambda v: cmp("PropertyIsNotEqualTo", "SCALERANK", "0"), "SCALERANK <> 0",
     None),
    ("like", lambda v: '<@PropertyIsLike wildCard="*" singleChar="?" escapeChar="\\">%s%s'
     '</@PropertyIsLike>' % (prop("NAME"), lit("San*")), "NAME LIKE 'San%'", None),
    ("like single", lambda v: '<@PropertyIsLike wildCard="*" singleChar="?" escapeChar="\\">'
     '%s%s</@PropertyIsLike>' % (prop("NAME"), lit("?ima")), "NAME LIKE '_ima'", None),
    ("between", lambda v: "<@PropertyIsBetween>%s<@LowerBoundary>%s</@LowerBoundary>"
     "<@UpperBoundary>%s</@UpperBoundary></@PropertyIsBetween>"
     % (prop("POP_MAX"), lit("5000000"), lit("6000000")),
     "POP_MAX BETWEEN 5000000 AND 6000000", None),
    ("null", lambda v: "<@PropertyIsNull>%s</@PropertyIsNull>" % prop("NAMEALT"),
     "NAMEALT IS NULL", None),
    ("nested logic", lambda v: "<@And>%s<@Or>%s%s</@Or></@And>"
     % (cmp("PropertyIsGreaterThan", "POP_MAX", "1000000"),
        cmp("PropertyIsEqualTo", "ADM0NAME", "China"),
        cmp("PropertyIsEqualTo", "ADM0NAME", "India")),
     "POP_MAX > 1000000 AND (ADM0NAME = 'China' OR ADM0NAME = 'India')", None),
    ("not", lambda v: "<@Not>%s</@Not>" % cmp("PropertyIsLessThan", "SCALERANK", "3"),
     "NOT (SCALERANK < 3)", None),
    ("arithmetic", lambda v: "<@PropertyIsGreaterThan><@Div>%s%s</@Div>%s"
     "</@PropertyIsGreaterThan>" % (prop("POP_MAX"), lit("1000"), lit("15000")),
     "POP_MAX / 1000 > 15000", None),
    ("function", lambda v: '<@PropertyIsEqualTo><@Function name="UPPER">%s</@Function>%s'
     '</@PropertyIsEqualTo>' % (lit("NAME"), lit("PARIS")), "UPPER(NAME) = 'PARIS'", None),
    ("hostile literal", lambda v: cmp("PropertyIsEqualTo", "NAME", "x' OR '1'='1"),
     "NAME = 'x'' OR ''1''=''1'", None),
    ("hostile number", lambda v: cmp("PropertyIsEqualTo", "POP_MAX", "0 OR 1=1; --"),
     "POP_MAX = '0 OR 1=1; --'", None),
    ("bbox", lambda v: "<@BBOX>%s%s</@BBOX>" % (prop("geom"), envelope(v, 5, 45, 15, 50)),
     None, (5, 45, 15, 50)),
    ("intersects", lambda v: "<@Intersects>%s%s</@Intersects>"
     % (prop("geom"), polygon(v, -10, 35, 30, 60)), None, (-10, 35, 30, 60)),
    ("within", lambda v: "<@Within>%s%s</@Within>" % (prop("geom"), polygon(v, 100, -50, 180, 0)),
     None, (100, -50, 180, 0)),
    ("bbox and comparison", lambda v: "<@And><@BBOX>%s%s</@BBOX>%s</@And>"
     % (prop("geom"), envelope(v, -130, 20, -60, 55),
        cmp("PropertyIsGreaterThan", "POP_MAX", "3000000")),
     "POP_MAX > 3000000", (-130, 20, -60, 55)),
]


def ogr_ids(where, box):
    """The feature ids ogrinfo selects on the GeoPackage."""
    cmd = ["ogrinfo", "-ro", "-q"]
    if box:
        cmd += ["-spat"] + [str(c) for c in box]
    if where:
        cmd += ["-where", where]
    cmd += [harness.NATURAL_EARTH, LAYER]
    out = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, check=True)
    return sorted(int(n) for n in re.findall(rb"^OGRFeature\([^)]*\):(\d+)$", out.stdout, re.M))


def filter_xml(version, body):
    ns, prefix, gml, _, _ = VERSIONS[version]
    return ('<%s:Filter xmlns:%s="%s" xmlns:gml="%s">%s</%s:Filter>'
            % (prefix, prefix, ns, gml, body.replace("@", prefix + ":"), prefix))


def post_body(version, body):
    ns, prefix, gml, _, _ = VERSIONS[version]
    type_attr = "typeNames" if version == "2.0.0" else "typeName"
    return ('<wfs:GetFeature xmlns:wfs="%s" xmlns:%s="%s" xmlns:gml="%s" xmlns:vorn="%s" '
            'service="WFS" version="%s"><wfs:Query %s="%s">%s</wfs:Query></wfs:GetFeature>'
            % (WFS_NS[version], prefix, ns, gml, APP_NS, version, type_attr, TYPE,
               filter_xml(version, body)))


class Collections:
    """Validates feature collections against the application schema of their version."""

    def __init__(self, server):
        self.server = server
        self.schemas = {}

    def schema(self, version):
        if version not in self.schemas:
            r = self.server.wfs("SERVICE=WFS&VERSION=%s&REQUEST=DescribeFeatureType&TYPENAME=%s"
                                % (version, TYPE))
            assert r.status == 200, (version, r.status, r.text()[:500])
            f = tempfile.NamedTemporaryFile(suffix=".xsd")
            f.write(r.body)
            f.flush()
            self.schemas[version] = f
        return self.schemas[version].name

    def ids(self, response, version, what):
        text = response.text()
        if "OperationNotSupported" in text and "FeatureCollection" not in text:
            harness.skip("the service does not answer GetFeature yet")
        assert response.status == 200, (what, response.status, text[:1500])
        harness.assert_valid_xml(response, "--app-schema", "%s=%s" % (APP_NS, self.schema(version)))
        root = ET.fromstring(response.body)
        assert root.tag.endswith("FeatureCollection"), (what, root.tag, text[:1500])
        ids = []
        for element in root.iter("{%s}%s" % (APP_NS, LAYER)):
            fid = (element.get("{http://www.opengis.net/gml/3.2}id")
                   or element.get("{http://www.opengis.net/gml}id") or element.get("fid"))
            assert fid, (what, element.attrib)
            ids.append(int(re.search(r"(\d+)$", fid).group(1)))
            geometry = element.find("{%s}geom/*" % APP_NS)
            assert geometry is not None, (what, fid)
            # A client reading one geometry must learn its CRS (and so its axis order) there.
            assert geometry.get("srsName"), (what, fid, geometry.tag, geometry.attrib)
        return sorted(ids)


def get_query(version, body):
    type_param = "TYPENAMES" if version == "2.0.0" else "TYPENAME"
    return ("SERVICE=WFS&VERSION=%s&REQUEST=GetFeature&%s=%s&FILTER=%s"
            % (version, type_param, TYPE, urllib.parse.quote(filter_xml(version, body), safe="")))


def check_filter_table(server):
    collections = Collections(server)
    for name, body_of, where, box in CASES:
        expected = ogr_ids(where, box)
        for version in VERSIONS:
            body = body_of(version)
            what = "%s %s" % (name, version)
            got = collections.ids(server.wfs(get_query(version, body)), version, what + " GET")
            assert got == expected, (what, "GET", got, expected)
            got = collections.ids(server.post(post_body(version, body)), version, what + " POST")
            assert got == expected, (what, "POST", got, expected)
        body = value_reference(body_of("2.0.0"))
        what = "%s 2.0.0 ValueReference" % name
        got = collections.ids(server.wfs(get_query("2.0.0", body)), "2.0.0", what + " GET")
        assert got == expected, (what, "GET", got, expected)
        got = collections.ids(server.post(post_body("2.0.0", body)), "2.0.0", what + " POST")
        assert got == expected, (what, "POST", got, expected)
    return collections


def own_id_prefix(server):
    """The "F<class id>__" the server writes before the object id of this layer's features."""
    r = server.wfs("SERVICE=WFS&VERSION=1.1.0&REQUEST=GetFeature&TYPENAME=%s&MAXFEATURES=1" % TYPE)
    match = re.search(rb'gml:id="(F\d+__)\d+"', r.body)
    assert match, r.text()[:1000]
    return match.group(1).decode()


def check_feature_ids(server, collections):
    """Feature ids select those features in both forms: TYPE.N and the server's own gml:id, by
    the id element of each filter encoding (FES 2.0 ResourceId too) and by FEATUREID/RESOURCEID.
    Another type's id, or an unknown one, selects nothing."""
    expected = ogr_ids("ADM0NAME = 'Japan'", None)
    assert expected
    own = own_id_prefix(server)
    other = "F%d__" % (int(own[1:-2]) + 1)
    id_elements = {"1.0.0": '<@FeatureId fid="%s"/>', "1.1.0": '<@GmlObjectId gml:id="%s"/>',
                   "2.0.0": '<@ResourceId rid="%s"/>'}
    for version in id_elements:
        for form in ("%s.%%d" % LAYER, own + "%d"):
            ids = [form % n for n in expected]
            body = "".join(id_elements[version] % i for i in ids)
            for response in (server.wfs(get_query(version, body)),
                             server.post(post_body(version, body))):
                assert collections.ids(response, version, "ids " + version) == expected
            param = "RESOURCEID" if version == "2.0.0" else "FEATUREID"
            r = server.wfs("SERVICE=WFS&VERSION=%s&REQUEST=GetFeature&%s=%s"
                           % (version, param, ",".join(ids)))
            assert collections.ids(r, version, "%s %s" % (param, version)) == expected
        # Another type's ids and unknown ids select nothing, by filter and by KVP.
        foreign = [other + str(expected[0]), "countries.%s%d" % (own, expected[0]),
                   "%s.%s%d" % (LAYER, other, expected[0]), own + "999999", "no-such-id"]
        body = "".join(id_elements[version] % i for i in foreign)
        for response in (server.wfs(get_query(version, body)), server.post(post_body(version, body))):
            assert collections.ids(response, version, "foreign ids " + version) == []
        param = "RESOURCEID" if version == "2.0.0" else "FEATUREID"
        for i in foreign[1:]:
            r = server.wfs("SERVICE=WFS&VERSION=%s&REQUEST=GetFeature&%s=%s" % (version, param, i))
            assert r.status == 200, (i, r.text()[:800])
            harness.assert_valid_xml(r)
            assert LAYER.encode() + b' gml:id' not in r.body and b'fid="F' not in r.body, \
                (version, i, r.text()[:800])
    # WFS 2.0 refuses a RESOURCEID of a type TYPENAMES does not name.
    r = server.wfs("SERVICE=WFS&VERSION=2.0.0&REQUEST=GetFeature&TYPENAMES=vorn:countries"
                   "&RESOURCEID=%s%d" % (own, expected[0]))
    assert r.status == 400, r.text()[:800]
    harness.assert_valid_xml(r)
    root = ET.fromstring(r.body)
    exception = root.find("{http://www.opengis.net/ows/1.1}Exception")
    assert exception is not None and exception.get("exceptionCode") == "InvalidParameterValue" \
        and exception.get("locator") == "RESOURCEID", r.text()[:800]


def check_ogr_client(server):
    """GDAL's WFS driver turns -where and -spat into the filter it sends; it gets the features
    ogrinfo selects on the GeoPackage itself (at 2.0.0 in FES 2.0, with fes:ValueReference)."""
    cases = [("POP_MAX > 10000000 AND NAME LIKE 'S%'", None), ("ADM0NAME = 'Japan'", None),
             (None, (5, 45, 15, 50)), ("POP_MAX > 3000000", (-130, 20, -60, 55))]
    for where, box in cases:
        expected = ogr_ids(where, box)
        for version in ("1.0.0", "1.1.0", "2.0.0"):
            cmd = ["ogrinfo", "-ro", "-q"]
            if box:
                cmd += ["-spat"] + [str(c) for c in box]
            if where:
                cmd += ["-where", where]
            cmd += ["WFS:%s?VERSION=%s" % (server.endpoint, version), TYPE]
            out = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
            assert out.returncode == 0, (where, box, version, out.stdout[-2000:])
            got = sorted(int(n) for n in
                         re.findall(rb"^OGRFeature\([^)]*\):(\d+)$", out.stdout, re.M))
            assert got == expected, (where, box, version, got, expected)


def check_refusals(server):
    """Hostile names, dates and functions end in the version's exception report."""
    cases = [
        ("unpublished property", cmp("PropertyIsEqualTo", "NAME) OR (1=1", "x"),
         "is not a property of the feature type"),
        ("function column", '<@PropertyIsEqualTo><@Function name="UPPER">%s</@Function>%s'
         '</@PropertyIsEqualTo>' % (prop("NAME"), lit("PARIS")),
         "The Function operation is invalid (Function UPPER has wrong arguments.)."),
        ("or of spatial", lambda v: "<@Or><@BBOX>%s%s</@BBOX>%s</@Or>"
         % (prop("geom"), envelope(v, 0, 0, 1, 1), cmp("PropertyIsEqualTo", "NAME", "x")),
         "Oring a spatial operator is not supported"),
    ]
    for name, body_of, text in cases:
        for version in VERSIONS:
            body = body_of(version) if callable(body_of) else body_of
            for response in (server.wfs(get_query(version, body)),
                             server.post(post_body(version, body))):
                assert "ExceptionReport" in response.text() or "ServiceException" in \
                    response.text(), (name, response.text()[:1000])
                harness.assert_valid_xml(response)
                assert text in response.text(), (name, response.text()[:1000])
    # The table is still whole.
    r = server.wfs("SERVICE=WFS&VERSION=1.1.0&REQUEST=GetFeature&TYPENAME=%s&RESULTTYPE=hits"
                   % TYPE)
    assert r.status == 200, r.text()[:500]
    assert ET.fromstring(r.body).get("numberOfFeatures") == str(len(ogr_ids("1=1", None))), \
        r.text()[:500]


FOREIGN = ('<x:Filter xmlns:x="urn:example:not-a-filter"><x:PropertyIsEqualTo><x:PropertyName>NAME'
           '</x:PropertyName><x:Literal>no such place</x:Literal></x:PropertyIsEqualTo></x:Filter>')


def check_unreadable_filters(server):
    """A filter that cannot be read (not XML, another element, another namespace) is refused
    with the version's report by GET and POST: it never widens the answer to every feature."""
    for version in VERSIONS:
        type_param = "TYPENAMES" if version == "2.0.0" else "TYPENAME"
        kvp = ["SERVICE=WFS&VERSION=%s&REQUEST=GetFeature&%s=%s&FILTER=%s"
               % (version, type_param, TYPE, urllib.parse.quote(value, safe=""))
               for value in ("abc", "<foo/>", " abc <Filter/>", FOREIGN)]
        ns, prefix, gml, _, _ = VERSIONS[version]
        type_attr = "typeNames" if version == "2.0.0" else "typeName"
        body = ('<wfs:GetFeature xmlns:wfs="%s" xmlns:vorn="%s" service="WFS" version="%s">'
                '<wfs:Query %s="%s">%s</wfs:Query></wfs:GetFeature>'
                % (WFS_NS[version], APP_NS, version, type_attr, TYPE, FOREIGN))
        for what, response in [(q, server.wfs(q)) for q in kvp] + [("POST", server.post(body))]:
            text = response.text()
            assert response.status == 400, (version, what, response.status, text[:800])
            assert "FeatureCollection" not in text and ("ExceptionReport" in text or
                                                        "ServiceException" in text), text[:800]
            harness.assert_valid_xml(response)


def test_classic_filters():
    harness.require_service_class()
    with harness.Server() as server:
        collections = check_filter_table(server)
        check_feature_ids(server, collections)
        check_ogr_client(server)
        check_refusals(server)
        check_unreadable_filters(server)
    with tempfile.TemporaryDirectory() as folder:
        events = os.path.join(folder, "events.gpkg")
        date_cases.make_events(events)
        with harness.Server(events) as server:
            date_cases.check_date_table(server)


if __name__ == "__main__":
    harness.run(test_classic_filters)
