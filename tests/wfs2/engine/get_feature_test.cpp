/*
 * Runs GetFeature requests against the fixture data and checks what the protocol promises: axis
 * order and nulls in the three versions, holes, paging, sorting, formats, lookup by id and zipped
 * answers. Get sends a query string and Post an XML document; both return an answer whose HTTP
 * status is searched for in the text of responseProperties. Feature and Ids then pick elements out
 * of the body by plain text search, not with an XML parser. The zip test calls the server itself,
 * since it needs the raw bytes and its own output folder.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>

#include "com/bstr.h"
#include "core/bstring.h"
#include "engine_test_support.h"
#include "support/temp_registry.h"

#include <cpl_string.h>
#include <cpl_vsi.h>

namespace {

// The app prefix comes back in the element names of the answers, and Feature and Ids search for it
// literally, so a new prefix here means changing them too.
const ConfigPairs kConfig = {{u"EndPoint", u"http://h/wfs"},
                             {u"appSchemaPrefix", u"app"},
                             {u"appSchemaURI", u"http://example.org/app"}};

class GetFeatureTest : public testing::Test {
  protected:
    void SetUp() override {
        serverObject_ = ServerObjectForData(FixturePath());
        config_ = MakeConfig(kConfig);
    }
    // Adds the service alone: the version stays with the caller, because the tests compare
    // several.
    EngineAnswer Get(const std::u16string& query) {
        return AnswerRequest(serverObject_.Get(), config_.Get(), true, u"SERVICE=WFS&" + query);
    }
    // The body goes through unchanged, so the XML has to carry its own service and version
    // attributes.
    EngineAnswer Post(const std::u16string& body) {
        return AnswerRequest(serverObject_.Get(), config_.Get(), false, body);
    }
    ComPtr<IServerObject> serverObject_;
    ComPtr<IPropertySet> config_;
};

// The text of one feature element of a document, by its id attribute.
std::string Feature(const std::string& body, const std::string& id) {
    // The search text also matches the tail of gml:id and fid, so it works for all three versions.
    // Its closing quote keeps places.1 from matching the point's id places.1.pn.0.
    const size_t at = body.find("id=\"" + id + "\"");
    if (at == std::string::npos) return {};
    // The end tag is that of places, so this helper serves that type alone. If the tag is missing,
    // the rest of the body is returned.
    const size_t end = body.find("</app:places>", at);
    return body.substr(at, end == std::string::npos ? std::string::npos : end - at);
}

// Gives the ids in document order and keeps duplicates, so comparing the list checks order and
// number at once.
std::vector<std::string> Ids(const std::string& body) {
    std::vector<std::string> ids;
    // The pattern wants a blank after the element name and an id before the tag closes. That
    // passes over <app:name>, and also over <app:pop xsi:nil="true">, which has an attribute but
    // no id. It is static so that it is compiled once.
    static const std::regex feature("<app:[a-z_]+ [^>]*?(?:gml:id|fid)=\"([^\"]+)\"");
    for (std::sregex_iterator i(body.begin(), body.end(), feature), end; i != end; ++i)
        ids.push_back((*i)[1]);
    return ids;
}

// Each version's writer: its srsName form with the axis order that form names, its nulls, its
// escaping and its collection counts.
TEST_F(GetFeatureTest, EachVersionWritesItsTemplatesAndAxisOrder) {
    struct Case {
        const char16_t* query;
        const char16_t* contentType;
        const char* zurich;    // the point of feature 1
        const char* nullPop;   // how the null pop of feature 3 is written; empty: not at all
        const char* counts;    // the collection's counts
        const char* envelope;  // the collection's bounds
    };
    // The two URN forms put latitude first (47.37 8.5), the short EPSG:4326 of 1.0.0 longitude
    // first. The envelopes follow suit: 50.06 139.69 against 139.69,50.06. The point texts stop at
    // 8.5, which leaves the later decimals open.
    const Case cases[] = {
        {u"VERSION=2.0.0&REQUEST=GetFeature&TYPENAMES=places", u"application/xml",
         "<gml:Point gml:id=\"places.1.pn.0\" srsName=\"urn:ogc:def:crs:EPSG::4326\">"
         "<gml:pos>47.37 8.5",
         "<app:pop xsi:nil=\"true\"></app:pop>", "numberMatched=\"5\" numberReturned=\"5\"", ""},
        {u"VERSION=1.1.0&REQUEST=GetFeature&TYPENAME=places", u"text/xml; subtype=gml/3.1.1",
         "<gml:Point srsName=\"urn:ogc:def:crs:EPSG:6.9:4326\"><gml:pos>47.37 8.5", "",
         "numberOfFeatures=\"5\"", "<gml:upperCorner>50.06 139.69</gml:upperCorner>"},
        {u"VERSION=1.0.0&REQUEST=GetFeature&TYPENAME=places", u"application/xml",
         "<gml:Point srsName=\"EPSG:4326\"><gml:coordinates>8.5", "", "",
         ",0 139.69,50.06</gml:coordinates>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Utf16ToUtf8(c.query));
        EngineAnswer a = Get(c.query);
        ASSERT_NE(a.responseProperties.find(u"\"httpResponseCode\":200"), std::u16string::npos)
            << a.body.substr(0, 2000);
        EXPECT_EQ(a.contentType, c.contentType);
        EXPECT_EQ(Ids(a.body).size(), 5u);
        EXPECT_NE(a.body.find(c.zurich), std::string::npos) << a.body.substr(0, 3000);
        const std::string ohara = Feature(a.body, "places.3");
        ASSERT_FALSE(ohara.empty());
        EXPECT_NE(ohara.find("<app:name>O&apos;Hara</app:name>"), std::string::npos) << ohara;
        // An empty nullPop is an expectation of its own: the element must be absent. An empty
        // counts or envelope, further down, merely skips that check.
        if (*c.nullPop) {
            EXPECT_NE(ohara.find(c.nullPop), std::string::npos) << ohara;
        } else {
            // The text has no closing bracket, so an element written with xsi:nil would be caught
            // as well.
            EXPECT_EQ(ohara.find("<app:pop"), std::string::npos) << ohara;
        }
        // A null of a nullable number stays a null, not a zero.
        EXPECT_EQ(ohara.find(">0</app:pop>"), std::string::npos) << ohara;
        EXPECT_NE(Feature(a.body, "places.4").find("<app:name>\xe6\x9d\xb1\xe4\xba\xac</app:name>"),
                  std::string::npos);
        if (*c.counts) {
            EXPECT_NE(a.body.find(c.counts), std::string::npos) << a.body.substr(0, 800);
        }
        if (*c.envelope) {
            EXPECT_NE(a.body.find(c.envelope), std::string::npos) << a.body.substr(0, 1500);
        }
        // %26 is a percent-encoded ampersand; none may be left in the XML.
        EXPECT_EQ(a.body.find("%26"), std::string::npos);
    }
}

// Rings of one polygon stay one polygon: its outer boundary and its holes.
TEST_F(GetFeatureTest, HolesStayInsideTheirPolygon) {
    struct Case {
        const char16_t* query;
        const char* polygon;
        const char* hole;
    };
    // The 2.0.0 tag is searched with a blank after its name because attributes follow it there,
    // while the older versions close the tag at once. Version 1.0.0 also names its holes
    // differently.
    const Case cases[] = {
        {u"VERSION=2.0.0&REQUEST=GetFeature&TYPENAMES=parcels", "<gml:Polygon ", "<gml:interior>"},
        {u"VERSION=1.1.0&REQUEST=GetFeature&TYPENAME=parcels", "<gml:Polygon>", "<gml:interior>"},
        {u"VERSION=1.0.0&REQUEST=GetFeature&TYPENAME=parcels", "<gml:Polygon>",
         "<gml:innerBoundaryIs>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Utf16ToUtf8(c.query));
        EngineAnswer a = Get(c.query);
        size_t polygons = 0, holes = 0;
        // Each search starts one past the last hit, so the loop moves on and ends when no further
        // tag is found.
        for (size_t at = a.body.find(c.polygon); at != std::string::npos;
             at = a.body.find(c.polygon, at + 1))
            ++polygons;
        for (size_t at = a.body.find(c.hole); at != std::string::npos;
             at = a.body.find(c.hole, at + 1))
            ++holes;
        // Without a hole in the answer, the comparison of polygons and features below would prove
        // nothing.
        EXPECT_GT(holes, 0u) << a.body.substr(0, 3000);
        // Every feature of the layer is one shell (the fixture's parcels), holes included.
        EXPECT_EQ(polygons, Ids(a.body).size()) << a.body.substr(0, 3000);
    }
}

// Positions count over all queries; the page and maxFeatures choose what is written, hits
// writes nothing, and numberMatched counts everything.
TEST_F(GetFeatureTest, PagingCountsOverAllQueries) {
    // Places has five features and roads four, so positions run from 0 to 8 across both queries,
    // in the order the queries are written.
    auto request = [](const std::u16string& attributes) {
        return u"<wfs:GetFeature xmlns:wfs=\"http://www.opengis.net/wfs/2.0\" service=\"WFS\" "
               u"version=\"2.0.0\" " +
               attributes +
               u"><wfs:Query typeNames=\"places\"/><wfs:Query typeNames=\"roads\"/>"
               u"</wfs:GetFeature>";
    };
    struct Case {
        const char16_t* attributes;
        std::vector<std::string> ids;
        const char* counts;
    };
    // startIndex counts from zero: 3 skips places.1 to places.3, and a count of 4 then reaches
    // into roads. 7 skips all places and two roads, leaving 9 - 7 = 2. A count of 0 means no
    // features, not no limit. maxFeatures is counted after the skipped ones, so 6 from position 2
    // ends at roads.3. numberMatched stays 9 throughout.
    const Case cases[] = {
        {u"startIndex=\"3\" count=\"4\"",
         {"places.4", "places.5", "roads.1", "roads.2"},
         "numberMatched=\"9\" numberReturned=\"4\""},
        {u"startIndex=\"7\"", {"roads.3", "roads.4"}, "numberMatched=\"9\" numberReturned=\"2\""},
        {u"count=\"0\"", {}, "numberMatched=\"9\" numberReturned=\"0\""},
        {u"resultType=\"hits\"", {}, "numberMatched=\"9\" numberReturned=\"0\""},
        {u"maxFeatures=\"6\" startIndex=\"2\"",
         {"places.3", "places.4", "places.5", "roads.1", "roads.2", "roads.3"},
         "numberMatched=\"9\" numberReturned=\"6\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Utf16ToUtf8(c.attributes));
        EngineAnswer a = Post(request(c.attributes));
        EXPECT_EQ(Ids(a.body), c.ids) << a.body.substr(0, 2000);
        EXPECT_NE(a.body.find(c.counts), std::string::npos) << a.body.substr(0, 800);
    }
}

// SortBy orders the rows before the page is taken; a property the type lacks is refused.
TEST_F(GetFeatureTest, SortByOrdersBeforePaging) {
    auto request = [](const std::u16string& property, const std::u16string& attributes) {
        return u"<wfs:GetFeature xmlns:wfs=\"http://www.opengis.net/wfs/2.0\" "
               u"xmlns:fes=\"http://www.opengis.net/fes/2.0\" service=\"WFS\" version=\"2.0.0\" " +
               attributes +
               u"><wfs:Query "
               u"typeNames=\"places\"><fes:SortBy><fes:SortProperty><fes:ValueReference>" +
               property +
               u"</fes:ValueReference><fes:SortOrder>DESC</fes:SortOrder></fes:SortProperty>"
               u"</fes:SortBy></wfs:Query></wfs:GetFeature>";
    };
    // Position 0 is Tokyo, places.4, so the page holds positions 1 and 2. Taking the page first
    // would pick places.2 and places.3, and sorting those could not give this result.
    EngineAnswer a = Post(request(u"pop", u"startIndex=\"1\" count=\"2\""));
    // pop descending: Tokyo, Kraków, Zürich, Null Island, then the null.
    EXPECT_EQ(Ids(a.body), (std::vector<std::string>{"places.2", "places.1"})) << a.body;
    EngineAnswer refused = Post(request(u"nope", u""));
    EXPECT_NE(refused.responseProperties.find(u"\"httpResponseCode\":400"), std::u16string::npos);
    EXPECT_EQ(FirstExceptionText(refused.body),
              "Operator 'SortBy' has invalid ValueReference operand 'nope'.");
}

// Every keyword of the format table, without case, chooses its writer's content type; a
// format outside the table is refused with status 200, as the format check answers.
TEST_F(GetFeatureTest, OutputFormatsChooseTheirContentTypes) {
    struct Case {
        const char16_t* format;
        const char16_t* contentType;
    };
    // The values stand as they do in a URL: %2B is a plus and %20 a blank. The zipped forms share
    // one content type whatever they contain, but KMZ has its own.
    const Case cases[] = {
        {u"GML32", u"application/xml"},
        {u"application/gml%2Bxml;version=3.2", u"application/xml"},
        {u"gml32%2Bzip", u"application/zip"},
        {u"GML3", u"text/xml; subtype=gml/3.1.1"},
        {u"text/xml;%20subtype=gml/3.1.1", u"text/xml; subtype=gml/3.1.1"},
        {u"GML3%2BZIP", u"application/zip"},
        {u"gml2", u"application/xml"},
        {u"text/xml;%20subtype=gml/2.1.2", u"application/xml"},
        {u"GML2%2BZIP", u"application/zip"},
        {u"GEOJSON", u"application/json"},
        {u"VORNGEOJSON%2BZIP", u"application/zip"},
        {u"KMZ", u"application/vnd.google-earth.kmz"},
        {u"SHAPE%2BZIP", u"application/zip"},
        {u"CSV", u"text/csv"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Utf16ToUtf8(c.format));
        // The version stays 2.0.0 for all rows, so the format alone decides: GML3 answers with the
        // 3.1.1 content type although 2.0.0 was asked for.
        EngineAnswer a = Get(u"VERSION=2.0.0&REQUEST=GetFeature&TYPENAMES=places&OUTPUTFORMAT=" +
                             std::u16string(c.format));
        EXPECT_EQ(a.contentType, c.contentType) << a.body.substr(0, 1000);
        EXPECT_NE(a.responseProperties.find(u"\"httpResponseCode\":200"), std::u16string::npos);
    }
    EngineAnswer refused =
        Get(u"VERSION=2.0.0&REQUEST=GetFeature&TYPENAMES=places&OUTPUTFORMAT=image/png");
    EXPECT_EQ(refused.contentType, u"application/xml");
    EXPECT_NE(refused.responseProperties.find(u"\"httpResponseCode\":400"), std::u16string::npos);
    EXPECT_EQ(FirstExceptionText(refused.body), "OutputFormat 'image/png' not supported.");
}

// A feature asked for by an id that matches nothing is not found, not an empty success.
TEST_F(GetFeatureTest, AnIdThatMatchesNothingIsNotFound) {
    EngineAnswer a = Post(
        u"<wfs:GetFeature xmlns:wfs=\"http://www.opengis.net/wfs/2.0\" service=\"WFS\" "
        u"version=\"2.0.0\"><wfs:StoredQuery id=\"urn:ogc:def:query:OGC-WFS::GetFeatureById\">"
        u"<wfs:Parameter name=\"ID\">places.99</wfs:Parameter></wfs:StoredQuery>"
        u"</wfs:GetFeature>");
    EXPECT_NE(a.responseProperties.find(u"\"httpResponseCode\":404"), std::u16string::npos)
        << Utf16ToUtf8(a.responseProperties) << a.body;
    EXPECT_EQ(FirstExceptionText(a.body), "The result is empty.");
    EngineAnswer found = Post(
        u"<wfs:GetFeature xmlns:wfs=\"http://www.opengis.net/wfs/2.0\" service=\"WFS\" "
        u"version=\"2.0.0\"><wfs:StoredQuery id=\"urn:ogc:def:query:OGC-WFS::GetFeatureById\">"
        u"<wfs:Parameter name=\"ID\">places.2</wfs:Parameter></wfs:StoredQuery>"
        u"</wfs:GetFeature>");
    // A feature found by id is the document itself: the body starts with its element, without a
    // collection around it. Searching backwards from position 0 makes this a starts-with test.
    EXPECT_EQ(found.body.rfind("    <app:places xmlns:xsi=", 0), 0u) << found.body.substr(0, 500);
    EXPECT_EQ(Ids(found.body), std::vector<std::string>{"places.2"});
}

// The zipped answer holds the document under the type's name; its temporary folder is gone.
TEST_F(GetFeatureTest, ZippedAnswersHoldTheDocumentAndLeaveNothingBehind) {
    TempDir output;
    // Declared after the output folder, so the server is destroyed first and the folder outlives
    // it.
    WFS2Server server;
    server.Init(serverObject_.Get(), nullptr, config_.Get(), nullptr);
    server.SetOutputFolder(Utf8ToUtf16(output.Path() + "/"));
    BString query(
        u"SERVICE=WFS&VERSION=2.0.0&REQUEST=GetFeature&TYPENAMES=places&"
        u"OUTPUTFORMAT=GML3%2BZIP");
    BString contentType, properties;
    // Starts at a value other than the expected 0, so the check below shows that the call really
    // set it.
    LONG responseType = -1;
    SAFEARRAY* data = nullptr;
    ASSERT_EQ(server.HandleRequest(1, nullptr, query.Get(), nullptr, nullptr, contentType.Put(),
                                   properties.Put(), &responseType, &data),
              S_OK);
    ASSERT_TRUE(data);
    EXPECT_EQ(responseType, 0);
    EXPECT_EQ(contentType.View(), u"application/zip");
    EXPECT_NE(properties.View().find(u"Content-Disposition"), std::u16string_view::npos);
    void* bytes = nullptr;
    ASSERT_EQ(SafeArrayAccessData(data, &bytes), S_OK);
    // FALSE means the file borrows the array's bytes without owning them. Closing the handle
    // leaves the file in /vsimem under its name, where the zip reader can open it.
    VSILFILE* mem = VSIFileFromMemBuffer("/vsimem/answer.zip", static_cast<GByte*>(bytes),
                                         data->rgsabound[0].cElements, FALSE);
    ASSERT_TRUE(mem);
    VSIFCloseL(mem);
    VSIStatBufL stat;
    // VSIStatL returns 0 when the path exists, so this looks for an entry named after the type.
    EXPECT_EQ(VSIStatL("/vsizip//vsimem/answer.zip/places.xml", &stat), 0);
    // The listing shows that the document is the one entry in the archive. The caller owns the
    // list and must free it with CSLDestroy.
    char** names = VSIReadDir("/vsizip//vsimem/answer.zip");
    EXPECT_EQ(CSLCount(names), 1);
    CSLDestroy(names);
    // The file goes before the array is released, because it still points into the array's bytes.
    VSIUnlink("/vsimem/answer.zip");
    SafeArrayUnaccessData(data);
    SafeArrayDestroy(data);
    // Checked while the server is still alive, so the clean-up must be part of answering the
    // request.
    EXPECT_TRUE(std::filesystem::is_empty(output.Path()));
}

}  // namespace
