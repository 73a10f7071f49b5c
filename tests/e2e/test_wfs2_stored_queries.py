"""ListStoredQueries and DescribeStoredQueries of the WFS 2.0 engine (ExtendedWfs "true") over a
stored-query file: both answers validate, OWSLib's stored-query support lists and describes the
built-in GetFeatureById and the file's queries, GetFeature runs GetFeatureById and a query of the
file (by GET through OWSLib and by POST) and returns what GDAL selects; parameter values holding
":", "$", "{}", quotes and markup stay data; a file that is missing,
malformed or carries a DTD gets a clear exception report, and nothing it names is fetched."""

import http.server
import os
import re
import shutil
import tempfile
import threading
import urllib.parse

import harness

APP_NS = "http://www.ostrel.org/wfs/app"
GET_BY_ID = "urn:ogc:def:query:OGC-WFS::GetFeatureById"

STORED_QUERIES = """<?xml version="1.0" encoding="UTF-8"?>
<wfs:StoredQueryList xmlns:wfs="http://www.opengis.net/wfs/2.0"
    xmlns:fes="http://www.opengis.net/fes/2.0">
  <wfs:StoredQueryDefinition id="CountriesOfContinent">
    <wfs:Title>Countries of a continent</wfs:Title>
    <wfs:Abstract>Every country whose CONTINENT is the one given &amp; nothing else.</wfs:Abstract>
    <wfs:Parameter name="continent" type="xs:string"/>
    <wfs:QueryExpressionText returnFeatureTypes="vorn:countries"
        language="urn:ogc:def:queryLanguage:OGC-WFS::WFS_QueryExpression" isPrivate="false">
      <wfs:Query typeName="vorn:countries"><fes:Filter><fes:PropertyIsEqualTo>
        <fes:ValueReference>CONTINENT</fes:ValueReference><fes:Literal>${continent}</fes:Literal>
      </fes:PropertyIsEqualTo></fes:Filter></wfs:Query>
    </wfs:QueryExpressionText>
  </wfs:StoredQueryDefinition>
  <wfs:StoredQueryDefinition id="BigPlaces">
    <wfs:Title>Places above a population</wfs:Title>
    <wfs:Parameter name="least" type="xs:integer"/>
    <wfs:QueryExpressionText returnFeatureTypes="vorn:populated_places"
        language="urn:ogc:def:queryLanguage:OGC-WFS::WFS_QueryExpression" isPrivate="false">
      <wfs:Query typeName="vorn:populated_places"><fes:Filter><fes:PropertyIsGreaterThan>
        <fes:ValueReference>POP_MAX</fes:ValueReference><fes:Literal>${least}</fes:Literal>
      </fes:PropertyIsGreaterThan></fes:Filter></wfs:Query>
    </wfs:QueryExpressionText>
  </wfs:StoredQueryDefinition>
</wfs:StoredQueryList>
"""


NOTES = ["12:30", "urn:x:50%", "costs US$ 5 {each}", "it's \"quoted\"", "<b>bold</b> & co",
         "${txt}", "50%"]

NOTE_QUERIES = """<?xml version="1.0" encoding="UTF-8"?>
<wfs:StoredQueryList xmlns:wfs="http://www.opengis.net/wfs/2.0"
    xmlns:fes="http://www.opengis.net/fes/2.0">
  <wfs:StoredQueryDefinition id="NotesWithText">
    <wfs:Parameter name="txt" type="xs:string"/>
    <wfs:QueryExpressionText returnFeatureTypes="vorn:notes"
        language="urn:ogc:def:queryLanguage:OGC-WFS::WFS_QueryExpression" isPrivate="false">
      <wfs:Query typeName="vorn:notes"><fes:Filter><fes:Or><fes:PropertyIsEqualTo>
        <fes:ValueReference>txt</fes:ValueReference><fes:Literal>${txt}</fes:Literal>
      </fes:PropertyIsEqualTo><fes:PropertyIsEqualTo>
        <fes:ValueReference>txt</fes:ValueReference><fes:Literal>costs US$ 5 {each}</fes:Literal>
      </fes:PropertyIsEqualTo></fes:Or></fes:Filter></wfs:Query>
    </wfs:QueryExpressionText>
  </wfs:StoredQueryDefinition>
</wfs:StoredQueryList>
"""


