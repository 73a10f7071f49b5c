// The query records of a WFS 2.0 request: Query, StoredQuery (GetFeatureById and the
// stored-query file) and GmlObjectId, read through readCommonRequest over the fixture.
#include "wfs2/engine/wfs2_query.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>

#include "core/bstring.h"
#include "engine_test_support.h"
#include "gdb/cursor.h"
#include "gdb/table.h"
#include "gdb/workspace.h"
#include "server/service_config.h"
#include "support/temp_registry.h"
#include "wfs2/engine/wfs2_common_request.h"
#include "wfs2/intake/exception_report.h"
#include "wfs2/intake/layer_catalog.h"

namespace {

// Failure messages are streamed as narrow text, so UTF-16 values pass through here first.
std::string U8(std::u16string_view s) {
    return Utf16ToUtf8(s);
}

// The root element is left open: the tests append the children and the closing tag. Both the ogc
// and the fes prefix are bound because property names are read from either namespace.
const std::u16string kRoot =
    u"<wfs:GetFeature service=\"WFS\" version=\"2.0.0\""
    u" xmlns:wfs=\"http://www.opengis.net/wfs/2.0\" xmlns:fes=\"http://www.opengis.net/fes/2.0\""
    u" xmlns:ogc=\"http://www.opengis.net/ogc\" xmlns:gml=\"http://www.opengis.net/gml/3.2\""
    u" xmlns:app=\"http://example.org/app\">";

// The stored queries the tests ask for; the last PlacesByName query for places wins.
const char* const kStoredQueries = R"(<?xml version="1.0" encoding="UTF-8"?>
<wfs:StoredQueryList xmlns:wfs="http://www.opengis.net/wfs/2.0"
    xmlns:fes="http://www.opengis.net/fes/2.0" xmlns:app="http://example.org/app">
  <wfs:StoredQueryDefinition id="PlacesByName">
    <wfs:Title>Places by name</wfs:Title>
    <wfs:Parameter name="name" type="xs:string"/>
    <wfs:QueryExpressionText returnFeatureTypes="app:places" language="urn:ogc:def:queryLanguage:OGC-WFS::WFS_QueryExpression" isPrivate="false">
      <wfs:Query typeName="app:places"><fes:Filter><fes:ResourceId rid="places.1"/></fes:Filter></wfs:Query>
    </wfs:QueryExpressionText>
  </wfs:StoredQueryDefinition>
  <wfs:StoredQueryDefinition id="placesbyname">
    <wfs:QueryExpressionText returnFeatureTypes="app:roads" language="urn:ogc:def:queryLanguage:OGC-WFS::WFS_QueryExpression" isPrivate="false">
      <wfs:Query typeName="app:roads"><fes:Filter><fes:ResourceId rid="roads.1"/></fes:Filter></wfs:Query>
      <wfs:Query typeName="app:places" srsName="urn:ogc:def:crs:EPSG::${srs}">
        <fes:PropertyName>code</fes:PropertyName>
        <fes:Filter><fes:PropertyIsEqualTo><fes:ValueReference>${property}</fes:ValueReference><fes:Literal>${name}</fes:Literal></fes:PropertyIsEqualTo></fes:Filter>
      </wfs:Query>
    </wfs:QueryExpressionText>
  </wfs:StoredQueryDefinition>
  <wfs:StoredQueryDefinition id="Broken">
    <wfs:QueryExpressionText returnFeatureTypes="app:places" language="urn:ogc:def:queryLanguage:OGC-WFS::WFS_QueryExpression" isPrivate="false">
      <wfs:Query typeName="places"/>
    </wfs:QueryExpressionText>
  </wfs:StoredQueryDefinition>
</wfs:StoredQueryList>
)";

// What one request left behind. The texts and statuses are copied out of the report, which ends
// with ReadRequest, while the records are owned here and live as long as this value.
struct Read {
    WFS2CommonRequest request;
    std::vector<std::unique_ptr<WFS2Query>> queries;
    std::vector<std::u16string> texts;
    std::vector<std::u16string> statuses;
};

