// DescribeStoredQueries: the built-in GetFeatureById and the definitions of the stored-query
// file that the request names (all of them when it names none).
#include <vector>

#include "wfs2/engine/engine_xml.h"
#include "wfs2/engine/stored_query_file.h"
#include "wfs2/engine/wfs2_server.h"
#include "wfs2/intake/engine_helpers.h"
#include "wfs2/intake/exception_report.h"
#include "wfs2/intake/layer_catalog.h"

using filter_reading::ElementText;
using intake::EqualsNoCase;

namespace {

// Written as the language attribute of the built-in query's QueryExpressionText. Definitions from
// the file bring their own.
constexpr std::u16string_view kQueryLanguage =
    u"urn:ogc:def:queryLanguage:OGC-WFS::WFS_QueryExpression";

// The identifiers a request names: the storedquery_id attribute (the GET form, a comma list)
// and the StoredQueryId children (the POST form). Empty: every stored query.
std::vector<std::u16string> RequestedIds(IXMLReader* root) {
    std::vector<std::u16string> ids;
    const std::u16string attribute = ReadAttribute(root, nullptr, u"storedquery_id");
    if (!attribute.empty()) {
        // An identifier may itself hold a comma.
        ids.push_back(attribute);
        // The attribute "a,b" yields "a,b", "a" and "b". The extra entries and repeats do no harm,
        // because the list is only searched for a match.
        for (std::u16string& piece : intake::SplitDelimited(attribute, u","))
            ids.push_back(intake::Trim(piece));
    }
    ForEachChildElement(root, [&](const std::u16string& name) {
        // The callback gets the child's name while the cursor stands on that child, so its text is
        // read through the same root pointer. Both request forms add to one list and may be
        // combined.
        if (name == u"StoredQueryId") ids.push_back(intake::Trim(ElementText(root)));
    });
    return ids;
}

bool IsRequested(const std::vector<std::u16string>& ids, std::u16string_view id) {
    // An empty list means that no identifier was named, which selects every query. Otherwise one
    // match is enough, whatever its case.
    if (ids.empty()) return true;
    for (const std::u16string& wanted : ids)
        if (EqualsNoCase(wanted, id)) return true;
    return false;
}

void AppendElement(std::u16string& out, std::u16string_view name, std::u16string_view value) {
    out += u"    <";
    out += name;
    out += u'>';
    // Only the value is escaped. The name is written as it stands, so callers must pass a valid
    // element name.
    intake::AppendXmlEscaped(out, value);
    out += u"</";
    out += name;
    out += u">\n";
}

// One definition of the file, its children in the order the response schema wants them.
void AppendDescription(std::u16string& out, IXMLReader* definition) {
    // The children are walked once per kind, so the output order does not depend on their order in
    // the file. Each walk has to bring the cursor back to the definition, because the next one
    // starts from there.
    out += u"  <StoredQueryDescription id=\"";
    intake::AppendXmlEscaped(out, ReadAttribute(definition, nullptr, u"id"));
    out += u"\">\n";
    for (std::u16string_view kind : {u"Title", u"Abstract"})
        ForEachChildElement(definition, [&](const std::u16string& name) {
            // The fixed spelling in kind is written, not the name found, so a "title" in the file
            // comes out as "Title".
            if (EqualsNoCase(name, kind)) AppendElement(out, kind, ElementText(definition));
        });
    // Metadata is a link: the element's xlink:href, or its text for files that write it so.
    ForEachChildElement(definition, [&](const std::u16string& name) {
        if (!EqualsNoCase(name, u"Metadata")) return;
        std::u16string href = ReadAttribute(definition, u"http://www.w3.org/1999/xlink", u"href");
        // The text is used only when the link attribute is missing or empty.
        if (href.empty()) href = intake::Trim(ElementText(definition));
        out += u"    <ows:Metadata xlink:href=\"";
        intake::AppendXmlEscaped(out, href);
        out += u"\"/>\n";
    });
    ForEachChildElement(definition, [&](const std::u16string& name) {
        if (!EqualsNoCase(name, u"Parameter")) return;
        out += u"    <Parameter type=\"xs:string\" name=\"";
        // Only the name is taken from the file; the type is written as xs:string, just as for the
        // built-in query below.
        intake::AppendXmlEscaped(out, ReadAttribute(definition, nullptr, u"name"));
        out += u"\"/>\n";
    });
    ForEachChildElement(definition, [&](const std::u16string& name) {
        if (!EqualsNoCase(name, u"QueryExpressionText")) return;
        ComPtr<IXMLReaderMarkup> markup;
        BString xml;
        // The element is copied with its own tags and without escaping, since it is markup
        // already. If the reader does not offer IXMLReaderMarkup, or the call fails, the
        // description is written without it.
        if (SUCCEEDED(ComPtr<IXMLReader>(definition).As(markup)) && markup &&
            SUCCEEDED(markup->get_OuterXml(xml.Put())))
            out += xml.View();
    });
    out += u"\n  </StoredQueryDescription>\n";
}

}  // namespace

