"""The axis-order rule on both engines, every version and both AxisOrder settings, for each
srsName form: GetFeature writes a known point in the order the rule gives the form; a KVP BBOX and
filter BBOX/Intersects operands written in that form and order find it (and the swapped order
does not); a Transaction Insert of the geometry just read, under the srsName it was written
with, stores the same point; GML 2 at 2.0.0 (OUTPUTFORMAT=GML2) as well. An unknown CRS is refused by every operation that takes one, with
locator srsName, and changes nothing. One server per engine and setting, over a small writable fixture;
every answer is validated against the OGC schemas."""

import os
import re
import subprocess
import tempfile
import urllib.parse
import xml.etree.ElementTree as ET

import harness

WFS = "http://www.opengis.net/wfs"
WFS20 = "http://www.opengis.net/wfs/2.0"
OGC = "http://www.opengis.net/ogc"
FES = "http://www.opengis.net/fes/2.0"
GML = "http://www.opengis.net/gml"
GML32 = "http://www.opengis.net/gml/3.2"
APP = "http://www.ostrel.org/wfs/app"

ZURICH = (8.5391825, 47.3686498)  # longitude, latitude
VERSIONS = ("1.0.0", "1.1.0", "2.0.0")
FORMS = {
    "none": None,
    "short": "EPSG:4326",
    "urn": "urn:ogc:def:crs:EPSG::4326",
    "http": "http://www.opengis.net/def/crs/EPSG/0/4326",
    "epsgxml": "http://www.opengis.net/gml/srs/epsg.xml#4326",
    "crs84": "urn:ogc:def:crs:OGC:1.3:CRS84",
    "crs:84": "CRS:84",
    "ogc2:84": "urn:ogc:def:crs:OGC:2:84",
    "3857": "EPSG:3857",
}
# The settings: the documented defaults, and both inverted.
SETTINGS = {
    "default": {"AxisOrderWFS10": "longlat", "AxisOrderWFS11": "latlong"},
    "inverted": {"AxisOrderWFS10": "latlong", "AxisOrderWFS11": "longlat"},
}


def latitude_first(form, version, setting):
    """The README's table: urn and http URI forms follow EPSG (latitude first for 4326); the
    epsg.xml form, CRS84 and 3857 are x first; the short form and no srsName follow the setting
    of the version (AxisOrderWFS10 for 1.0.0, AxisOrderWFS11 for 1.1.0 and 2.0.0)."""
    if form in ("urn", "http"):
        return True
    if form in ("epsgxml", "crs84", "crs:84", "ogc2:84", "3857"):
        return False
    key = "AxisOrderWFS10" if version == "1.0.0" else "AxisOrderWFS11"
    return SETTINGS[setting][key] == "latlong"


def web_mercator(lon, lat):
    from osgeo import osr
    src, dst = osr.SpatialReference(), osr.SpatialReference()
    src.ImportFromEPSG(4326)
    dst.ImportFromEPSG(3857)
    for s in (src, dst):
        s.SetAxisMappingStrategy(osr.OAMS_TRADITIONAL_GIS_ORDER)
    x, y, _ = osr.CoordinateTransformation(src, dst).TransformPoint(lon, lat)
    return x, y


def written(form, version, setting):
    """The two numbers of the point as the rule writes them."""
    if form == "3857":
        return web_mercator(*ZURICH)
    lon, lat = ZURICH
    return (lat, lon) if latitude_first(form, version, setting) else (lon, lat)


def make_fixture(folder):
    from osgeo import ogr, osr
    path = os.path.join(folder, "axis.gpkg")
    ds = ogr.GetDriverByName("GPKG").CreateDataSource(path)
    srs = osr.SpatialReference()
    srs.ImportFromEPSG(4326)
    srs.SetAxisMappingStrategy(osr.OAMS_TRADITIONAL_GIS_ORDER)
    for name in ("places", "drop"):
        layer = ds.CreateLayer(name, srs, ogr.wkbPoint)
        layer.CreateField(ogr.FieldDefn("NAME", ogr.OFTString))
    layer = ds.GetLayerByName("places")
    f = ogr.Feature(layer.GetLayerDefn())
    f.SetField("NAME", "Zurich")
    f.SetGeometry(ogr.CreateGeometryFromWkt("POINT (%r %r)" % ZURICH))
    layer.CreateFeature(f)
    ds = None
    return path


def stored_point(path, name):
    from osgeo import ogr
    ds = ogr.Open(path)
    layer = ds.GetLayerByName("drop")
    layer.SetAttributeFilter("NAME = '%s'" % name)
    f = layer.GetNextFeature()
    assert f is not None, "inserted feature %s not stored" % name
    g = f.GetGeometryRef()
    return g.GetX(), g.GetY()


