"""A read answers exactly what it asks for, or says why not: a filter, id list or query part that
is present but cannot be read, or does not pair with its type, gets a report on both engines; it
never drops out of the query and widens the answer. An absent FILTER or RESOURCEID selects as
before."""

import re
import urllib.parse
import xml.etree.ElementTree as ET

import harness

Q = urllib.parse.quote
WFS11 = 'xmlns:wfs="http://www.opengis.net/wfs"'
WFS20 = 'xmlns:wfs="http://www.opengis.net/wfs/2.0"'
FES = 'xmlns:fes="http://www.opengis.net/fes/2.0"'
OGC = 'xmlns:ogc="http://www.opengis.net/ogc"'
BERN_OGC = ('<ogc:Filter><ogc:PropertyIsEqualTo><ogc:PropertyName>NAME</ogc:PropertyName>'
            '<ogc:Literal>Bern</ogc:Literal></ogc:PropertyIsEqualTo></ogc:Filter>')
BERN_FES = ('<fes:Filter><fes:PropertyIsEqualTo><fes:ValueReference>NAME</fes:ValueReference>'
            '<fes:Literal>Bern</fes:Literal></fes:PropertyIsEqualTo></fes:Filter>')
CAMPANA = ('<Filter xmlns="http://www.opengis.net/fes/2.0"><PropertyIsEqualTo>'
           '<ValueReference>name</ValueReference><Literal>Campana</Literal></PropertyIsEqualTo>'
           '</Filter>')
GET20 = "SERVICE=WFS&VERSION=2.0.0&REQUEST=GetFeature&RESULTTYPE=hits&"
GET11 = "SERVICE=WFS&VERSION=1.1.0&REQUEST=GetFeature&RESULTTYPE=hits&"


def post11(query):
    return ('<wfs:GetFeature %s service="WFS" version="1.1.0" resultType="hits">%s'
            '</wfs:GetFeature>' % (WFS11, query))


def post20(query):
    return ('<wfs:GetFeature %s service="WFS" version="2.0.0" resultType="hits">%s'
            '</wfs:GetFeature>' % (WFS20, query))


# (what, POST body or None, GET query or None, expected): expected is a count of matches, or
# ("report", locator) where the locator is None when the engine names none. A pair of expected
# values is (classic, WFS 2.0 engine).
REPORT = ("report", None)
CASES = [
    ("1.1.0 Filter with an undeclared ogc prefix",
     post11('<wfs:Query typeName="populated_places">%s</wfs:Query>' % BERN_OGC), None, REPORT),
    ("2.0.0 Filter with an undeclared fes prefix",
     post20('<wfs:Query typeNames="populated_places">%s</wfs:Query>' % BERN_FES), None, REPORT),
    # A GET request cannot declare the prefix; the fes prefix is the one 2.0.0 filters use.
    ("KVP FILTER in fes without NAMESPACES", None,
     GET20 + "TYPENAMES=populated_places&FILTER=" + Q(BERN_FES), 1),
    ("2.0.0 Filter holding only text",
     post20('<wfs:Query typeNames="lakes"><fes:Filter %s>just text</fes:Filter></wfs:Query>'
            % FES), None, (REPORT, ("report", "filter"))),
    ("1.1.0 Filter holding only text",
     post11('<wfs:Query typeName="lakes"><ogc:Filter %s>just text</ogc:Filter></wfs:Query>'
            % OGC), None, (REPORT, ("report", "filter"))),
    ("FILTER=(((<Filter/>)))", None, GET20 + "TYPENAMES=countries&FILTER=" + Q("(((<Filter/>)))"),
     (REPORT, ("report", "filter"))),
    ("RESOURCEID=,,,,", None, GET20 + "TYPENAMES=countries&RESOURCEID=,,,,",
     (REPORT, ("report", "RESOURCEID"))),
    ("empty RESOURCEID", None, GET20 + "TYPENAMES=countries&RESOURCEID=", ("report", "RESOURCEID")),
    ("empty FEATUREID", None, GET11 + "TYPENAME=countries&FEATUREID=", ("report", "FEATUREID")),
    ("empty FILTER", None, GET20 + "TYPENAMES=countries&FILTER=", ("report", "FILTER")),
    ("FILTER list shorter than TYPENAMES", None,
     GET20 + "TYPENAMES=vorn:ports,vorn:airports&FILTER=" + Q(CAMPANA),
     (REPORT, ("report", "filter"))),
    ("TYPENAME and TYPENAMES together", None,
     GET20 + "TYPENAME=ports&TYPENAMES=ports&FILTER=" + Q(CAMPANA), ("report", "TYPENAMES")),
    ("one filter for each of two types", None,
     GET20 + "TYPENAMES=vorn:ports,vorn:airports&FILTER=" + Q("(%s)(%s)" % (CAMPANA, CAMPANA)), 1),
    ("absent FILTER and RESOURCEID", None, GET20 + "TYPENAMES=countries", 177),
    ("absent FEATUREID at 1.1.0", None, GET11 + "TYPENAME=countries", 177),
]


def matched(r):
    m = re.search(rb'(?:numberMatched|numberOfFeatures)="(\d+)"', r.body)
    return int(m.group(1)) if m else None


def locators(r):
    root = ET.fromstring(r.body)
    return [e.get("locator") for e in root.iter() if e.tag.endswith("}Exception")]


def check(engine, what, r, expected):
    label = "%s: %s" % (engine, what)
    if isinstance(expected, int):
        assert r.status == 200, "%s: status %d\n%s" % (label, r.status, r.text()[:1500])
        assert matched(r) == expected, "%s: matched %r, not %d" % (label, matched(r), expected)
    else:
        assert r.status == 400, "%s: status %d, matched %r\n%s" % (
            label, r.status, matched(r), r.text()[:1500])
        got = locators(r)
        assert len(got) == 1, "%s: %r\n%s" % (label, got, r.text()[:1500])
        if expected[1]:
            assert got[0] == expected[1], "%s: locator %r\n%s" % (label, got[0], r.text()[:1500])
    harness.assert_valid_xml(r)


def test():
    harness.require_service_class()
    for index, engine in enumerate(("false", "true")):
        with harness.Server(workers=1, sets={"ExtendedWfs": engine}) as server:
            for what, body, query, expected in CASES:
                if isinstance(expected, tuple) and isinstance(expected[0], tuple):
                    expected = expected[index]
                r = server.post(body) if body else server.wfs(query)
                check("classic" if index == 0 else "wfs2", what, r, expected)


if __name__ == "__main__":
    harness.run(test)
