// DescribeFeatureType through the engine: GET and POST for every version over the fixture and
// natural-earth, the type list, the refused names, operands and formats, custom documents.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "engine_test_support.h"
#include "support/temp_registry.h"
#include "tests/wfs2/intake/xml_test_support.h"
#include "wfs2/engine/describe_feature_type.h"

namespace {

// Ask appends a test's own pairs after these and MakeConfig sets them in order.
// CustomDocumentIsAnsweredUnchanged depends on that order, as it sets CustomGetCapabilities a
// second time, to true. The prefix and URI here must stay in step with the ne: names and the
// xmlns:ne declaration that the requests below carry.
ConfigPairs BaseConfig() {
    return {{u"EndPoint", u"http://127.0.0.1:8080/wfs"},
            {u"appSchemaPrefix", u"ne"},
            {u"appSchemaURI", u"http://example.org/ne"},
            {u"CustomGetCapabilities", u"false"}};
}

// Both texts are compared with the whole response properties, so spacing and key order count: one
// blank after the comma, none around the colons.
const char* const kOk = "{\"httpResponseCode\":200, \"Content-Type\":\"application/xml\"}";
const char* const kBad = "{\"httpResponseCode\":400, \"Content-Type\":\"application/xml\"}";

// Builds the POST body. Only version 2.0.0 gets the wfs/2.0 namespace; other versions and a null
// version get the older one, and null also leaves out the version attribute. The children and
// rootAttributes go in as they are, so callers escape them themselves and start rootAttributes
// with a blank.
std::u16string Post(const char16_t* version, const std::u16string& children,
                    const std::u16string& rootAttributes = u"") {
    std::u16string text = u"<wfs:DescribeFeatureType service=\"WFS\"";
    if (version) text += u" version=\"" + std::u16string(version) + u"\"";
    text += std::u16string(u" xmlns:wfs=\"") +
            (version && std::u16string_view(version) == u"2.0.0" ? u"http://www.opengis.net/wfs/2.0"
                                                                 : u"http://www.opengis.net/wfs") +
            u"\" xmlns:ne=\"http://example.org/ne\"" + rootAttributes + u">" + children +
            u"</wfs:DescribeFeatureType>";
    return text;
}

// The search moves on by one character after each hit, so overlapping matches would count
// separately. The callers end their search text with a quote or a blank, which keeps a longer name
// with the same start from being counted.
size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// The two server objects are shared by the whole suite, while each Ask builds a new configuration
// and AnswerRequest a new engine. No engine state passes from one request to the next, so the
// tests can run in any order.
class DescribeFeatureTypeTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        // Detach hands the reference over to the raw static pointer, so nothing releases it until
        // TearDownTestSuite does.
        fixture_ = ServerObjectForData(FixturePath()).Detach();
        naturalEarth_ = ServerObjectForData(kNaturalEarth).Detach();
    }
    static void TearDownTestSuite() {
        // ServerObjectForData gives back an empty pointer when no helper could be made, so the
        // release has to allow for null.
        if (fixture_) fixture_->Release();
        if (naturalEarth_) naturalEarth_->Release();
        fixture_ = naturalEarth_ = nullptr;
    }
    EngineAnswer Ask(IServerObject* data, bool get, const std::u16string& text,
                     const ConfigPairs& extra = {}) {
        // The local config holds the property set until AnswerRequest has returned; the answer is
        // made of copies and does not depend on it.
        ConfigPairs pairs = BaseConfig();
        pairs.insert(pairs.end(), extra.begin(), extra.end());
        ComPtr<IPropertySet> config = MakeConfig(pairs);
        return AnswerRequest(data, config.Get(), get, text);
    }
    static IServerObject* fixture_;
    static IServerObject* naturalEarth_;
};
IServerObject* DescribeFeatureTypeTest::fixture_ = nullptr;
IServerObject* DescribeFeatureTypeTest::naturalEarth_ = nullptr;

