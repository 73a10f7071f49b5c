"""Classic engine at 2.0.0 as WFS 2.0 clients read it: OWSLib (getfeature by feature id and by
an FES 2.0 filter) and QGIS's WFS provider read the same features and coordinates as the
GeoPackage holds, for a point, a line and a polygon layer. The FES 2.0 temporal operators the
engine serves select what OGR selects. Every constraint the 2.0.0 capabilities of both engines
declare TRUE, and every spatial operator the WFS 2.0 engine lists, is exercised by a request that
succeeds."""

import os
import re
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET

import harness

LAYERS = ["populated_places", "rivers", "lakes"]  # point, line, polygon
OWS = "http://www.opengis.net/ows/1.1"
FES = "http://www.opengis.net/fes/2.0"

try:
    from osgeo import ogr
except ImportError:  # pragma: no cover - the machine has GDAL's bindings
    ogr = None


def gpkg_features(path, layer, where=None):
    """fid -> (attributes NAME, geometry) of the GeoPackage layer."""
    ds = ogr.Open(path, 0)
    lyr = ds.GetLayerByName(layer)
    if where:
        lyr.SetAttributeFilter(where)
    out = {}
    for f in lyr:
        out[f.GetFID()] = f.GetGeometryRef().Clone()
    return out


def same_geometry(a, b, tolerance=1e-6):
    """Same shape and coordinates, whatever the multi/single wrapping."""
    if a.GetGeometryType() != b.GetGeometryType():
        a, b = ogr.ForceToMulti(a), ogr.ForceToMulti(b)
    ea, eb = a.GetEnvelope(), b.GetEnvelope()
    if any(abs(x - y) > tolerance for x, y in zip(ea, eb)):
        return False
    return a.Buffer(0).SymDifference(b.Buffer(0)).Area() < tolerance if a.GetDimension() == 2 \
        else a.Distance(b) < tolerance and abs(a.Length() - b.Length()) < tolerance * 10


OWSLIB_SCRIPT = r"""
import json, sys
from owslib.wfs import WebFeatureService
from owslib.fes2 import PropertyIsEqualTo
from owslib.etree import etree
url, layer, ids, name, field = sys.argv[1], sys.argv[2], sys.argv[3].split(","), sys.argv[4], \
    sys.argv[5]
wfs = WebFeatureService(url, version="2.0.0")
by_id = wfs.getfeature(typename=["vorn:" + layer], featureid=ids).read()
flt = etree.tostring(PropertyIsEqualTo(propertyname=field, literal=name).toXML()).decode()
flt = '<fes:Filter xmlns:fes="http://www.opengis.net/fes/2.0">' + flt + "</fes:Filter>"
# OWSLib sends a filter by GET as an unknown "query" parameter; its POST carries it right.
by_filter = wfs.getfeature(typename=["vorn:" + layer], filter=etree.fromstring(flt),
                           method="Post").read()
if isinstance(by_id, bytes): by_id = by_id.decode()
if isinstance(by_filter, bytes): by_filter = by_filter.decode()
print(json.dumps({"by_id": by_id, "by_filter": by_filter}))
"""

QGIS_SCRIPT = r"""
import json, os, sys
os.environ["QT_QPA_PLATFORM"] = "offscreen"
from qgis.core import QgsApplication, QgsVectorLayer
app = QgsApplication([], False)
app.initQgis()
url, layer = sys.argv[1], sys.argv[2]
uri = ("pagingEnabled='false' preferCoordinatesForWfsT11='false' restrictToRequestBBOX='0' "
       "srsname='EPSG:4326' typename='vorn:%s' url='%s' version='2.0.0'" % (layer, url))
vl = QgsVectorLayer(uri, layer, "WFS")
# (The layer's error summary crashes this PyQGIS build; validity says enough.)
out = {"valid": vl.isValid(), "error": "", "features": {}}
if vl.isValid():
    e = vl.extent()
    out["extent"] = [e.xMinimum(), e.yMinimum(), e.xMaximum(), e.yMaximum()]
    for f in vl.getFeatures():
        key = "NAME" if f.fieldNameIndex("NAME") >= 0 else "name"
        out["features"][str(f[key]) + "|" + str(len(out["features"]))] = f.geometry().asWkt(8)
print(json.dumps(out), flush=True)
# Leaving without the application's tear-down, which can crash offscreen.
os._exit(0)
"""