// The stored-query file and the fixture's server object are made once for the suite and only read
// by the tests; each ReadRequest builds its own server on top of them, so no test sees the records
// or report entries of another.
class QueryRecordTest : public ::testing::Test {
  protected:
    // The directory comes first because the file path is built from it. The unnamed ofstream is
    // destroyed at the end of its statement, which flushes and closes the file before a test reads
    // it. Detach hands the reference to the raw pointer, so TearDownTestSuite has to release it.
    static void SetUpTestSuite() {
        dir = new TempDir;
        storedQueries = dir->Path() + "/stored_queries.xml";
        std::ofstream(storedQueries) << kStoredQueries;
        fixture = ServerObjectForData(FixturePath()).Detach();
    }
    // The null check covers a setup that got no server object. Clearing both pointers keeps a
    // repeated run of the suite from releasing or deleting the same object twice.
    static void TearDownTestSuite() {
        if (fixture) fixture->Release();
        fixture = nullptr;
        delete dir;
        dir = nullptr;
    }

    // Reads one GetFeature request through a new server. An empty file argument selects the
    // suite's stored-query file; a given path replaces it. The children are pasted in as XML, so a
    // caller has to escape "&" and "<" in the values it passes.
    Read ReadRequest(const std::u16string& children, const std::u16string& file = u"") {
        ComPtr<IPropertySet> config = MakeConfig(
            {{u"pathToStoredQueryFile", file.empty() ? Utf8ToUtf16(storedQueries) : file}});
        WFS2Server server;
        server.Init(fixture, nullptr, config.Get(), nullptr);
        ExceptionReport report;
        Read r;
        server.readCommonRequest(kRoot + children + u"</wfs:GetFeature>", report, r.request,
                                 r.queries);
        // Report and server are local, so what the caller wants to check has to be copied out
        // before the return. The records outlive the server that filled them.
        r.texts = report.m_texts;
        r.statuses = report.m_httpStatuses;
        return r;
    }

    // A record without a filter yields "(none)", which keeps it apart from a record whose filter
    // has an empty clause.
    static std::u16string Where(const WFS2Query& query) {
        if (!query.m_queryFilter) return u"(none)";
        BString where;
        query.m_queryFilter->get_WhereClause(where.Put());
        return std::u16string(where.View());
    }

    // The object ids the record's filter selects in the fixture.
    static std::set<LONG> Ids(const WFS2Query& query) {
        // The ids come from running the record's filter on the fixture table directly, not through
        // the server, so a clause that merely looks right but that the table refuses fails here
        // too. Each early return follows an expectation that has already failed, so a test that
        // expects an empty set can't pass because the table didn't open.
        std::set<LONG> ids;
        ComPtr<IWorkspace> workspace;
        EXPECT_EQ(KwOpenWorkspace(FixturePath().c_str(), workspace.Put()), S_OK);
        ComPtr<IFeatureWorkspace> features;
        if (!workspace || FAILED(workspace.As(features))) return ids;
        ComPtr<IFeatureClass> featureClass;
        BString name(query.GetTypeName());
        EXPECT_EQ(features->OpenFeatureClass(name.Get(), featureClass.Put()), S_OK);
        ComPtr<ICursor> cursor;
        if (!featureClass) return ids;
        EXPECT_EQ(featureClass->Search(query.m_queryFilter.Get(), VARIANT_FALSE, cursor.Put()),
                  S_OK)
            << U8(Where(query));
        // The loop ends at the first result other than S_OK or at a null row. The row is dropped
        // at the end of each pass because Put is about to receive the next pointer in the same
        // variable.
        for (ComPtr<IRow> row; cursor && cursor->NextRow(row.Put()) == S_OK && row;) {
            // The start value of -1 would show up in the set if the id could not be read, and the
            // comparison would then fail.
            LONG oid = -1;
            row->get_OID(&oid);
            ids.insert(oid);
            row.Reset();
        }
        return ids;
    }

    // Static because SetUpTestSuite runs before there is a test object to hold them.
    static inline TempDir* dir = nullptr;
    static inline std::string storedQueries;
    static inline IServerObject* fixture = nullptr;
};

