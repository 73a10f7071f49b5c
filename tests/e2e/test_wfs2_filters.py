"""Filters of the WFS 2.0 engine (ExtendedWfs "true") over natural-earth: FES 2.0 filters sent
as FILTER (GET) and inside POST queries and stored queries select exactly the features that
GDAL's own SQL or spatial filter selects on the same GeoPackage, and so does GDAL's WFS driver
with the filters it sends itself; every answer validates against the OGC schemas and the
engine's DescribeFeatureType; And and Or with three and five operands, nested, select what GDAL
selects in Filter 1.1 at 1.1.0 and FES 2.0 at 2.0.0, by GET and POST; date-times stored and
asked for with zone offsets compare as instants (the table of date_cases); refused filters and
hostile input get their exception report with status 400."""

import os
import re
import shutil
import tempfile
import urllib.parse

import date_cases
import harness

APP_NS = "http://www.ostrel.org/wfs/app"
NS = ('xmlns:fes="http://www.opengis.net/fes/2.0" xmlns:gml="http://www.opengis.net/gml/3.2" '
      'xmlns:vorn="%s"' % APP_NS)
WFS_NS = 'xmlns:wfs="http://www.opengis.net/wfs/2.0"'


def ogr():
    from osgeo import ogr as module
    module.UseExceptions()
    return module


def expected(layer, where=None, spat=None, polygon=None):
    """The fids GDAL selects: where as `ogrinfo -sql`, spat (xmin, ymin, xmax, ymax) as
    `ogrinfo -spat`, polygon as a WKT spatial filter."""
    o = ogr()
    ds = o.Open(harness.NATURAL_EARTH)
    if where is not None:
        result = ds.ExecuteSQL("SELECT fid FROM %s WHERE %s" % (layer, where))
        fids = {f.GetFID() for f in result}
        ds.ReleaseResultSet(result)
        return {"%s.%d" % (layer, fid) for fid in fids}
    lyr = ds.GetLayerByName(layer)
    if spat is not None:
        lyr.SetSpatialFilterRect(*spat)
    if polygon is not None:
        lyr.SetSpatialFilter(o.CreateGeometryFromWkt(polygon))
    return {"%s.%d" % (layer, f.GetFID()) for f in lyr}


def ids(body):
    return set(m.decode() for m in re.findall(rb'<vorn:\w+ [^>]*gml:id="([^"]+)"', body))


def value(prop, literal):
    return ("<fes:ValueReference>%s</fes:ValueReference><fes:Literal>%s</fes:Literal>"
            % (prop, literal))


def op(name, body, attributes=""):
    return "<fes:%s%s>%s</fes:%s>" % (name, attributes, body, name)


def flt(body):
    return '<fes:Filter %s>%s</fes:Filter>' % (NS, body)


def lat_lon_ring(points):
    """A GML 3.2 polygon in EPSG:4326 (latitude first) and the same ring as WKT (x y)."""
    pos = " ".join("%s %s" % (lat, lon) for lon, lat in points)
    wkt = "POLYGON ((%s))" % ", ".join("%s %s" % (lon, lat) for lon, lat in points)
    gml = ('<gml:Polygon srsName="urn:ogc:def:crs:EPSG::4326"><gml:exterior><gml:LinearRing>'
           '<gml:posList>%s</gml:posList></gml:LinearRing></gml:exterior></gml:Polygon>' % pos)
    return gml, wkt


EUROPE = [(-10, 35), (30, 35), (30, 60), (-10, 60), (-10, 35)]
TRIANGLE = [(-80, 20), (-60, 50), (-100, 50), (-80, 20)]
BBOX_EUROPE = ('<gml:Envelope srsName="urn:ogc:def:crs:EPSG::4326"><gml:lowerCorner>35 -10'
               '</gml:lowerCorner><gml:upperCorner>60 30</gml:upperCorner></gml:Envelope>')