def features(body):
    return [e for e in ET.fromstring(body).iter("{%s}places" % APP)]


def geometry_of(body):
    """(the geometry element, its srsName or else the collection's, its two numbers)."""
    root = ET.fromstring(body)
    bounded = None
    for e in root.iter():
        if e.tag.endswith("}Envelope") or e.tag.endswith("}Box"):
            bounded = e.get("srsName")
            break
    place = features(body)[0]
    geom = place.find("{%s}geom" % APP)
    assert geom is not None and len(geom) == 1, body[:1500]
    element = geom[0]
    srs = element.get("srsName") or bounded
    text = None
    for e in element.iter():
        if e.tag.endswith("}pos") or e.tag.endswith("}coordinates"):
            text = e.text
    numbers = [float(v) for v in re.split(r"[\s,]+", text.strip())]
    return element, srs, numbers[:2]


def close(a, b, tolerance):
    return all(abs(x - y) <= tolerance * max(1.0, abs(y)) for x, y in zip(a, b))


def box_text(version, form, x, y, d):
    srs = ' srsName="%s"' % FORMS[form] if FORMS[form] else ""
    if version == "1.0.0":
        return '<gml:Box%s><gml:coordinates>%r,%r %r,%r</gml:coordinates></gml:Box>' % (
            srs, x - d, y - d, x + d, y + d)
    return ('<gml:Envelope%s><gml:lowerCorner>%r %r</gml:lowerCorner>'
            '<gml:upperCorner>%r %r</gml:upperCorner></gml:Envelope>' % (
                srs, x - d, y - d, x + d, y + d))


def polygon_text(version, form, x, y, d):
    srs = ' srsName="%s"' % FORMS[form] if FORMS[form] else ""
    ring = [(x - d, y - d), (x + d, y - d), (x + d, y + d), (x - d, y + d), (x - d, y - d)]
    if version == "1.0.0":
        coords = " ".join("%r,%r" % p for p in ring)
        return ('<gml:Polygon%s><gml:outerBoundaryIs><gml:LinearRing><gml:coordinates>%s'
                '</gml:coordinates></gml:LinearRing></gml:outerBoundaryIs></gml:Polygon>' % (
                    srs, coords))
    coords = " ".join("%r %r" % p for p in ring)
    gid = ' gml:id="p1"' if version == "2.0.0" else ""
    return ('<gml:Polygon%s%s><gml:exterior><gml:LinearRing><gml:posList>%s</gml:posList>'
            '</gml:LinearRing></gml:exterior></gml:Polygon>' % (gid, srs, coords))


def get_feature_post(engine, version, operator, operand):
    if version == "2.0.0":
        # The classic filter names properties with PropertyName in every version.
        name = "PropertyName" if engine == "classic" else "ValueReference"
        return ('<wfs:GetFeature service="WFS" version="2.0.0" xmlns:wfs="%s" xmlns:fes="%s" '
                'xmlns:gml="%s" xmlns:vorn="%s"><wfs:Query typeNames="vorn:places"><fes:Filter>'
                '<fes:%s><fes:%s>geom</fes:%s>%s</fes:%s></fes:Filter>'
                '</wfs:Query></wfs:GetFeature>' % (WFS20, FES, GML32, APP, operator, name, name,
                                                   operand, operator))
    return ('<wfs:GetFeature service="WFS" version="%s" xmlns:wfs="%s" xmlns:ogc="%s" '
            'xmlns:gml="%s" xmlns:vorn="%s"><wfs:Query typeName="vorn:places"><ogc:Filter>'
            '<ogc:%s><ogc:PropertyName>geom</ogc:PropertyName>%s</ogc:%s></ogc:Filter>'
            '</wfs:Query></wfs:GetFeature>' % (version, WFS, OGC, GML, APP, operator, operand,
                                               operator))


def insert_post(version, element, srs, name):
    element = ET.fromstring(ET.tostring(element))
    if srs and not element.get("srsName"):
        element.set("srsName", srs)
    gml = GML32 if version == "2.0.0" else GML
    ET.register_namespace("gml", gml)
    geometry = ET.tostring(element, encoding="unicode")
    wfs = WFS20 if version == "2.0.0" else WFS
    return ('<wfs:Transaction service="WFS" version="%s" xmlns:wfs="%s" xmlns:gml="%s" '
            'xmlns:vorn="%s"><wfs:Insert><vorn:drop><vorn:geom>%s</vorn:geom>'
            '<vorn:NAME>%s</vorn:NAME></vorn:drop></wfs:Insert></wfs:Transaction>' % (
                version, wfs, gml, APP, geometry, name))


