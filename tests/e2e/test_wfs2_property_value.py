"""GetPropertyValue of the WFS 2.0 engine (ExtendedWfs "true"): texts, numbers, dates and
geometries of several layers, with and without filters, by GET (OWSLib's getpropertyvalue and
plain requests) and POST, are the values the GeoPackage holds; every answer validates; an unknown
or missing valueReference gets its exception report, and a document past the configured size
limit is refused with a report instead of filling the server's memory."""

import re
import shutil
import tempfile
import urllib.parse
from xml.etree import ElementTree

import harness

APP_NS = "http://www.ostrel.org/wfs/app"
WFS_NS = 'xmlns:wfs="http://www.opengis.net/wfs/2.0"'
MEMBER = re.compile(rb"<wfs:member>(.*?)</wfs:member>", re.S)


def ogr():
    from osgeo import ogr as module
    module.UseExceptions()
    return module


def source(path, layer, field, where=None):
    """The values of field (or the geometries, field None) in the data source's own order."""
    ds = ogr().Open(path)
    lyr = ds.GetLayerByName(layer)
    if where:
        lyr.SetAttributeFilter(where)
    out = []
    for f in lyr:
        out.append(f.GetGeometryRef().Clone() if field is None else f.GetField(field))
    return out


def members(r):
    """The markup inside each wfs:member, as written."""
    body = r.body if hasattr(r, "body") else r
    return [m.decode("utf-8") for m in MEMBER.findall(body)]


def values(r):
    """The text of each wfs:member, as an XML reader sees it."""
    body = r.body if hasattr(r, "body") else r
    root = ElementTree.fromstring(body)
    return [m.text or "" for m in root.findall("{http://www.opengis.net/wfs/2.0}member")]


def gpv(server, layer, reference, extra=""):
    r = server.wfs("SERVICE=WFS&VERSION=2.0.0&REQUEST=GetPropertyValue&TYPENAMES=vorn:%s"
                   "&VALUEREFERENCE=%s%s" % (layer, urllib.parse.quote(reference), extra))
    return r


def check_collection(r, what):
    assert r.status == 200, "%s: status %d\n%s" % (what, r.status, r.text()[:2000])
    assert b"<wfs:ValueCollection" in r.body, r.text()[:2000]
    harness.assert_valid_xml(r)


def points_of(geometry):
    """(x, y) of every vertex, part by part, ring by ring."""
    count = geometry.GetGeometryCount()
    if count:
        pts = []
        for i in range(count):
            pts.extend(points_of(geometry.GetGeometryRef(i)))
        return pts
    return [(p[0], p[1]) for p in geometry.GetPoints() or []]


def gml_points(member):
    """The positions of a GML 3.2 member in lat/long order, read back as (x, y)."""
    numbers = []
    for text in re.findall(r"<gml:(?:posList|pos)[^>]*>([^<]*)<", member):
        numbers.extend(float(v) for v in text.split())
    return [(numbers[i + 1], numbers[i]) for i in range(0, len(numbers), 2)]


def check_texts_and_numbers(server):
    cases = (("countries", "NAME", None), ("countries", "POP_EST", None),
             ("populated_places", "NAME", None), ("populated_places", "POP_MAX", None),
             ("rivers", "name", None), ("lakes", "name", None),
             ("countries", "NAME", "POP_EST > 100000000"),
             ("populated_places", "POP_MAX", "POP_MAX < 10000"))
    for layer, field, where in cases:
        extra = ""
        if where:
            name, op, value = where.split()
            element = {">": "PropertyIsGreaterThan", "<": "PropertyIsLessThan"}[op]
            extra = "&FILTER=" + urllib.parse.quote(
                '<fes:Filter xmlns:fes="http://www.opengis.net/fes/2.0"><fes:%s>'
                '<fes:ValueReference>%s</fes:ValueReference><fes:Literal>%s</fes:Literal>'
                '</fes:%s></fes:Filter>' % (element, name, value, element))
        r = gpv(server, layer, "//vorn:" + field, extra)
        what = "%s %s %s" % (layer, field, where)
        check_collection(r, what)
        want = source(harness.NATURAL_EARTH, layer, field, where)
        got = values(r)
        assert want, what
        assert len(got) == len(want), "%s: %d values, source %d" % (what, len(got), len(want))
        for g, w in zip(got, want):
            if isinstance(w, float):
                assert float(g) == w, (what, g, w)
            else:
                assert g == str(w), (what, g, w)
        assert b'numberMatched="%d"' % len(want) in r.body, r.text()[:800]