// Builds a StoredQuery element. The parameters are a vector and not a map so that order and
// repeated names survive, which the test with two id parameters needs. Values go in as XML text,
// and extra lands behind the last parameter, where the tests place property names or an element
// that doesn't belong there.
std::u16string StoredQuery(const std::u16string& id,
                           std::vector<std::pair<std::u16string, std::u16string>> parameters,
                           const std::u16string& extra = u"") {
    std::u16string text = u"<wfs:StoredQuery id=\"" + id + u"\">";
    for (const auto& [name, value] : parameters)
        text += u"<wfs:Parameter name=\"" + name + u"\">" + value + u"</wfs:Parameter>";
    return text + extra + u"</wfs:StoredQuery>";
}

// Follows one Query from attributes to selected rows. typeName wins over typeNames, and
// "app:PLACES" loses its prefix and takes the catalog's spelling, "places". Property names of the
// ogc and the fes namespace end up in one list, in request order, without prefixes.
TEST_F(QueryRecordTest, QueryReadsTypePropertiesAndFilter) {
    Read r = ReadRequest(
        u"<wfs:Query typeName=\"app:PLACES\" typeNames=\"roads\" srsName=\"EPSG:4326\">"
        u"<ogc:PropertyName>app:code</ogc:PropertyName><fes:PropertyName>pop</fes:PropertyName>"
        u"<fes:Filter><fes:PropertyIsEqualTo><fes:ValueReference>code</fes:ValueReference>"
        u"<fes:Literal>ZRH</fes:Literal></fes:PropertyIsEqualTo></fes:Filter>"
        u"<fes:Filter><fes:PropertyIsGreaterThan><fes:ValueReference>pop</fes:ValueReference>"
        u"<fes:Literal>500000</fes:Literal></fes:PropertyIsGreaterThan></fes:Filter>"
        u"</wfs:Query>");
    EXPECT_TRUE(r.texts.empty()) << U8(r.texts.empty() ? u"" : r.texts[0]);
    ASSERT_EQ(r.queries.size(), 1u);
    const WFS2Query& q = *r.queries[0];
    EXPECT_EQ(q.GetRequestType(), u"Query");
    EXPECT_EQ(q.GetTypeName(), u"places");
    EXPECT_EQ(q.GetSrsName(), u"EPSG:4326");
    EXPECT_EQ(q.m_propertyNames, (std::vector<std::u16string>{u"code", u"pop"}));
    // The second filter replaces the first.
    EXPECT_EQ(Where(q), u"\"pop\" > 500000");
    // Had the first filter stayed in force, alone or joined to the second, the clause would still
    // mention code. The ids show that the table accepts the clause and finds features 2 and 4.
    EXPECT_EQ(Ids(q), (std::set<LONG>{2, 4}));
    // The request takes over the srsName that its query gave.
    EXPECT_EQ(r.request.m_srsName, u"EPSG:4326");

    // Assigning to r destroys the records of the first request, so q must not be used from here
    // on.
    r = ReadRequest(u"<wfs:Query typeNames=\"roads\"/>");
    ASSERT_EQ(r.queries.size(), 1u);
    EXPECT_EQ(r.queries[0]->GetTypeName(), u"roads");
    EXPECT_FALSE(r.queries[0]->m_queryFilter);
    EXPECT_TRUE(r.queries[0]->m_propertyNames.empty());
}