class Answers:
    """Every XML answer, validated in one run of the validator per version."""

    def __init__(self, folder):
        self.folder = folder
        self.files = {v: [] for v in VERSIONS}

    def keep(self, version, label, body):
        path = os.path.join(self.folder, "%s-%d.xml" % (version, len(self.files[version])))
        with open(path, "wb") as f:
            f.write(body)
        self.files[version].append((path, label))

    def validate(self, server, engine):
        for version, items in self.files.items():
            if not items:
                continue
            schema = os.path.join(self.folder, "app-%s.xsd" % version)
            r = server.wfs("SERVICE=WFS&VERSION=%s&REQUEST=DescribeFeatureType&TYPENAME=places,drop"
                           % version)
            assert r.status == 200, r.text()[:500]
            with open(schema, "wb") as f:
                f.write(r.body)
            run = subprocess.run([harness.VALIDATE_XML, "--version", version, "--app-schema",
                                  "%s=%s" % (APP, schema)] + [p for p, _ in items],
                                 stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
            out = run.stdout.decode("utf-8", errors="replace")
            bad = [line for line in out.splitlines() if not line.startswith("valid ")]
            assert run.returncode == 0 and not bad, "%s %s: schema-invalid answers:\n%s\n%s" % (
                engine, version, "\n".join(bad[:5]),
                "\n".join(lbl for p, lbl in items if any(p in b for b in bad[:5])))
            for path, _ in items:
                os.remove(path)
            items.clear()


# The srsName labels whose meaning is the same in every version.
FIXED_LABELS = ("urn:ogc:def:crs:EPSG::4326", "http://www.opengis.net/def/crs/EPSG/0/4326",
                "http://www.opengis.net/gml/srs/epsg.xml#4326", "urn:ogc:def:crs:OGC:1.3:CRS84")


def label_latitude_first(srs, version, setting):
    """What a label says of EPSG:4326 at a version: None when it does not name 4326."""
    if not srs or srs == "EPSG:4326":
        return latitude_first("none", version, setting)
    if srs in (FORMS["crs84"], FORMS["crs:84"], FORMS["ogc2:84"]):
        return False
    if not srs.endswith("4326"):
        return None
    if srs.startswith("urn:ogc:def:crs:EPSG:") or srs.startswith(
            "http://www.opengis.net/def/crs/EPSG/0/"):
        return True
    return False if srs.startswith("http://www.opengis.net/gml/srs/epsg.xml#") else None


def check_label(where, srs, version, setting, form, failures):
    """The srsName written says the order written."""
    says = label_latitude_first(srs, version, setting)
    if form != "3857" and says != latitude_first(form, version, setting):
        failures.append("%s: written %s first under the srsName %s" % (
            where, "latitude" if latitude_first(form, version, setting) else "longitude", srs))


def check_gml2(server, data, answers, engine, setting, version, form, failures):
    """GML 2 at 2.0.0 (OUTPUTFORMAT=GML2) writes the point as the rule says, under a label that
    says the order: an Insert of what was read stores the same point."""
    where = "%s %s %s %s GML2" % (engine, setting, version, form)
    query = "SERVICE=WFS&VERSION=%s&REQUEST=GetFeature&TYPENAMES=places&OUTPUTFORMAT=GML2" % (
        version)
    if FORMS[form]:
        query += "&SRSNAME=" + urllib.parse.quote(FORMS[form], safe="")
    cell = read_cell(server, answers, where, query, version, form, setting, failures)
    if cell is None:
        return
    element, srs, numbers, _ = cell
    check_insert(server, data, answers, where, version, element, srs, numbers, failures)


def read_cell(server, answers, where, query, version, form, setting, failures):
    """GetFeature of the point: (its geometry element, srsName, numbers, the numbers the rule
    writes), or None when it is not answered; the order and the label are checked."""
    r = server.wfs(query)
    if r.status != 200 or not features(r.body):
        failures.append("%s: GetFeature answered %s %s" % (where, r.status, r.text()[:300]))
        return None
    # A WFS 1.0.0 feature collection in GML 2 where the engine writes one (OUTPUTFORMAT=GML2).
    gml2 = version != "1.0.0" and b'xmlns:gml="http://www.opengis.net/gml"' in r.body and (
        b"<gml:coordinates>" in r.body)
    answers.keep("1.0.0" if gml2 else version, where + " GetFeature", r.body)
    element, srs, numbers = geometry_of(r.body)
    expected = written(form, version, setting)
    tolerance = 1e-6 if form == "3857" else 1e-9
    if not close(numbers, expected, tolerance):
        failures.append("%s: GetFeature wrote %s (srsName %s), the rule says %s" % (
            where, numbers, srs, expected))
    check_label(where, srs, version, setting, form, failures)
    return element, srs, numbers, expected


def check_insert(server, data, answers, where, version, element, srs, numbers, failures):
    name = re.sub(r"\W", "_", where)
    r = server.post(insert_post(version, element, srs, name).encode("utf-8"))
    if r.status != 200 or b"Exception" in r.body:
        failures.append("%s: Insert answered %s %s" % (where, r.status, r.text()[:400]))
        return
    answers.keep(version, where + " Insert", r.body)
    stored = stored_point(data, name)
    if not close(stored, ZURICH, 1e-9):
        failures.append("%s: Insert of %s (srsName %s) stored %s, not %s" % (
            where, numbers, srs, stored, ZURICH))


def check_combination(server, data, answers, engine, setting, version, form, failures):
    where = "%s %s %s %s" % (engine, setting, version, form)
    type_key = "TYPENAMES" if version == "2.0.0" else "TYPENAME"
    query = "SERVICE=WFS&VERSION=%s&REQUEST=GetFeature&%s=places" % (version, type_key)
    if FORMS[form]:
        query += "&SRSNAME=" + urllib.parse.quote(FORMS[form], safe="")
    # (a) the point in the order the rule says
    cell = read_cell(server, answers, where, query, version, form, setting, failures)
    if cell is None:
        return
    element, srs, numbers, expected = cell
    x, y = expected
    d = 200.0 if form == "3857" else 0.01
    swapped = None if form == "3857" else (y, x)

    # (b) KVP BBOX (WFS 1.0.0 has no CRS in a KVP BBOX)
    if version != "1.0.0" or form == "none":
        bbox = "%r,%r,%r,%r" % (x - d, y - d, x + d, y + d)
        if FORMS[form]:
            bbox += "," + FORMS[form]
        for corner, want in (((x, y), 1), (swapped, 0)):
            if corner is None:
                continue
            cx, cy = corner
            text = "%r,%r,%r,%r" % (cx - d, cy - d, cx + d, cy + d)
            if FORMS[form]:
                text += "," + FORMS[form]
            r = server.wfs("SERVICE=WFS&VERSION=%s&REQUEST=GetFeature&%s=places&BBOX=%s" % (
                version, type_key, urllib.parse.quote(text, safe=",")))
            got = len(features(r.body)) if r.status == 200 else -1
            if r.status == 200:
                answers.keep(version, where + " KVP BBOX", r.body)
            if got != want:
                failures.append("%s: KVP BBOX %s found %d, wants %d (%s)" % (
                    where, text, got, want, r.text()[:200] if got < 0 else ""))

    # (b) filter BBOX and Intersects
    for operator, make in (("BBOX", box_text), ("Intersects", polygon_text)):
        for corner, want in (((x, y), 1), (swapped, 0)):
            if corner is None:
                continue
            body = get_feature_post(engine, version, operator, make(version, form, corner[0], corner[1],
                                                            d))
            r = server.post(body.encode("utf-8"))
            got = len(features(r.body)) if r.status == 200 else -1
            if r.status == 200:
                answers.keep(version, where + " " + operator, r.body)
            if got != want:
                failures.append("%s: filter %s at %s found %d, wants %d %s" % (
                    where, operator, corner, got, want, r.text()[:300] if got < 0 else ""))

    # (c) Insert of the geometry just read, under the srsName it was written with. The WFS 2.0
    # engine has no WFS 1.0.0 Transaction: there a label that means one order in every version
    # is inserted at 1.1.0.
    if engine == "wfs2" and version == "1.0.0":
        if srs not in FIXED_LABELS:
            return
        version = "1.1.0"
    check_insert(server, data, answers, where, version, element, srs, numbers, failures)


def refusal(body):
    """(code, locator, text) of the first entry of an exception report, or None."""
    try:
        root = ET.fromstring(body)
    except ET.ParseError:
        return None
    for e in root.iter():
        name = e.tag.split("}")[-1]
        if name == "Exception":
            text = "".join(t.text or "" for t in e.iter() if t.tag.endswith("ExceptionText"))
            return e.get("exceptionCode"), e.get("locator"), text
        if name == "ServiceException":
            return e.get("code"), e.get("locator"), (e.text or "").strip()
    return None


def count_rows(path, table):
    from osgeo import ogr
    ds = ogr.Open(path)
    return ds.GetLayerByName(table).GetFeatureCount()


def check_unknown_crs(server, data, answers, engine, failures):
    """Every operation that takes a CRS refuses an unknown one with the version's report,
    locator srsName and a text naming it, and changes nothing."""
    for version in VERSIONS:
        type_key = "TYPENAMES" if version == "2.0.0" else "TYPENAME"
        base = "SERVICE=WFS&VERSION=%s&%s=places" % (version, type_key)
        cases = [
            ("GetFeature SRSNAME", "GET", base + "&REQUEST=GetFeature&SRSNAME=EPSG:99999",
             "EPSG:99999"),
            ("GetFeature SRSNAME urn", "GET", base + "&REQUEST=GetFeature&SRSNAME=" +
             urllib.parse.quote("urn:ogc:def:crs:EPSG::32690", safe=""),
             "urn:ogc:def:crs:EPSG::32690"),
            ("GetFeature filter", "POST",
             get_feature_post(engine, version, "BBOX",
                              box_text(version, "short", 8.5, 47.3, 1).replace(
                                  "EPSG:4326", "EPSG:99999")), "EPSG:99999"),
        ]
        if version != "1.0.0":
            cases.append(("GetFeature KVP BBOX", "GET",
                          base + "&REQUEST=GetFeature&BBOX=1,2,3,4,EPSG:99999", "EPSG:99999"))
        if version == "2.0.0" and engine == "wfs2":
            cases.append(("GetPropertyValue SRSNAME", "GET",
                          base + "&REQUEST=GetPropertyValue&VALUEREFERENCE=geom"
                          "&SRSNAME=EPSG:99999", "EPSG:99999"))
        if not (engine == "wfs2" and version == "1.0.0"):
            gml = GML32 if version == "2.0.0" else GML
            point = ('<gml:Point srsName="EPSG:99999"%s><gml:pos>1 2</gml:pos></gml:Point>' % (
                ' gml:id="x1"' if version == "2.0.0" else "")) if version != "1.0.0" else (
                '<gml:Point srsName="EPSG:99999"><gml:coordinates>1,2</gml:coordinates>'
                '</gml:Point>')
            wfs = WFS20 if version == "2.0.0" else WFS
            cases.append(("Transaction Insert", "POST",
                          '<wfs:Transaction service="WFS" version="%s" xmlns:wfs="%s" '
                          'xmlns:gml="%s" xmlns:vorn="%s"><wfs:Insert><vorn:drop><vorn:geom>%s'
                          '</vorn:geom><vorn:NAME>unknown</vorn:NAME></vorn:drop></wfs:Insert>'
                          '</wfs:Transaction>' % (version, wfs, gml, APP, point), "EPSG:99999"))
        for label, method, request, name in cases:
            where = "%s %s unknown CRS: %s" % (engine, version, label)
            before = count_rows(data, "drop")
            r = server.wfs(request) if method == "GET" else server.post(request.encode("utf-8"))
            entry = refusal(r.body)
            if (r.status != 400 or entry is None or entry[0] != "InvalidParameterValue" or
                    entry[1] != "srsName" or name not in entry[2]):
                failures.append("%s: answered %s %s" % (where, r.status, r.text()[:400]))
            else:
                answers.keep(version, where, r.body)
            if count_rows(data, "drop") != before:
                failures.append("%s: the data changed" % where)


def test():
    harness.require_service_class()
    failures = []
    with tempfile.TemporaryDirectory() as folder:
        for engine, extended in (("classic", "false"), ("wfs2", "true")):
            for setting, values in SETTINGS.items():
                data = make_fixture(tempfile.mkdtemp(dir=folder))
                sets = dict(values, ExtendedWfs=extended, EnableTransactions="true")
                answers = Answers(tempfile.mkdtemp(dir=folder))
                with harness.Server(config=data, workers=2, sets=sets) as server:
                    for version in VERSIONS:
                        for form in FORMS:
                            check_combination(server, data, answers, engine, setting, version,
                                              form, failures)
                    for form in FORMS:
                        check_gml2(server, data, answers, engine, setting, "2.0.0", form,
                                   failures)
                    if setting == "default":
                        check_unknown_crs(server, data, answers, engine, failures)
                    answers.validate(server, engine)
    assert not failures, "%d failures:\n%s" % (len(failures), "\n".join(failures))


if __name__ == "__main__":
    harness.run(test)
