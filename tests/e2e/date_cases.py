"""The date-time comparison table shared by the filter tests of both engines, over GeoPackage and
PostgreSQL: a small layer of events stored with their own zone offsets (+08:00, -05:00, Z and
more) and a date column, and filters whose literals carry offsets (+02:00, -05:00, Z, none) or
are plain dates. The expected ids come from the instants themselves, computed here: a filter
selects what the order of the instants says, whatever zone each side was written in. A literal
without zone is taken as UTC."""

import datetime
import os
import re
import tempfile
import urllib.parse
import xml.etree.ElementTree as ET

import harness

APP_NS = "http://www.ostrel.org/wfs/app"
LAYER = "events"
TYPE = "vorn:" + LAYER

# fid: (date-time as stored, date)
EVENTS = {
    1: ("2020-01-01T10:11:00Z", "2020-01-01"),
    2: ("2020-01-01T10:11:00+08:00", "2019-12-31"),
    3: ("2020-01-01T10:11:00-05:00", "2020-01-02"),
    4: ("2020-01-01T08:30:00+02:00", "2020-01-01"),
    5: ("2019-12-31T23:30:00-02:00", "2019-12-30"),
    6: ("2020-01-01T09:00:00Z", "2020-01-03"),
    7: ("2020-01-02T00:30:00+01:00", "2020-01-02"),
}

VERSIONS = {
    "1.1.0": ("http://www.opengis.net/ogc", "ogc", "http://www.opengis.net/wfs", "typeName"),
    "2.0.0": ("http://www.opengis.net/fes/2.0", "fes", "http://www.opengis.net/wfs/2.0",
              "typeNames"),
}

COMPARISONS = {"PropertyIsLessThan": "<", "PropertyIsGreaterThan": ">",
               "PropertyIsGreaterThanOrEqualTo": ">=", "PropertyIsEqualTo": "=",
               "Before": "<", "After": ">", "TEquals": "="}


def instant(text):
    """A date-time text as an aware datetime; no zone means UTC."""
    if text.endswith("Z"):
        text = text[:-1] + "+00:00"
    value = datetime.datetime.fromisoformat(text)
    return value if value.tzinfo else value.replace(tzinfo=datetime.timezone.utc)


def selected(column, op, literal):
    """The fids whose value compares with the literal as op says."""
    compare = {"<": lambda a, b: a < b, ">": lambda a, b: a > b, ">=": lambda a, b: a >= b,
               "=": lambda a, b: a == b}[op]
    out = set()
    for fid, (ts, d) in EVENTS.items():
        if column == "ts":
            if compare(instant(ts), instant(literal)):
                out.add(fid)
        elif compare(d, literal):
            out.add(fid)
    return out


def make_dated_layer(path, name, rows, with_date=True):
    """A GeoPackage at path with the point layer name: ts date-time and, with_date, d date;
    rows maps each fid to its ts text or its (ts, d) pair."""
    from osgeo import ogr, osr
    ogr.UseExceptions()
    ds = ogr.GetDriverByName("GPKG").CreateDataSource(path)
    sr = osr.SpatialReference()
    sr.ImportFromEPSG(4326)
    layer = ds.CreateLayer(name, sr, ogr.wkbPoint)
    layer.CreateField(ogr.FieldDefn("ts", ogr.OFTDateTime))
    if with_date:
        layer.CreateField(ogr.FieldDefn("d", ogr.OFTDate))
    for fid, values in sorted(rows.items()):
        f = ogr.Feature(layer.GetLayerDefn())
        f.SetFID(fid)
        f.SetField("ts", values[0] if with_date else values)
        if with_date:
            f.SetField("d", values[1])
        f.SetGeometry(ogr.CreateGeometryFromWkt("POINT (%d %d)" % (fid, fid)))
        layer.CreateFeature(f)
    ds = None


def make_events(path):
    """A GeoPackage with the layer events (ts date-time, d date) at path."""
    make_dated_layer(path, LAYER, EVENTS)