def cases():
    europe_gml, europe_wkt = lat_lon_ring(EUROPE)
    triangle_gml, triangle_wkt = lat_lon_ring(TRIANGLE)
    pp = "populated_places"
    return [
        (pp, op("PropertyIsEqualTo", value("NAME", "Paris")), expected(pp, "NAME = 'Paris'")),
        (pp, op("PropertyIsGreaterThan", value("POP_MAX", "10000000")),
         expected(pp, "POP_MAX > 10000000")),
        (pp, op("PropertyIsLessThanOrEqualTo", value("POP_MAX", "1000")),
         expected(pp, "POP_MAX <= 1000")),
        (pp, op("PropertyIsNotEqualTo", value("ISO_A2", "US")), expected(pp, "ISO_A2 <> 'US'")),
        (pp, op("PropertyIsLike", value("NAME", "San*"),
                ' wildCard="*" singleChar="." escapeChar="!"'),
         expected(pp, "NAME LIKE 'San%'")),
        (pp, op("PropertyIsLike", value("NAME", "....."), ' wildCard="*" singleChar="."'),
         expected(pp, "NAME LIKE '_____'")),
        (pp, op("PropertyIsBetween", "<fes:ValueReference>POP_MAX</fes:ValueReference>"
                "<fes:LowerBoundary><fes:Literal>5000000</fes:Literal></fes:LowerBoundary>"
                "<fes:UpperBoundary><fes:Literal>6000000</fes:Literal></fes:UpperBoundary>"),
         expected(pp, "POP_MAX BETWEEN 5000000 AND 6000000")),
        (pp, op("PropertyIsNull", "<fes:ValueReference>NOTE</fes:ValueReference>"),
         expected(pp, "NOTE IS NULL")),
        (pp, op("Or", op("And", op("PropertyIsEqualTo", value("ISO_A2", "US")) +
                         op("PropertyIsGreaterThan", value("POP_MAX", "5000000"))) +
                op("Not", op("PropertyIsLessThan", value("POP_MAX", "15000000")))),
         expected(pp, "(ISO_A2 = 'US' AND POP_MAX > 5000000) OR NOT (POP_MAX < 15000000)")),
        (pp, '<fes:ResourceId rid="populated_places.3"/><fes:ResourceId rid="populated_places.40"/>',
         {"populated_places.3", "populated_places.40"}),
        (pp, op("PropertyIsEqualTo", '<fes:Function name="UPPER"><fes:ValueReference>NAME'
                '</fes:ValueReference></fes:Function><fes:Literal>PARIS</fes:Literal>'),
         expected(pp, "UPPER(NAME) = 'PARIS'")),
        # A function standing for a condition holds where it yields something.
        (pp, '<fes:Function name="CHAR_LENGTH"><fes:ValueReference>NAMEALT</fes:ValueReference>'
         '</fes:Function>', expected(pp, "LENGTH(NAMEALT) <> 0")),
        (pp, op("And", op("PropertyIsGreaterThan", value("POP_MAX", "10000000")) +
                '<fes:Function name="LOWER"><fes:ValueReference>NAMEALT</fes:ValueReference>'
                '</fes:Function>'),
         expected(pp, "POP_MAX > 10000000 AND LOWER(NAMEALT) <> ''")),
        (pp, op("BBOX", "<fes:ValueReference>geom</fes:ValueReference>" + BBOX_EUROPE),
         expected(pp, spat=(-10, 35, 30, 60))),
        (pp, op("Intersects", "<fes:ValueReference>geom</fes:ValueReference>" + europe_gml),
         expected(pp, polygon=europe_wkt)),
        (pp, op("Within", "<fes:ValueReference>geom</fes:ValueReference>" + triangle_gml),
         expected(pp, polygon=triangle_wkt)),
        (pp, op("And", op("BBOX", "<fes:ValueReference>geom</fes:ValueReference>" + BBOX_EUROPE) +
                op("PropertyIsGreaterThan", value("POP_MAX", "1000000"))),
         expected(pp, "POP_MAX > 1000000 AND ST_Intersects(geom, BuildMbr(-10, 35, 30, 60))")),
        (pp, op("PropertyIsEqualTo", value("NAME", "x' OR '1'='1")), set()),
        (pp, op("PropertyIsEqualTo", value("NAME", "Paris'; DROP TABLE populated_places; --")),
         set()),
        ("countries", op("Contains", "<fes:ValueReference>geom</fes:ValueReference>"
                         '<gml:Point srsName="urn:ogc:def:crs:EPSG::4326"><gml:pos>48.85 2.35'
                         '</gml:pos></gml:Point>'),
         expected("countries", polygon="POINT (2.35 48.85)")),
    ]


