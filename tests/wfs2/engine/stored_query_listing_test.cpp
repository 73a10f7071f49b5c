// ListStoredQueries and DescribeStoredQueries over stored-query files, and the refusal of files
// that are missing, malformed or carry a DTD, by both handlers and by GetFeature.
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <regex>

#include "engine_test_support.h"
#include "support/loopback_http_server.h"
#include "support/temp_registry.h"
#include "tests/wfs2/intake/xml_test_support.h"

namespace {

// The two definitions differ on purpose. PlacesByName puts its Parameter and Abstract before its
// Title, types the parameter xs:int and has escaped characters in its text, so that reordering,
// retyping and escaping show in the answer. Wide has two spaces between its feature types and
// neither abstract nor parameter. The tests below compare ids, titles and types literally, so a
// change here has to be repeated there.
const char kTwoDefinitions[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<wfs:StoredQueryList xmlns:wfs="http://www.opengis.net/wfs/2.0"
    xmlns:fes="http://www.opengis.net/fes/2.0" xmlns:xlink="http://www.w3.org/1999/xlink">
  <wfs:StoredQueryDefinition id="PlacesByName">
    <wfs:Parameter name="name" type="xs:int"/>
    <wfs:Abstract>Places &amp; roads &lt;named&gt;</wfs:Abstract>
    <wfs:Title>Places by name</wfs:Title>
    <wfs:Metadata xlink:href="http://example.org/about"/>
    <wfs:QueryExpressionText returnFeatureTypes="vorn:places vorn:roads"
        language="urn:ogc:def:queryLanguage:OGC-WFS::WFS_QueryExpression" isPrivate="false"><wfs:Query typeNames="vorn:places"><fes:Filter><fes:PropertyIsEqualTo><fes:ValueReference>name</fes:ValueReference><fes:Literal>${name}</fes:Literal></fes:PropertyIsEqualTo></fes:Filter></wfs:Query></wfs:QueryExpressionText>
  </wfs:StoredQueryDefinition>
  <wfs:StoredQueryDefinition id="Wide">
    <wfs:Title>Wide places</wfs:Title>
    <wfs:QueryExpressionText returnFeatureTypes="vorn:places  vorn:parcels"
        language="urn:ogc:def:queryLanguage:OGC-WFS::WFS_QueryExpression"><wfs:Query typeNames="vorn:parcels"/></wfs:QueryExpressionText>
  </wfs:StoredQueryDefinition>
</wfs:StoredQueryList>
)";

// The server object is opened once for the whole suite, because these tests only read from it. The
// directory belongs to the single test, so the stored-query files of one test are not seen by
// another.
class StoredQueryListing : public ::testing::Test {
  protected:
    // Detach takes the reference out of the temporary ComPtr, which would otherwise release the
    // object at the end of the statement. From here on the raw pointer owns it and
    // TearDownTestSuite has to give it back.
    static void SetUpTestSuite() { serverObject = ServerObjectForData(FixturePath()).Detach(); }
    static void TearDownTestSuite() {
        if (serverObject) serverObject->Release();
        serverObject = nullptr;
    }

    // The file is written in binary mode, so line ends reach the disk unchanged. The stream is a
    // temporary that closes at the end of its statement, so the content is complete before the
    // path is returned.
    std::string File(const std::string& name, const std::string& content) {
        const std::string path = dir.Path() + "/" + name;
        std::ofstream(path, std::ios::binary) << content;
        return path;
    }
    // A new configuration is built for each request, so the path given here applies to that
    // request alone. An empty path is passed on as an empty setting, not left out.
    EngineAnswer Ask(const std::string& file, bool get, const std::u16string& request) {
        ComPtr<IPropertySet> config = MakeConfig(
            {{u"EndPoint", u"http://h/wfs"}, {u"pathToStoredQueryFile", Utf8ToUtf16(file)}});
        return AnswerRequest(serverObject, config.Get(), get, request);
    }
    static std::string Status(const EngineAnswer& a) {
        std::smatch m;
        // The match object keeps iterators into the searched text, so the text needs a name and
        // has to live until m[1] has been copied out.
        const std::string properties = Utf16ToUtf8(a.responseProperties);
        // Properties without a status give an empty text, which fails the comparison in the caller
        // instead of throwing.
        return std::regex_search(properties, m, std::regex("\"httpResponseCode\":([0-9]+)"))
                   ? m[1].str()
                   : "";
    }
    static size_t Count(const std::string& text, const std::string& what) {
        size_t n = 0;
        // The search resumes one character after the last hit, not after its end, so overlapping
        // hits would count too.
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
            ++n;
        return n;
    }