// Each row gives a request, the exact report texts in their order and the number of records that
// remain. The texts are compared whole, so an additional entry fails a row just as a missing one
// does.
TEST_F(QueryRecordTest, EntriesOfTheReaders) {
    struct Case {
        const char* label;
        std::u16string children;
        std::vector<std::u16string> texts;
        size_t records;
    };
    // What is wrong decides whether the record stays. A bad property name is reported and the
    // Query is kept, hence one record, but a bad type name or srsName leaves none. After the entry
    // for "nosuch" even the valid Query for places adds no record. A malformed object id gives two
    // entries, since no type name can be taken from it either. The field fid is refused with the
    // same wording as an unknown name, and a PropertyName in the wfs namespace counts as a wrong
    // operand, not as a wrong name.
    const Case cases[] = {
        {"two type names",
         u"<wfs:Query typeNames=\"places roads\"/>",
         {u"TypeName has invalid value 'places roads'."},
         0},
        {"unknown and hidden property names",
         u"<wfs:Query typeName=\"places\"><ogc:PropertyName>nosuch</ogc:PropertyName>"
         u"<ogc:PropertyName>fid</ogc:PropertyName><wfs:PropertyName>name</wfs:PropertyName>"
         u"</wfs:Query>",
         {u"Operator 'Query' has invalid PropertyName operand 'nosuch'.",
          u"Operator 'Query' has invalid PropertyName operand 'fid'.",
          u"Operator 'Query' has invalid operand 'PropertyName'."},
         1},
        {"a second query after an entry",
         u"<wfs:Query typeName=\"nosuch\"/><wfs:Query typeName=\"places\"/>",
         {u"TypeName has invalid value 'nosuch'."},
         0},
        {"bad srsName",
         u"<wfs:Query typeName=\"places\" srsName=\"CRS:83\"/>",
         {u"The coordinate reference system 'CRS:83' is not supported."},
         0},
        {"object id without a point",
         u"<fes:GmlObjectId gml:id=\"places\"/>",
         {u"Operator 'GmlObjectId' has invalid value: 'places'.",
          u"TypeName has invalid value ''."},
         0},
        {"object id starting with the point",
         u"<fes:GmlObjectId gml:id=\".4\"/>",
         {u"Operator 'GmlObjectId' has invalid value: '.4'.", u"TypeName has invalid value ''."},
         0},
        {"object id carrying SQL",
         u"<fes:GmlObjectId gml:id=\"places.4 OR 1=1\"/>",
         {u"Operator 'GmlObjectId' has invalid value: 'places.4 OR 1=1'.",
          u"TypeName has invalid value ''."},
         0},
        {"GetFeatureById of a bad id",
         StoredQuery(u"urn:ogc:def:query:OGC-WFS::GetFeatureById", {{u"id", u"places.x"}}),
         {u"No feature has the id 'places.x'."},
         0},
        {"unknown stored query",
         StoredQuery(u"NoSuch", {{u"typeName", u"places"}}),
         {u"Requested stored query 'NoSuch' not found."},
         0},
        {"stored query operand",
         StoredQuery(u"PlacesByName", {{u"typeName", u"roads"}}, u"<wfs:Other/>"),
         {u"Operator 'Query' has invalid operand 'Other'."},
         0},
    };
    for (const Case& c : cases) {
        Read r = ReadRequest(c.children);
        EXPECT_EQ(r.texts, c.texts) << c.label;
        EXPECT_EQ(r.queries.size(), c.records) << c.label;
    }
    // An unknown stored query is a fault of the request.
    Read r = ReadRequest(StoredQuery(u"NoSuch", {{u"typeName", u"places"}}));
    // Stops the test before the first status is read from an empty list.
    ASSERT_FALSE(r.statuses.empty());
    EXPECT_EQ(r.statuses[0], u"400");
}

// The stored query's id and its parameter names are matched without regard to case. From
// "app:places.3" the part behind the colon is "places.3", which splits at the point into the type
// places and the clause "fid" = 3; the earlier "places.5" leaves no trace. Both elements stand in
// one request, so the test also shows that their records keep the request's order.
TEST_F(QueryRecordTest, GetFeatureByIdAndGmlObjectId) {
    Read r = ReadRequest(
        StoredQuery(u"URN:OGC:DEF:QUERY:OGC-WFS::GETFEATUREBYID",
                    {{u"ID", u"places.5"}, {u"id", u"app:places.3"}},
                    u"<fes:PropertyName>name</fes:PropertyName>") +
        u"<fes:GmlObjectId gml:id=\"roads.2\" srsName=\"urn:ogc:def:crs:EPSG::4326\"/>");
    EXPECT_TRUE(r.texts.empty()) << U8(r.texts.empty() ? u"" : r.texts[0]);
    ASSERT_EQ(r.queries.size(), 2u);
    // The last id parameter counts; its prefix goes with the text before the last colon.
    EXPECT_EQ(r.queries[0]->GetRequestType(), u"GetFeatureById");
    EXPECT_EQ(r.queries[0]->GetTypeName(), u"places");
    EXPECT_EQ(Where(*r.queries[0]), u"\"fid\" = 3");
    // The StoredQuery element has no srsName, and the one on the GmlObjectId beside it must not
    // spill over into this record.
    EXPECT_EQ(r.queries[0]->GetSrsName(), u"");
    EXPECT_EQ(r.queries[0]->m_propertyNames, std::vector<std::u16string>{u"name"});
    EXPECT_EQ(Ids(*r.queries[0]), std::set<LONG>{3});
    // The request type of a GmlObjectId record is "GetGmlObject", which differs from the element's
    // name.
    EXPECT_EQ(r.queries[1]->GetRequestType(), u"GetGmlObject");
    EXPECT_EQ(r.queries[1]->GetTypeName(), u"roads");
    EXPECT_EQ(r.queries[1]->GetSrsName(), u"urn:ogc:def:crs:EPSG::4326");
    EXPECT_EQ(Ids(*r.queries[1]), std::set<LONG>{2});
}

