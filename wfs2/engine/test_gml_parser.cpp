// TestGMLParser: the engine's plain-text account of how it reads the posted GML geometries.
// Whatever the parser reports stays in the text, so the answer is always a 200.
#include "wfs2/engine/engine_xml.h"
#include "wfs2/engine/wfs2_server.h"
#include "wfs2/intake/gml/gml_parser.h"

void WFS2Server::TestGMLParser(const std::u16string& requestText, ExceptionReport&,
                               std::u16string& contentType, IXMLStringStream* stream) {
    std::u16string text = u"\n";
    GmlParser::testParse(requestText, text);
    WriteDocumentText(stream, text, false);
    contentType = u"text/plain";
}