def cases():
    """(name, versions, filter body with "@" for the filter prefix, expected fids)."""
    out = []
    both = tuple(VERSIONS)

    def compare(op, column, literal, versions=both):
        body = ("<@{op}><@{ref}>{col}</@{ref}><@Literal>{lit}</@Literal></@{op}>"
                .format(op=op, col=column, lit=literal, ref="{ref}"))
        out.append(("%s %s %s" % (column, op, literal), versions, body,
                    selected(column, COMPARISONS[op], literal)))

    compare("PropertyIsLessThan", "ts", "2020-01-01T11:00:00+02:00")
    compare("PropertyIsGreaterThanOrEqualTo", "ts", "2020-01-01T11:00:00+02:00")
    compare("PropertyIsEqualTo", "ts", "2020-01-01T11:00:00+02:00")
    compare("PropertyIsLessThan", "ts", "2020-01-01T04:11:00-05:00")
    compare("PropertyIsGreaterThan", "ts", "2020-01-01T04:11:00-05:00")
    compare("PropertyIsEqualTo", "ts", "2020-01-01T02:11:00Z")
    compare("PropertyIsLessThan", "ts", "2020-01-01T09:00:00Z")
    compare("PropertyIsEqualTo", "ts", "2020-01-01T15:11:00")
    compare("PropertyIsGreaterThan", "ts", "2020-01-01T09:00:00")
    compare("PropertyIsEqualTo", "ts", "2020-01-01T01:30:00.000+00:00")
    compare("PropertyIsGreaterThan", "ts", "2020-01-02T01:00:00+02:00")
    compare("PropertyIsLessThan", "d", "2020-01-01")
    compare("PropertyIsEqualTo", "d", "2020-01-02")
    compare("PropertyIsGreaterThanOrEqualTo", "d", "2020-01-02")
    compare("After", "ts", "2020-01-01T11:00:00+02:00", ("2.0.0",))
    compare("Before", "ts", "2020-01-01T04:11:00-05:00", ("2.0.0",))
    compare("TEquals", "ts", "2020-01-01T12:11:00+02:00", ("2.0.0",))
    low, high = "2020-01-01T03:00:00+01:00", "2020-01-01T05:00:00-05:00"
    out.append(("ts between %s and %s" % (low, high), both,
                "<@PropertyIsBetween><@{ref}>ts</@{ref}><@LowerBoundary><@Literal>%s</@Literal>"
                "</@LowerBoundary><@UpperBoundary><@Literal>%s</@Literal></@UpperBoundary>"
                "</@PropertyIsBetween>" % (low, high),
                selected("ts", ">=", low) & (set(EVENTS) - selected("ts", ">", high))))
    for name, _, _, want in out:
        assert 0 < len(want) < len(EVENTS), name
    return out


def filter_xml(version, body, ref):
    ns, prefix, _, _ = VERSIONS[version]
    return '<%s:Filter xmlns:%s="%s">%s</%s:Filter>' % (
        prefix, prefix, ns, body.replace("{ref}", ref).replace("@", prefix + ":"), prefix)


def get_query(version, body, ref):
    _, _, _, type_attr = VERSIONS[version]
    return "SERVICE=WFS&VERSION=%s&REQUEST=GetFeature&%s=%s&FILTER=%s" % (
        version, type_attr.upper(), TYPE,
        urllib.parse.quote(filter_xml(version, body, ref), safe=""))


def post_body(version, body, ref):
    _, _, wfs, type_attr = VERSIONS[version]
    return ('<wfs:GetFeature xmlns:wfs="%s" xmlns:vorn="%s" service="WFS" version="%s">'
            '<wfs:Query %s="%s">%s</wfs:Query></wfs:GetFeature>'
            % (wfs, APP_NS, version, type_attr, TYPE, filter_xml(version, body, ref)))


def check_date_table(server):
    """Every case by GET and POST in each of its versions gives the instants' order; every
    answer validates against the OGC schemas and the service's application schema. Properties
    are named as each version's clients name them: PropertyName at 1.1.0, ValueReference at
    2.0.0."""
    with tempfile.TemporaryDirectory() as folder:
        schemas = {}
        for version in VERSIONS:
            r = server.wfs("SERVICE=WFS&VERSION=%s&REQUEST=DescribeFeatureType&TYPENAME=%s"
                           % (version, TYPE))
            assert r.status == 200, (version, r.status, r.text()[:800])
            schemas[version] = os.path.join(folder, "schema-%s.xsd" % version)
            with open(schemas[version], "wb") as f:
                f.write(r.body)
        for name, versions, body, want in cases():
            for version in versions:
                ref = "ValueReference" if version == "2.0.0" else "PropertyName"
                for how, r in (("GET", server.wfs(get_query(version, body, ref))),
                               ("POST", server.post(post_body(version, body, ref).encode()))):
                    what = "%s %s %s" % (name, version, how)
                    assert r.status == 200, (what, r.status, r.text()[:1500])
                    harness.assert_valid_xml(r, "--app-schema",
                                             "%s=%s" % (APP_NS, schemas[version]))
                    root = ET.fromstring(r.body)
                    got = set()
                    for element in root.iter("{%s}%s" % (APP_NS, LAYER)):
                        fid = (element.get("{http://www.opengis.net/gml/3.2}id")
                               or element.get("{http://www.opengis.net/gml}id"))
                        got.add(int(re.search(r"(\d+)$", fid).group(1)))
                    assert got == want, (what, sorted(got), sorted(want))
