// WFS2Query's stored queries: the built-in GetFeatureById and the queries of the stored-query
// file, whose parameter values enter the query text as escaped XML text, never as markup.
#include "com/errorinfo.h"
#include "com/factory.h"
#include "core/bstring.h"
#include "wfs2/engine/engine_xml.h"
#include "wfs2/engine/stored_query_file.h"
#include "wfs2/engine/wfs2_query.h"
#include "wfs2/intake/engine_helpers.h"
#include "wfs2/intake/exception_report.h"
#include "wfs2/intake/filter_translator_reading.h"
#include "wfs2/intake/gml/gml_geometry_helpers.h"
#include "wfs2/intake/intake_text.h"
#include "wfs2/intake/layer_catalog.h"
#include "wfs2/intake/request_checks.h"
#include "xml/xml_streams.h"

using filter_reading::Children;
using filter_reading::ElementLocalName;
using filter_reading::ElementText;
using intake::EqualsNoCase;

namespace {

// A null report drops the entry. The locator is the fixed text "Unknown", so problems that belong
// to one parameter call Add directly with its name.
void AddEntry(ExceptionReport* report, const char16_t* source, std::u16string text) {
    if (report) report->Add(source, u"InvalidParameterValue", u"Unknown", std::move(text), u"400");
}

// Names are compared exactly, case included, and the first of repeated names wins. Null means the
// parameter was not sent, which callers must tell apart from one sent empty. The pointer aims into
// the parameters and holds only while that list is unchanged.
const std::u16string* FindParameter(const StoredQueryParameters& parameters,
                                    std::u16string_view name) {
    for (const auto& [key, value] : parameters)
        if (key == name) return &value;
    return nullptr;
}

// Visits the child elements whose local name is name (without case).
template <class Visit>
void ForChildrenNamed(IXMLReader* reader, std::u16string_view name, Visit visit) {
    // A count of zero or less leaves nothing to visit. Otherwise visit runs while the shared
    // reader stands on the matching child, so it can read attributes directly or nest another
    // walk. Namespaces are not compared here.
    if (countChildElements(reader) <= 0) return;
    Children child(reader);
    for (bool more = child.Entered(); more; more = child.Next())
        if (EqualsNoCase(ElementLocalName(reader), name)) visit();
}

// Any failure gives an empty string. FindStoredQuery then still counts the query as found, and
// readStoredQueryPOST reports it as unreadable.
std::u16string OuterXml(IXMLReader* reader) {
    ComPtr<IXMLReaderMarkup> markup;
    BString xml;
    if (FAILED(ComPtr<IXMLReader>(reader).As(markup)) || !markup ||
        FAILED(markup->get_OuterXml(xml.Put())))
        return {};
    return std::u16string(xml.View());
}

}  // namespace

