// DescribeFeatureType of the engine: the application schema of the requested published types
// (all of them when none is named), or the operator's custom schema document.
#include "wfs2/engine/describe_feature_type.h"

#include <memory>
#include <string>
#include <vector>

#include "core/bstring.h"
#include "wfs2/engine/app_schema.h"
#include "wfs2/engine/engine_xml.h"
#include "wfs2/engine/wfs2_query.h"
#include "wfs2/engine/wfs2_server.h"
#include "wfs2/intake/engine_helpers.h"
#include "wfs2/intake/exception_report.h"
#include "wfs2/intake/gml/gml_geometry_helpers.h"
#include "wfs2/intake/intake_text.h"
#include "wfs2/intake/layer_catalog.h"

namespace {

// Lower case, without the blanks that may follow a ';' of a MIME type.
std::u16string NormalizedFormat(std::u16string_view format) {
    std::u16string out;
    out.reserve(format.size());
    for (char16_t c : intake::Trim(format)) {
        // A run of blanks goes as a whole, because out still ends in ';' after each one is
        // skipped. "Text/XML;  Subtype=GML/3.2" becomes "text/xml;subtype=gml/3.2", while a blank
        // before the ';' is kept.
        if (c == u' ' && !out.empty() && out.back() == u';') continue;
        out += intake::FoldCase(c);
    }
    return out;
}

bool IsOneOf(std::u16string_view value, std::initializer_list<std::u16string_view> names) {
    for (std::u16string_view name : names) {
        // The comparison is exact, so the listed names must be in the form NormalizedFormat
        // produces: lower case, with no blank after a ';'.
        if (value == name) return true;
    }
    return false;
}

}  // namespace

SchemaFlavour ChooseSchemaFlavour(std::u16string_view version, std::u16string_view outputFormat) {
    const std::u16string format = NormalizedFormat(outputFormat);
    // The version counts only in this branch. A named format decides alone, so version 1.1.0 with
    // "gml32" gives GML321.
    if (format.empty() || format == u"xmlschema") {
        if (intake::EqualsNoCase(version, u"1.0.0")) return SchemaFlavour::GML212;
        if (intake::EqualsNoCase(version, u"1.1.0")) return SchemaFlavour::GML311;
        if (intake::EqualsNoCase(version, u"2.0.0")) return SchemaFlavour::GML321;
        return SchemaFlavour::Unknown;
    }
    if (IsOneOf(format, {u"gml2", u"text/xml;subtype=gml/2.1.2"})) return SchemaFlavour::GML212;
    if (IsOneOf(format, {u"gml3", u"text/xml;subtype=gml/3.1.1"})) return SchemaFlavour::GML311;
    if (IsOneOf(format, {u"gml32", u"application/gml+xml;version=3.2", u"text/xml;subtype=gml/3.2",
                         u"text/xml;subtype=gml/3.2.1"}))
        return SchemaFlavour::GML321;
    return SchemaFlavour::Unknown;
}

// Collects one record per requested type, then answers with the custom document if there is one,
// or else with a generated schema in the chosen flavour. Problems with single operands are put in
// the report and the remaining operands are still read.
void WFS2Server::DescribeFeatureType(const std::u16string& requestText, ExceptionReport& report,
                                     std::u16string& contentType, IXMLStringStream* stream) {
    // A text that is not XML reads as a request without attributes or children.
    ComPtr<IXMLReader> reader = OpenXmlReaderQuietly(requestText);
    IXMLReader* root = reader.Get();
    std::u16string version = ReadAttribute(root, nullptr, u"version");
    // The default must be in place before the first record is made. The version goes into each
    // record, selects the custom document and, when no format is named, the schema flavour.
    if (version.empty()) version = u"2.0.0";
    const std::u16string outputFormat = ReadAttribute(root, nullptr, u"outputFormat");

    std::vector<std::unique_ptr<WFS2Query>> types;
    // The records are filled by hand instead of by one of the element readers, because a requested
    // type is just a name here. Only the request type and the published name are set.
    auto addType = [&](std::u16string typeName) {
        auto record =
            std::make_unique<WFS2Query>(m_appSchemaURI, m_layerCatalog.get(), m_config.Get(),
                                        version, m_storedQueryFile, &report);
        record->m_requestType = u"DescribeFeatureType";
        record->m_typeName = std::move(typeName);
        types.push_back(std::move(record));
    };

    const long children = root ? countChildElements(root) : 0;
    // Only a request with no child elements at all means every type. If it has children but they
    // cannot be entered, the list stays empty instead of growing to the whole catalog. A text that
    // is not XML has no root, counts zero children and so lists everything.
    if (children > 0 && SUCCEEDED(root->EnterChildren())) {
        for (long i = 0; i < children; ++i) {
            if (IsWfsElement(root, u"TypeName")) {
                BString text;
                root->get_Text(text.Put());
                const std::u16string asRead(text.View());
                // The record gets the name returned by the catalog, not the text of the request.
                // An empty result means there is no such published type, and no record is made.
                std::u16string published =
                    m_layerCatalog ? m_layerCatalog->validateTypeName(asRead, &report) : u"";
                // An unknown name is reported by the catalog's check, once.
                if (!published.empty()) addType(std::move(published));
            } else {
                BString name;
                root->get_LocalName(name.Put());
                report.Add(u"readQueryPOST", u"InvalidParameterValue", u"Unknown",
                           u"Operator 'DescribeFeatureType' has invalid operand '" +
                               std::u16string(name.View()) + u"'.",
                           u"400");
            }
            // The cursor moves only between children, one step fewer than there are, so that
            // BackToParent starts from a child.
            if (i + 1 < children) root->NextSibling();
        }
        root->BackToParent();
    } else if (children == 0 && m_layerCatalog) {
        for (size_t i = 0; i < m_layerCatalog->Count(); ++i)
            addType(m_layerCatalog->GetTypeName(i));
    }

    // The custom document is looked up after the operands were read, so complaints about unknown
    // names are in the report even when it replaces the schema. The output format is not examined
    // on this path.
    const std::u16string custom =
        ReadCustomDocument(u"pathToCustomDescribeFeatureTypeFiles", version);
    if (!custom.empty()) {
        WriteDocumentText(stream, custom, false);
        contentType = u"application/xml";
        return;
    }

    // The last member is true when the Abstract property reads "compliantMode" in any case. It
    // reaches all three schema writers through this context.
    const AppSchemaContext context{
        m_appSchemaPrefix, m_appSchemaURI, m_layerCatalog.get(),
        intake::EqualsNoCase(GetProperty(m_config.Get(), u"Abstract"), u"compliantMode")};
    std::u16string schema = u"\n";
    switch (ChooseSchemaFlavour(version, outputFormat)) {
        case SchemaFlavour::GML212:
            WriteSchemaGML212(context, types, schema);
            break;
        case SchemaFlavour::GML311:
            WriteSchemaGML311(context, types, schema);
            break;
        case SchemaFlavour::GML321:
            WriteSchemaGML321(context, types, schema);
            break;
        case SchemaFlavour::Unknown:
            // Only a format can be refused here: the dispatch admits no other version.
            report.Add(u"DescribeFeatureType", u"InvalidParameterValue", u"outputFormat",
                       u"OutputFormat '" + outputFormat + u"' not supported.", u"400");
            break;
    }
    WriteDocumentText(stream, schema, true);
    contentType = u"application/xml";
}