def make_notes(path):
    """A GeoPackage with the layer notes, one text of NOTES per feature (fid 1 upwards)."""
    from osgeo import osr
    ds = ogr().GetDriverByName("GPKG").CreateDataSource(path)
    sr = osr.SpatialReference()
    sr.ImportFromEPSG(4326)
    layer = ds.CreateLayer("notes", sr, ogr().wkbPoint)
    layer.CreateField(ogr().FieldDefn("txt", ogr().OFTString))
    for i, text in enumerate(NOTES, 1):
        f = ogr().Feature(layer.GetLayerDefn())
        f.SetFID(i)
        f.SetField("txt", text)
        f.SetGeometry(ogr().CreateGeometryFromWkt("POINT (%d 0)" % i))
        layer.CreateFeature(f)
    ds = None


def check_values_stay_data(folder):
    """A parameter value holding ":", "$", "{}", quotes or markup matches exactly the feature
    with that text, by POST and by KVP; a "$" and braces in the query's own text stay text."""
    data = os.path.join(folder, "notes.gpkg")
    make_notes(data)
    stored = os.path.join(folder, "note_queries.xml")
    with open(stored, "w", encoding="utf-8") as f:
        f.write(NOTE_QUERIES)
    escape = {"&": "&amp;", "<": "&lt;", ">": "&gt;", '"': "&quot;"}
    literal = NOTES.index("costs US$ 5 {each}") + 1
    with harness.Server(data, workers=1, sets={"ExtendedWfs": "true",
                                                "pathToStoredQueryFile": stored}) as server:
        schema = Schema(server, folder)
        for value in NOTES + ["$5 {x}", "x}"]:
            want = {b"notes.%d" % literal}
            if value in NOTES:
                want.add(b"notes.%d" % (NOTES.index(value) + 1))
            xml_value = "".join(escape.get(c, c) for c in value)
            r = server.post(('<wfs:GetFeature service="WFS" version="2.0.0" '
                             'xmlns:wfs="http://www.opengis.net/wfs/2.0"><wfs:StoredQuery '
                             'id="NotesWithText"><wfs:Parameter name="typeName">vorn:notes'
                             '</wfs:Parameter><wfs:Parameter name="txt">%s</wfs:Parameter>'
                             '</wfs:StoredQuery></wfs:GetFeature>' % xml_value).encode("utf-8"))
            assert r.status == 200 and ids(r.body) == want, (value, r.text()[:2000])
            schema.validate(r.body)
            r = server.wfs("SERVICE=WFS&VERSION=2.0.0&REQUEST=GetFeature&STOREDQUERY_ID="
                           "NotesWithText&TYPENAMES=vorn:notes&txt=%s"
                           % urllib.parse.quote(value, safe=""))
            assert r.status == 200 and ids(r.body) == want, (value, r.text()[:2000])
            schema.validate(r.body)


def ogr():
    from osgeo import ogr as module
    module.UseExceptions()
    return module


def expected(layer, where):
    ds = ogr().Open(harness.NATURAL_EARTH)
    lyr = ds.GetLayerByName(layer)
    lyr.SetAttributeFilter(where)
    return {"%s.%d" % (layer, f.GetFID()) for f in lyr}


def ids(body):
    return set(re.findall(rb'<vorn:\w+[^>]* gml:id="([^"]+)"', body if isinstance(body, bytes)
                          else body.encode("utf-8")))


def as_text(values):
    return {v.decode("utf-8") for v in values}