// Parameter values enter the stored query's text as escaped text: whatever they hold, they
// reach the translator as one literal and the clause as one quoted string.
TEST_F(QueryRecordTest, StoredQueryParametersStayData) {
    // The name is written as XML text, so "&lt;" in a row reaches the parameter as "<". The ids
    // are the features whose name equals the decoded value.
    struct Case {
        std::u16string name;
        std::set<LONG> ids;
    };
    // Only O'Hara is a name in the fixture, at feature 3, and it is found only if its apostrophe
    // is doubled in the clause. For the other rows an empty set is the proof: if the closing tags
    // in the value took effect, the filter would name places.1, and if the quotes in x' OR '1'='1
    // did, the condition would hold for every row.
    const Case cases[] = {
        {u"O'Hara", {3}},
        {u"Tom &amp; Jerry &lt;b&gt;\"bold\"&lt;/b&gt;", {}},
        {u"x&lt;/fes:Literal&gt;&lt;/fes:PropertyIsEqualTo&gt;&lt;fes:ResourceId "
         u"rid=\"places.1\"/&gt;",
         {}},
        {u"x' OR '1'='1", {}},
        {u"${name}", {}},
    };
    for (const Case& c : cases) {
        // The stored text has two Query elements, and typeName picks the one for places. The value
        // of srs completes "urn:ogc:def:crs:EPSG::" to the code 4326, property fills the
        // ValueReference, and name fills the Literal.
        Read r = ReadRequest(StoredQuery(u"PlacesByName", {{u"typeName", u"app:places"},
                                                           {u"name", c.name},
                                                           {u"property", u"name"},
                                                           {u"srs", u"4326"}}));
        EXPECT_TRUE(r.texts.empty())
            << U8(c.name) << ": " << U8(r.texts.empty() ? u"" : r.texts[0]);
        ASSERT_EQ(r.queries.size(), 1u) << U8(c.name);
        const WFS2Query& q = *r.queries[0];
        EXPECT_EQ(q.GetRequestType(), u"StoredQuery");
        EXPECT_EQ(q.GetTypeName(), u"places");
        EXPECT_EQ(q.GetSrsName(), u"urn:ogc:def:crs:EPSG::4326");
        EXPECT_EQ(q.m_propertyNames, std::vector<std::u16string>{u"code"});
        // With a start position of 0, rfind can match only at the very beginning, so this tests
        // how the clause starts. It also shows which definition was used, because the earlier one
        // filters by resource id and not by name.
        EXPECT_EQ(Where(q).rfind(u"\"name\" = '", 0), 0u) << U8(Where(q));
        EXPECT_EQ(Ids(q), c.ids) << U8(c.name) << ": " << U8(Where(q));
    }
    // Colons, dollars, braces and quotes reach the clause whole.
    for (const std::u16string& value :
         {std::u16string(u"12:30"), std::u16string(u"urn:x:50%"),
          std::u16string(u"$5 {x} ${name} ${srs}"), std::u16string(u"\"q\" 'a'")}) {
        // The third value holds ${name} and ${srs}, both given in this same request. If an
        // inserted value were searched for references again, the clause would show 4326 in place
        // of ${srs}.
        Read r = ReadRequest(StoredQuery(u"PlacesByName", {{u"typeName", u"app:places"},
                                                           {u"name", value},
                                                           {u"property", u"name"},
                                                           {u"srs", u"4326"}}));
        ASSERT_EQ(r.queries.size(), 1u) << U8(value);
        std::u16string quoted;
        // Builds the expected literal by doubling each apostrophe: "q" 'a' becomes "q" ''a'',
        // while the double quotes stay as they are.
        for (char16_t c : value) quoted += c == u'\'' ? u"''" : std::u16string(1, c);
        EXPECT_EQ(Where(*r.queries[0]), u"\"name\" = '" + quoted + u"'") << U8(value);
    }
    // A value that names a property is still checked against the catalog.
    Read r = ReadRequest(StoredQuery(u"PlacesByName", {{u"typeName", u"places"},
                                                       {u"name", u"x"},
                                                       {u"property", u"name) OR (1=1"},
                                                       {u"srs", u"4326"}}));
    // The whole value arrives as one property name. The catalog has no such field, so the request
    // gets an entry that quotes the value and no record is made.
    ASSERT_FALSE(r.texts.empty());
    EXPECT_EQ(r.texts[0], u"Operator 'ValueReference' has invalid value 'name) OR (1=1'.");
    EXPECT_TRUE(r.queries.empty());
}

