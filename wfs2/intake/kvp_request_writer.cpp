// The XML request that KvpParser writes for each operation of a GET request.
#include <set>

#include "wfs2/intake/engine_helpers.h"
#include "wfs2/intake/exception_report.h"
#include "wfs2/intake/intake_text.h"
#include "wfs2/intake/kvp_parser.h"
#include "wfs2/intake/request_checks.h"

using intake::AppendXmlEscaped;
using intake::EqualsNoCase;

namespace {

// SORTBY, PROPERTYNAME, SRSNAME and NAMESPACES go into every query of a filtered request, so its
// document can grow with the square of the request; no real request comes near this.
constexpr size_t kMaxDocumentUnits = size_t(32) << 20;

// A double-quoted attribute value; request values never reach the request markup unescaped.
void AppendQuoted(std::u16string& text, std::u16string_view value) {
    // The surrounding quotes are written here, so callers append only the attribute name and its
    // '='. An empty value still gives a complete attribute, name="".
    text += u'"';
    AppendXmlEscaped(text, value);
    text += u'"';
}

bool IsVersion1(std::u16string_view version) {
    return version == u"1.1.0" || version == u"1.0.0";
}

// wfs:Query names its types in typeName up to 1.1.0 and in typeNames from 2.0.0 on; the
// engine's query reader takes either.
std::u16string_view TypeNameAttribute(std::u16string_view version) {
    // Both forms begin with a blank, so they can follow the element name directly, and end in '=',
    // so the next thing appended has to be the quoted value.
    return IsVersion1(version) ? u" typeName=" : u" typeNames=";
}

}  // namespace

// Writes attributes only: the caller has already opened the tag with the element name and must add
// the closing '>' or '/>' itself. That is what lets GetFeature add resultType, count and the like
// after this call. The default namespace bound here puts unprefixed elements such as GetFeature
// and StoredQuery into WFS, so filter elements need a prefix or a default namespace of their own.
void KvpParser::AppendHeader(std::u16string& text) const {
    if (m_version == u"2.0.0") {
        text +=
            u"  xmlns=\"http://www.opengis.net/wfs/2.0\"\n"
            u"  xmlns:wfs=\"http://www.opengis.net/wfs/2.0\"\n"
            u"  xmlns:ogc=\"http://www.opengis.net/ogc\"\n"
            u"  xmlns:fes=\"http://www.opengis.net/fes/2.0\"\n"
            u"  xmlns:gml=\"http://www.opengis.net/gml/3.2\"\n";
    } else {
        text +=
            u"  xmlns=\"http://www.opengis.net/wfs\"\n"
            u"  xmlns:wfs=\"http://www.opengis.net/wfs\"\n"
            u"  xmlns:ogc=\"http://www.opengis.net/ogc\"\n"
            u"  xmlns:gml=\"http://www.opengis.net/gml\"\n";
    }
    // Without a prefix or a URI the declaration would not be well-formed XML.
    if (!m_namespacePrefix.empty() && !m_namespaceURI.empty()) {
        text += u"  xmlns:";
        AppendXmlEscaped(text, m_namespacePrefix);
        text += u'=';
        AppendQuoted(text, m_namespaceURI);
        text += u'\n';
    }
    text += u"  xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"\n";
    text += u"  version=";
    AppendQuoted(text, m_version);
    text += u"\n  service=";
    AppendQuoted(text, m_service);
    text += u'\n';
}

// The order of the list is kept: "name,pop" gives one element for name, then one for pop. With no
// PROPERTYNAME nothing is written, so callers need no test of their own. The ogc prefix comes from
// the declaration in AppendHeader.
void KvpParser::AppendPropertyNames(std::u16string& text) const {
    if (m_propertyName.empty()) return;
    for (const std::u16string& piece : intake::SplitDelimited(m_propertyName, u",")) {
        text += u"  <ogc:PropertyName>";
        AppendXmlEscaped(text, piece);
        text += u"</ogc:PropertyName>\n";
    }
}