def run_python(script, *args, env=None):
    out = subprocess.run([harness.PYTHON, "-c", script] + list(args), stdout=subprocess.PIPE,
                         stderr=subprocess.PIPE, timeout=300, env=env)
    assert out.returncode == 0, (args, out.stderr.decode()[-3000:])
    import json
    return json.loads(out.stdout.decode().strip().splitlines()[-1])


def collection_geometries(text):
    """fid -> OGR geometry of a 2.0.0 feature collection (GML 3.2, srsName on each geometry)."""
    root = ET.fromstring(text.encode())
    out = {}
    for member in root.iter("{http://www.opengis.net/wfs/2.0}member"):
        feature = list(member)[0]
        fid = int(re.search(r"(\d+)$", feature.get("{http://www.opengis.net/gml/3.2}id")).group(1))
        geometry = feature.find("{http://www.ostrel.org/wfs/app}geom/*")
        assert geometry.get("srsName"), ET.tostring(geometry)[:300]
        g = ogr.CreateGeometryFromGML(ET.tostring(geometry).decode())
        # The srsName says the order: EPSG:4326 in URN or URI form is latitude first.
        srs = geometry.get("srsName")
        if srs.startswith("urn:ogc:def:crs:EPSG:") or "/def/crs/EPSG/0/" in srs:
            g.SwapXY()
        out[fid] = g
    return out


def check_owslib(server):
    for layer in LAYERS:
        expected = gpkg_features(harness.NATURAL_EARTH, layer)
        fids = sorted(expected)[:3]
        ds = ogr.Open(harness.NATURAL_EARTH, 0)
        f = ds.GetLayerByName(layer).GetFeature(fids[0])
        field = name_field(f)
        name = f.GetField(field)
        prefix = own_prefix(server, layer)
        answer = run_python(OWSLIB_SCRIPT, server.endpoint, layer,
                            ",".join(prefix + str(n) for n in fids), name, field)
        for key in ("by_id", "by_filter"):
            harness.validate_xml(answer[key].encode())
        got = collection_geometries(answer["by_id"])
        assert sorted(got) == fids, (layer, sorted(got), fids)
        for fid in fids:
            assert same_geometry(got[fid], expected[fid]), (layer, fid)
        got = collection_geometries(answer["by_filter"])
        wanted = gpkg_features(harness.NATURAL_EARTH, layer,
                               "%s = '%s'" % (field, name.replace("'", "''")))
        assert sorted(got) == sorted(wanted), (layer, sorted(got), sorted(wanted))
        for fid in wanted:
            assert same_geometry(got[fid], wanted[fid]), (layer, fid)


def name_field(feature):
    return "NAME" if feature.GetFieldIndex("NAME") >= 0 else "name"


def own_prefix(server, layer):
    r = server.wfs("SERVICE=WFS&VERSION=2.0.0&REQUEST=GetFeature&TYPENAMES=vorn:%s&COUNT=1" % layer)
    match = re.search(rb'gml:id="(F\d+__)\d+"', r.body)
    assert match, r.text()[:800]
    return match.group(1).decode()


def check_qgis(server):
    assert harness.python_module_installed("qgis.core"), "python3-qgis is not installed"
    # QGIS keeps its profile under HOME: a folder of the test's own, not the user's.
    with tempfile.TemporaryDirectory() as home:
        check_qgis_layers(server, dict(os.environ, QT_QPA_PLATFORM="offscreen", HOME=home))