def check_geometries(server):
    for layer in ("countries", "rivers", "populated_places", "lakes"):
        r = gpv(server, layer, "//vorn:geom")
        check_collection(r, layer + " geometry")
        want = source(harness.NATURAL_EARTH, layer, None)
        got = members(r)
        assert len(got) == len(want), (layer, len(got), len(want))
        for g, w in zip(got, want):
            assert g.startswith("<gml:"), g[:200]
            expected = points_of(w)
            read = gml_points(g)
            assert len(read) == len(expected), (layer, len(read), len(expected))
            for (x, y), (gx, gy) in zip(expected, read):
                assert abs(x - gx) <= 1e-9 and abs(y - gy) <= 1e-9, (layer, x, y, gx, gy)


def check_dates(server, sample):
    # A date and a date-time field; GDAL reads them as "YYYY/MM/DD[ hh:mm:ss]". Absolute, and
    # by the property's name relative to each feature.
    for reference, field, size in (("//vorn:founded", "founded", 10),
                                   ("//vorn:updated", "updated", 19),
                                   ("founded", "founded", 10),
                                   ("vorn:places/vorn:updated", "updated", 19)):
        r = gpv(server, "places", reference)
        check_collection(r, reference)
        want = [v.replace("/", "-").replace(" ", "T")[:size] if v else ""
                for v in source(sample, "places", field)]
        got = [v[:size] for v in values(r)]
        assert any(want) and got == want, (reference, got[:10], want[:10])


def check_paging_post_and_owslib(server):
    names = source(harness.NATURAL_EARTH, "countries", "NAME")
    r = gpv(server, "countries", "//vorn:NAME", "&STARTINDEX=3&COUNT=4")
    check_collection(r, "paging")
    assert values(r) == names[3:7], values(r)
    assert b'numberMatched="%d"' % len(names) in r.body and b'numberReturned="4"' in r.body
    r = gpv(server, "countries", "//vorn:NAME", "&RESULTTYPE=hits")
    check_collection(r, "hits")
    assert members(r) == [] and b'numberMatched="%d"' % len(names) in r.body, r.text()[:800]

    # POST, with a prefix of the request's own for the service's namespace.
    body = ('<wfs:GetPropertyValue service="WFS" version="2.0.0" %s xmlns:my="%s" '
            'valueReference="//my:ISO_A3" startIndex="1" count="2">'
            '<wfs:Query typeNames="my:countries"/></wfs:GetPropertyValue>' % (WFS_NS, APP_NS))
    r = server.post(body)
    check_collection(r, "POST")
    assert values(r) == source(harness.NATURAL_EARTH, "countries", "ISO_A3")[1:3], values(r)

    from owslib.wfs import WebFeatureService
    wfs = WebFeatureService(server.endpoint, version="2.0.0", timeout=120)
    # OWSLib's GetPropertyValue appends its parameters to the service URL without a '?'.
    wfs.url = server.endpoint + "?"
    body = wfs.getpropertyvalue(typename="vorn:lakes", valuereference="//vorn:name")
    ok, out = harness.validate_xml(body)
    assert ok, out
    got = values(body)
    assert got == source(harness.NATURAL_EARTH, "lakes", "name"), got


def fids(path, layer, where=None):
    ds = ogr().Open(path)
    lyr = ds.GetLayerByName(layer)
    if where:
        lyr.SetAttributeFilter(where)
    return [f.GetFID() for f in lyr]


def same_value(got, want):
    return float(got) == want if isinstance(want, float) else got == str(want)