void KvpParser::AppendSortBy(std::u16string& text) const {
    if (m_sortBy.empty()) return;
    // The fes prefix is declared on the element itself, since the header binds it only for version
    // 2.0.0 and this text also goes into 1.x requests.
    text += u"  <fes:SortBy xmlns:fes=\"http://www.opengis.net/fes/2.0\">";
    // "name DESC,pop": a property, then its order after a blank (or '+').
    for (const std::u16string& piece : intake::SplitDelimited(m_sortBy, u",")) {
        // Trimming has to come before the search for the blank: for " name DESC" the leading blank
        // would otherwise be found at 0 and leave an empty property name.
        std::u16string item = intake::Trim(piece);
        for (char16_t& c : item)
            if (c == u'+') c = u' ';
        // Only the first blank divides the item. "name  DESC" is cut at 4, and the Trim of the
        // rest removes the second blank, giving name and DESC. For "pop" the search gives npos, so
        // substr(0, npos) takes the whole item and no SortOrder is written.
        const size_t blank = item.find(u' ');
        text += u"<fes:SortProperty><fes:ValueReference>";
        AppendXmlEscaped(text, intake::Trim(item.substr(0, blank)));
        text += u"</fes:ValueReference>";
        if (blank != std::u16string::npos) {
            text += u"<fes:SortOrder>";
            AppendXmlEscaped(text, intake::Trim(item.substr(blank + 1)));
            text += u"</fes:SortOrder>";
        }
        text += u"</fes:SortProperty>";
    }
    text += u"</fes:SortBy>\n";
}

// RESOURCEID wins when both are filled. The view points into a member string, so it must not be
// kept past a change to m_resourceId or m_featureId.
std::u16string_view KvpParser::ResourceIds() const {
    // FEATUREID is the 1.x name of the same selection; ignoring it would answer every feature.
    return m_resourceId.empty() ? std::u16string_view(m_featureId)
                                : std::u16string_view(m_resourceId);
}

// Adds up the tests as 0 or 1 each. BBOX with RESOURCEID gives 2 and is refused; none at all gives
// 0 and is allowed, which leads to a query by type names alone. RESOURCEID and FEATUREID together
// count once, because ResourceIds returns only one of them.
bool KvpParser::CheckQueryCombination() {
    // The query part is exactly one of these; a second one would be silently dropped.
    int given =
        !m_storedQueryId.empty() + !m_bbox.empty() + !m_filter.empty() + !ResourceIds().empty();
    if (given <= 1) return true;
    AddError(u"KVP parser : parameter 'typeNames', 'filter', 'storedquery_id' - only one allowed.");
    return false;
}

// Returns true when it has refused, the reverse of the Check methods, so a caller has to stop on
// true. The entry names the operation in its usual spelling whatever the case of the request.
bool KvpParser::RefuseOperationNotOffered(std::u16string_view request) {
    // Not offered by this engine: the operation, not a value of the request, is refused.
    for (std::u16string_view op : {u"LockFeature", u"GetFeatureWithLock", u"Transaction"}) {
        if (!EqualsNoCase(request, op)) continue;
        AddError(u"KVP parser : '" + std::u16string(op) + u"' GET operation not supported.",
                 u"OperationNotSupported", op);
        return true;
    }
    return false;
}