// Three versions by two methods make six requests for the same type. The version decides which GML
// schema is imported and how the polygon field is typed: 1.0.0 has gml:MultiPolygonPropertyType,
// the later two gml:MultiSurfacePropertyType. The GET and POST forms of a version must meet the
// same expectations.
TEST_F(DescribeFeatureTypeTest, EveryVersionByGetAndPostGivesItsFlavour) {
    struct Case {
        const char16_t* version;
        const char* import;
        const char* polygon;
    } cases[] = {
        {u"1.0.0", "gml/2.1.2/feature.xsd", "gml:MultiPolygonPropertyType"},
        {u"1.1.0", "gml/3.1.1/base/gml.xsd", "gml:MultiSurfacePropertyType"},
        {u"2.0.0", "gml/3.2.1/gml.xsd", "gml:MultiSurfacePropertyType"},
    };
    for (const Case& c : cases) {
        for (bool get : {true, false}) {
            SCOPED_TRACE(Utf16ToUtf8(c.version) + (get ? " GET" : " POST"));
            const std::u16string request =
                get ? u"SERVICE=WFS&REQUEST=DescribeFeatureType&TYPENAME=ne:countries&VERSION=" +
                          std::u16string(c.version)
                    : Post(c.version, u"<wfs:TypeName>ne:countries</wfs:TypeName>");
            EngineAnswer a = Ask(naturalEarth_, get, request);
            EXPECT_EQ(a.contentType, u"application/xml");
            EXPECT_EQ(Utf16ToUtf8(a.responseProperties), kOk) << a.body;
            ASSERT_TRUE(a.body.starts_with("<?xml")) << a.body;
            EXPECT_NE(a.body.find(c.import), std::string::npos);
            EXPECT_NE(
                a.body.find("<xsd:element name=\"countries\" type=\"ne:countriesFeatureType\""),
                std::string::npos)
                << a.body;
            // The surrounding quotes make this a match of the complete type name, not of a part of
            // it.
            EXPECT_NE(a.body.find(std::string("type=\"") + c.polygon + "\""), std::string::npos);
            // One complexType means that only the requested type was described, although the data
            // source may hold others.
            EXPECT_EQ(Count(a.body, "<xsd:complexType "), 1u);
            ValidationResult v = ValidateXml(a.body);
            EXPECT_TRUE(v.valid) << v.output;
        }
    }
}

// The expected names are not written down here. They are read from the capabilities of the same
// server object, and each must be declared further on in the schema than the one before, so a new
// table in the fixture needs no change to this loop.
TEST_F(DescribeFeatureTypeTest, NoTypeNameDescribesEveryTypeInCatalogOrder) {
    for (const char16_t* version : {u"1.0.0", u"1.1.0", u"2.0.0"}) {
        SCOPED_TRACE(Utf16ToUtf8(version));
        EngineAnswer a =
            Ask(fixture_, true,
                u"SERVICE=WFS&REQUEST=DescribeFeatureType&VERSION=" + std::u16string(version));
        ASSERT_EQ(Utf16ToUtf8(a.responseProperties), kOk) << a.body;
        // The capabilities are asked for in 2.0.0 whatever version the schema has, because the
        // loop below looks for that document's wfs:Name elements.
        EngineAnswer caps =
            Ask(fixture_, true, u"SERVICE=WFS&REQUEST=GetCapabilities&VERSION=2.0.0");
        // Zero works as the start for last because the XML declaration comes before the first
        // element, so a real position is greater than 0.
        size_t last = 0, types = 0;
        for (size_t at = caps.body.find("<wfs:Name>ne:"); at != std::string::npos;
             at = caps.body.find("<wfs:Name>ne:", at + 1)) {
            // 13 is the length of the searched text: 10 characters for the opening tag and 3 for
            // the prefix. From "<wfs:Name>ne:places</wfs:Name>" the name is then cut at the next
            // '<', which gives "places".
            const size_t start = at + 13;
            const std::string name = caps.body.substr(start, caps.body.find('<', start) - start);
            const size_t here = a.body.find("<xsd:element name=\"" + name + "\"");
            ASSERT_NE(here, std::string::npos) << name;
            EXPECT_GT(here, last) << name;
            last = here;
            ++types;
        }
        // Without a lower bound the test could pass with nothing compared, since an empty list and
        // an empty schema would agree.
        EXPECT_GE(types, 9u);
        // Equal counts rule out a type that is declared in the schema but not listed in the
        // capabilities.
        EXPECT_EQ(Count(a.body, "<xsd:complexType "), types);
        ValidationResult v = ValidateXml(a.body);
        EXPECT_TRUE(v.valid) << v.output << a.body;
    }
}

