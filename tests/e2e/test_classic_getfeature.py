"""Classic GetFeature of the three versions against natural-earth.gpkg: GDAL copies every published
layer back identical (values, nulls and geometries in the right axis order), OWSLib parses the
answers, and every feature collection validates against the OGC schemas and the service's own
DescribeFeatureType answer. Hits, limits, paging, sorting, property subsets, feature ids, BBOX in
each version's axis order, reprojection, stored queries and the exception reports of bad input
are checked on the answers themselves."""

import os
import re
import subprocess
import tempfile
import urllib.parse
import xml.etree.ElementTree as ET

from osgeo import ogr

import harness

APP_NS = "http://www.ostrel.org/wfs/app"
WFS = {"1.0.0": "http://www.opengis.net/wfs", "1.1.0": "http://www.opengis.net/wfs",
       "2.0.0": "http://www.opengis.net/wfs/2.0"}
GML = {"1.0.0": "http://www.opengis.net/gml", "1.1.0": "http://www.opengis.net/gml",
       "2.0.0": "http://www.opengis.net/gml/3.2"}
MEMBER = {"1.0.0": "{http://www.opengis.net/gml}featureMember",
          "1.1.0": "{http://www.opengis.net/gml}featureMember",
          "2.0.0": "{http://www.opengis.net/wfs/2.0}member"}
# Every layer in at least one version, every geometry kind (areas, points, lines, none) in each.
ROUND_TRIP = {
    "1.0.0": ["countries", "lakes", "populated_places", "rivers", "airports", "country_codes"],
    "1.1.0": ["states_provinces", "lakes", "populated_places_50m", "rivers_50m", "ports",
              "country_codes"],
    "2.0.0": ["countries", "lakes", "populated_places", "rivers", "ports_webmercator",
              "country_codes"],
}
STORED_QUERIES = """<?xml version="1.0" encoding="UTF-8"?>
<wfs:StoredQueryList xmlns:wfs="http://www.opengis.net/wfs" xmlns:ogc="http://www.opengis.net/ogc">
  <wfs:StoredQueryDefinition id="PlacesByName">
    <wfs:Title>Places of a name</wfs:Title>
    <wfs:Abstract>The populated places called NAME.</wfs:Abstract>
    <wfs:Parameter name="NAME" type="xsd:string"/>
    <wfs:QueryExpressionText returnFeatureTypes="vorn:populated_places"
        language="urn:ogc:def:queryLanguage:OGC-WFS::WFSQueryExpression">
      <wfs:Query typeNames="vorn:populated_places">
        <ogc:Filter><ogc:PropertyIsEqualTo><ogc:PropertyName>NAME</ogc:PropertyName>
          <ogc:Literal>${NAME}</ogc:Literal></ogc:PropertyIsEqualTo></ogc:Filter>
      </wfs:Query>
    </wfs:QueryExpressionText>
  </wfs:StoredQueryDefinition>
</wfs:StoredQueryList>
"""


class Answers:
    """GETs against one server, with the DescribeFeatureType schema of each type kept on disk
    for validating its feature collections."""

    def __init__(self, server, folder):
        self.server = server
        self.folder = folder
        self.schemas = {}

    def schema(self, version, type_name):
        key = (version, type_name)
        if key not in self.schemas:
            r = self.server.wfs("SERVICE=WFS&REQUEST=DescribeFeatureType&VERSION=%s&TYPENAME=%s"
                                % (version, type_name))
            assert r.status == 200, r.text()
            path = os.path.join(self.folder, "%s_%s.xsd" % (type_name, version))
            with open(path, "wb") as f:
                f.write(r.body)
            self.schemas[key] = path
        return self.schemas[key]

    def get(self, version, query):
        return self.server.wfs("SERVICE=WFS&VERSION=%s&REQUEST=GetFeature&%s" % (version, query))

    def collection(self, version, type_name, query):
        """The parsed, schema-valid feature collection of a GetFeature."""
        r = self.get(version, query)
        text = r.text()
        assert r.status == 200 and "FeatureCollection" in text[:600], (version, query, text[:1500])
        harness.assert_valid_xml(r, "--app-schema", "%s=%s" % (APP_NS,
                                                             self.schema(version, type_name)))
        root = ET.fromstring(r.body)
        assert root.tag == "{%s}FeatureCollection" % WFS[version], root.tag
        return root

    def error(self, version, query, message):
        r = self.get(version, query)
        text = r.text()
        assert r.status == 400, (version, query, r.status, text[:800])
        assert message in text, (version, query, message, text[:800])
        root = ET.fromstring(r.body)
        expected = "ServiceExceptionReport" if version == "1.0.0" else "ExceptionReport"
        assert root.tag.endswith(expected), (version, root.tag)
        harness.assert_valid_xml(r)