// Works from the "given" flags because the strings alone cannot tell an absent parameter from an
// empty one. Without this step an empty FILTER would count as no selection in
// CheckQueryCombination and the request would be written as one for every feature of the types. It
// stops at the first problem, so it adds at most one entry.
bool KvpParser::CheckSelectionValues() {
    if (m_typeNameGiven && m_typeNamesGiven) {
        // Two lists of types would make two sets of queries, only one of them paired with the
        // filters.
        AddError(u"KVP parser : parameters 'typeName' and 'typeNames' - only one allowed.",
                 u"InvalidParameterValue", u"TYPENAMES");
        return false;
    }
    struct Given {
        bool given;
        const std::u16string& value;
        std::u16string_view name, locator;
    };
    for (const Given& g : {Given{m_resourceIdGiven, m_resourceId, u"resourceId", u"RESOURCEID"},
                           Given{m_featureIdGiven, m_featureId, u"featureId", u"FEATUREID"},
                           Given{m_filterGiven, m_filter, u"filter", u"FILTER"}}) {
        if (!g.given) continue;
        // An id list of nothing but commas names no feature; read as no list, it names them all.
        bool blank = true;
        // A filter is XML and may hold commas of its own, so it is only trimmed, while the id
        // lists are looked at item by item. RESOURCEID "," or " , " is blank, but ",roads.12" is
        // not, as one filled item is enough.
        if (g.locator == u"FILTER")
            blank = intake::Trim(g.value).empty();
        else
            for (const std::u16string& id : intake::SplitDelimited(g.value, u","))
                blank = blank && intake::Trim(id).empty();
        if (!blank) continue;
        AddError(u"KVP parser : parameter '" + std::u16string(g.name) + u"' has no value.",
                 u"InvalidParameterValue", g.locator);
        return false;
    }
    return true;
}