def nary_cases():
    """And and Or with 3 and 5 operands, nested, as (filter body with "@" for the filter prefix
    and "{ref}" for the property element, the where clause OGR selects by)."""
    def cmp(name, prop, literal):
        return ("<@%s><@{ref}>%s</@{ref}><@Literal>%s</@Literal></@%s>"
                % (name, prop, literal, name))

    def logic(name, *operands):
        return "<@%s>%s</@%s>" % (name, "".join(operands), name)

    big = cmp("PropertyIsGreaterThan", "POP_MAX", "1000000")
    countries = [cmp("PropertyIsEqualTo", "ADM0NAME", c)
                 for c in ("China", "India", "Japan", "Brazil", "Nigeria")]
    return [
        (logic("And", big, cmp("PropertyIsLessThan", "POP_MAX", "5000000"),
               cmp("PropertyIsNotEqualTo", "ADM0NAME", "China")),
         "POP_MAX > 1000000 AND POP_MAX < 5000000 AND ADM0NAME <> 'China'"),
        (logic("Or", *countries),
         "ADM0NAME IN ('China', 'India', 'Japan', 'Brazil', 'Nigeria')"),
        (logic("And", big, logic("Or", *countries[:3]),
               logic("Not", cmp("PropertyIsEqualTo", "NAME", "Tokyo"))),
         "POP_MAX > 1000000 AND ADM0NAME IN ('China', 'India', 'Japan') AND NAME <> 'Tokyo'"),
        (logic("Or", logic("And", big, countries[0], cmp("PropertyIsLessThan", "SCALERANK", "2")),
               logic("And", countries[1], cmp("PropertyIsGreaterThan", "POP_MAX", "3000000"),
                     cmp("PropertyIsLessThan", "POP_MAX", "10000000"),
                     cmp("PropertyIsGreaterThanOrEqualTo", "SCALERANK", "0"),
                     logic("Not", cmp("PropertyIsEqualTo", "NAME", "x"))),
               countries[2]),
         "(POP_MAX > 1000000 AND ADM0NAME = 'China' AND SCALERANK < 2) OR (ADM0NAME = 'India' "
         "AND POP_MAX > 3000000 AND POP_MAX < 10000000 AND SCALERANK >= 0 AND NAME <> 'x') OR "
         "ADM0NAME = 'Japan'"),
    ]


NARY_VERSIONS = {
    # version: (filter namespace, prefix, property element, WFS namespace, type attribute)
    "1.1.0": ("http://www.opengis.net/ogc", "ogc", "PropertyName", "http://www.opengis.net/wfs",
              "typeName"),
    "2.0.0": ("http://www.opengis.net/fes/2.0", "fes", "ValueReference",
              "http://www.opengis.net/wfs/2.0",
              "typeNames"),
}


def check_nary_logic(server, schemas):
    """Filter 1.1 at 1.1.0 and FES 2.0 at 2.0.0, by GET and POST, give OGR's selection."""
    for body, where in nary_cases():
        want = expected("populated_places", where)
        assert want, where
        for version, (ns, prefix, ref, wfs, type_attr) in NARY_VERSIONS.items():
            text = body.replace("{ref}", ref).replace("@", prefix + ":")
            filter_xml = '<%s:Filter xmlns:%s="%s">%s</%s:Filter>' % (prefix, prefix, ns, text,
                                                                     prefix)
            r = server.wfs("SERVICE=WFS&REQUEST=GetFeature&VERSION=%s&%s=vorn:populated_places"
                           "&FILTER=%s" % (version, type_attr.upper(),
                                           urllib.parse.quote(filter_xml)))
            check(r, want, "GET %s %s" % (version, where), schemas, version)
            r = server.post(('<wfs:GetFeature service="WFS" version="%s" xmlns:wfs="%s" '
                             'xmlns:vorn="%s"><wfs:Query %s="vorn:populated_places">%s'
                             '</wfs:Query></wfs:GetFeature>'
                             % (version, wfs, APP_NS, type_attr, filter_xml)).encode("utf-8"))
            check(r, want, "POST %s %s" % (version, where), schemas, version)


