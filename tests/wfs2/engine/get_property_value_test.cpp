// GetPropertyValue over the GeoPackage fixture: values of every kind by GET and POST, with
// filters, paging and hits, the request's own namespace bindings, the refusals, and the size
// limit of the document searched in memory.
#include <gtest/gtest.h>

#include <regex>

#include "engine_test_support.h"
#include "tests/wfs2/intake/xml_test_support.h"

namespace {

struct Values {
    std::string status;
    std::string matched, returned;
    std::vector<std::string> members;
};

Values Parse(const EngineAnswer& a) {
    Values v;
    std::smatch m;
    const std::string properties = Utf16ToUtf8(a.responseProperties);
    if (std::regex_search(properties, m, std::regex("\"httpResponseCode\":([0-9]+)")))
        v.status = m[1].str();
    if (std::regex_search(a.body, m, std::regex("numberMatched=\"([0-9]+)\"")))
        v.matched = m[1].str();
    if (std::regex_search(a.body, m, std::regex("numberReturned=\"([0-9]+)\"")))
        v.returned = m[1].str();
    const std::string open = "<wfs:member>", close = "</wfs:member>";
    for (size_t at = a.body.find(open); at != std::string::npos; at = a.body.find(open, at)) {
        at += open.size();
        const size_t end = a.body.find(close, at);
        v.members.push_back(a.body.substr(at, end - at));
    }
    return v;
}

class PropertyValueTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { serverObject = ServerObjectForData(FixturePath()).Detach(); }
    static void TearDownTestSuite() {
        if (serverObject) serverObject->Release();
        serverObject = nullptr;
    }
    static EngineAnswer Ask(bool get, const std::u16string& request,
                            const ConfigPairs& extra = {}) {
        ConfigPairs pairs = {{u"EndPoint", u"http://h/wfs"}};
        pairs.insert(pairs.end(), extra.begin(), extra.end());
        ComPtr<IPropertySet> config = MakeConfig(pairs);
        return AnswerRequest(serverObject, config.Get(), get, request);
    }
    static inline IServerObject* serverObject = nullptr;
};

const std::u16string kGet = u"SERVICE=WFS&VERSION=2.0.0&REQUEST=GetPropertyValue&";
const std::u16string kPopAbove500k =
    u"&FILTER=%3Cfes:Filter%20xmlns:fes=%22http://www.opengis.net/fes/2.0%22%3E"
    u"%3Cfes:PropertyIsGreaterThan%3E%3Cfes:ValueReference%3Epop%3C/fes:ValueReference%3E"
    u"%3Cfes:Literal%3E500000%3C/fes:Literal%3E%3C/fes:PropertyIsGreaterThan%3E%3C/fes:Filter%3E";