// Works in two stages: all operands are collected first, then the id decides between the built-in
// lookup by object id and a definition from the file. The operands can't be handled as they come,
// because the type they belong to follows from a parameter that may stand after them.
bool WFS2Query::readStoredQueryPOST(IXMLReader* reader) {
    const std::u16string id = ReadAttribute(reader, nullptr, u"id");
    bool result = true;
    StoredQueryParameters parameters;
    // Held back until m_typeName is set, since a property name resolves only against that type's
    // table.
    std::vector<std::u16string> propertyNames;
    if (countChildElements(reader) > 0) {
        Children child(reader);
        for (bool more = child.Entered(); more; more = child.Next()) {
            // A value is data as a whole: a ":" in it is no prefix to strip.
            if (IsWfsElement(reader, u"Parameter"))
                parameters.emplace_back(ReadAttribute(reader, nullptr, u"name"),
                                        intake::Trim(ElementText(reader)));
            else if (IsFilterElement(reader, u"PropertyName"))
                propertyNames.push_back(LocalName(ElementText(reader)));
            else
                AddEntry(
                    m_report, u"readStoredQueryPOST",
                    u"Operator 'Query' has invalid operand '" + ElementLocalName(reader) + u"'.");
        }
    }
    // Only published properties may be asked for, as in a plain query.
    auto resolvePropertyNames = [&] {
        // Call this only after m_typeName is set. Without a catalog each field comes back empty,
        // so each requested name is reported as invalid.
        const std::u16string table =
            m_layerCatalog ? m_layerCatalog->GetTableName(m_typeName) : std::u16string();
        for (const std::u16string& name : propertyNames) {
            const std::u16string field =
                m_layerCatalog ? m_layerCatalog->GetFieldName(table, name) : std::u16string();
            if (!field.empty())
                m_propertyNames.push_back(field);
            else if (m_report)
                m_report->Add(u"readStoredQueryPOST", u"InvalidParameterValue", u"propertyName",
                              u"Operator 'Query' has invalid PropertyName operand '" + name + u"'.",
                              u"400");
        }
    };

    // Either spelling of the built-in id is answered here, so the stored-query file is not opened
    // for it.
    if (EqualsNoCase(id, kGetFeatureByIdQuery) || EqualsNoCase(id, kGetFeatureByIdQueryUri)) {
        std::u16string featureId;
        // Unlike FindParameter, this ignores case, and the last of several id parameters wins.
        for (const auto& [name, value] : parameters)
            if (EqualsNoCase(name, u"id")) featureId = value;
        std::u16string typeName, objectId;
        SplitObjectId(featureId, typeName, objectId);
        // The null report keeps the catalog from adding its own entry about the type. The caller
        // gets the 404 below instead, which speaks of the feature id the client sent.
        m_typeName =
            m_layerCatalog ? m_layerCatalog->validateTypeName(typeName, nullptr) : std::u16string();
        if (m_typeName.empty()) {
            // Ids are "type.number": any other id names no feature of this service.
            if (m_report)
                m_report->Add(u"readStoredQueryPOST", u"NotFound", u"ID",
                              u"No feature has the id '" + featureId + u"'.", u"404");
            return false;
        }
        resolvePropertyNames();
        m_queryFilter = ObjectIdFilter(objectId);
        m_requestType = u"GetFeatureById";
        return true;
    }

    const std::u16string* typeParameter = FindParameter(parameters, u"typeName");
    // An empty typeName counts as not sent, so it skips validation and reaches the lookup, which
    // reports it as a missing parameter.
    if (typeParameter && typeParameter->empty()) typeParameter = nullptr;
    // Without a typeName the stored query's own lookup says what is missing.
    m_typeName = m_layerCatalog && typeParameter
                     ? m_layerCatalog->validateTypeName(*typeParameter, m_report)
                     : std::u16string();
    // Only a typeName that was sent but did not validate stops here, before the file is opened.
    if (typeParameter && m_typeName.empty()) return false;
    resolvePropertyNames();
    std::u16string queryText;
    // When nothing is found queryText stays empty, so the read below fails as well.
    // FindStoredQuery has reported its reason by then, and the test on found prevents a second
    // entry.
    const bool found = FindStoredQuery(id, m_typeName, parameters, queryText);
    result = result && found;
    bool loaded = false;
    if (!ReadStoredQueryText(queryText, loaded)) result = false;
    // A stored query found but unreadable would otherwise vanish from the response.
    if (found && !loaded)
        AddEntry(m_report, u"readStoredQueryPOST", u"Stored query '" + id + u"' cannot be read.");
    m_requestType = u"StoredQuery";
    return result;
}

// Takes srsName, property names and filter from the query element into this object. loaded tells
// text that could not be opened from text that opened but whose filter failed; the return value is
// false for both.
bool WFS2Query::ReadStoredQueryText(const std::u16string& queryText, bool& loaded) {
    ComPtr<IXMLReader> query;
    loaded = !queryText.empty() && SUCCEEDED(OpenXmlReader(queryText, query)) && query;
    if (!loaded) {
        // GetErrorInfo hands over the thread's pending COM error object and clears it. Left in
        // place, the failed parse could be picked up later as the cause of an unrelated error.
        ComPtr<IErrorInfo> dropped;
        GetErrorInfo(0, dropped.Put());
        return false;
    }
    // Borrowed from query, which must outlive it. The child walk moves this same reader, so
    // srsName has to be read before the walk starts.
    IXMLReader* root = query.Get();
    m_srsName = ReadAttribute(root, nullptr, u"srsName");
    validateSrsName(m_srsName, m_report);
    bool result = true;
    if (countChildElements(root) > 0) {
        Children child(root);
        for (bool more = child.Entered(); more; more = child.Next()) {
            if (IsFilterElement(root, u"PropertyName")) {
                AddPropertyName(root, u"readStoredQueryGET");
            } else if (IsFilterElement(root, u"Filter")) {
                // A failed filter does not end the loop, so later operands are still read and
                // reported.
                if (!TranslateFilter(root, m_typeName)) result = false;
            } else {
                AddEntry(
                    m_report, u"readStoredQueryPOST",
                    u"Operator 'Query' has invalid operand '" + ElementLocalName(root) + u"'.");
            }
        }
    }
    return result;
}