REFUSED = [
    (op("DWithin", "<fes:ValueReference>geom</fes:ValueReference>"
        '<gml:Point srsName="urn:ogc:def:crs:EPSG::4326"><gml:pos>48.85 2.35</gml:pos></gml:Point>'
        '<fes:Distance uom="m">1000</fes:Distance>'),
     "Operator 'DWithin' not supported."),
    (op("During", value("NAME", "2020-01-01")), "Operator 'During' not supported."),
    (op("PropertyIsEqualTo", value("NAME) OR (1=1", "x")),
     "Operator 'ValueReference' has invalid value 'NAME) OR (1=1'."),
    (op("PropertyIsEqualTo", value("fid", "1")), "Operator 'ValueReference' has invalid value"),
    (op("PropertyIsSimilarTo", value("NAME", "x")), "Operator 'PropertyIsSimilarTo' is not supported."),
]


class Schemas:
    def __init__(self, server, folder):
        self.paths = {}
        for version in ("2.0.0", "1.1.0"):
            r = server.wfs("SERVICE=WFS&REQUEST=DescribeFeatureType&VERSION=%s" % version)
            assert r.status == 200, r.text()[:2000]
            self.paths[version] = os.path.join(folder, "schema-%s.xsd" % version)
            with open(self.paths[version], "wb") as f:
                f.write(r.body)

    def validate(self, body, version="2.0.0"):
        ok, out = harness.validate_xml(body, "--app-schema",
                                       "%s=%s" % (APP_NS, self.paths[version]))
        assert ok, "invalid answer: %s\n%s" % (out, body[:3000])


def get(server, layer, filter_xml):
    query = "SERVICE=WFS&REQUEST=GetFeature&VERSION=2.0.0&TYPENAMES=vorn:%s&FILTER=%s" % (
        layer, urllib.parse.quote(filter_xml))
    return server.wfs(query)


def post(server, children):
    body = ('<wfs:GetFeature service="WFS" version="2.0.0" %s %s>%s</wfs:GetFeature>'
            % (WFS_NS, NS, children))
    return server.post(body.encode("utf-8"))


def check(r, want, what, schemas, version="2.0.0"):
    assert r.status == 200, "%s: status %d\n%s" % (what, r.status, r.text()[:2000])
    got = ids(r.body)
    assert got == want, "%s: %d ids, GDAL selects %d; extra %s, missing %s" % (
        what, len(got), len(want), sorted(got - want)[:10], sorted(want - got)[:10])
    schemas.validate(r.body, version)


def check_gdal_client(server):
    """GDAL's WFS driver turns its attribute and spatial filters into FES 2.0 filters for the
    server; what it reads back is what GDAL selects on the GeoPackage itself."""
    o = ogr()
    ds = o.Open("WFS:%s?VERSION=2.0.0" % server.endpoint)
    assert ds is not None, "GDAL cannot open the service"
    layer = ds.GetLayerByName("vorn:populated_places")
    assert layer is not None
    for where, rect in (("POP_MAX > 10000000", None), ("NAME LIKE 'San%'", None),
                        ("ISO_A2 = 'US' OR POP_MAX < 1000", None), (None, (-10, 35, 30, 60)),
                        ("POP_MAX > 1000000", (-10, 35, 30, 60))):
        layer.SetAttributeFilter(where)
        if rect:
            layer.SetSpatialFilterRect(*rect)
        else:
            layer.SetSpatialFilter(None)
        got = {f.GetField("gml_id") for f in layer}
        if rect and where:
            want = expected("populated_places", spat=rect) & expected("populated_places", where)
        elif rect:
            want = expected("populated_places", spat=rect)
        else:
            want = expected("populated_places", where)
        assert want and got == want, "GDAL client %s %s: extra %s, missing %s" % (
            where, rect, sorted(got - want)[:10], sorted(want - got)[:10])


def check_unreadable_filters(server):
    """A filter that cannot be read (not XML, another element, another namespace) is refused
    with the report by GET and POST: it never widens the answer to every feature."""
    foreign = ('<x:Filter xmlns:x="urn:example:not-a-filter"><x:PropertyIsEqualTo>'
               '<x:ValueReference>NAME</x:ValueReference><x:Literal>none</x:Literal>'
               '</x:PropertyIsEqualTo></x:Filter>')
    answers = [get(server, "populated_places", value)
               for value in ("abc", "<foo/>", " abc <fes:Filter/>", foreign)]
    answers.append(post(server, '<wfs:Query typeNames="vorn:populated_places">%s</wfs:Query>'
                        % foreign))
    for r in answers:
        text = r.text()
        assert r.status == 400 and "ExceptionReport" in text, (r.status, text[:800])
        assert "FeatureCollection" not in text, text[:800]
        harness.assert_valid_xml(r)