class Schema:
    def __init__(self, server, folder):
        r = server.wfs("SERVICE=WFS&REQUEST=DescribeFeatureType&VERSION=2.0.0")
        assert r.status == 200, r.text()[:1500]
        self.path = os.path.join(folder, "schema.xsd")
        with open(self.path, "wb") as f:
            f.write(r.body)

    def validate(self, body):
        ok, out = harness.validate_xml(body, "--app-schema", "%s=%s" % (APP_NS, self.path))
        assert ok, "invalid answer: %s\n%s" % (out, body[:3000])


def check_listing(server):
    r = server.wfs("SERVICE=WFS&VERSION=2.0.0&REQUEST=ListStoredQueries")
    assert r.status == 200, r.text()[:2000]
    harness.assert_valid_xml(r)
    listed = re.findall(r'<StoredQuery id="([^"]+)">', r.text())
    assert listed == [GET_BY_ID, "CountriesOfContinent", "BigPlaces"], listed
    r = server.wfs("SERVICE=WFS&VERSION=2.0.0&REQUEST=DescribeStoredQueries")
    assert r.status == 200, r.text()[:2000]
    harness.assert_valid_xml(r)
    r = server.wfs("SERVICE=WFS&VERSION=2.0.0&REQUEST=DescribeStoredQueries"
                   "&STOREDQUERY_ID=bigplaces")
    assert re.findall(r'<StoredQueryDescription id="([^"]+)">', r.text()) == ["BigPlaces"], r.text()
    harness.assert_valid_xml(r)
    r = server.wfs("SERVICE=WFS&VERSION=2.0.0&REQUEST=DescribeStoredQueries"
                   "&STOREDQUERY_ID=CountriesOfContinent")
    assert ("<Abstract>Every country whose CONTINENT is the one given &amp; nothing else."
            "</Abstract>") in r.text(), r.text()

    from owslib.wfs import WebFeatureService
    wfs = WebFeatureService(server.endpoint, version="2.0.0", timeout=120)
    queries = {q.id: q for q in wfs.storedqueries}
    assert set(queries) == {GET_BY_ID, "CountriesOfContinent", "BigPlaces"}, set(queries)
    q = queries["CountriesOfContinent"]
    assert q.title == "Countries of a continent", q.title
    assert q.returnfeaturetype == "vorn:countries", q.returnfeaturetype
    assert [(p.name, p.type) for p in q.parameters] == [("continent", "xs:string")]
    assert [p.name for p in queries[GET_BY_ID].parameters] == ["id"]
    assert queries[GET_BY_ID].returnfeaturetype, "GetFeatureById returns no feature type"
    return wfs


def check_get_feature(server, wfs, schema):
    # GetFeatureById by GET (OWSLib builds it) and by plain KVP: exactly that feature.
    body = wfs.getfeature(storedQueryID=GET_BY_ID, storedQueryParams={"ID": "countries.5"}).read()
    assert ids(body) == {b"countries.5"}, body[:2000]
    schema.validate(body)
    r = server.wfs("SERVICE=WFS&VERSION=2.0.0&REQUEST=GetFeature&STOREDQUERY_ID=%s"
                   "&ID=populated_places.7" % urllib.parse.quote(GET_BY_ID))
    assert r.status == 200 and ids(r.body) == {b"populated_places.7"}, r.text()[:2000]
    schema.validate(r.body)

    # A query of the file returns what its filter selects, parameters as data.
    for continent in ("Europe", "South America", "Nowhere' OR '1'='1"):
        body = wfs.getfeature(typename=["vorn:countries"], storedQueryID="CountriesOfContinent",
                              storedQueryParams={"continent": continent}).read()
        want = expected("countries", "CONTINENT = '%s'" % continent.replace("'", "''"))
        assert as_text(ids(body)) == want, (continent, sorted(as_text(ids(body)) ^ want)[:10])
        schema.validate(body)
    r = server.post('<wfs:GetFeature service="WFS" version="2.0.0" '
                    'xmlns:wfs="http://www.opengis.net/wfs/2.0"><wfs:StoredQuery id="BigPlaces">'
                    '<wfs:Parameter name="typeName">vorn:populated_places</wfs:Parameter>'
                    '<wfs:Parameter name="least">5000000</wfs:Parameter></wfs:StoredQuery>'
                    '</wfs:GetFeature>')
    want = expected("populated_places", "POP_MAX > 5000000")
    assert r.status == 200 and want and as_text(ids(r.body)) == want, r.text()[:2000]
    schema.validate(r.body)