// Finds the definition by id, then its query for typeName, and writes queryText only when there is
// text to hand over. A failure is reported as a broken file, an unknown id, a missing typeName or
// a type the definition does not cover.
bool WFS2Query::FindStoredQuery(const std::u16string& id, const std::u16string& typeName,
                                const StoredQueryParameters& parameters,
                                std::u16string& queryText) {
    bool found = false;
    std::u16string text;
    ComPtr<IXMLReader> reader;
    std::u16string problem;
    if (FAILED(OpenStoredQueryFile(m_storedQueryFile, reader, problem))) {
        // A broken file is the service's fault, not an unknown query of the client's.
        if (m_report)
            m_report->Add(u"GetFeature", u"OpearationProcessingFailed", u"Unknown", problem,
                          u"403");
        return false;
    }
    IXMLReader* root = reader.Get();
    std::vector<std::u16string> declared;
    // Separates an unknown id from a known one that has no query for the type; the entries below
    // depend on it.
    bool known = false;
    ForEachStoredQueryDefinition(root, [&] {
        // This return skips one definition, not the whole walk. Should an id occur twice, the last
        // matching query wins and the declared names add up.
        if (!EqualsNoCase(ReadAttribute(root, nullptr, u"id"), id)) return;
        known = true;
        ForChildrenNamed(root, u"Parameter",
                         [&] { declared.push_back(ReadAttribute(root, nullptr, u"name")); });
        ForChildrenNamed(root, u"QueryExpressionText", [&] {
            ForChildrenNamed(root, u"Query", [&] {
                // Prefix and case are ignored: "app:Roads" matches the type "roads". An empty
                // typeName matches only a Query that names no type either.
                if (!EqualsNoCase(LocalName(ReadAttribute(root, nullptr, u"typeName")), typeName))
                    return;
                // The markup includes the Query element itself, because ReadStoredQueryText reads
                // srsName from the root.
                text = OuterXml(root);
                found = true;
            });
        });
    });
    // Runs after the walk, when the list of declared names is complete.
    if (!text.empty()) queryText = SubstituteParameters(text, parameters, declared);
    if (found || !m_report) return found;
    if (!known)
        m_report->Add(u"GetFeature", u"InvalidParameterValue", u"STOREDQUERY_ID",
                      u"Requested stored query '" + id + u"' not found.", u"400");
    else if (typeName.empty())
        m_report->Add(u"GetFeature", u"MissingParameterValue", u"typeName",
                      u"Stored query '" + id + u"' needs the parameter 'typeName'.", u"400");
    else
        m_report->Add(u"GetFeature", u"InvalidParameterValue", u"typeName",
                      u"Stored query '" + id + u"' has no query for type '" + typeName + u"'.",
                      u"400");
    return found;
}

// One pass from left to right: from marks the first character not yet copied, at the placeholder
// under test. Inserted values are not scanned again, so a value that contains "${b}" stays as it
// is.
std::u16string WFS2Query::SubstituteParameters(std::u16string_view text,
                                               const StoredQueryParameters& parameters,
                                               const std::vector<std::u16string>& declared) {
    std::u16string result;
    result.reserve(text.size());
    size_t from = 0;
    // After a skipped placeholder the search resumes one character on, so an inner one is still
    // found. With id = 7, "${a${id}" first yields the unknown name "a${id", then "id", and the
    // result is "${a7".
    for (size_t at = text.find(u"${"); at != std::u16string_view::npos;
         at = text.find(u"${", at + 1)) {
        const size_t close = text.find(u'}', at + 2);
        // An unclosed "${" ends the search; the text from there on is copied unchanged below.
        if (close == std::u16string_view::npos) break;
        const std::u16string_view name = text.substr(at + 2, close - at - 2);
        // Files written before their definitions declared parameters name them only here.
        const std::u16string* value = FindParameter(parameters, name);
        // A sent value replaces the placeholder, a declared parameter without a value leaves
        // nothing in its place, and a name that is neither stays in the text as written.
        bool isDeclared = value != nullptr;
        for (const std::u16string& d : declared) isDeclared = isDeclared || d == name;
        if (!isDeclared) continue;
        result.append(text.substr(from, at - from));
        if (value) intake::AppendXmlEscaped(result, *value);
        from = close + 1;
        at = close;
    }
    // Copies the tail, which is the whole text when nothing was replaced.
    result.append(text.substr(from));
    return result;
}
