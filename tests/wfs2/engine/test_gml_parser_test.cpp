// TestGMLParser through the engine: a plain-text answer with status 200, whatever the parser
// made of the posted geometries.
#include <gtest/gtest.h>

#include "engine_test_support.h"

namespace {

TEST(WFS2TestGMLParser, AnswersTheDumpAsPlainText) {
    struct Case {
        const char* name;
        bool get;
        std::u16string request;
        std::string body;
    };
    // The wrapper elements inside the root, such as wfs:g, a and b, have arbitrary names: the
    // parser is expected to look at the geometries within them.
    const std::u16string open =
        u"<wfs:TestGMLParser service=\"WFS\" version=\"2.0.0\" "
        u"xmlns:wfs=\"http://www.opengis.net/wfs/2.0\" "
        u"xmlns:gml=\"http://www.opengis.net/gml/3.2\">";
    const std::u16string close = u"</wfs:TestGMLParser>";
    // A position is printed with its axes swapped, so pos 1 2 becomes (2.000000,1.000000), and
    // 4326 is reported although no srsName is given. The first geometry follows two line breaks
    // and the next ones one each, also across wrappers. Without geometries a single line break
    // remains. An unrecognised element is reported in the text under ERRORS and still answers with
    // status 200.
    const Case cases[] = {
        {"one point", false,
         open + u"<wfs:g><gml:Point><gml:pos>1 2</gml:pos></gml:Point></wfs:g>" + close,
         "\n\nPoint:[4326](2.000000,1.000000)"},
        {"two wrappers of two geometries each", false,
         open +
             u"<a><gml:Point><gml:pos>1 2</gml:pos></gml:Point>"
             u"<gml:Point><gml:pos>3 4</gml:pos></gml:Point></a>"
             u"<b><gml:Envelope><gml:lowerCorner>0 0</gml:lowerCorner><gml:upperCorner>1 1"
             u"</gml:upperCorner></gml:Envelope><gml:Point><gml:pos>5 6</gml:pos></gml:Point>"
             u"</b>" +
             close,
         "\n\nPoint:[4326](2.000000,1.000000)\nPoint:[4326](4.000000,3.000000)"
         "\nEnvelope:[4326](0.000000,0.000000)[4326](1.000000,1.000000)"
         "\nPoint:[4326](6.000000,5.000000)"},
        {"unknown element", false, open + u"<a><gml:Tin/></a>" + close,
         "\n\nERRORS:\nGmlParser.readGML: The geometry '{http://www.opengis.net/gml/3.2}:Tin' "
         "was not recognized."},
        {"empty root", false, open + close, "\n"},
        {"GET form", true, u"SERVICE=WFS&VERSION=1.1.0&REQUEST=TestGMLParser", "\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // No server object is passed, so this request has to work without a data source.
        EngineAnswer answer = AnswerRequest(nullptr, MakeConfig({}).Get(), c.get, c.request);
        EXPECT_EQ(answer.contentType, u"text/plain");
        EXPECT_NE(answer.responseProperties.find(u"200"), std::u16string::npos)
            << Utf16ToUtf8(answer.responseProperties);
        // Stops the case here when there is no body, before the texts are compared.
        ASSERT_TRUE(answer.hasBody);
        EXPECT_EQ(answer.body, c.body);
    }
}

}  // namespace