// The request mixes names with and without the prefix and repeats one. The declarations must
// follow the order of the request: places, roads, stations.
TEST_F(DescribeFeatureTypeTest, FixtureFieldsAndGeometries) {
    EngineAnswer a = Ask(fixture_, false,
                         Post(u"2.0.0",
                              u"<wfs:TypeName>places</wfs:TypeName>"
                              u"<wfs:TypeName>ne:roads</wfs:TypeName>"
                              u"<wfs:TypeName>stations</wfs:TypeName>"
                              u"<wfs:TypeName>places</wfs:TypeName>"));
    ASSERT_EQ(Utf16ToUtf8(a.responseProperties), kOk) << a.body;
    // Named twice, declared once: the second declaration would not compile.
    EXPECT_EQ(Count(a.body, "<xsd:element name=\"places\""), 1u);
    EXPECT_LT(a.body.find("name=\"places\""), a.body.find("name=\"roads\""));
    EXPECT_LT(a.body.find("name=\"roads\""), a.body.find("name=\"stations\""));
    // The field entries pin the name, the nillable flag and the XSD type together, in that
    // attribute order. The geometry entries leave the field name out and ask only that some
    // element has the type.
    for (const char* expected : {
             "name=\"pop\" nillable=\"true\" type=\"xsd:int\"/>",
             "name=\"area_km\" nillable=\"true\" type=\"xsd:double\"/>",
             "name=\"ratio\" nillable=\"true\" type=\"xsd:float\"/>",
             "type=\"gml:PointPropertyType\"/>",
             "type=\"gml:MultiCurvePropertyType\"/>",
             "type=\"gml:MultiPointPropertyType\"/>",
         })
        EXPECT_NE(a.body.find(expected), std::string::npos) << expected << "\n" << a.body;
    ValidationResult v = ValidateXml(a.body);
    EXPECT_TRUE(v.valid) << v.output << a.body;
}

// Each case must give status 400, the exact first exception text and no part of a schema. In the
// first case a known name stands before the unknown one, so a single bad name refuses the whole
// request. The message repeats the name as the client wrote it: 'nope' or 'ne:nope'.
TEST_F(DescribeFeatureTypeTest, RefusedNamesOperandsAndFormats) {
    struct Case {
        const char* what;
        bool get;
        std::u16string request;
        std::string text;
        const char* properties;
    } cases[] = {
        {"unknown type", false,
         Post(u"2.0.0", u"<wfs:TypeName>countries</wfs:TypeName><wfs:TypeName>nope</wfs:TypeName>"),
         "TypeName has invalid value 'nope'.", kBad},
        {"unknown type by GET", true,
         u"SERVICE=WFS&REQUEST=DescribeFeatureType&VERSION=1.1.0&TYPENAME=ne:nope",
         "TypeName has invalid value 'ne:nope'.", kBad},
        {"other child", false, Post(u"1.1.0", u"<wfs:Query typeName=\"countries\"/>"),
         "Operator 'DescribeFeatureType' has invalid operand 'Query'.", kBad},
        {"bad format", true,
         u"SERVICE=WFS&REQUEST=DescribeFeatureType&VERSION=2.0.0&TYPENAME=countries"
         u"&OUTPUTFORMAT=application/json",
         "OutputFormat 'application/json' not supported.", kBad},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EngineAnswer a = Ask(naturalEarth_, c.get, c.request);
        EXPECT_EQ(Utf16ToUtf8(a.responseProperties), c.properties) << a.body;
        EXPECT_EQ(FirstExceptionText(a.body), c.text) << a.body;
        EXPECT_EQ(a.body.find("xsd:schema"), std::string::npos);
    }
    // Each refused name is reported once, by the catalog.
    EngineAnswer a =
        Ask(naturalEarth_, false, Post(u"2.0.0", u"<wfs:TypeName>nope</wfs:TypeName>"));
    EXPECT_EQ(Count(a.body, "TypeName has invalid value 'nope'."), 1u) << a.body;
}