def check_relative_references(server):
    """WFS 2.0 evaluates valueReference against each feature: the property's local name, its
    prefixed name and type/property select the same values as the absolute path; numberReturned
    counts the values written."""
    ge50m = ('&FILTER=' + urllib.parse.quote(
        '<fes:Filter xmlns:fes="http://www.opengis.net/fes/2.0"><fes:PropertyIsGreaterThan>'
        '<fes:ValueReference>POP_EST</fes:ValueReference><fes:Literal>50000000</fes:Literal>'
        '</fes:PropertyIsGreaterThan></fes:Filter>'), "POP_EST > 50000000")
    cases = (("countries", "NAME", None), ("countries", "POP_EST", ge50m),
             ("populated_places", "POP_MAX", None), ("populated_places", "NAME", None))
    for layer, field, filt in cases:
        extra, where = filt if filt else ("", None)
        want = source(harness.NATURAL_EARTH, layer, field, where)
        for reference in (field, "vorn:" + field, "vorn:%s/vorn:%s" % (layer, field)):
            for paging, window in (("", slice(None)), ("&COUNT=5", slice(0, 5)),
                                   ("&STARTINDEX=2&COUNT=3", slice(2, 5))):
                what = "%s %s%s%s" % (layer, reference, extra and " filtered", paging)
                r = gpv(server, layer, reference, extra + paging)
                check_collection(r, what)
                got = values(r)
                expected = want[window]
                assert expected and len(got) == len(expected), (what, len(got), len(expected))
                assert all(same_value(g, w) for g, w in zip(got, expected)), (what, got[:5])
                assert b'numberReturned="%d"' % len(expected) in r.body, r.text()[:800]
    # The feature's own id, on two layers.
    for layer in ("populated_places", "rivers"):
        r = gpv(server, layer, "@gml:id", "&COUNT=4")
        check_collection(r, layer + " @gml:id")
        assert values(r) == ["%s.%d" % (layer, f) for f in fids(harness.NATURAL_EARTH, layer)[:4]]
    # A geometry property by its local name gives the geometry element.
    r = gpv(server, "lakes", "geom", "&COUNT=3")
    check_collection(r, "lakes geom")
    got = members(r)
    want = source(harness.NATURAL_EARTH, "lakes", None)[:3]
    assert len(got) == 3, got
    for g, w in zip(got, want):
        assert g.startswith("<gml:"), g[:200]
        read, expected = gml_points(g), points_of(w)
        assert len(read) == len(expected), (len(read), len(expected))
        assert all(abs(a - c) <= 1e-9 and abs(b - d) <= 1e-9
                   for (a, b), (c, d) in zip(expected, read))
    # OWSLib with a relative reference.
    from owslib.wfs import WebFeatureService
    wfs = WebFeatureService(server.endpoint, version="2.0.0", timeout=120)
    wfs.url = server.endpoint + "?"
    body = wfs.getpropertyvalue(typename="vorn:populated_places", valuereference="NAME")
    ok, out = harness.validate_xml(body)
    assert ok, out
    assert values(body) == source(harness.NATURAL_EARTH, "populated_places", "NAME")


def single_exception(r):
    """(exceptionCode, locator) of the one Exception of an OWS 1.1 report."""
    root = ElementTree.fromstring(r.body)
    found = root.findall("{http://www.opengis.net/ows/1.1}Exception")
    assert len(found) == 1, r.text()[:1500]
    return found[0].get("exceptionCode"), found[0].get("locator")


def check_refusals(server):
    # A property the type does not publish: refused before any feature is read, not an empty
    # collection that claims values.
    for reference in ("NOSUCH", "vorn:NOSUCH", "vorn:countries/vorn:NOSUCH"):
        r = gpv(server, "countries", reference)
        assert r.status == 400, "%r: status %d\n%s" % (reference, r.status, r.text()[:1500])
        assert single_exception(r) == ("InvalidParameterValue", "valueReference"), r.text()
        harness.assert_valid_xml(r)
    for reference, status, text in (("//nowhere:NAME", 400, "Can't execute XPath."),
                                    ("//vorn:NAME[", 400, "Can't execute XPath."),
                                    ("", 400, "Required parameter 'VALUEREFERENCE' is empty.")):
        r = gpv(server, "countries", reference)
        assert r.status == status, "%r: status %d\n%s" % (reference, r.status, r.text()[:1500])
        assert text in r.text(), r.text()[:1500]
        harness.assert_valid_xml(r)


def check_size_limit():
    limit = 500000  # the countries make about a megabyte
    with harness.Server(workers=1, sets={"ExtendedWfs": "true",
                                         "MaxPropertyValueDocumentBytes": str(limit)}) as server:
        r = gpv(server, "countries", "//vorn:NAME")
        assert r.status == 500, "status %d\n%s" % (r.status, r.text()[:1500])
        assert "larger than the limit of %d bytes" % limit in r.text(), r.text()[:1500]
        harness.assert_valid_xml(r)
        # A selection that fits is answered, and the server is still there.
        r = gpv(server, "countries", "//vorn:NAME", "&COUNT=5")
        check_collection(r, "within the limit")
        assert len(values(r)) == 5
        assert server.healthy(), server.output()


def test():
    harness.require_service_class()
    folder = tempfile.mkdtemp(prefix="ostrel-gpv-")
    try:
        with harness.Server(workers=2, sets={"ExtendedWfs": "true"}) as server:
            check_texts_and_numbers(server)
            check_geometries(server)
            check_paging_post_and_owslib(server)
            check_relative_references(server)
            check_refusals(server)
        sample = harness.sample_data(folder)
        with harness.Server(config=sample, workers=1, sets={"ExtendedWfs": "true"}) as server:
            check_dates(server, sample)
        check_size_limit()
    finally:
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    harness.run(test)
