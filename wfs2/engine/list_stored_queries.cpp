// ListStoredQueries: the built-in GetFeatureById and every definition of the stored-query file,
// each with its titles and the feature types it returns.
#include "wfs2/engine/engine_xml.h"
#include "wfs2/engine/stored_query_file.h"
#include "wfs2/engine/wfs2_server.h"
#include "wfs2/intake/engine_helpers.h"
#include "wfs2/intake/exception_report.h"
#include "wfs2/intake/layer_catalog.h"

using filter_reading::ElementText;

namespace {

// Only value is escaped. The strings open and close are written as markup, so request or file text
// must never be passed in them.
void AppendLine(std::u16string& out, std::u16string_view indent, std::u16string_view open,
                std::u16string_view value, std::u16string_view close) {
    out += indent;
    out += open;
    intake::AppendXmlEscaped(out, value);
    out += close;
    out += u'\n';
}

}  // namespace

// The whole answer is gathered in one string and written at the end, so a stored-query file that
// cannot be opened leaves the stream untouched.
void WFS2Server::ListStoredQueries(ExceptionReport& report, std::u16string& contentType,
                                   IXMLStringStream* stream) {
    contentType = u"text/xml";
    ComPtr<IXMLReader> file;
    std::u16string problem;
    // With no file configured this gives S_FALSE and a null reader. That is no failure, and the
    // built-in query is still listed.
    if (FAILED(OpenStoredQueryFile(m_storedQueryFile, file, problem))) {
        report.Add(u"Unknown", u"OpearationProcessingFailed", u"Unknown", problem, u"403");
        return;
    }

    std::u16string text = StoredQueryFrameStart(u"ListStoredQueriesResponse", m_appSchemaPrefix,
                                                m_appSchemaURI, m_endPoint);
    // Every WFS 2.0 service offers GetFeatureById, for each of its feature types.
    text += u"<StoredQuery id=\"";
    text += kGetFeatureByIdQuery;
    text += u"\">\n";
    AppendLine(text, u"  ", u"<Title>", kGetFeatureByIdTitle, u"</Title>");
    // Without a catalog the loop does not run, and the query is listed with its title alone.
    for (size_t i = 0; m_layerCatalog && i < m_layerCatalog->Count(); ++i)
        AppendLine(text, u"  ", u"<ReturnFeatureType>",
                   m_appSchemaPrefix + u':' + m_layerCatalog->GetTypeName(i),
                   u"</ReturnFeatureType>");
    text += u"</StoredQuery>\n";

    IXMLReader* root = file.Get();
    // The callback runs while the reader stands on one definition, so the attribute is read from
    // root before its children are walked.
    ForEachStoredQueryDefinition(root, [&] {
        text += u"<StoredQuery id=\"";
        intake::AppendXmlEscaped(text, ReadAttribute(root, nullptr, u"id"));
        text += u"\">\n";
        // Titles and types are gathered in two walks, so every Title comes before the first
        // ReturnFeatureType even when the file mixes them. The second walk relies on the first
        // leaving the reader on the definition.
        ForEachChildElement(root, [&](const std::u16string& name) {
            if (intake::EqualsNoCase(name, u"Title"))
                AppendLine(text, u"  ", u"<Title>", ElementText(root), u"</Title>");
        });
        ForEachChildElement(root, [&](const std::u16string& name) {
            if (!intake::EqualsNoCase(name, u"QueryExpressionText")) return;
            // One attribute can list several types: "app:Road app:River" gives two lines.
            for (const std::u16string& type :
                 intake::SplitDelimited(ReadAttribute(root, nullptr, u"returnFeatureTypes"), u" "))
                AppendLine(text, u"  ", u"<ReturnFeatureType>", type, u"</ReturnFeatureType>");
        });
        text += u"</StoredQuery>\n";
    });
    text += u"</ListStoredQueriesResponse>";
    if (FAILED(WriteDocumentText(stream, text, true)))
        report.Add(u"Unknown", u"OpearationProcessingFailed", u"Unknown",
                   u"The response could not be written.", u"403");
}