class CountingHandler(http.server.BaseHTTPRequestHandler):
    hits = 0

    def do_GET(self):
        CountingHandler.hits += 1
        body = b'<!ENTITY secret "leaked">'
        self.send_response(200)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *args):
        pass


def check_broken_files(folder):
    outside = http.server.HTTPServer(("127.0.0.1", 0), CountingHandler)
    thread = threading.Thread(target=outside.serve_forever, daemon=True)
    thread.start()
    try:
        dtd = "http://127.0.0.1:%d/evil.dtd" % outside.server_address[1]
        secret = os.path.join(folder, "secret.txt")
        with open(secret, "w") as f:
            f.write("top secret")
        files = {
            "missing.xml": (None, "The file is missing or cannot be read."),
            "broken.xml": ("<StoredQueryList><StoredQueryDefinition id='x'></StoredQueryList>",
                           "cannot be read"),
            "dtd.xml": ('<!DOCTYPE StoredQueryList SYSTEM "%s"><StoredQueryList/>' % dtd,
                        "document type declaration"),
            "entity.xml": ('<!DOCTYPE StoredQueryList [<!ENTITY s SYSTEM "file://%s">'
                           '<!ENTITY %% r SYSTEM "%s"> %%r;]><StoredQueryList>&s;</StoredQueryList>'
                           % (secret, dtd), "cannot be read"),
        }
        for name, (content, detail) in files.items():
            path = os.path.join(folder, name)
            if content is not None:
                with open(path, "w") as f:
                    f.write(content)
            sets = {"ExtendedWfs": "true", "pathToStoredQueryFile": path}
            with harness.Server(workers=1, sets=sets) as server:
                for query in ("REQUEST=ListStoredQueries", "REQUEST=DescribeStoredQueries",
                              "REQUEST=GetFeature&STOREDQUERY_ID=x&TYPENAMES=vorn:countries"):
                    r = server.wfs("SERVICE=WFS&VERSION=2.0.0&" + query)
                    text = r.text()
                    # The service's own fault.
                    assert r.status == 500, "%s %s: status %d\n%s" % (name, query, r.status,
                                                                      text[:1500])
                    assert "Can't load XML document '%s'." % name in text, text[:1500]
                    assert detail in text, (name, detail, text[:1500])
                    assert folder not in text and "top secret" not in text and "leaked" not in text
                    harness.assert_valid_xml(r)
        assert CountingHandler.hits == 0, "the DTD was fetched %d times" % CountingHandler.hits
    finally:
        outside.shutdown()
        outside.server_close()


def test():
    harness.require_service_class()
    folder = tempfile.mkdtemp(prefix="ostrel-stored-")
    try:
        stored = os.path.join(folder, "stored_queries.xml")
        with open(stored, "w", encoding="utf-8") as f:
            f.write(STORED_QUERIES)
        sets = {"ExtendedWfs": "true", "pathToStoredQueryFile": stored}
        with harness.Server(workers=2, sets=sets) as server:
            schema = Schema(server, folder)
            wfs = check_listing(server)
            check_get_feature(server, wfs, schema)
            assert server.healthy(), server.output()
        check_values_stay_data(folder)
        check_broken_files(folder)
    finally:
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    harness.run(test)
