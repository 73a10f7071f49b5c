/*
 * Fills one WFS2Query record from the XML elements of a request. The reading methods take the
 * attributes first, resolve the type name through the layer catalog, and only then build a query
 * filter, because the filter depends on m_typeName and m_srsName. Problems become entries in the
 * report given to the constructor, and both the bool results and that report tell how the reading
 * went.
 */
#include "wfs2/engine/wfs2_query.h"

#include <utility>

#include "com/factory.h"
#include "core/bstring.h"
#include "gdb/sql_identifier.h"
#include "wfs2/intake/engine_helpers.h"
#include "wfs2/intake/exception_report.h"
#include "wfs2/intake/filter_translator_reading.h"
#include "wfs2/intake/gml/gml_geometry_helpers.h"
#include "wfs2/intake/layer_catalog.h"
#include "wfs2/intake/request_checks.h"
#include "wfs2/intake/wfs2_filter_translator.h"

using filter_reading::Children;
using filter_reading::ElementLocalName;
using filter_reading::ElementText;

// The report and the layer catalog are held as plain pointers, so both must outlive the record.
// Either may be null: without a catalog the type name resolves to an empty string. The
// configuration is held by a counted reference.
WFS2Query::WFS2Query(std::u16string namespaceURI, const LayerCatalog* layerCatalog,
                     IPropertySet* config, std::u16string version, std::u16string storedQueryFile,
                     ExceptionReport* report)
    : m_report(report),
      m_namespaceURI(std::move(namespaceURI)),
      m_layerCatalog(layerCatalog),
      m_config(config),
      m_version(std::move(version)),
      m_storedQueryFile(std::move(storedQueryFile)) {}

namespace {

// A null report counts as having no entries.
bool HasEntries(const ExceptionReport* report) {
    return report && !report->Empty();
}

void AddEntry(ExceptionReport* report, const char16_t* source, std::u16string text) {
    if (report) report->Add(source, u"InvalidParameterValue", u"Unknown", std::move(text), u"400");
}

}  // namespace

ComPtr<IQueryFilter> WFS2Query::ObjectIdFilter(const std::u16string& objectId) const {
    ComPtr<IQueryFilter> filter;
    if (FAILED(KwCreateInstance(CLSID_QueryFilter, filter)) || !filter) return filter;
    const std::u16string oidField =
        m_layerCatalog ? m_layerCatalog->GetOidFieldName(m_layerCatalog->GetTableName(m_typeName))
                       : std::u16string();
    // The object id goes into the clause unquoted: id 17 makes it end in " = 17".
    BString where(KwSqlIdentifier(oidField) + u" = " + objectId);
    BString all(u"*");
    filter->put_WhereClause(where.Get());
    filter->put_SubFields(all.Get());
    return filter;
}

void WFS2Query::AddPropertyName(IXMLReader* reader, const char16_t* source) {
    const std::u16string text = ElementText(reader);
    const std::u16string field =
        m_layerCatalog
            ? m_layerCatalog->GetFieldName(m_layerCatalog->GetTableName(m_typeName), text)
            : std::u16string();
    // A bad name adds an entry but does not stop the caller's loop, so one pass can report several
    // of them.
    if (!field.empty())
        m_propertyNames.push_back(field);
    else if (m_report)
        m_report->Add(source, u"InvalidParameterValue", u"propertyName",
                      u"Operator 'Query' has invalid PropertyName operand '" + text + u"'.",
                      u"400");
}

bool WFS2Query::readQueryPOST(IXMLReader* reader) {
    m_srsName = ReadAttribute(reader, nullptr, u"srsName");
    validateSrsName(m_srsName, m_report);
    std::u16string typeName = ReadAttribute(reader, nullptr, u"typeName");
    // The singular attribute wins; the plural one is read only when the first is missing or empty.
    if (typeName.empty()) typeName = ReadAttribute(reader, nullptr, u"typeNames");
    m_typeName =
        m_layerCatalog ? m_layerCatalog->validateTypeName(typeName, m_report) : std::u16string();
    // The report may already hold entries from earlier reading, and those stop this query too.
    // m_requestType then stays as it was.
    if (HasEntries(m_report)) return false;
    bool result = true;
    // A query without child elements keeps a null m_queryFilter and an empty m_propertyNames,
    // which select every feature with all its fields.
    if (countChildElements(reader) > 0) {
        Children child(reader);
        for (bool more = child.Entered(); more; more = child.Next()) {
            if (IsFilterElement(reader, u"PropertyName")) {
                AddPropertyName(reader, u"readQueryPOST");
            } else if (IsFilterElement(reader, u"Filter")) {
                // A failure here is remembered while the loop goes on, so errors in later children
                // are still reported. A second Filter replaces the first; the two are not
                // combined.
                if (!TranslateFilter(reader, m_typeName)) result = false;
            } else if (IsFilterElement(reader, u"SortBy")) {
                if (!readSortBy(reader)) result = false;
            } else {
                // This entry, like the one for a bad PropertyName, leaves result true, so a caller
                // must look at the report as well as the return value.
                AddEntry(
                    m_report, u"readQueryPOST",
                    u"Operator 'Query' has invalid operand '" + ElementLocalName(reader) + u"'.");
            }
        }
    }
    m_requestType = u"Query";
    return result;
}

bool WFS2Query::parseGmlObjectId(IXMLReader* reader) {
    m_srsName = ReadAttribute(reader, nullptr, u"srsName");
    validateSrsName(m_srsName, m_report);
    std::u16string id = ReadAttribute(reader, u"http://www.opengis.net/gml", u"id");
    if (id.empty()) id = ReadAttribute(reader, u"http://www.opengis.net/gml/3.2", u"id");
    // The id is looked up in both GML namespaces and then without one; the first that is not empty
    // is used.
    if (id.empty()) id = ReadAttribute(reader, nullptr, u"id");
    std::u16string typeName, objectId;
    if (!SplitObjectId(id, typeName, objectId))
        AddEntry(m_report, u"parseGmlObjectId",
                 u"Operator 'GmlObjectId' has invalid value: '" + id + u"'.");
    m_typeName =
        m_layerCatalog ? m_layerCatalog->validateTypeName(typeName, m_report) : std::u16string();
    if (HasEntries(m_report)) return false;
    // ObjectIdFilter finds the object id field through m_typeName, so this must follow the
    // assignment above.
    m_queryFilter = ObjectIdFilter(objectId);
    m_requestType = u"GetGmlObject";
    return true;
}

bool WFS2Query::TranslateFilter(IXMLReader* reader, const std::u16string& typeName, bool editing) {
    // m_srsName is handed over here, so it must be read from the element before its Filter is
    // translated.
    WFS2FilterTranslator translator(m_layerCatalog, m_config.Get(), m_version, typeName, m_srsName,
                                    m_report);
    translator.m_editing = editing;
    ComPtr<IQueryFilter> filter;
    const bool ok = translator.readFilter(reader, filter);
    m_queryFilter = std::move(filter);
    return ok;
}