    static IServerObject* serverObject;
    TempDir dir;
};

IServerObject* StoredQueryListing::serverObject = nullptr;

const char16_t kList[] = u"SERVICE=WFS&VERSION=2.0.0&REQUEST=ListStoredQueries";
const char16_t kDescribe[] = u"SERVICE=WFS&VERSION=2.0.0&REQUEST=DescribeStoredQueries";

TEST_F(StoredQueryListing, ListsTheBuiltInQueryAndEveryDefinition) {
    const EngineAnswer a = Ask(File("q.xml", kTwoDefinitions), true, kList);
    ASSERT_EQ(Status(a), "200") << a.body;
    EXPECT_EQ(a.contentType, u"text/xml");
    const std::string& b = a.body;
    // Three entries are the built-in query plus the two definitions of the file.
    EXPECT_EQ(Count(b, "<StoredQuery id="), 3u) << b;
    // GetFeatureById first, returning every published type.
    const size_t builtIn = b.find("<StoredQuery id=\"urn:ogc:def:query:OGC-WFS::GetFeatureById\">");
    // The expected piece covers the entry from its opening to its closing tag, so an extra element
    // between the title and the types would break it. The file's abstract and parameter therefore
    // must not appear in a listing.
    const size_t first = b.find(
        "<StoredQuery id=\"PlacesByName\">\n  <Title>Places by name</Title>\n"
        "  <ReturnFeatureType>vorn:places</ReturnFeatureType>\n"
        "  <ReturnFeatureType>vorn:roads</ReturnFeatureType>\n"
        "</StoredQuery>\n");
    // The double space in the file must not produce an empty ReturnFeatureType between the two
    // names. The closing tag of the response is part of the text, which makes this the last entry.
    const size_t second = b.find(
        "<StoredQuery id=\"Wide\">\n  <Title>Wide places</Title>\n"
        "  <ReturnFeatureType>vorn:places</ReturnFeatureType>\n"
        "  <ReturnFeatureType>vorn:parcels</ReturnFeatureType>\n"
        "</StoredQuery>\n</ListStoredQueriesResponse>");
    ASSERT_NE(builtIn, std::string::npos) << b;
    EXPECT_LT(builtIn, first) << b;
    EXPECT_LT(first, second) << b;
    // No definition in the file names utm_sites, so this line can only come from the built-in
    // query and its list of published types.
    EXPECT_NE(b.find("<ReturnFeatureType>vorn:utm_sites</ReturnFeatureType>"), std::string::npos);
    EXPECT_TRUE(b.ends_with("</ListStoredQueriesResponse>")) << b;
    const ValidationResult v = ValidateXml(b);
    EXPECT_TRUE(v.valid) << v.output << b;
}

TEST_F(StoredQueryListing, DescribesRequestedDefinitionsInSchemaOrder) {
    const std::string file = File("q.xml", kTwoDefinitions);
    struct Case {
        bool get;
        std::u16string request;
        std::vector<std::string> ids;  // described, in order
    };
    const std::u16string post =
        u"<DescribeStoredQueries xmlns=\"http://www.opengis.net/wfs/2.0\" service=\"WFS\" "
        u"version=\"2.0.0\">";
    // An id is matched without regard to case, so wide finds Wide. The answer follows the order of
    // the file and not of the request: Wide,PlacesByName comes back as PlacesByName, Wide. An
    // unknown id is no error but gives an answer without descriptions, while no id at all, in
    // either form, gives all three.
    const Case cases[] = {
        {true, kDescribe, {"urn:ogc:def:query:OGC-WFS::GetFeatureById", "PlacesByName", "Wide"}},
        {true, std::u16string(kDescribe) + u"&STOREDQUERY_ID=wide", {"Wide"}},
        {true,
         std::u16string(kDescribe) + u"&STOREDQUERY_ID=Wide,PlacesByName",
         {"PlacesByName", "Wide"}},
        {true, std::u16string(kDescribe) + u"&STOREDQUERY_ID=nothing", {}},
        {false,
         post + u"<StoredQueryId>urn:ogc:def:query:OGC-WFS::GetFeatureById</StoredQueryId>"
                u"<StoredQueryId>Wide</StoredQueryId></DescribeStoredQueries>",
         {"urn:ogc:def:query:OGC-WFS::GetFeatureById", "Wide"}},
        {false,
         post + u"</DescribeStoredQueries>",
         {"urn:ogc:def:query:OGC-WFS::GetFeatureById", "PlacesByName", "Wide"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Utf16ToUtf8(c.request));
        const EngineAnswer a = Ask(file, c.get, c.request);
        ASSERT_EQ(Status(a), "200") << a.body;
        EXPECT_EQ(a.contentType, u"text/xml");
        std::vector<std::string> ids;
        // The expression has a name because the iterator below keeps a pointer to it; a temporary
        // would be gone before the first step.
        const std::regex id("<StoredQueryDescription id=\"([^\"]*)\">");
        for (auto it = std::sregex_iterator(a.body.begin(), a.body.end(), id);
             it != std::sregex_iterator(); ++it)
            ids.push_back((*it)[1].str());
        // Comparing the lists checks the number of descriptions and their order in one go.
        EXPECT_EQ(ids, c.ids) << a.body;
        // This response ends with a line break after its closing tag, whereas the listing above
        // ends with the tag itself.
        EXPECT_TRUE(a.body.ends_with("</DescribeStoredQueriesResponse>\n")) << a.body;
        const ValidationResult v = ValidateXml(a.body);
        EXPECT_TRUE(v.valid) << v.output << a.body;
    }

    const EngineAnswer a =
        Ask(file, true, std::u16string(kDescribe) + u"&STOREDQUERY_ID=PlacesByName");
    const std::string& b = a.body;
    // Schema order whatever the file's; the parameter always typed xs:string; texts escaped.
    const size_t title = b.find("    <Title>Places by name</Title>\n");
    // The entities of the file are decoded when it is read, so the text has to be escaped again on
    // the way out. Without that the bare & and < would make the answer malformed.
    const size_t abstract = b.find("    <Abstract>Places &amp; roads &lt;named&gt;</Abstract>\n");
    // The file has the element as wfs:Metadata; the answer writes it in the ows namespace and
    // keeps the link.
    const size_t metadata = b.find("    <ows:Metadata xlink:href=\"http://example.org/about\"/>\n");
    const size_t parameter = b.find("    <Parameter type=\"xs:string\" name=\"name\"/>\n");
    const size_t expression = b.find("<wfs:QueryExpressionText");
    ASSERT_NE(title, std::string::npos) << b;
    EXPECT_LT(title, abstract) << b;
    EXPECT_LT(abstract, metadata) << b;
    EXPECT_LT(metadata, parameter) << b;
    EXPECT_LT(parameter, expression) << b;
    // The placeholder ${name} has to come back as it is: a description shows the template, and no
    // parameter value is filled in. The closing tags pin the expression as the last child of the
    // description.
    EXPECT_NE(b.find("<fes:Literal>${name}</fes:Literal></fes:PropertyIsEqualTo></fes:Filter>"
                     "</wfs:Query></wfs:QueryExpressionText>\n  </StoredQueryDescription>\n"),
              std::string::npos)
        << b;
}

TEST_F(StoredQueryListing, WithoutAFileOnlyTheBuiltInQuery) {
    for (const char16_t* request : {kList, kDescribe}) {
        // Both requests still answer 200 when the path is empty, so a missing setting is not
        // treated like a missing file, which BrokenFilesAreReported expects to fail with 500.
        const EngineAnswer a = Ask("", true, request);
        ASSERT_EQ(Status(a), "200") << a.body;
        EXPECT_EQ(Count(a.body, "id=\"urn:ogc:def:query:OGC-WFS::GetFeatureById\""), 1u);
        // The leading space limits the count to attributes named exactly id. One such attribute in
        // total, together with the check before it, leaves room for no other query.
        EXPECT_EQ(Count(a.body, " id=\""), 1u) << a.body;
        const ValidationResult v = ValidateXml(a.body);
        EXPECT_TRUE(v.valid) << v.output << a.body;
    }
    // A root that is not a list of definitions holds none.
    const EngineAnswer a =
        Ask(File("other.xml", "<Other><StoredQueryDefinition id=\"x\"/></Other>"), true, kList);
    EXPECT_EQ(Count(a.body, " id=\""), 1u) << a.body;
}

// Every road to the file refuses it the same way: a clear report naming the file (not its
// folder), never a DTD or entity fetched.
TEST_F(StoredQueryListing, BrokenFilesAreReported) {
    // Counts the requests that reach the loopback server; the test ends by expecting none.
    std::atomic<int> fetched{0};
    LoopbackHttpServer outside([&](const std::string&) {
        ++fetched;
        // The reply is a usable entity declaration with a recognisable word, so content taken from
        // the server could be spotted in an answer.
        return LoopbackHttpServer::Response("200 OK", "", "<!ENTITY secret \"leaked\">");
    });
    const std::string dtdUrl = outside.Base() + "/evil.dtd";
    const std::string secretPath = File("secret.txt", "top secret");
    struct Case {
        const char* name;
        std::string content;  // empty: no file
        const char* detail;
    };
    // The four files stand for an absent file, tags that do not match, a DTD at an HTTP address
    // and an entity that points to a local file. Only the third is expected to mention the
    // document type declaration; the last one is reported with the general text for an unreadable
    // document.
    const Case cases[] = {
        {"missing.xml", "", "The file is missing or cannot be read."},
        {"broken.xml", "<StoredQueryList><StoredQueryDefinition id=\"x\"></StoredQueryList>",
         "The XML document cannot be read"},
        {"dtd.xml",
         "<!DOCTYPE StoredQueryList SYSTEM \"" + dtdUrl +
             "\">\n<StoredQueryList><StoredQueryDefinition id=\"x\"/></StoredQueryList>",
         "document type declaration"},
        {"entity.xml",
         "<!DOCTYPE StoredQueryList [<!ENTITY s SYSTEM \"file://" + secretPath +
             "\">]>\n<StoredQueryList><StoredQueryDefinition id=\"&s;\"/></StoredQueryList>",
         "The XML document cannot be read"},
    };
    // The id x is the one the written files define, yet the answer must be the load error and not
    // a result or an unknown-query message.
    const std::u16string getFeature =
        u"SERVICE=WFS&VERSION=2.0.0&REQUEST=GetFeature&STOREDQUERY_ID=x&TYPENAMES=vorn:places";
    for (const Case& c : cases) {
        // With empty content nothing is written, and the path names a file that does not exist in
        // the test's own directory.
        const std::string path =
            c.content.empty() ? dir.Path() + "/" + c.name : File(c.name, c.content);
        for (const std::u16string& request :
             {std::u16string(kList), std::u16string(kDescribe), getFeature}) {
            SCOPED_TRACE(std::string(c.name) + " " + Utf16ToUtf8(request));
            const EngineAnswer a = Ask(path, true, request);
            // The service's own fault.
            EXPECT_EQ(Status(a), "500") << a.body;
            const std::string text = FirstExceptionText(a.body);
            // Only the bare file name may stand between the quotes. The check for the directory
            // further down covers the rest of the message, where the reader's own detail could
            // repeat the full path.
            EXPECT_TRUE(text.starts_with(std::string("Can't load XML document '") + c.name + "'."))
                << text;
            EXPECT_NE(text.find(c.detail), std::string::npos) << text;
            EXPECT_EQ(text.find(dir.Path()), std::string::npos) << text;
            EXPECT_EQ(a.body.find("leaked"), std::string::npos);
            EXPECT_EQ(a.body.find("top secret"), std::string::npos);
            const ValidationResult v = ValidateXml(a.body);
            EXPECT_TRUE(v.valid) << v.output << a.body;
        }
    }
    // Checked once, after the twelve requests made of four files with three requests each.
    EXPECT_EQ(fetched.load(), 0);
}

}  // namespace