def features(root, version, type_name):
    """(gml id, {property: text}) of every feature of a collection, in document order."""
    out = []
    gml_id = "fid" if version == "1.0.0" else "{%s}id" % GML[version]
    for member in root.findall(MEMBER[version]):
        feature = member.find("{%s}%s" % (APP_NS, type_name))
        assert feature is not None, ET.tostring(member)[:300]
        values = {child.tag.split("}")[1]: child.text for child in feature}
        out.append((feature.get(gml_id), values))
    return out


def points(geometry):
    if geometry is None:
        return []
    if geometry.GetGeometryCount() > 0:
        return [p for i in range(geometry.GetGeometryCount())
                for p in points(geometry.GetGeometryRef(i))]
    return [geometry.GetPoint_2D(i) for i in range(geometry.GetPointCount())]


def snapshot(layer):
    """{object id: (field values, points)} of a layer; the object id of a copied feature is the
    number its gml_id ends with."""
    rows = {}
    defn = layer.GetLayerDefn()
    names = [defn.GetFieldDefn(i).GetName() for i in range(defn.GetFieldCount())]
    for f in layer:
        if "gml_id" in names:
            # "F<class>__<oid>" of the classic engine, "<type>.<oid>" of the WFS 2.0 engine.
            oid = int(re.search(r"(\d+)$", f.GetField("gml_id")).group(1))
        else:
            oid = f.GetFID()
        values = {n: (f.GetField(n) if f.IsFieldSetAndNotNull(n) else None)
                  for n in names if n not in ("gml_id", "fid")}
        assert oid not in rows, oid
        rows[oid] = (values, points(f.GetGeometryRef()))
    return rows


def check_round_trip(server, folder, version):
    out = os.path.join(folder, "copy_%s.gpkg" % version)
    layers = ROUND_TRIP[version]
    r = subprocess.run(["ogr2ogr", "-f", "GPKG", out, "WFS:%s?VERSION=%s" % (server.endpoint,
                                                                          version)]
                       + ["vorn:" + name for name in layers],
                       stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=600)
    log = r.stdout.decode("utf-8", errors="replace")
    assert r.returncode == 0, (version, log)
    source = ogr.Open(harness.NATURAL_EARTH)
    copy = ogr.Open(out)
    for name in layers:
        original = snapshot(source.GetLayerByName(name))
        copied_layer = copy.GetLayerByName("vorn:" + name)
        assert copied_layer is not None, (version, name, log)
        copied = snapshot(copied_layer)
        assert sorted(copied) == sorted(original), (version, name, len(copied), len(original))
        for oid, (values, coords) in original.items():
            got_values, got_coords = copied[oid]
            for field, value in values.items():
                assert field in got_values, (version, name, field)
                assert got_values[field] == value, (version, name, oid, field,
                                                    got_values[field], value)
            assert len(got_coords) == len(coords), (version, name, oid)
            for (x, y), (gx, gy) in zip(coords, got_coords):
                tolerance = 1e-9 * max(1.0, abs(x), abs(y))
                assert abs(gx - x) <= tolerance and abs(gy - y) <= tolerance, \
                    (version, name, oid, (x, y), (gx, gy))