TEST_F(DescribeFeatureTypeTest, FormatChoosesTheFlavour) {
    struct Case {
        const char16_t* version;
        const char16_t* format;
        SchemaFlavour flavour;
    } cases[] = {
        {u"1.0.0", u"", SchemaFlavour::GML212},
        {u"1.0.0", u"XMLSCHEMA", SchemaFlavour::GML212},
        {u"1.1.0", u"", SchemaFlavour::GML311},
        {u"1.1.0", u"text/xml;subType=gml/3.1.1", SchemaFlavour::GML311},
        {u"2.0.0", u"", SchemaFlavour::GML321},
        {u"2.0.0", u"application/gml+xml; version=3.2", SchemaFlavour::GML321},
        {u"2.0.0", u"text/xml; subtype=gml/3.2", SchemaFlavour::GML321},
        {u"2.0.0", u"text/xml; subtype=gml/3.1.1", SchemaFlavour::GML311},
        {u"2.0.0", u"gml2", SchemaFlavour::GML212},
        {u"2.0.0", u"GML32+ZIP", SchemaFlavour::Unknown},
        {u"3.0.0", u"", SchemaFlavour::Unknown},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ChooseSchemaFlavour(c.version, c.format), c.flavour)
            << Utf16ToUtf8(c.version) << " " << Utf16ToUtf8(c.format);
    }
    // The table calls ChooseSchemaFlavour directly. This request shows that the outputFormat
    // attribute of a POST body reaches the same choice, visible in the imported schema.
    EngineAnswer a = Ask(naturalEarth_, false,
                         Post(u"2.0.0", u"<wfs:TypeName>countries</wfs:TypeName>",
                              u" outputFormat=\"text/xml; subtype=gml/3.1.1\""));
    ASSERT_EQ(Utf16ToUtf8(a.responseProperties), kOk) << a.body;
    EXPECT_NE(a.body.find("gml/3.1.1/base/gml.xsd"), std::string::npos);
}

// The body is written out because Post with a null version would declare the older namespace. Here
// the default namespace is the 2.0 one, and the elements have no prefix.
TEST_F(DescribeFeatureTypeTest, MissingVersionIsAnsweredAs200) {
    EngineAnswer a =
        Ask(naturalEarth_, false,
            u"<DescribeFeatureType service=\"WFS\" xmlns=\"http://www.opengis.net/wfs/2.0\">"
            u"<TypeName>countries</TypeName></DescribeFeatureType>");
    ASSERT_EQ(Utf16ToUtf8(a.responseProperties), kOk) << a.body;
    EXPECT_NE(a.body.find("gml/3.2.1/gml.xsd"), std::string::npos);
}

// The configured path is the start of a file name, not a folder: ".../dft" leads to
// ".../dft110.xml" for version 1.1.0. The content is no schema at all, so an equal body can only
// have come from the file.
TEST_F(DescribeFeatureTypeTest, CustomDocumentIsAnsweredUnchanged) {
    TempDir dir;
    const std::string custom = "<custom>schema of 1.1.0</custom>";
    // The stream is a temporary and closes at the end of this statement, so the file is complete
    // before the request reads it.
    std::ofstream(dir.Path() + "/dft110.xml") << custom;
    const ConfigPairs extra = {
        {u"CustomGetCapabilities", u"true"},
        {u"pathToCustomDescribeFeatureTypeFiles", Utf8ToUtf16(dir.Path() + "/dft")}};
    // The document is not built from the named types.
    EngineAnswer a =
        Ask(naturalEarth_, false, Post(u"1.1.0", u"<wfs:TypeName>countries</wfs:TypeName>"), extra);
    EXPECT_EQ(a.body, custom);
    EXPECT_EQ(a.contentType, u"application/xml");
    // Versions without a document get the generated schema.
    a = Ask(naturalEarth_, false, Post(u"2.0.0", u"<wfs:TypeName>countries</wfs:TypeName>"), extra);
    EXPECT_NE(a.body.find("<xsd:schema"), std::string::npos) << a.body;
}

}  // namespace
