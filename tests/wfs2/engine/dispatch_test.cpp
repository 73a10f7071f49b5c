// The version and operation dispatch of HandleRequest, over GET and POST.
#include <gtest/gtest.h>

#include <cstring>

#include "engine_test_support.h"
#include "gdb/field.h"
#include "gdb/table.h"
#include "wfs2/intake/layer_catalog.h"

namespace {

// Checks the choice alone, without a server. Operation names match without case, as getfeature
// shows, while a version must match in full: "2.0" is unknown although "2.0.0" is served.
// GetGmlObject goes to the GetFeature handler in 2.0.0 and is an unknown operation in 1.1.0. An
// unknown version is reported as such even when the operation name is a valid one.
TEST(WFS2Dispatch, TableChoosesHandlerByVersionAndOperation) {
    using Op = WFS2Operation;
    struct Case {
        const char16_t* version;
        const char16_t* operation;
        Op expected;
    };
    const Case cases[] = {
        {u"1.0.0", u"GetCapabilities", Op::GetCapabilities},
        {u"1.0.0", u"DescribeFeatureType", Op::DescribeFeatureType},
        {u"1.0.0", u"GetFeature", Op::GetFeature},
        {u"1.0.0", u"TestGMLParser", Op::TestGMLParser},
        {u"1.0.0", u"Transaction", Op::UnknownOperation},
        {u"1.0.0", u"GetPropertyValue", Op::UnknownOperation},
        {u"1.1.0", u"Transaction", Op::Transaction},
        {u"1.1.0", u"GetPropertyValue", Op::UnknownOperation},
        {u"1.1.0", u"GetGmlObject", Op::UnknownOperation},
        {u"1.1.0", u"ListStoredQueries", Op::UnknownOperation},
        {u"2.0.0", u"GetPropertyValue", Op::GetPropertyValue},
        {u"2.0.0", u"GetGmlObject", Op::GetFeature},
        {u"2.0.0", u"Transaction", Op::Transaction},
        {u"2.0.0", u"ListStoredQueries", Op::ListStoredQueries},
        {u"2.0.0", u"DescribeStoredQueries", Op::DescribeStoredQueries},
        {u"2.0.0", u"TestGMLParser", Op::TestGMLParser},
        {u"2.0.0", u"getfeature", Op::GetFeature},
        {u"2.0.0", u"LockFeature", Op::UnknownOperation},
        {u"2.0.0", u"", Op::UnknownOperation},
        {u"3.0.0", u"GetCapabilities", Op::UnknownVersion},
        {u"2.0", u"GetCapabilities", Op::UnknownVersion},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ChooseWFS2Operation(c.version, c.operation), c.expected)
            << Utf16ToUtf8(c.version) << " " << Utf16ToUtf8(c.operation);
}

// What reaches the client for whole requests: the first exception text (empty for a document)
// and the status in the response properties.
TEST(WFS2Dispatch, RequestsOverGetAndPost) {
    struct Case {
        bool get;
        const char16_t* request;
        const char* firstText;  // empty: a capabilities document
        const char* status;
        const char* rootStart;  // how the body's root element begins
    };
    // The root element shows which exception format was chosen. A refused operation gives
    // ows:ExceptionReport in 1.1.0 and ogc:ServiceExceptionReport in 1.0.0; the other refusals
    // here, among them a missing service and version 3.0.0, give ExceptionReport without a prefix.
    // The rows without a version show that GetCapabilities is answered without one by either
    // method.
    const Case cases[] = {
        {true, u"SERVICE=WFS&REQUEST=GetCapabilities", "", "200", "<wfs:WFS_Capabilities"},
        {true, u"service=wfs&request=getcapabilities&version=1.1.0", "", "200",
         "<wfs:WFS_Capabilities"},
        {true, u"SERVICE=WFS&VERSION=1.1.0&REQUEST=GetPropertyValue&TYPENAMES=places",
         "Unknown operation is not supported.", "400", "<ows:ExceptionReport"},
        {true, u"REQUEST=GetCapabilities&VERSION=2.0.0", "Unknown service ''.", "400",
         "<ExceptionReport"},
        {true, u"SERVICE=WMS&REQUEST=GetCapabilities&VERSION=2.0.0", "Unknown service 'WMS'.",
         "400", "<ExceptionReport"},
        // The query string is split before it is decoded: an escaped '&' stays in its value.
        {true, u"SERVICE=WFS%26VERSION%3D2.0.0&REQUEST=GetCapabilities",
         "Unknown service 'WFS&VERSION=2.0.0'.", "400", "<ExceptionReport"},
        // The schema link of the capabilities documents reads as three parameters.
        {true, u"service=wfs&version=2.0.0&request=DescribeFeatureType", "", "200", "<xsd:schema"},
        {false, u"<GetCapabilities service=\"WFS\"/>", "", "200", "<wfs:WFS_Capabilities"},
        {false, u"<GetCapabilities service=\"WFS\" version=\"3.0.0\"/>",
         "Unknown version is not supported.", "400", "<ExceptionReport"},
        {false, u"<Transaction service=\"WFS\" version=\"1.0.0\"/>",
         "Unknown operation is not supported.", "400", "<ogc:ServiceExceptionReport"},
        {false, u"<GetCapabilities version=\"2.0.0\"/>", "Unknown service ''.", "400",
         "<ExceptionReport"},
        {false, u"this is no XML", "", "400", "<ExceptionReport"},
        {false,
         u"<wfs:GetFeature xmlns:wfs=\"http://www.opengis.net/wfs/2.0\" service=\"WFS\" "
         u"version=\"2.0.0\"/>",
         "The request is not recognized.", "400", "<ExceptionReport"},
    };
    // One server object and one configuration serve all the rows, but AnswerRequest makes a new
    // engine for each, so a refused row cannot affect the next.
    ComPtr<IServerObject> serverObject = ServerObjectForData(FixturePath());
    ComPtr<IPropertySet> config = MakeConfig({{u"EndPoint", u"http://h/wfs"},
                                              {u"appSchemaPrefix", u"app"},
                                              {u"appSchemaURI", u"http://example.org/app"}});
    for (const Case& c : cases) {
        SCOPED_TRACE(Utf16ToUtf8(c.request));
        EngineAnswer a = AnswerRequest(serverObject.Get(), config.Get(), c.get, c.request);
        // The checks below read the body, so a row stops the test here if the engine returned no
        // array.
        ASSERT_TRUE(a.hasBody);
        EXPECT_EQ(a.responseType, 0);
        EXPECT_EQ(a.contentType, u"application/xml");
        // The row gives only the status number; the rest of the text is fixed and must match to
        // the last blank.
        EXPECT_EQ(Utf16ToUtf8(a.responseProperties), std::string("{\"httpResponseCode\":") +
                                                         c.status +
                                                         ", \"Content-Type\":\"application/xml\"}");
        // The search starts behind the "?>" of the XML declaration, because the declaration itself
        // begins with '<' and would otherwise be taken for the root.
        const size_t root = a.body.find('<', a.body.find("?>") + 2);
        ASSERT_NE(root, std::string::npos) << a.body;
        // Only as many characters as rootStart has are compared, so the attributes that follow may
        // change freely.
        EXPECT_EQ(a.body.compare(root, std::strlen(c.rootStart), c.rootStart), 0) << a.body;
        // An empty firstText skips the comparison. That covers the rows answered with a document,
        // and also the body that is no XML, where the parser's wording is left open and only
        // status and root are checked.
        if (*c.firstText) {
            EXPECT_EQ(FirstExceptionText(a.body), c.firstText) << a.body;
        }
    }
}

// A body that is not XML: the parser's error comes first (a fault of the request: 400), the
// service entry follows.
TEST(WFS2Dispatch, BrokenPostBodyReportsParserErrorThenService) {
    // The engine gets no server object and an empty configuration, and still has to answer with a
    // report. The configuration is a temporary that lives until the call has returned, which is
    // long enough because the answer holds copies.
    EngineAnswer a = AnswerRequest(nullptr, MakeConfig({}).Get(), false, u"<a><b></a>");
    const size_t first = a.body.find("exceptionCode=");
    const size_t service = a.body.find("Unknown service ''.");
    ASSERT_NE(first, std::string::npos) << a.body;
    ASSERT_NE(service, std::string::npos) << a.body;
    // Clients and FirstExceptionText read the first entry first, so the parser's error must not be
    // hidden behind the service error it led to.
    EXPECT_LT(first, service);
    EXPECT_NE(a.body.find("exceptionCode=\"OperationParsingFailed\" locator=\"request\""),
              std::string::npos)
        << a.body;
    EXPECT_NE(a.responseProperties.find(u"\"httpResponseCode\":400"), std::u16string::npos);
}

// Init succeeds without a server object and with an empty configuration. A missing prefix or URI
// falls back to the server's default constants, while a missing EndPoint stays empty.
TEST(WFS2Server, InitReadsConfiguration) {
    struct Case {
        ConfigPairs config;
        const char16_t* endPoint;
        const char16_t* prefix;
        const char16_t* uri;
    };
    const Case cases[] = {
        {{{u"EndPoint", u"http://h:8080/wfs"},
          {u"appSchemaPrefix", u"app"},
          {u"appSchemaURI", u"http://example.org/app"}},
         u"http://h:8080/wfs",
         u"app",
         u"http://example.org/app"},
        // Key names match without case, as the service's own keys do.
        {{{u"AppSchemaPrefix", u"x"}, {u"APPSCHEMAURI", u"urn:x"}}, u"", u"x", u"urn:x"},
        {{}, u"", WFS2Server::kDefaultAppSchemaPrefix, WFS2Server::kDefaultAppSchemaURI},
    };
    for (const Case& c : cases) {
        // A new server for each row keeps values read from one configuration out of the next,
        // which matters for the last row, where the defaults must show.
        WFS2Server server;
        EXPECT_EQ(server.Init(nullptr, nullptr, MakeConfig(c.config).Get(), nullptr), S_OK);
        EXPECT_EQ(server.EndPoint(), c.endPoint);
        EXPECT_EQ(server.AppSchemaPrefix(), c.prefix);
        EXPECT_EQ(server.AppSchemaURI(), c.uri);
    }
    // Transactions need a common multi-user workspace besides the switch.
    WFS2Server server;
    // The server object and the configuration are temporaries whose references here end with this
    // statement. The line below therefore works with what the server kept from Init.
    server.Init(ServerObjectForData(FixturePath()).Get(), nullptr,
                MakeConfig({{u"EnableTransactions", u"TRUE"}}).Get(), nullptr);
    // Compares with the catalog's own answer instead of a fixed value, so the check holds whether
    // or not the fixture has a common workspace.
    EXPECT_EQ(server.TransactionsEnabled(), server.Catalog()->HasCommonWorkspace());
}

}  // namespace