def check_owslib(server, version):
    from owslib.wfs import WebFeatureService
    wfs = WebFeatureService(server.endpoint, version=version, timeout=120)
    kwargs = {"typename": ["vorn:rivers"]}
    if version == "2.0.0":
        kwargs["maxfeatures"] = 5
    answer = wfs.getfeature(**kwargs).read()
    root = ET.fromstring(answer if isinstance(answer, bytes) else answer.encode("utf-8"))
    assert root.tag == "{%s}FeatureCollection" % WFS[version], root.tag
    assert len(root.findall(MEMBER[version])) == (5 if version == "2.0.0" else 13), version


def check_queries(answers, version):
    places = "TYPENAME=vorn:populated_places"
    # Hits: the count without features (not in 1.0.0).
    if version == "1.0.0":
        answers.error(version, places + "&RESULTTYPE=hits",
                      "ResultType is not part of the WFS 1.0.0 specification.")
    else:
        root = answers.collection(version, "populated_places", places + "&RESULTTYPE=hits")
        count = root.get("numberMatched" if version == "2.0.0" else "numberOfFeatures")
        assert count == "243", (version, root.attrib)
        assert not root.findall(MEMBER[version])
    limit = "COUNT" if version == "2.0.0" else "MAXFEATURES"
    root = answers.collection(version, "populated_places", places + "&%s=7" % limit)
    assert len(features(root, version, "populated_places")) == 7
    if version == "2.0.0":
        assert (root.get("numberMatched"), root.get("numberReturned")) == ("243", "7")

    # Sorting, ascending and descending, with a property subset.
    for order, reverse in (("ASC", False), ("DESC", True)):
        code = order if version == "2.0.0" else order[0]
        root = answers.collection(version, "populated_places",
                                  places + "&SORTBY=POP_MAX%%20%s&PROPERTYNAME=NAME,POP_MAX" % code)
        rows = features(root, version, "populated_places")
        pops = [int(v["POP_MAX"]) for _, v in rows]
        assert len(pops) == 243 and pops == sorted(pops, reverse=reverse), (version, order)
        assert all(set(v) <= {"NAME", "POP_MAX", "fid"} for _, v in rows), rows[0]
        assert all("NAME" in v for _, v in rows), rows[0]

    # Feature ids: FEATUREID, and RESOURCEID in 2.0.0.
    ids = "RESOURCEID" if version == "2.0.0" else "FEATUREID"
    root = answers.collection(version, "populated_places",
                              "%s=populated_places.5,populated_places.7" % ids)
    got = sorted(gid.rsplit("__", 1)[1] for gid, _ in features(root, version, "populated_places"))
    assert got == ["5", "7"], (version, got)

    # BBOX in the version's axis order: longitude first in 1.0.0, latitude first after it.
    box = "12,41,13,42" if version == "1.0.0" else "41,12,42,13"
    root = answers.collection(version, "populated_places", places + "&BBOX=" + box)
    names = sorted(v["NAME"] for _, v in features(root, version, "populated_places"))
    assert names == ["Rome", "Vatican City"], (version, names)

    # Bad input: the version's exception report with the reason.
    answers.error(version, "TYPENAME=vorn:nowhere", "The feature type nowhere is not offered by this service.")
    answers.error(version, places + "&PROPERTYNAME=NOPE",
                  "The property NOPE is not a property of the feature type populated_places.")
    refused = ("<ogc:Filter xmlns:ogc='http://www.opengis.net/ogc' "
               "xmlns:gml='http://www.opengis.net/gml'><ogc:Not><ogc:BBOX>"
               "<ogc:PropertyName>geom</ogc:PropertyName><gml:Box><gml:coordinates>0,0 1,1"
               "</gml:coordinates></gml:Box></ogc:BBOX></ogc:Not></ogc:Filter>")
    answers.error(version, places + "&FILTER=" + urllib.parse.quote(refused),
                  "Negating a spatial operator is not supported")
    for bad in ("-1", "abc"):
        answers.error(version, places + "&%s=%s" % (limit, bad), "must be a whole number")


