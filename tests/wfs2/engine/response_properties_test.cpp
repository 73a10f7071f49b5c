// The response-properties text the host reads status and headers from.
#include <gtest/gtest.h>

#include "engine_test_support.h"

namespace {

// The expected strings are compared whole, so the key order and the space after the comma are part
// of what the host receives. The status is written as a bare number and the type as a quoted text,
// which stays in place as "" when there is no type. The third argument alone decides whether the
// disposition is appended.
TEST(WFS2ResponseProperties, TextForStatusTypeAndArchive) {
    EXPECT_EQ(BuildResponseProperties(u"200", u"application/xml", false),
              u"{\"httpResponseCode\":200, \"Content-Type\":\"application/xml\"}");
    EXPECT_EQ(BuildResponseProperties(u"400", u"", false),
              u"{\"httpResponseCode\":400, \"Content-Type\":\"\"}");
    EXPECT_EQ(BuildResponseProperties(u"200", u"application/zip", true),
              u"{\"httpResponseCode\":200, \"Content-Type\":\"application/zip\", "
              u"\"Content-Disposition\":\"attachment; filename=archive.zip\"}");
}

// The archive piece follows the request's outputFormat, also when the request fails.
TEST(WFS2ResponseProperties, ZipRequestCarriesDispositionEvenWhenItFails) {
    // The zipped member is the expected outcome; get chooses between a query string and a posted
    // XML body as the form of the request.
    struct Case {
        bool get;
        const char16_t* request;
        bool zipped;
    };
    // In the query string the plus of GML32+ZIP is written %2B, since a bare plus there is
    // commonly read as a space. The posted form carries its plus as it is.
    const Case cases[] = {
        {true,
         u"SERVICE=WFS&VERSION=2.0.0&REQUEST=GetFeature&TYPENAMES=nowhere&"
         u"OUTPUTFORMAT=GML32%2BZIP",
         true},
        {true,
         u"SERVICE=WFS&VERSION=2.0.0&REQUEST=GetFeature&TYPENAMES=nowhere&"
         u"OUTPUTFORMAT=GML32",
         false},
        {false, u"<GetFeature service=\"WFS\" version=\"2.0.0\" outputFormat=\"shape+zip\"/>",
         true},
        {false, u"<GetFeature service=\"WFS\" version=\"2.0.0\"/>", false},
    };
    ComPtr<IServerObject> serverObject = ServerObjectForData(FixturePath());
    ComPtr<IPropertySet> config =
        MakeConfig({{u"appSchemaPrefix", u"app"}, {u"appSchemaURI", u"http://example.org/app"}});
    for (const Case& c : cases) {
        SCOPED_TRACE(Utf16ToUtf8(c.request));
        EngineAnswer a = AnswerRequest(serverObject.Get(), config.Get(), c.get, c.request);
        // Position 1 is the place right after the opening brace, so the status must be the first
        // key as well as be 400.
        EXPECT_EQ(a.responseProperties.find(u"\"httpResponseCode\":400"), 1u)
            << Utf16ToUtf8(a.responseProperties);
        // Both directions are checked: the piece has to be there for zipped requests and absent
        // for the others.
        EXPECT_EQ(a.responseProperties.find(u"Content-Disposition") != std::u16string::npos,
                  c.zipped)
            << Utf16ToUtf8(a.responseProperties);
    }
}

// Answers come as a byte array of the whole body.
TEST(WFS2ResponseProperties, OutputsOfAnAnswer) {
    WFS2Server server;
    server.Init(nullptr, nullptr, MakeConfig({}).Get(), nullptr);
    BString query(u"SERVICE=WFS&REQUEST=GetCapabilities&VERSION=2.0.0");
    BString contentType, properties;
    // The value starts at 1 so that the 0 expected below can only have been written by
    // HandleRequest.
    LONG responseType = 1;
    SAFEARRAY* data = nullptr;
    ASSERT_EQ(server.HandleRequest(1, nullptr, query.Get(), nullptr, nullptr, contentType.Put(),
                                   properties.Put(), &responseType, &data),
              S_OK);
    EXPECT_EQ(responseType, 0);
    ASSERT_NE(data, nullptr);
    // The limit of 100 only tells a real document from an empty or stub answer; the exact length
    // depends on the data and is left open.
    EXPECT_GT(data->rgsabound[0].cElements, 100u);
    VARTYPE vt = VT_EMPTY;
    // VT_UI1 means one byte per element, which is what makes cElements above a length in bytes.
    SafeArrayGetVartype(data, &vt);
    EXPECT_EQ(vt, VT_UI1);
    // The array is handed over to the caller, who has to destroy it.
    SafeArrayDestroy(data);
}

}  // namespace