// Maps m_request to its canonical name in m_operation, then appends the matching document to
// m_xmlRequest. On false the text may already hold an opened element that is never closed, as when
// the selection checks fail, so it must not be read as a request.
bool KvpParser::WriteOperation() {
    std::u16string& text = m_xmlRequest;
    // LockFeature, GetFeatureWithLock and Transaction are listed so that they are recognised and
    // then refused by name further down, instead of being reported as unknown. A name added here
    // needs its own branch below: anything that reaches the end of the method is written as
    // TestGMLParser.
    static constexpr std::u16string_view kOperations[] = {
        u"GetCapabilities",   u"DescribeFeatureType",   u"GetPropertyValue",   u"GetFeature",
        u"GetGmlObject",      u"LockFeature",           u"GetFeatureWithLock", u"Transaction",
        u"ListStoredQueries", u"DescribeStoredQueries", u"TestGMLParser"};
    for (std::u16string_view op : kOperations) {
        if (EqualsNoCase(m_request, op)) {
            m_operation = op;
            break;
        }
    }
    // The comparisons below are case-sensitive, which works because m_operation holds the spelling
    // from the table: "getfeature" has become GetFeature by now.
    const std::u16string_view op = m_operation;
    if (op.empty()) {
        // OWS: a missing request is a missing value; an unknown one names itself.
        if (m_request.empty())
            AddError(u"KVP parser : operation '' not recognized.", u"MissingParameterValue",
                     u"request");
        else
            AddError(u"KVP parser : operation '" + m_request + u"' not recognized.",
                     u"OperationNotSupported", m_request);
        return false;
    }

    if (op == u"GetCapabilities") {
        text += u"\n<GetCapabilities\n";
        AppendHeader(text);
        text += u"/>\n";
        return true;
    }
    if (op == u"DescribeFeatureType") {
        text += u"\n<DescribeFeatureType\n";
        AppendHeader(text);
        text += u"\n outputFormat=";
        AppendQuoted(text, m_outputFormat);
        text += u"\n>\n";
        for (const std::u16string& piece : intake::SplitDelimited(m_typeNames, u",")) {
            text += u"  <wfs:TypeName>";
            AppendXmlEscaped(text, piece);
            text += u"</wfs:TypeName>\n";
        }
        text += u"</DescribeFeatureType>\n";
        return true;
    }
    if (op == u"GetPropertyValue" || op == u"GetFeature") {
        const bool getFeature = op == u"GetFeature";
        // GetPropertyValue pages and counts as GetFeature does.
        text += getFeature ? u"\n<GetFeature\n" : u"\n<GetPropertyValue\n";
        AppendHeader(text);
        // An absent parameter is skipped before its validation runs, so leaving it out is no
        // error. One that fails is left out of the markup and the writing goes on, so a single
        // request can collect entries for several bad parameters. The same pattern holds for the
        // attributes that follow.
        if (!m_resultType.empty() && ValidateResultType()) {
            text += u"  resultType=";
            AppendQuoted(text, m_resultType);
            text += u'\n';
        }
        if (!m_maxFeatures.empty() && ValidateMaxFeatures()) {
            text += u"  maxFeatures=";
            AppendQuoted(text, m_maxFeatures);
            text += u'\n';
        }
        if (!m_startIndex.empty() && ValidateStartIndex()) {
            text += u"  startIndex=";
            AppendQuoted(text, m_startIndex);
            text += u'\n';
        }
        if (!m_count.empty() && ValidateCount()) {
            text += u"  count=";
            AppendQuoted(text, m_count);
            text += u'\n';
        }
        if (!getFeature && !m_valueReference.empty()) {
            text += u"  valueReference=";
            AppendQuoted(text, m_valueReference);
            text += u'\n';
        }
        if (!m_outputFormat.empty() && verifyOutputFormat(m_outputFormat, m_version, m_report)) {
            text += getFeature ? u"  outputFormat=" : u"outputFormat=";
            AppendQuoted(text, m_outputFormat);
            text += u'\n';
        }
        // Ends the start tag. An attribute of GetFeature or GetPropertyValue has to be written
        // above this line, and the query elements below it.
        text += u">\n";
        // The blank-value check comes first because CheckQueryCombination counts only non-empty
        // strings. Both have to pass before a branch is chosen: the chain below takes the first
        // filled selection and would not notice a second.
        if (!CheckSelectionValues() || !CheckQueryCombination()) return false;
        if (!m_storedQueryId.empty()) {
            BuildStoredQuery(text);
        } else if (!m_bbox.empty()) {
            BuildBboxQuery(text);
        } else if (!ResourceIds().empty()) {
            BuildResourceIdQuery(text);
        } else {
            // Also the branch for a request with no selection at all; its queries then carry type
            // names without a filter.
            BuildFilterQuery(text);
        }
        text += getFeature ? u"</GetFeature>\n" : u"</GetPropertyValue>\n";
        return true;
    }
    if (op == u"GetGmlObject") {
        // Tested before anything is appended, so a request without an id leaves the text as it
        // was.
        if (m_gmlObjectId.empty()) {
            AddError(u"KVP parser : parameter 'gmlobjectid' not defined.");
            return false;
        }
        text += u"\n<GetGmlObject \n";
        AppendHeader(text);
        text += u">\n<ogc:GmlObjectId srsName=";
        AppendQuoted(text, m_srsName);
        text += u" gml:id=";
        AppendQuoted(text, m_gmlObjectId);
        text += u"/>\n</GetGmlObject>\n";
        return true;
    }
    // Has to stand before the remaining branches, since the refused names have no branch of their
    // own.
    if (RefuseOperationNotOffered(op)) return false;
    if (op == u"ListStoredQueries") {
        text += u"\n<wfs:ListStoredQueries\n";
        AppendHeader(text);
        // No blank content: the element is declared empty.
        text += u"></wfs:ListStoredQueries>\n";
        return true;
    }
    if (op == u"DescribeStoredQueries") {
        text += u"\n<wfs:DescribeStoredQueries\n";
        AppendHeader(text);
        if (!m_storedQueryId.empty()) {
            text += u"  storedquery_id=";
            AppendQuoted(text, m_storedQueryId);
            text += u'\n';
        }
        text += u">\n</wfs:DescribeStoredQueries>\n";
        return true;
    }
    // TestGMLParser
    text += u"\n<wfs:TestGMLParser>\n</wfs:TestGMLParser>\n";
    return true;
}