def check_qgis_layers(server, env):
    for layer in LAYERS:
        answer = run_python(QGIS_SCRIPT, server.endpoint, layer, env=env)
        assert answer["valid"], (layer, answer["error"])
        ds = ogr.Open(harness.NATURAL_EARTH, 0)
        lyr = ds.GetLayerByName(layer)
        expected = {}
        for f in lyr:
            expected.setdefault(str(f.GetField(name_field(f))), []).append(
                f.GetGeometryRef().Clone())
        x0, x1, y0, y1 = lyr.GetExtent()
        got_extent = answer["extent"]
        # Longitude first, as the GeoPackage has it: no swapped axes.
        assert all(abs(a - b) < 1e-6 for a, b in zip(got_extent, [x0, y0, x1, y1])), \
            (layer, got_extent, (x0, y0, x1, y1))
        assert len(answer["features"]) == sum(len(v) for v in expected.values())
        for key, wkt in answer["features"].items():
            name = key.rsplit("|", 1)[0]
            assert name in expected, (layer, name)
            got = ogr.CreateGeometryFromWkt(wkt)
            assert any(same_geometry(got, g, 1e-5) for g in expected[name]), \
                (layer, name, wkt[:200])


def check_temporal(folder):
    """The served FES 2.0 temporal operators on a date property select what OGR selects."""
    data = harness.sample_data(folder)
    cases = [("After", "founded > '1950-01-01'"), ("Before", "founded < '1950-01-01'"),
             ("TEquals", "founded = '1934-05-06'")]
    with harness.Server(config=data) as server:
        for op, where in cases:
            literal = re.search(r"'(.*)'", where).group(1)
            body = ('<fes:Filter xmlns:fes="%s"><fes:%s><fes:ValueReference>founded'
                    '</fes:ValueReference><fes:Literal>%s</fes:Literal></fes:%s></fes:Filter>'
                    % (FES, op, literal, op))
            expected = sorted(gpkg_features_any(data, "places", where))
            for r in (server.wfs("SERVICE=WFS&VERSION=2.0.0&REQUEST=GetFeature&TYPENAMES=places"
                                 "&FILTER=" + quote(body)),
                      server.post('<wfs:GetFeature xmlns:wfs="http://www.opengis.net/wfs/2.0" '
                                  'service="WFS" version="2.0.0"><wfs:Query typeNames="places">'
                                  + body + "</wfs:Query></wfs:GetFeature>")):
                assert r.status == 200, (op, r.text()[:800])
                harness.assert_valid_xml(r)
                got = sorted(int(n) for n in re.findall(rb'gml:id="F\d+__(\d+)"', r.body))
                assert got == expected, (op, got, expected)


def gpkg_features_any(path, layer, where):
    ds = ogr.Open(path, 0)
    lyr = ds.GetLayerByName(layer)
    lyr.SetAttributeFilter(where)
    return [f.GetFID() for f in lyr]


def quote(text):
    import urllib.parse
    return urllib.parse.quote(text, safe="")


def capabilities_claims(server):
    """The 2.0.0 document's constraints (name -> TRUE?) and its listed spatial operators."""
    r = server.wfs("SERVICE=WFS&VERSION=2.0.0&REQUEST=GetCapabilities")
    assert r.status == 200
    harness.assert_valid_xml(r)
    root = ET.fromstring(r.body)
    claims = {}
    for c in root.iter():
        if c.tag in ("{%s}Constraint" % OWS, "{%s}Constraint" % FES):
            value = c.find("{%s}DefaultValue" % OWS)
            if value is not None and value.text in ("TRUE", "FALSE"):
                claims[c.get("name")] = value.text == "TRUE"
    operators = [o.get("name") for o in root.iter("{%s}SpatialOperator" % FES)]
    return claims, operators


def assert_served(name, r):
    assert r.status == 200, (name, r.text()[:800])
    harness.assert_valid_xml(r)
    assert b"ExceptionReport" not in r.body, (name, r.text()[:800])


