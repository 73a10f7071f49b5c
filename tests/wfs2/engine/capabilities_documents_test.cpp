// The generated capabilities documents: schema validity over real and fixture data, the
// feature-type boxes in WGS 84, and the configuration-driven parts.
#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>
#include <sstream>

#include "engine_test_support.h"
#include "wfs2/engine/engine_xml.h"
#include "wfs2/intake/exception_report.h"
#include "tests/wfs2/intake/xml_test_support.h"

namespace {

// Corners in the order both kinds of document give them: west, south, east, north, in degrees.
struct Box {
    double xmin, ymin, xmax, ymax;
};

// The box of a feature type, read from any version's document; false when it has none.
bool FindBox(const std::string& doc, const std::string& qualifiedName, Box& box) {
    // The closing tag is part of the search, so a name does not match a longer one that starts
    // with it.
    const size_t at = doc.find("<wfs:Name>" + qualifiedName + "</wfs:Name>");
    if (at == std::string::npos) return false;
    // Cutting the text to this one feature type keeps a type without a box from picking up the box
    // of the next.
    const size_t end = doc.find("</wfs:FeatureType>", at);
    const std::string type = doc.substr(at, end - at);
    std::smatch m;
    // Both patterns capture xmin, ymin, xmax and ymax in that order, so the conversion below
    // serves either. WFS 1.0.0 writes a box as attributes, the later versions as two corner
    // elements.
    static const std::regex latLong(
        "minx=\"([^\"]+)\" miny=\"([^\"]+)\" maxx=\"([^\"]+)\" maxy=\"([^\"]+)\"");
    static const std::regex corners(
        "<ows:LowerCorner>(\\S+) (\\S+)</ows:LowerCorner>\\s*<ows:UpperCorner>(\\S+) "
        "(\\S+)</ows:UpperCorner>");
    // The second search refills m when the first finds nothing. If both fail, box keeps its old
    // value.
    if (!std::regex_search(type, m, latLong) && !std::regex_search(type, m, corners)) return false;
    box = {std::atof(m[1].str().c_str()), std::atof(m[2].str().c_str()),
           std::atof(m[3].str().c_str()), std::atof(m[4].str().c_str())};
    return true;
}

// Sends a key-value GetCapabilities through AnswerRequest and returns the body, after checking
// that the answer is reported as XML with status 200.
std::string Capabilities(IUnknown* serverObject, IPropertySet* config, const char16_t* version) {
    EngineAnswer a =
        AnswerRequest(serverObject, config, true,
                      std::u16string(u"SERVICE=WFS&REQUEST=GetCapabilities&VERSION=") + version);
    EXPECT_EQ(a.contentType, u"application/xml");
    EXPECT_EQ(a.responseProperties,
              u"{\"httpResponseCode\":200, \"Content-Type\":\"application/xml\"}");
    return a.body;
}

// The fixture and metadata tests tell the versions apart by comparing pointers with these entries.
// That works only while they loop over this array; an equal literal from elsewhere might have
// another address.
const char16_t* const kVersions[] = {u"1.0.0", u"1.1.0", u"2.0.0"};

ConfigPairs BaseConfig() {
    return {{u"EndPoint", u"http://127.0.0.1:8080/wfs"},
            {u"appSchemaPrefix", u"ne"},
            {u"appSchemaURI", u"http://example.org/ne"}};
}

TEST(CapabilitiesDocuments, NaturalEarthValidatesWithWorldBoxes) {
    ComPtr<IServerObject> serverObject = ServerObjectForData(kNaturalEarth);
    ASSERT_TRUE(serverObject);
    ComPtr<IPropertySet> config = MakeConfig(BaseConfig());
    for (const char16_t* version : kVersions) {
        SCOPED_TRACE(Utf16ToUtf8(version));
        const std::string doc = Capabilities(serverObject.Get(), config.Get(), version);
        // Checked first so that an answer which is no XML document stops the test and shows its
        // beginning.
        ASSERT_TRUE(doc.starts_with("<?xml")) << doc.substr(0, 200);
        ValidationResult v = ValidateXml(doc);
        EXPECT_TRUE(v.valid) << v.output;
        Box box{};
        ASSERT_TRUE(FindBox(doc, "ne:countries", box)) << doc;
        EXPECT_NEAR(box.xmin, -180, 0.5);
        EXPECT_NEAR(box.ymin, -90, 0.5);
        EXPECT_NEAR(box.xmax, 180, 0.5);
        // Anything from 78 to 90 passes: the northern edge has a wider tolerance than the others,
        // but may not go past the pole.
        EXPECT_NEAR(box.ymax, 84, 6);
        // A Web-Mercator layer's box is projected: degrees, not metres.
        ASSERT_TRUE(FindBox(doc, "ne:ports_webmercator", box));
        EXPECT_GE(box.xmin, -180);
        EXPECT_LE(box.xmax, 180);
        EXPECT_GE(box.ymin, -90);
        EXPECT_LE(box.ymax, 90);
        EXPECT_LT(box.xmin, box.xmax);
    }
}

size_t Count(const std::string& text, const std::string& piece) {
    size_t n = 0;
    for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++n;
    return n;
}

// The engine with its transaction setting forced: the fixture's GeoPackage offers no
// multi-user workspace, so Init alone never turns transactions on over it.
class TransactionalServer : public WFS2Server {
  public:
    // Call this after Init, since Init settles the flag itself.
    void SetTransactions(bool on) { m_transactionsEnabled = on; }
};

// Calls GetCapabilities on the given server, because AnswerRequest takes no server and so could
// not carry the forced transaction setting. The bytes are copied into a string before the stream
// that holds them is released; no content gives an empty string.
std::string Generated(WFS2Server& server, const char16_t* version) {
    ComPtr<IXMLStringStream> stream = CreateResponseStream();
    ExceptionReport report;
    std::u16string contentType;
    server.GetCapabilities(
        std::u16string(u"<GetCapabilities service=\"WFS\" version=\"") + version + u"\"/>", report,
        contentType, stream.Get());
    EXPECT_TRUE(report.Empty());
    EXPECT_EQ(contentType, u"application/xml");
    const BYTE* bytes = nullptr;
    ULONG size = 0;
    stream->GetContent(&bytes, &size);
    return bytes ? std::string(reinterpret_cast<const char*>(bytes), size) : std::string();
}

// The fixture's layers over each version, with transactions off and on.
TEST(CapabilitiesDocuments, FixtureValidatesWithAndWithoutTransactions) {
    ComPtr<IServerObject> serverObject = ServerObjectForData(FixturePath());
    ASSERT_TRUE(serverObject);
    ComPtr<IPropertySet> config = MakeConfig(BaseConfig());
    // Each round gets a server of its own; Init runs first, then the forced setting.
    for (bool transactions : {false, true}) {
        TransactionalServer server;
        server.Init(serverObject.Get(), nullptr, config.Get(), nullptr);
        server.SetTransactions(transactions);
        for (const char16_t* version : kVersions) {
            SCOPED_TRACE(Utf16ToUtf8(version) + (transactions ? " with" : " without") +
                         " transactions");
            const std::string doc = Generated(server, version);
            ValidationResult v = ValidateXml(doc);
            EXPECT_TRUE(v.valid) << v.output;
            // Every fixture layer with geometry is listed, the empty one without a box.
            for (const char* layer : {"places", "roads", "parcels", "utm_sites", "empty_layer"})
                EXPECT_NE(doc.find(std::string("<wfs:Name>ne:") + layer + "</wfs:Name>"),
                          std::string::npos)
                    << layer;
            Box box{};
            // FindBox is also false for a missing name, but the loop above has already shown that
            // empty_layer is listed.
            EXPECT_FALSE(FindBox(doc, "ne:empty_layer", box));
            ASSERT_TRUE(FindBox(doc, "ne:utm_sites", box));
            EXPECT_GT(box.xmin, 0);  // degrees east of Greenwich, not UTM metres
            EXPECT_LT(box.xmax, 30);
            EXPECT_GT(box.ymin, 0);
            EXPECT_LT(box.ymax, 90);
            // True for any mention of the word, which is enough for 1.0.0 and 1.1.0. In 2.0.0 the
            // constraint name ImplementsTransactionalWFS contains it too, so that branch looks for
            // longer pieces instead.
            const bool offered = doc.find("Transaction") != std::string::npos;
            if (version == kVersions[0]) {
                // Version 1.0.0 is expected to stay silent about transactions even when they are
                // on.
                EXPECT_FALSE(offered);
                EXPECT_NE(doc.find("<wfs:SRS>EPSG:32633</wfs:SRS>"), std::string::npos);
            } else if (version == kVersions[1]) {
                EXPECT_EQ(offered, transactions);
                // The four operations must follow one another exactly, with these line breaks and
                // indents, and appear only when transactions are on.
                EXPECT_EQ(
                    doc.find("<wfs:Operation>Query</wfs:Operation>\n"
                             "      <wfs:Operation>Insert</wfs:Operation>\n"
                             "      <wfs:Operation>Delete</wfs:Operation>\n"
                             "      <wfs:Operation>Update</wfs:Operation>") != std::string::npos,
                    transactions);
                EXPECT_NE(doc.find("urn:ogc:def:crs:EPSG::32633"), std::string::npos);
            } else {
                EXPECT_EQ(doc.find("<ows:Operation name=\"Transaction\">") != std::string::npos,
                          transactions);
                EXPECT_EQ(doc.find("\"ImplementsTransactionalWFS\"><ows:NoValues/>"
                                   "<ows:DefaultValue>TRUE") != std::string::npos,
                          transactions);
                // The geometry operands a 2.0.0 filter takes are GML 3.2 names.
                EXPECT_NE(doc.find("<fes:GeometryOperands "
                                   "xmlns:gml=\"http://www.opengis.net/gml/3.2\""),
                          std::string::npos);
                // The closing quote belongs to the search, so the GML 3.2 namespace, which goes on
                // after gml, does not match.
                EXPECT_EQ(doc.find("xmlns:gml=\"http://www.opengis.net/gml\""), std::string::npos);
                // Only what a 2.0.0 filter is read with: GML 3.2 has no Box.
                EXPECT_EQ(doc.find("name=\"gml:Box\""), std::string::npos);
                EXPECT_NE(doc.find("name=\"gml:Envelope\""), std::string::npos);
                // Transaction is offered for POST only.
                EXPECT_EQ(Count(doc, "<ows:Get "), 7u);
                // The Post count rises from 7 to 8 with transactions on, while the Get count above
                // stays at 7.
                EXPECT_EQ(Count(doc, "<ows:Post "), transactions ? 8u : 7u);
            }
        }
    }
}

TEST(CapabilitiesDocuments, ServiceMetadataIsEscapedAndPlaced) {
    ComPtr<IServerObject> serverObject = ServerObjectForData(FixturePath());
    ConfigPairs pairs = BaseConfig();
    pairs.insert(pairs.end(), {{u"Title", u"Roads & <Rivers>"},
                               {u"Phone", u"+41 1 234"},
                               {u"Fees", u"none"},
                               {u"Role", u"pointOfContact"},
                               {u"OnlineResource", u"http://example.org/?a=1&b=2"}});
    ComPtr<IPropertySet> config = MakeConfig(pairs);
    for (const char16_t* version : kVersions) {
        SCOPED_TRACE(Utf16ToUtf8(version));
        const std::string doc = Capabilities(serverObject.Get(), config.Get(), version);
        ValidationResult v = ValidateXml(doc);
        EXPECT_TRUE(v.valid) << v.output;
        EXPECT_NE(doc.find("Roads &amp; &lt;Rivers&gt;"), std::string::npos);
        EXPECT_NE(doc.find("http://example.org/?a=1&amp;b=2"), std::string::npos);
        // The versions differ in what they carry: the title stands twice in 1.0.0 and once later,
        // fees come as an ows element from 1.1.0 on, the phone number appears 0, 1 and 2 times,
        // and the role is in 2.0.0 alone.
        const bool v100 = version == kVersions[0];
        const bool v200 = version == kVersions[2];
        EXPECT_EQ(Count(doc, "Roads &amp; &lt;Rivers&gt;"), v100 ? 2u : 1u);
        EXPECT_EQ(doc.find("<ows:Fees>none</ows:Fees>") != std::string::npos, !v100);
        EXPECT_EQ(Count(doc, "+41 1 234"), v100 ? 0u : (v200 ? 2u : 1u));
        EXPECT_EQ(doc.find("<ows:Role>pointOfContact</ows:Role>") != std::string::npos, v200);
    }
}

// An Abstract of TestMode switches the mode on. The host of the end point becomes localhost, and
// that rewritten address also replaces the configured namespace, while the prefix turns from ne
// into vorn. The configured online resource must not show in the documents.
TEST(CapabilitiesDocuments, TestModeRewritesEndPointEverywhere) {
    ComPtr<IServerObject> serverObject = ServerObjectForData(FixturePath());
    ComPtr<IPropertySet> config =
        MakeConfig({{u"EndPoint", u"https://gis.example.org:6080/services/roads/WFSServer"},
                    {u"Abstract", u"TestMode"},
                    {u"OnlineResource", u"http://elsewhere.example/"},
                    {u"appSchemaPrefix", u"ne"},
                    {u"appSchemaURI", u"http://example.org/ne"}});
    // The first checks read the settled values from a server directly; the loop then sends whole
    // requests with the same configuration.
    WFS2Server server;
    server.Init(serverObject.Get(), nullptr, config.Get(), nullptr);
    const std::u16string expected = u"https://localhost:6080/services/roads/WFSServer";
    EXPECT_EQ(server.EndPoint(), expected);
    EXPECT_EQ(server.AppSchemaURI(), expected);
    EXPECT_EQ(server.AppSchemaPrefix(), u"vorn");
    for (const char16_t* version : kVersions) {
        SCOPED_TRACE(Utf16ToUtf8(version));
        const std::string doc = Capabilities(serverObject.Get(), config.Get(), version);
        ValidationResult v = ValidateXml(doc);
        EXPECT_TRUE(v.valid) << v.output;
        EXPECT_EQ(doc.find("elsewhere.example"), std::string::npos);
        EXPECT_NE(doc.find(">TestMode</"), std::string::npos);
        EXPECT_NE(doc.find("<wfs:Name>vorn:places</wfs:Name>"), std::string::npos);
        EXPECT_NE(doc.find("xmlns:vorn=\"" + Utf16ToUtf8(expected) + "\""), std::string::npos);
    }
}

// What stands between the scheme's separator and :6080 is replaced by localhost, and the rest is
// kept: behind the scheme, host:6080/a/b becomes localhost:6080/a/b and a.b.c:6080 becomes
// localhost:6080. Unless both marks are there, the scheme first, the text comes back as it was.
TEST(CapabilitiesDocuments, TestModeEndPointRewriteRule) {
    const std::pair<const char16_t*, const char16_t*> cases[] = {
        {u"http://host:6080/a/b", u"http://localhost:6080/a/b"},
        {u"http://a.b.c:6080", u"http://localhost:6080"},
        {u"http://host:8080/a", u"http://host:8080/a"},  // no :6080: left alone
        {u"host:6080/a", u"host:6080/a"},                // no scheme: left alone
        {u":6080http://x", u":6080http://x"},            // port before scheme: left alone
        {u"", u""},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(RewriteTestModeEndPoint(in), out);
}

}  // namespace