// Property names come first, then the type names as a parameter called typeName, then the extra
// parameters of the request in their stored order. m_extraNames and m_extraValues run in parallel:
// entry i of one belongs to entry i of the other, so they must be of equal length.
bool KvpParser::BuildStoredQuery(std::u16string& text) {
    text += u"<StoredQuery id=";
    AppendQuoted(text, m_storedQueryId);
    text += u"\n>\n";
    AppendPropertyNames(text);
    text += u"  <wfs:Parameter name=\"typeName\">";
    AppendXmlEscaped(text, m_typeNames);
    text += u"</wfs:Parameter>\n";
    for (size_t i = 0; i < m_extraNames.size(); ++i) {
        text += u"  <wfs:Parameter name=";
        AppendQuoted(text, m_extraNames[i]);
        text += u'>';
        AppendXmlEscaped(text, m_extraValues[i]);
        text += u"</wfs:Parameter>\n";
    }
    text += u"</StoredQuery>\n";
    return true;
}

// Writes one wfs:Query for all type names together. When the type names or the box fail
// validation, that part is left out but the elements are still closed, so the markup stays
// complete while the error goes to the report.
bool KvpParser::BuildBboxQuery(std::u16string& text) {
    text += u"<wfs:Query";
    if (ValidateTypeNames()) {
        text += TypeNameAttribute(m_version);
        AppendQuoted(text, m_typeNames);
    }
    if (!m_srsName.empty()) {
        text += u" srsName=";
        AppendQuoted(text, m_srsName);
    }
    text += u">\n";
    AppendPropertyNames(text);
    AppendSortBy(text);
    // The pieces may be indexed only when this is true; an invalid BBOX can split into fewer than
    // four. For "1,2,3,4,EPSG:4326" the coordinates become "1,2 3,4" and the box gets srsName
    // EPSG:4326, while the srsName on the query still comes from SRSNAME.
    const bool valid = ValidateBbox();
    std::vector<std::u16string> pieces = intake::SplitDelimited(m_bbox, u",");
    // A fifth value names the box's own reference system and takes precedence.
    std::u16string boxSrs = valid && pieces.size() == 5 ? intake::Trim(pieces[4]) : m_srsName;
    // gml is bound again on the BBOX element because gml:Box belongs to the older GML namespace,
    // whereas the 2.0.0 header binds the prefix to GML 3.2.
    text +=
        u"  <ogc:Filter>\n"
        u"    <ogc:BBOX xmlns:gml=\"http://www.opengis.net/gml\">\n"
        u"      <gml:Box";
    if (!boxSrs.empty()) {
        text += u" srsName=";
        AppendQuoted(text, boxSrs);
    }
    text += u">\n";
    if (valid) {
        text += u"        <gml:coordinates>";
        AppendXmlEscaped(text, pieces[0]);
        text += u',';
        AppendXmlEscaped(text, pieces[1]);
        text += u' ';
        AppendXmlEscaped(text, pieces[2]);
        text += u',';
        AppendXmlEscaped(text, pieces[3]);
        text += u"</gml:coordinates>\n";
    }
    text +=
        u"      </gml:Box>\n"
        u"    </ogc:BBOX>\n"
        u"  </ogc:Filter>\n"
        u"</wfs:Query>\n";
    return true;
}