STORED_QUERIES = """<?xml version="1.0" encoding="UTF-8"?>
<wfs:StoredQueryList xmlns:wfs="http://www.opengis.net/wfs/2.0"
    xmlns:fes="http://www.opengis.net/fes/2.0">
  <wfs:StoredQueryDefinition id="PlacesNamed">
    <wfs:Parameter name="name" type="xs:string"/>
    <wfs:QueryExpressionText returnFeatureTypes="vorn:populated_places"
        language="urn:ogc:def:queryLanguage:OGC-WFS::WFS_QueryExpression" isPrivate="false">
      <wfs:Query typeName="vorn:populated_places"><fes:Filter><fes:PropertyIsEqualTo>
        <fes:ValueReference>NAME</fes:ValueReference><fes:Literal>${name}</fes:Literal>
      </fes:PropertyIsEqualTo></fes:Filter></wfs:Query>
    </wfs:QueryExpressionText>
  </wfs:StoredQueryDefinition>
</wfs:StoredQueryList>
"""


def test():
    harness.require_service_class()
    folder = tempfile.mkdtemp(prefix="ostrel-filters-")
    try:
        stored = os.path.join(folder, "stored_queries.xml")
        with open(stored, "w", encoding="utf-8") as f:
            f.write(STORED_QUERIES)
        sets = {"ExtendedWfs": "true", "pathToStoredQueryFile": stored}
        with harness.Server(workers=2, sets=sets) as server:
            schemas = Schemas(server, folder)
            for layer, filter_body, want in cases():
                assert want or "'" in filter_body, "empty expectation for %s" % filter_body
                check(get(server, layer, flt(filter_body)), want, "GET " + filter_body, schemas)
                check(post(server, '<wfs:Query typeNames="vorn:%s">%s</wfs:Query>' % (
                    layer, flt(filter_body))), want, "POST " + filter_body, schemas)

            check_nary_logic(server, schemas)
            check_gdal_client(server)
            check_unreadable_filters(server)

            # Stored queries: the built-in one and one of the file, whose parameter is data.
            r = post(server, '<wfs:StoredQuery id="urn:ogc:def:query:OGC-WFS::GetFeatureById">'
                     '<wfs:Parameter name="id">populated_places.7</wfs:Parameter>'
                     '</wfs:StoredQuery>')
            assert r.status == 200, r.text()[:2000]
            assert ids(r.body) == {"populated_places.7"}, r.text()[:2000]
            schemas.validate(r.body)
            for name, want in (("Paris", expected("populated_places", "NAME = 'Paris'")),
                               ("Paris&lt;/fes:Literal&gt;", set()),
                               ("x' OR '1'='1", set())):
                r = post(server, '<wfs:StoredQuery id="PlacesNamed"><wfs:Parameter name="typeName">'
                         'vorn:populated_places</wfs:Parameter><wfs:Parameter name="name">%s'
                         '</wfs:Parameter></wfs:StoredQuery>' % name)
                check(r, want, "stored query " + name, schemas)

            for filter_body, text in REFUSED:
                for r in (get(server, "populated_places", flt(filter_body)),
                          post(server, '<wfs:Query typeNames="vorn:populated_places">%s'
                               '</wfs:Query>' % flt(filter_body))):
                    assert r.status == 400, "%s: status %d\n%s" % (filter_body, r.status,
                                                                  r.text()[:1500])
                    assert "InvalidParameterValue" in r.text() and text in r.text(), r.text()[:1500]
                    harness.assert_valid_xml(r)
            # The table is untouched.
            r = server.wfs("SERVICE=WFS&REQUEST=GetFeature&VERSION=2.0.0&TYPENAMES=vorn:"
                           "populated_places&RESULTTYPE=hits")
            assert b'numberMatched="243"' in r.body, r.text()[:1500]
            assert server.healthy(), server.output()
        events = os.path.join(folder, "events.gpkg")
        date_cases.make_events(events)
        with harness.Server(events, sets={"ExtendedWfs": "true"}) as server:
            date_cases.check_date_table(server)
    finally:
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    harness.run(test)