def polygon_filter(op):
    return ('<fes:Filter xmlns:fes="%s" xmlns:gml="http://www.opengis.net/gml/3.2"><fes:%s>'
            '<fes:ValueReference>geom</fes:ValueReference><gml:Polygon gml:id="p1" '
            'srsName="urn:ogc:def:crs:EPSG::4326"><gml:exterior><gml:LinearRing><gml:posList>'
            '40 0 40 20 55 20 55 0 40 0</gml:posList></gml:LinearRing></gml:exterior>'
            '</gml:Polygon></fes:%s></fes:Filter>' % (FES, op, op))


def check_engine_claims():
    """The WFS 2.0 engine's document too: each TRUE constraint and each listed spatial
    operator is served."""
    with harness.Server(sets={"ExtendedWfs": "true"}) as server:
        claims, operators = capabilities_claims(server)
        assert "DWithin" not in operators and "Beyond" not in operators, operators
        base = "SERVICE=WFS&VERSION=2.0.0&REQUEST=GetFeature&TYPENAMES=vorn:populated_places"
        for op in operators:
            body = polygon_filter(op) if op != "BBOX" else (
                '<fes:Filter xmlns:fes="%s" xmlns:gml="http://www.opengis.net/gml/3.2"><fes:BBOX>'
                '<fes:ValueReference>geom</fes:ValueReference><gml:Envelope srsName="urn:ogc:def:'
                'crs:EPSG::4326"><gml:lowerCorner>40 0</gml:lowerCorner><gml:upperCorner>55 20'
                '</gml:upperCorner></gml:Envelope></fes:BBOX></fes:Filter>' % FES)
            assert_served(op, server.wfs(base + "&FILTER=" + quote(body)))
        fes = '<fes:Filter xmlns:fes="%s">%%s</fes:Filter>' % FES
        ref = "<fes:ValueReference>%s</fes:ValueReference>"
        equal = "<fes:PropertyIsEqualTo>%s<fes:Literal>%s</fes:Literal></fes:PropertyIsEqualTo>"
        requests = {
            "ImplementsBasicWFS": base.replace("GetFeature", "GetPropertyValue") +
            "&VALUEREFERENCE=NAME",
            "KVPEncoding": base + "&COUNT=2",
            "ImplementsQuery": base,
            "ImplementsAdHocQuery": base + "&FILTER=" + quote(fes % (equal % (ref % "NAME",
                                                                              "Paris"))),
            "ImplementsFunctions": base + "&FILTER=" + quote(fes % (equal % (
                '<fes:Function name="UPPER">%s</fes:Function>' % (ref % "NAME"), "PARIS"))),
            "ImplementsResourceId": base + "&RESOURCEID=populated_places.1",
            "ImplementsMinStandardFilter": base + "&FILTER=" + quote(fes % (
                "<fes:Not>%s</fes:Not>" % (equal % (ref % "NAME", "Paris")))),
            "ImplementsStandardFilter": base + "&FILTER=" + quote(fes % (
                "<fes:Not><fes:PropertyIsNil>%s</fes:PropertyIsNil></fes:Not>" % (ref % "NAME"))),
            "ImplementsMinSpatialFilter": base + "&BBOX=40,0,55,20,urn:ogc:def:crs:EPSG::4326",
            "ImplementsSpatialFilter": base + "&FILTER=" + quote(polygon_filter("Intersects")),
            "ImplementsSorting": base + "&SORTBY=NAME%20DESC&COUNT=3",
            "ImplementsMinimumXPath": base + "&FILTER=" + quote(fes % (equal % (
                ref % "vorn:populated_places/vorn:NAME", "Paris"))),
        }
        for name, value in claims.items():
            if not value:
                continue
            if name == "XMLEncoding":
                r = server.post('<wfs:GetFeature xmlns:wfs="http://www.opengis.net/wfs/2.0" '
                                'xmlns:vorn="http://www.ostrel.org/wfs/app" service="WFS" '
                                'version="2.0.0"><wfs:Query typeNames="vorn:populated_places"/>'
                                '</wfs:GetFeature>')
            else:
                assert name in requests, "no request exercises the TRUE constraint " + name
                r = server.wfs(requests[name])
            assert_served(name, r)