// Type names and ids are reconciled first, and only then is one query written that holds all types
// and all ids. When the request names no types, m_typeNames is filled from the ids, so the member
// is changed by this call.
bool KvpParser::BuildResourceIdQuery(std::u16string& text) {
    const std::vector<std::u16string> ids = intake::SplitDelimited(ResourceIds(), u",");
    if (!m_typeNames.empty()) {
        // An id of a type the request does not name would only ever select nothing.
        const std::vector<std::u16string> types = intake::SplitDelimited(m_typeNames, u",");
        for (const std::u16string& id : ids) {
            std::u16string type, oid;
            // An id that does not split into type and number cannot be compared, so it passes this
            // check and is written as it is.
            if (!SplitFeatureId(id, type, oid)) continue;
            bool named = false;
            // Both names go through LocalName and case is ignored, so ROADS in the type names
            // accepts the id roads.12.
            for (const std::u16string& t : types)
                named = named || EqualsNoCase(LocalName(t), LocalName(type));
            if (named) continue;
            AddError(u"KVP parser : parameter 'resourceId' '" + id +
                         u"' names a feature of a type not in 'typeNames'.",
                     u"InvalidParameterValue", m_resourceId.empty() ? u"FEATUREID" : u"RESOURCEID");
            return false;
        }
    }
    if (m_typeNames.empty()) {
        // An id names its own type ("roads.12"), so the ids alone are a complete request.
        std::vector<std::u16string> types;
        for (const std::u16string& id : ids) {
            std::u16string type, oid;
            if (!SplitFeatureId(id, type, oid)) {
                // One id without a type makes the derived list incomplete, so the whole list is
                // dropped and m_typeNames stays empty for ValidateTypeNames to judge.
                types.clear();
                break;
            }
            // Each type is listed once, in the spelling met first: "roads.12,roads.15,rivers.3"
            // gives "roads,rivers".
            bool seen = false;
            for (const std::u16string& t : types) seen = seen || EqualsNoCase(t, type);
            if (!seen) types.push_back(type);
        }
        for (const std::u16string& t : types) {
            if (!m_typeNames.empty()) m_typeNames += u',';
            m_typeNames += t;
        }
    }
    text += u"<wfs:Query";
    if (ValidateTypeNames()) {
        text += TypeNameAttribute(m_version);
        AppendQuoted(text, m_typeNames);
    }
    if (!m_srsName.empty()) {
        text += u" srsName=";
        AppendQuoted(text, m_srsName);
    }
    text += u">\n";
    AppendPropertyNames(text);
    AppendSortBy(text);
    // The 1.x header does not declare the fes prefix.
    text += IsVersion1(m_version) ? u"  <ogc:Filter xmlns=\"http://www.opengis.net/fes/2.0\" "
                                    u"xmlns:fes=\"http://www.opengis.net/fes/2.0\">\n"
                                  : u"  <ogc:Filter xmlns=\"http://www.opengis.net/fes/2.0\">\n";
    for (const std::u16string& id : ids) {
        text += u"    <fes:ResourceId rid=";
        AppendQuoted(text, id);
        text += u"/>\n";
    }
    text +=
        u"  </ogc:Filter>\n"
        u"</wfs:Query>\n";
    return true;
}

// The balance test keeps an item from closing the wfs:Query around it; the second test makes sure
// there is an element at all. Plain text such as "abc" is balanced, as it has no tags, and is
// caught only by the second.
bool KvpParser::CheckFilterItems(const std::vector<std::u16string>& filters) {
    for (const std::u16string& filter : filters) {
        if (!IsBalancedXmlFragment(filter)) {
            AddError(u"KVP parser : parameter 'filter' is not well-formed XML.");
            return false;
        }
        // Text where the filter should be would leave the query without one: every feature.
        const std::u16string item = intake::Trim(filter);
        // Three characters is the shortest possible tag, "<a>". The test is skipped when there is
        // no FILTER, so that a query without a filter is not refused.
        if (!m_filter.empty() && (item.size() < 3 || item.front() != u'<' || item.back() != u'>')) {
            AddError(u"KVP parser : parameter 'filter' is not an XML filter.");
            return false;
        }
    }
    return true;
}