// Builds the whole answer in memory and writes it once at the end. The built-in query comes first,
// then the matching definitions of the file in file order.
void WFS2Server::DescribeStoredQueries(const std::u16string& requestText, ExceptionReport& report,
                                       std::u16string& contentType, IXMLStringStream* stream) {
    // Set before anything can fail, so the early return below leaves a content type too.
    contentType = u"text/xml";
    ComPtr<IXMLReader> request = OpenXmlReaderQuietly(requestText);
    // The flag is needed beside ids, because an empty list would otherwise select every query.
    // With any other root element, or a text that is not XML, the file is not opened and the
    // built-in query is left out.
    const bool describe = request && EqualsNoCase(filter_reading::ElementLocalName(request.Get()),
                                                  u"DescribeStoredQueries");
    const std::vector<std::u16string> ids =
        describe ? RequestedIds(request.Get()) : std::vector<std::u16string>();

    ComPtr<IXMLReader> file;
    std::u16string problem;
    // A file that cannot be opened ends the call before any text reaches the stream, so the caller
    // gets the report alone.
    if (describe && FAILED(OpenStoredQueryFile(m_storedQueryFile, file, problem))) {
        report.Add(u"Unknown", u"OpearationProcessingFailed", u"Unknown", problem, u"403");
        return;
    }

    std::u16string text = StoredQueryFrameStart(u"DescribeStoredQueriesResponse", m_appSchemaPrefix,
                                                m_appSchemaURI, m_endPoint);
    if (describe && IsRequested(ids, kGetFeatureByIdQuery)) {
        text += u"  <StoredQueryDescription id=\"";
        text += kGetFeatureByIdQuery;
        text += u"\">\n";
        AppendElement(text, u"Title", kGetFeatureByIdTitle);
        text += u"    <Parameter type=\"xs:string\" name=\"id\"/>\n";
        text += u"    <QueryExpressionText isPrivate=\"true\" language=\"";
        text += kQueryLanguage;
        text += u"\" returnFeatureTypes=\"";
        // The published types are listed with single blanks between them: prefix "app" with types
        // "roads" and "rivers" gives "app:roads app:rivers". Without a catalog the attribute stays
        // empty.
        for (size_t i = 0; m_layerCatalog && i < m_layerCatalog->Count(); ++i) {
            if (i) text += u' ';
            intake::AppendXmlEscaped(text,
                                     m_appSchemaPrefix + u':' + m_layerCatalog->GetTypeName(i));
        }
        text += u"\"/>\n  </StoredQueryDescription>\n";
    }
    // The pointer is borrowed from file, which has to stay alive through the walk. It is null when
    // no file was opened.
    IXMLReader* root = file.Get();
    ForEachStoredQueryDefinition(root, [&] {
        // The walk moves this same cursor from definition to definition, so inside the callback
        // root stands on the current one and its id can be read directly.
        if (IsRequested(ids, ReadAttribute(root, nullptr, u"id"))) AppendDescription(text, root);
    });
    text += u"</DescribeStoredQueriesResponse>\n";
    if (FAILED(WriteDocumentText(stream, text, true)))
        report.Add(u"Unknown", u"OpearationProcessingFailed", u"Unknown",
                   u"The response could not be written.", u"403");
}