def check_paging(answers):
    """STARTINDEX pages of 2.0.0 put together give the layer, each feature once."""
    seen = []
    for start in range(0, 300, 100):
        root = answers.collection("2.0.0", "populated_places",
                                  "TYPENAMES=vorn:populated_places&STARTINDEX=%d&COUNT=100"
                                  % start)
        page = [gid for gid, _ in features(root, "2.0.0", "populated_places")]
        assert root.get("numberReturned") == str(len(page)), root.attrib
        assert len(page) == min(100, 243 - start), (start, len(page))
        seen += page
    assert len(seen) == 243 and len(set(seen)) == 243


def check_reprojection(answers):
    """SRSNAME=EPSG:3857 gives the coordinates the Web-Mercator copy of the layer stores."""
    root = answers.collection("2.0.0", "ports",
                              "TYPENAMES=vorn:ports&SRSNAME=EPSG:3857&COUNT=20")
    source = ogr.Open(harness.NATURAL_EARTH)  # the layer lives only as long as its data source
    mercator = source.GetLayerByName("ports_webmercator")
    pos = "{%s}pos" % GML["2.0.0"]
    rows = root.findall(MEMBER["2.0.0"])
    assert len(rows) == 20
    for member in rows:
        feature = member[0]
        oid = int(feature.get("{%s}id" % GML["2.0.0"]).rsplit("__", 1)[1])
        x, y = (float(t) for t in feature.find(".//" + pos).text.split())
        stored = mercator.GetFeature(oid)
        point = stored.GetGeometryRef()
        assert abs(x - point.GetX()) < 1e-3 and abs(y - point.GetY()) < 1e-3, (oid, x, y)


def check_stored_queries(answers):
    r = answers.server.wfs("SERVICE=WFS&VERSION=2.0.0&REQUEST=ListStoredQueries")
    assert r.status == 200 and "PlacesByName" in r.text(), r.text()
    harness.assert_valid_xml(r)
    r = answers.server.wfs("SERVICE=WFS&VERSION=2.0.0&REQUEST=DescribeStoredQueries"
                           "&STOREDQUERY_ID=PlacesByName")
    assert r.status == 200 and "StoredQueryDescription" in r.text(), r.text()
    harness.assert_valid_xml(r)
    root = answers.collection("2.0.0", "populated_places",
                              "STOREDQUERY_ID=PlacesByName&NAME=Rome"
                              "&TYPENAME=vorn:populated_places")
    assert [v["NAME"] for _, v in features(root, "2.0.0", "populated_places")] == ["Rome"]
    # A value with markup characters stays a value.
    root = answers.collection("2.0.0", "populated_places",
                              "STOREDQUERY_ID=PlacesByName&NAME=%3C%2FLiteral%3E%26"
                              "&TYPENAME=vorn:populated_places")
    assert features(root, "2.0.0", "populated_places") == []
    answers.error("2.0.0", "STOREDQUERY_ID=nothere&TYPENAME=vorn:populated_places",
                  "The stored query nothere is not offered by this service.")


def test():
    harness.require_service_class()
    with tempfile.TemporaryDirectory() as folder:
        stored = os.path.join(folder, "stored-queries.xml")
        with open(stored, "w", encoding="utf-8") as f:
            f.write(STORED_QUERIES)
        with harness.Server(workers=2, sets={"pathToStoredQueryFile": stored}) as server:
            answers = Answers(server, folder)
            for version in ("1.0.0", "1.1.0", "2.0.0"):
                for name in ROUND_TRIP[version]:
                    answers.collection(version, name, "TYPENAME=vorn:" + name)
                check_round_trip(server, folder, version)
                check_owslib(server, version)
                check_queries(answers, version)
            check_paging(answers)
            check_reprojection(answers)
            check_stored_queries(answers)
            assert server.healthy(), server.output()


if __name__ == "__main__":
    harness.run(test)