// Writes one wfs:Query per type name and pairs the i-th filter with the i-th type, unlike the box
// and id writers, which put all types into one query. The namespace declarations are worked out
// once and repeated on every query.
bool KvpParser::BuildFilterQuery(std::u16string& text) {
    std::vector<std::u16string> prefixes, uris;
    // prefixes and uris run in parallel. The empty prefix stands for the default namespace, which
    // is set to that of the filter language so that an unprefixed Filter element resolves; the
    // query element itself therefore needs its wfs prefix.
    if (m_version == u"2.0.0") {
        // WFS 2.0 geometries are GML 3.2, as the document header binds the prefix too.
        prefixes = {u"wfs", u"", u"gml"};
        uris = {u"http://www.opengis.net/wfs/2.0", u"http://www.opengis.net/fes/2.0",
                u"http://www.opengis.net/gml/3.2"};
    } else {
        prefixes = {u"wfs", u"", u"gml"};
        uris = {u"http://www.opengis.net/wfs", u"http://www.opengis.net/ogc",
                u"http://www.opengis.net/gml"};
    }
    if (!m_namespace.empty()) {
        // The client's declarations add to the defaults, and win where a prefix is the same.
        std::vector<std::u16string> declared, declaredUris;
        // The count is taken before the call to see whether ParseNamespaces reported the problem
        // itself; the general entry is added only if it did not, so one bad value is not reported
        // twice.
        const size_t entries = m_report ? m_report->Count() : 0;
        // A value of another form would leave the filter's prefixes undeclared without a word.
        if (!ParseNamespaces(declared, declaredUris)) {
            if (m_report && m_report->Count() == entries)
                AddError(
                    u"KVP parser : parameter 'namespace' '" + m_namespace + u"' not recognized.",
                    u"InvalidParameterValue", u"NAMESPACES");
            // With the list emptied the merge below does nothing, and the defaults alone are
            // declared.
            declared.clear();
        }
        // Replacing matters because the same prefix declared twice on one element is not
        // well-formed XML. A client's gml overwrites the third default, while app is appended. A
        // prefix the client gives twice ends with its last URI, since the search also covers those
        // added earlier in this loop.
        for (size_t k = 0; k < declared.size(); ++k) {
            size_t at = 0;
            while (at < prefixes.size() && prefixes[at] != declared[k]) ++at;
            if (at == prefixes.size()) {
                prefixes.push_back(declared[k]);
                uris.push_back(declaredUris[k]);
            } else {
                uris[at] = declaredUris[k];
            }
        }
    }
    ValidateTypeNames();
    std::vector<std::u16string> typeNames, filters;
    SplitCommaList(m_typeNames, typeNames);
    SplitFilterList(m_filter, filters);
    // A list shorter than the types would leave the last queries without a filter.
    if (!m_filter.empty() && filters.size() != typeNames.size()) {
        AddError(u"KVP parser : parameter 'filter' not consistent with parameter 'typeNames'");
        return false;
    }
    // A filter is markup by design; it must stay inside its own wfs:Query.
    if (!CheckFilterItems(filters)) return false;
    // Marks where this method's output begins, so that an oversized document can be cut back to
    // the text written before it.
    const size_t queriesStart = text.size();
    for (size_t i = 0; i < typeNames.size(); ++i) {
        text += u"<wfs:Query\n";
        text += TypeNameAttribute(m_version);
        AppendQuoted(text, typeNames[i]);
        text += u'\n';
        if (!m_srsName.empty()) {
            text += u" srsName=";
            AppendQuoted(text, m_srsName);
            text += u'\n';
        }
        for (size_t k = 0; k < prefixes.size(); ++k) {
            text += u" xmlns";
            if (!prefixes[k].empty()) {
                text += u':';
                AppendXmlEscaped(text, prefixes[k]);
            }
            text += u'=';
            AppendQuoted(text, uris[k]);
            text += u'\n';
        }
        text += u">\n";
        AppendPropertyNames(text);
        AppendSortBy(text);
        // Goes in unescaped, as markup, and so depends on CheckFilterItems having passed above.
        // The index test covers a request without a FILTER, whose list can be shorter than the
        // types.
        if (i < filters.size()) text += filters[i];
        text += u"\n</wfs:Query>\n";
        // Tested after each query, so the text passes the limit by no more than one query before
        // the loop stops. The size is that of the whole document, header included: 32 * 2^20 =
        // 33,554,432 UTF-16 units, or 64 MiB.
        if (text.size() > kMaxDocumentUnits) {
            text.resize(queriesStart);
            text.shrink_to_fit();
            AddError(u"KVP parser : the request is too large to be read.");
            return false;
        }
    }
    return true;
}