def check_capabilities_claims(server):
    """Each constraint declared TRUE is served: a request of that kind succeeds."""
    claims, _ = capabilities_claims(server)
    # Neither GetPropertyValue nor a GetFeatureById stored query is served here.
    assert claims.get("ImplementsBasicWFS") is False, claims
    assert claims.get("ImplementsSimpleWFS") is False, claims
    prefix = own_prefix(server, "populated_places")
    base = "SERVICE=WFS&VERSION=2.0.0&REQUEST=GetFeature&TYPENAMES=vorn:populated_places"
    fes = '<fes:Filter xmlns:fes="%s" xmlns:gml="http://www.opengis.net/gml/3.2">%%s</fes:Filter>' \
        % FES
    prop = "<fes:ValueReference>%s</fes:ValueReference>"
    requests = {
        "KVPEncoding": lambda: server.wfs(base + "&COUNT=2"),
        "XMLEncoding": lambda: server.post(
            '<wfs:GetFeature xmlns:wfs="http://www.opengis.net/wfs/2.0" '
            'xmlns:vorn="http://www.ostrel.org/wfs/app" service="WFS" version="2.0.0">'
            '<wfs:Query typeNames="vorn:populated_places"/></wfs:GetFeature>'),
        "ImplementsQuery": lambda: server.wfs(base),
        "ImplementsAdHocQuery": lambda: server.wfs(base + "&FILTER=" + quote(
            fes % ("<fes:PropertyIsEqualTo>%s<fes:Literal>Paris</fes:Literal>"
                   "</fes:PropertyIsEqualTo>" % (prop % "NAME")))),
        "ImplementsResourceId": lambda: server.wfs(base + "&FILTER=" + quote(
            fes % ('<fes:ResourceId rid="%s1"/>' % prefix))),
        "ImplementsMinStandardFilter": lambda: server.wfs(base + "&FILTER=" + quote(
            fes % ("<fes:Not><fes:Or><fes:PropertyIsLessThan>%s<fes:Literal>3</fes:Literal>"
                   "</fes:PropertyIsLessThan><fes:PropertyIsNull>%s</fes:PropertyIsNull></fes:Or>"
                   "</fes:Not>" % (prop % "SCALERANK", prop % "NAME")))),
        "ImplementsMinSpatialFilter": lambda: server.wfs(base + "&FILTER=" + quote(
            fes % ("<fes:BBOX>%s<gml:Envelope srsName=\"urn:ogc:def:crs:EPSG::4326\">"
                   "<gml:lowerCorner>45 5</gml:lowerCorner><gml:upperCorner>50 15"
                   "</gml:upperCorner></gml:Envelope></fes:BBOX>" % (prop % "geom")))),
        "ImplementsSorting": lambda: server.wfs(base + "&SORTBY=NAME%20DESC&COUNT=3"),
        "ImplementsTransactionalWFS": None,  # not declared TRUE without EnableTransactions
    }
    for name, value in claims.items():
        if not value:
            continue
        assert requests.get(name), "no request exercises the TRUE constraint " + name
        r = requests[name]()
        assert r.status == 200, (name, r.text()[:800])
        harness.assert_valid_xml(r)
        assert b"FeatureCollection" in r.body and b'numberReturned="0"' not in r.body, \
            (name, r.text()[:800])


def test_classic_wfs20_clients():
    harness.require_service_class()
    assert ogr is not None, "GDAL's Python bindings are missing"
    with harness.Server() as server:
        check_capabilities_claims(server)
        check_owslib(server)
        check_qgis(server)
    check_engine_claims()
    with tempfile.TemporaryDirectory() as folder:
        check_temporal(folder)


if __name__ == "__main__":
    harness.run(test_classic_wfs20_clients)