TEST_F(QueryRecordTest, StoredQueryWithoutFileOrTextFails) {
    // The query id is one the suite's file defines, so the path is the only thing wrong with this
    // request. The expected text gives the file name alone, without the directory that the
    // configuration holds.
    Read r = ReadRequest(StoredQuery(u"PlacesByName", {{u"typeName", u"places"}}),
                         Utf8ToUtf16(dir->Path() + "/missing.xml"));
    // A file that cannot be read is the service's fault, not an unknown query.
    EXPECT_EQ(r.texts, (std::vector<std::u16string>{
                           u"Can't load XML document 'missing.xml'. The file is missing or "
                           u"cannot be read."}));
}

// Only ${name} of a declared or given parameter is a reference; every other "$", "{" and "}" is
// text of the query, and a value is inserted whole and escaped, never read again.
TEST(SubstituteParameters, References) {
    // The two lists overlap on purpose only in part: "undeclared" is given without being declared,
    // and "absent" is declared without being given. The value of "loop" is itself written like a
    // reference, which shows whether results are scanned a second time.
    const StoredQueryParameters parameters = {{u"lit", u"it's & <b>\"x\"</b>"},
                                              {u"open", u"O"},
                                              {u"name", u"N"},
                                              {u"loop", u"${name}"},
                                              {u"undeclared", u"U"}};
    const std::vector<std::u16string> declared = {u"lit", u"open", u"name", u"loop", u"absent"};
    struct Case {
        std::u16string text;
        std::u16string result;
    };
    // A name found in neither list stays as written, but a declared one without a value becomes
    // empty, so a${absent}b gives "ab". In $${name}} the first dollar and the last brace belong to
    // no reference, which leaves "$N}". An opening "${" without its brace is kept even though
    // "open" is a parameter. Names are compared with regard to case, unlike the id of a stored
    // query, so ${NAME} stays.
    const Case cases[] = {
        {u"<a>${lit}</a>", u"<a>it&apos;s &amp; &lt;b&gt;&quot;x&quot;&lt;/b&gt;</a>"},
        {u"a${unknown}b", u"a${unknown}b"},
        {u"a${undeclared}b", u"aUb"},
        {u"a${absent}b", u"ab"},
        {u"cost$", u"cost$"},
        {u"x ${open", u"x ${open"},
        {u"$xname}!", u"$xname}!"},
        {u"US$ 5 {each} ${name}", u"US$ 5 {each} N"},
        {u"$${name}}", u"$N}"},
        {u"${name}${name}", u"NN"},
        {u"${loop}", u"${name}"},
        {u"${NAME}", u"${NAME}"},
        {u"no references", u"no references"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(WFS2Query::SubstituteParameters(c.text, parameters, declared), c.result)
            << U8(c.text);
}

TEST_F(QueryRecordTest, DefaultSrsNameFromTheFirstTypeWithACode) {
    // Neither Query has an srsName, so the request's default comes from the types. The second
    // request holds the same two queries the other way round: the result has to change with their
    // order, from 32633 to 4326.
    Read r = ReadRequest(u"<wfs:Query typeName=\"utm_sites\"/><wfs:Query typeName=\"places\"/>");
    // The short form: without an srsName the version's axis-order setting applies.
    EXPECT_EQ(r.request.m_srsName, u"EPSG:32633");
    r = ReadRequest(u"<wfs:Query typeName=\"places\"/><wfs:Query typeName=\"utm_sites\"/>");
    EXPECT_EQ(r.request.m_srsName, u"EPSG:4326");
}

// A field the service configuration hides is no property: no filter, property list or stored
// query reaches it, although the table itself shows it.
TEST(QueryRecordHiddenField, ServiceConfigurationHidesAField) {
    // The fixture is wrapped in a service configuration that hides the field note of places, and
    // the server is built on that object, not on the suite's plain fixture. This is why the test
    // stands outside QueryRecordTest.
    server_config::ServiceConfig service;
    service.data = FixturePath();
    server_config::LayerConfig places;
    places.table = "places";
    places.hiddenFields = {"note"};
    service.layers = {places};
    ComPtr<IServerObjectHelper> helper;
    ASSERT_EQ(server_config::CreateServerObjectHelper(service, helper.Put()), S_OK);
    ComPtr<IServerObject> serverObject;
    helper->get_ServerObject(serverObject.Put());
    WFS2Server server;
    server.Init(serverObject.Get(), nullptr, MakeConfig({}).Get(), nullptr);
    // The catalog is used through its pointer below, so the test stops here if there is none.
    ASSERT_TRUE(server.Catalog());
    // The visible field is the control: it shows that the layer was read, so the empty name for
    // note comes from hiding it and not from a missing table.
    EXPECT_EQ(server.Catalog()->GetFieldName(u"places", u"code"), u"code");
    EXPECT_EQ(server.Catalog()->GetFieldName(u"places", u"note"), u"");
    // One request for each way to name a field: a comparison, a null test, an argument inside a
    // function, the property list of a Query and the property list of GetFeatureById.
    const std::u16string uses[] = {
        u"<wfs:Query typeName=\"places\"><fes:Filter><fes:PropertyIsEqualTo>"
        u"<fes:ValueReference>note</fes:ValueReference><fes:Literal>lake</fes:Literal>"
        u"</fes:PropertyIsEqualTo></fes:Filter></wfs:Query>",
        u"<wfs:Query typeName=\"places\"><fes:Filter><fes:PropertyIsNull>"
        u"<fes:ValueReference>note</fes:ValueReference></fes:PropertyIsNull></fes:Filter>"
        u"</wfs:Query>",
        u"<wfs:Query typeName=\"places\"><fes:Filter><fes:PropertyIsEqualTo>"
        u"<fes:Function name=\"UPPER\"><fes:ValueReference>note</fes:ValueReference>"
        u"</fes:Function><fes:Literal>LAKE</fes:Literal></fes:PropertyIsEqualTo></fes:Filter>"
        u"</wfs:Query>",
        u"<wfs:Query typeName=\"places\"><fes:PropertyName>note</fes:PropertyName></wfs:Query>",
        StoredQuery(u"urn:ogc:def:query:OGC-WFS::GetFeatureById", {{u"id", u"places.1"}},
                    u"<fes:PropertyName>note</fes:PropertyName>"),
    };
    // The report is new for each request, so entry 0 belongs to the request at hand.
    for (const std::u16string& use : uses) {
        ExceptionReport report;
        WFS2CommonRequest request;
        std::vector<std::unique_ptr<WFS2Query>> queries;
        server.readCommonRequest(kRoot + use + u"</wfs:GetFeature>", report, request, queries);
        ASSERT_FALSE(report.Empty()) << U8(use);
        // The wording depends on the element that named the field, so only the quoted field name
        // is looked for.
        EXPECT_NE(report.m_texts[0].find(u"'note'"), std::u16string::npos) << U8(report.m_texts[0]);
        EXPECT_EQ(report.m_httpStatuses[0], u"400");
        // A refused property name can leave its record in place, so the test doesn't ask for an
        // empty list of records but checks that the hidden name entered none of them.
        for (const auto& q : queries) EXPECT_TRUE(q->m_propertyNames.empty()) << U8(use);
    }
}

}  // namespace