TEST_F(PropertyValueTest, ValuesOfEveryKind) {
    struct Case {
        bool get;
        std::u16string request;
        std::vector<std::string> members;
        const char* matched;
        const char* returned;
    };
    const std::u16string postRoot =
        u"<wfs:GetPropertyValue xmlns:wfs=\"http://www.opengis.net/wfs/2.0\" "
        u"xmlns:p=\"http://www.ostrel.org/wfs/app\" service=\"WFS\" version=\"2.0.0\" ";
    const Case cases[] = {
        // Text, escaped again, blanks at the ends kept.
        {true,
         kGet + u"TYPENAMES=vorn:places&VALUEREFERENCE=//vorn:name",
         {"Zürich", "Kraków", "O&apos;Hara", "東京", "Null Island"},
         "5",
         "5"},
        {true,
         kGet + u"TYPENAMES=vorn:places&VALUEREFERENCE=//vorn:note",
         {"lake", "old town", "", "  padded  ", "100%_sure"},
         "5",
         "5"},
        // A number, with a filter.
        {true,
         kGet + u"TYPENAMES=vorn:places&VALUEREFERENCE=//vorn:pop" + kPopAbove500k,
         {"779115", "13960000"},
         "2",
         "2"},
        // Dates; the null one has no text.
        {true,
         kGet + u"TYPENAMES=vorn:places&VALUEREFERENCE=//vorn:founded",
         {"1934-05-06T00:00:00", "1257-06-05T00:00:00", "", "1868-09-03T00:00:00",
          "2000-01-01T00:00:00"},
         "5",
         "5"},
        // Paging and hits by GET.
        {true,
         kGet + u"TYPENAMES=vorn:places&VALUEREFERENCE=//vorn:code&STARTINDEX=1&COUNT=2",
         {"KRK", "ORD"},
         "5",
         "2"},
        {true,
         kGet + u"TYPENAMES=vorn:places&VALUEREFERENCE=//vorn:code&RESULTTYPE=hits",
         {},
         "5",
         "0"},
        // The namespace parameter of a GET binds the prefixes of its valueReference too.
        {true,
         kGet + u"TYPENAMES=vorn:places&NAMESPACE=xmlns(q=http://www.ostrel.org/wfs/app)"
                u"&VALUEREFERENCE=//q:code&COUNT=1",
         {"ZRH"},
         "5",
         "1"},
        // Relative references are evaluated against each feature: a bare or prefixed property
        // name, the type and its property, the feature's id; numberReturned counts values.
        {true,
         kGet + u"TYPENAMES=vorn:places&VALUEREFERENCE=vorn:code",
         {"ZRH", "KRK", "ORD", "TYO", "NUL"},
         "5",
         "5"},
        {true,
         kGet + u"TYPENAMES=vorn:places&VALUEREFERENCE=code&COUNT=2",
         {"ZRH", "KRK"},
         "5",
         "2"},
        {true,
         kGet + u"TYPENAMES=vorn:places&VALUEREFERENCE=vorn:places/vorn:pop" + kPopAbove500k,
         {"779115", "13960000"},
         "2",
         "2"},
        {true,
         kGet + u"TYPENAMES=vorn:places&VALUEREFERENCE=%40gml:id&STARTINDEX=3",
         {"places.4", "places.5"},
         "5",
         "2"},
        // A predicate keeps its own names and literals; only matching features give values.
        {true,
         kGet + u"TYPENAMES=vorn:places&VALUEREFERENCE=code%5B.%3D'ORD'%20or%20.%3D'TYO'%5D",
         {"ORD", "TYO"},
         "5",
         "2"},
        // POST: the request's own prefix, its paging, and an attribute node.
        {false,
         postRoot + u"valueReference=\"//p:code\" count=\"2\"><wfs:Query typeNames=\"p:places\"/>"
                    u"</wfs:GetPropertyValue>",
         {"ZRH", "KRK"},
         "5",
         "2"},
        {false,
         postRoot + u"valueReference=\"//p:roads/@gml:id\"><wfs:Query typeNames=\"p:roads\"/>"
                    u"</wfs:GetPropertyValue>",
         {"roads.1", "roads.2", "roads.3", "roads.4"},
         "4",
         "4"},
        // GetFeatureById: the bare feature is the document.
        {true,
         kGet + u"STOREDQUERY_ID=urn:ogc:def:query:OGC-WFS::GetFeatureById&ID=places.2"
                u"&VALUEREFERENCE=//vorn:name",
         {"Kraków"},
         "1",
         "1"},
        {true,
         kGet + u"STOREDQUERY_ID=urn:ogc:def:query:OGC-WFS::GetFeatureById&ID=places.2"
                u"&VALUEREFERENCE=name",
         {"Kraków"},
         "1",
         "1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Utf16ToUtf8(c.request));
        const EngineAnswer a = Ask(c.get, c.request);
        const Values v = Parse(a);
        ASSERT_EQ(v.status, "200") << a.body;
        EXPECT_EQ(a.contentType, u"application/xml");
        EXPECT_EQ(v.members, c.members) << a.body;
        EXPECT_EQ(v.matched, c.matched);
        EXPECT_EQ(v.returned, c.returned);
        EXPECT_TRUE(a.body.starts_with("\n<wfs:ValueCollection")) << a.body;
        EXPECT_TRUE(a.body.ends_with("</wfs:ValueCollection>")) << a.body;
        const ValidationResult valid = ValidateXml(a.body);
        EXPECT_TRUE(valid.valid) << valid.output << a.body;
    }
}

// A geometry property gives its GML geometry, not its coordinates run together.
TEST_F(PropertyValueTest, GeometryValuesAreGml) {
    const EngineAnswer a = Ask(true, kGet + u"TYPENAMES=vorn:parcels&VALUEREFERENCE=//vorn:geom");
    const Values v = Parse(a);
    ASSERT_EQ(v.status, "200") << a.body;
    ASSERT_EQ(v.members.size(), 3u) << a.body;
    EXPECT_TRUE(v.members[0].starts_with("<gml:MultiSurface")) << v.members[0];
    EXPECT_NE(v.members[0].find("xmlns:gml=\"http://www.opengis.net/gml/3.2\""), std::string::npos);
    // The holed square, lat/long: exterior and hole as two rings.
    EXPECT_NE(v.members[0].find("<gml:posList>0 0 0 10 10 10 10 0 0 0</gml:posList>"),
              std::string::npos)
        << v.members[0];
    EXPECT_NE(v.members[0].find("<gml:interior><gml:LinearRing><gml:posList>2 2 2 4 4 4 4 2 2 2"),
              std::string::npos)
        << v.members[0];
    const ValidationResult valid = ValidateXml(a.body);
    EXPECT_TRUE(valid.valid) << valid.output << a.body;

    // Positions selected directly are text.
    const Values points =
        Parse(Ask(true, kGet + u"TYPENAMES=vorn:places&VALUEREFERENCE=//gml:pos"));
    ASSERT_EQ(points.members.size(), 5u);
    EXPECT_TRUE(points.members[0].starts_with("47.37 8.5")) << points.members[0];
}

TEST_F(PropertyValueTest, Refusals) {
    struct Case {
        bool get;
        std::u16string request;
        const char* status;
        const char* text;
        const char* locator;
    };
    const Case cases[] = {
        {true, kGet + u"TYPENAMES=vorn:places", "400",
         "Required parameter 'VALUEREFERENCE' is empty.", "VALUEREFERENCE"},
        {true, kGet + u"TYPENAMES=vorn:places&VALUEREFERENCE=//vorn:name%5B", "400",
         "Can't execute XPath.", "valueReference"},
        // A prefix nobody bound.
        {true, kGet + u"TYPENAMES=vorn:places&VALUEREFERENCE=//unknown:name", "400",
         "Can't execute XPath.", "valueReference"},
        // Not a node set.
        {true, kGet + u"TYPENAMES=vorn:places&VALUEREFERENCE=count(//vorn:name)", "400",
         "Can't execute XPath.", "valueReference"},
        // A property the type does not have, bare, prefixed or after the type's name.
        {true, kGet + u"TYPENAMES=vorn:places&VALUEREFERENCE=NOSUCH", "400",
         "The valueReference 'NOSUCH' names no property of the type.", "valueReference"},
        {true, kGet + u"TYPENAMES=vorn:places&VALUEREFERENCE=vorn:places/vorn:nosuch", "400",
         "The valueReference 'vorn:places/vorn:nosuch' names no property of the type.",
         "valueReference"},
        {true, kGet + u"TYPENAMES=vorn:nothing&VALUEREFERENCE=//vorn:name", "400", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Utf16ToUtf8(c.request));
        const EngineAnswer a = Ask(c.get, c.request);
        EXPECT_EQ(Parse(a).status, c.status) << a.body;
        EXPECT_EQ(a.contentType, u"application/xml");
        if (*c.text) {
            EXPECT_EQ(FirstExceptionText(a.body), c.text) << a.body;
        }
        if (*c.locator) {
            EXPECT_NE(a.body.find(std::string("locator=\"") + c.locator + "\""), std::string::npos)
                << a.body;
        }
        const ValidationResult valid = ValidateXml(a.body);
        EXPECT_TRUE(valid.valid) << valid.output << a.body;
    }
}

// The document searched is held in memory: past the configured size the request is refused
// with a report that says why, and within it the same request succeeds.
TEST_F(PropertyValueTest, DocumentSizeLimit) {
    const std::u16string request = kGet + u"TYPENAMES=vorn:places&VALUEREFERENCE=//vorn:name";
    const EngineAnswer refused = Ask(true, request, {{u"MaxPropertyValueDocumentBytes", u"1500"}});
    EXPECT_EQ(Parse(refused).status, "500") << refused.body;
    const std::string text = FirstExceptionText(refused.body);
    EXPECT_NE(text.find("larger than the limit of 1500 bytes (MaxPropertyValueDocumentBytes)"),
              std::string::npos)
        << text;
    const ValidationResult valid = ValidateXml(refused.body);
    EXPECT_TRUE(valid.valid) << valid.output << refused.body;

    const Values one =
        Parse(Ask(true, request + u"&COUNT=1", {{u"MaxPropertyValueDocumentBytes", u"1500"}}));
    EXPECT_EQ(one.status, "200");
    EXPECT_EQ(one.members, std::vector<std::string>{"Zürich"});
    // Values that are no size fall back to the default limit.
    for (const char16_t* setting : {u"", u"0", u"-5", u"lots"})
        EXPECT_EQ(Parse(Ask(true, request, {{u"MaxPropertyValueDocumentBytes", setting}})).status,
                  "200");
}

}  // namespace
