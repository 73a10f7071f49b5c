/*
 * Turns the key/value query string of a WFS GET request into the XML document a POST of the same
 * operation would carry. ConvertGetToPost clears its outputs and runs one Converter, which parses
 * the string into a KvpTable, settles the version and then branches on REQUEST. The version has to
 * come first because the writers choose schemas, bounding box syntax and id rules by it.
 * GetFeature opens the root element, checks which selections may go together, and appends one
 * Query per type, taken either from feature ids or from type names. Text is appended straight to
 * the caller's string, so a failure can leave half a document there, which ConvertGetToPost
 * erases.
 */
#include "service/get_to_post.h"

#include <algorithm>
#include <unordered_map>
#include <vector>

#include "core/delimited_list.h"
#include "core/hash_proc.h"
#include "gml/axis_order_rule.h"
#include "gml/gml_utils.h"
#include "module/unknown.h"
#include "service/exception_report_writers.h"
#include "service/get_to_post_kvp_table.h"
#include "service/get_to_post_xml_text.h"
#include "soe/ostrel.h"
#include "xml/xml_constants.h"

namespace {

constexpr std::u16string_view kCapabilitiesSchema100 =
    u"http://schemas.opengis.net/wfs/1.0.0/WFS-capabilities.xsd";
constexpr std::u16string_view kBasicSchema100 =
    u"http://schemas.opengis.net/wfs/1.0.0/WFS-basic.xsd";
constexpr std::u16string_view kWfsSchema110 = u"http://schemas.opengis.net/wfs/1.1.0/wfs.xsd";

// Parameters such as SORTBY and SRSNAME go into every query, so the document can grow with the
// square of the request; no real request comes near this.
constexpr size_t kMaxDocumentUnits = size_t(32) << 20;
constexpr const OLECHAR* kTooLarge = u"The request is too large to be read.";

// These are the four white space characters of XML, so trimming here agrees with what an XML
// parser skips between elements.
bool IsBlank(char16_t c) {
    return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n';
}

// Whether text, blanks aside, is one element named Filter (in any prefix; its reader checks the
// namespace).
bool IsFilterElement(std::u16string_view text) {
    while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
    // Only the two ends and the first name are examined, not the content. "<Filter/>" passes,
    // while a value that starts with a comment or an XML declaration fails, because its first name
    // reads as "!--" or "?xml".
    if (text.size() < 3 || text.front() != u'<' || text.back() != u'>') return false;
    size_t end = 1;
    while (end < text.size() && !IsBlank(text[end]) && text[end] != u'/' && text[end] != u'>')
        ++end;
    // For "<ogc:Filter a='b'>" the scan stops at the blank, the name is "ogc:Filter", and cutting
    // through the colon leaves "Filter".
    std::u16string_view name = text.substr(1, end - 1);
    if (const size_t colon = name.find(u':'); colon != std::u16string_view::npos)
        name.remove_prefix(colon + 1);
    return name == u"Filter";
}

// Serves one conversion. It keeps references to the settings and the output string, so both must
// outlive it, and it only appends to the string. Run fills the table and the version before any
// other method reads them, and ParseBbox must succeed before AppendBboxFilter uses the corners.
class Converter {
  public:
    Converter(const GetToPostSettings& s, std::u16string& xml) : s_(s), xml_(xml) {}

    HRESULT Run(std::u16string_view queryString, LONG* version);

  private:
    // Callers pass either a message id with null text, or id 0 with the text itself. With a
    // reporter, the reporter's return value is the result of the call, so callers hand back what
    // Fail returns and not the code they passed in.
    HRESULT Fail(HRESULT hr, unsigned messageId, const OLECHAR* text) {
        if (s_.reporter) return s_.reporter->ReportError(hr, messageId, text, IID_IOstrel);
        return hr;
    }
    // The text goes out unescaped, so it is meant for fixed markup. Values from the request go
    // through AttributeLine or XmlAppendEscaped, otherwise a quote or "<" in them would break the
    // document.
    void Line(int spaces, std::u16string_view text, bool lineFeed = true) {
        xml_.append(static_cast<size_t>(spaces), u' ');
        xml_ += text;
        if (lineFeed) xml_ += u'\n';
    }
    // spaces, name="escaped value", line feed.
    void AttributeLine(int spaces, std::u16string_view name, std::u16string_view value) {
        xml_.append(static_cast<size_t>(spaces), u' ');
        xml_ += name;
        xml_ += u"=\"";
        XmlAppendEscaped(xml_, value);
        xml_ += u"\"\n";
    }
    // The attribute takes the spelling passed in here, not the one in the request, because XML
    // names are case sensitive and the schema says "maxFeatures". An absent or empty parameter
    // writes nothing.
    void AppendKvpAttribute(std::u16string_view name) {
        const std::u16string& v = table_.Lookup(name);
        if (!v.empty()) AttributeLine(2, name, v);
    }
    void AppendOtherKvpAttributes();
    // The application-schema namespace declaration line.
    void AppendAppSchemaNamespace();

    void GetCapabilities();
    void DescribeFeatureType();
    HRESULT GetFeature(bool withLock);
    HRESULT FeatureIdQueries(std::u16string_view featureIds, std::u16string_view typeNames);
    // The type name an id names: "TYPE.N" by its prefix, the server's own "F<class id>__<oid>"
    // by the class id; empty for any other id.
    std::u16string TypeNameOfId(std::u16string_view id) const;
    HRESULT TypeNameQueries(std::u16string_view typeNames, std::u16string_view filter,
                            std::u16string_view propertyNames, std::u16string_view bbox);
    HRESULT ParseBbox(std::u16string_view bbox);
    // SORTBY ("NAME DESC,POP", or the 1.1.0 suffixes A and D) as the query's ogc:SortBy.
    void AppendSortBy();
    HRESULT AppendBboxFilter(std::u16string_view typeName);

    const GetToPostSettings& s_;
    std::u16string& xml_;
    KvpTable table_;
    // Set by Run to a value of at least wfsVersion100, so the writers need no branch for an
    // unknown version.
    LONG version_ = 0;
    // The text form of version_ for the version attribute: the request's own spelling, or the
    // default version when that was not usable.
    std::u16string versionText_;
    // The parsed BBOX.
    std::u16string lower_, upper_, crsName_;
};

HRESULT Converter::Run(std::u16string_view queryString, LONG* version) {
    // The parse result is kept and judged only after the version is known, so that the caller
    // receives a version even for a query string that is refused.
    KvpTable::ParseResult parsed = table_.Parse(queryString);

    const std::u16string& versionValue = table_.Lookup(u"version");
    version_ = GMLUtils::ToWfsVersion(versionValue.c_str());
    versionText_ = versionValue;
    // A value that maps below 1.0.0 is replaced by the default instead of being refused. Text and
    // number change together, so the attribute written and the branches taken agree.
    if (version_ < wfsVersion100) {
        versionText_ = GMLUtils::c_wfs_default_version;
        version_ = GMLUtils::ToWfsVersion(GMLUtils::c_wfs_default_version);
    }
    *version = version_;

    if (parsed == KvpTable::ParseResult::kBadEscape)
        return Fail(E_INVALIDARG, 0,
                    u"The query string holds a '%' that does not start a valid escape.");
    if (parsed == KvpTable::ParseResult::kTooManyPairs)
        return Fail(E_INVALIDARG, 0, u"The query string has too many parameters.");

    const std::u16string& service = table_.Lookup(u"service");
    // A request without SERVICE is accepted; only a value other than WFS is an error.
    if (!service.empty() && !KwEqualsNoCase(service, u"WFS"))
        return Fail(E_INVALIDARG, 0, u"Wrong service type.");

    const std::u16string& request = table_.Lookup(u"request");
    if (KwEqualsNoCase(request, u"GetCapabilities")) {
        GetCapabilities();
    } else if (KwEqualsNoCase(request, u"DescribeFeatureType")) {
        DescribeFeatureType();
    } else if (KwEqualsNoCase(request, u"GetFeature")) {
        return GetFeature(false);
    } else if (KwEqualsNoCase(request, u"GetFeatureWithLock")) {
        return GetFeature(true);
    } else if (KwEqualsNoCase(request, u"ListStoredQueries")) {
        // Neither stored query listing writes a version attribute, so for these two operations the
        // version reaches the caller only through the output parameter.
        Line(0, u"<ListStoredQueries />", false);
    } else if (KwEqualsNoCase(request, u"DescribeStoredQueries")) {
        xml_ += u"<DescribeStoredQueries  storedquery_id=\"";
        XmlAppendEscaped(xml_, table_.Lookup(u"storedquery_id"));
        xml_ += u"\" />";
    } else {
        return Fail(E_INVALIDARG, 0, u"Unknown operation name.");
    }
    return S_OK;
}

// Must be called while a start tag is still open. The line ends with a line feed and not with ">",
// so further attributes can follow.
void Converter::AppendAppSchemaNamespace() {
    xml_ += u" xmlns:";
    xml_ += s_.appSchemaPrefix;
    xml_ += u"=\"";
    XmlAppendEscaped(xml_, s_.appSchemaUri);
    xml_ += u"\"\n";
}

void Converter::GetCapabilities() {
    Line(0, u"<GetCapabilities");
    Line(1, u"service=\"WFS\"");
    AttributeLine(1, u"version", versionText_);
    Line(1, u"xmlns=\"" + std::u16string(c_xml_ns_wfs) + u"\"");
    std::u16string last = u" xmlns:xsi=\"" + std::u16string(c_xml_ns_xsi) +
                          u"\" xsi:schemaLocation=\"" + std::u16string(c_xml_ns_wfs) + u" ";
    // schemaLocation is a pair, namespace then schema address, parted by the blank that ends the
    // text above.
    last += version_ == wfsVersion100 ? kCapabilitiesSchema100 : kWfsSchema110;
    last += u"\"/>";
    xml_ += last;
}

void Converter::DescribeFeatureType() {
    Line(0, u"<DescribeFeatureType");
    Line(1, u"service=\"WFS\"");
    AttributeLine(1, u"version", versionText_);
    AppendKvpAttribute(u"outputFormat");
    Line(1, u"xmlns=\"" + std::u16string(c_xml_ns_wfs) + u"\"");
    AppendAppSchemaNamespace();
    Line(1, u"xmlns:xsi=\"" + std::u16string(c_xml_ns_xsi) + u"\">");
    // TYPENAME wins when it has a value; TYPENAMES is read only when it is absent or empty.
    // GetFeature is stricter and refuses the two together.
    const std::u16string& typeNames = table_.Lookup(u"typename").empty()
                                          ? table_.Lookup(u"typenames")
                                          : table_.Lookup(u"typename");
    DelimitedList items(typeNames, u",", true, true);
    for (const String& item : items) {
        xml_ += u"  <TypeName>";
        // A name without a prefix belongs to the server's own schema. With the prefix "app",
        // "roads" becomes "app:roads", while "x:roads" is kept as given.
        if (item.Find(u':') < 0) {
            XmlAppendEscaped(xml_, s_.appSchemaPrefix);
            xml_ += u':';
        }
        XmlAppendEscaped(xml_, item.View());
        xml_ += u"</TypeName>\n";
    }
    xml_ += u"</DescribeFeatureType>";
}

void Converter::AppendOtherKvpAttributes() {
    // These are left out because GetFeature writes them itself, as the element name, as attributes
    // in the schema's spelling, or, for FILTER, as markup inside a Query. Copying FILTER would put
    // a whole XML fragment into an attribute. The entries are lower case because the table's names
    // are compared with them exactly.
    static constexpr std::u16string_view kNotCarried[] = {u"request",
                                                          u"service",
                                                          u"version",
                                                          u"outputformat",
                                                          u"maxfeatures",
                                                          u"traversexlinkdepth",
                                                          u"traversexlinkexpiry",
                                                          u"filter"};
    std::vector<std::u16string_view> written;
    for (size_t i = 0; i < table_.Count(); ++i) {
        const std::u16string& name = table_.Name(i);
        if (table_.Value(i).empty()) continue;
        if (std::find(std::begin(kNotCarried), std::end(kNotCarried), name) !=
            std::end(kNotCarried))
            continue;
        // A name that cannot be an attribute, or one already written, would make the request
        // unreadable; the first of repeated parameters is the one every lookup sees.
        if (!IsPlainAttributeName(name)) continue;
        if (std::find(written.begin(), written.end(), name) != written.end()) continue;
        written.push_back(name);
        AttributeLine(2, name, table_.Value(i));
    }
}

// The root start tag is complete before the parameters are checked, so every error return below
// leaves an unclosed element in the string. That is harmless only because the caller of Run clears
// the string on failure.
HRESULT Converter::GetFeature(bool withLock) {
    // The same name is used for the start tag and for both places that write the end tag, so the
    // two cannot differ.
    const std::u16string_view root = withLock ? u"GetFeatureWithLock" : u"GetFeature";
    xml_ += u'<';
    xml_ += root;
    xml_ += u'\n';
    Line(1, u"service=\"WFS\"");
    AttributeLine(1, u"version", versionText_);
    AppendOtherKvpAttributes();
    AppendKvpAttribute(u"outputFormat");
    AppendKvpAttribute(u"maxFeatures");
    AppendKvpAttribute(u"resultType");
    AppendKvpAttribute(u"traverseXlinkDepth");
    AppendKvpAttribute(u"traverseXlinkExpiry");
    Line(1, u"xmlns=\"" + std::u16string(c_xml_ns_wfs) + u"\"");
    Line(1, u"xmlns:ogc=\"" + std::u16string(c_xml_ns_ogc) + u"\"");
    // A 2.0.0 filter is written in fes: a GET request has no other way to declare the prefix.
    if (version_ == wfsVersion200) Line(1, u"xmlns:fes=\"" + std::u16string(c_xml_ns_fes) + u"\"");
    Line(1, u"xmlns:gml=\"" + std::u16string(c_xml_ns_gml) + u"\"");
    AppendAppSchemaNamespace();
    std::u16string last = u"xmlns:xsi=\"" + std::u16string(c_xml_ns_xsi) +
                          u"\" xsi:schemaLocation=\"" + std::u16string(c_xml_ns_wfs) + u" ";
    last += version_ == wfsVersion100 ? kBasicSchema100 : kWfsSchema110;
    last += u"\">";
    Line(1, last);

    // WFS 2.0 names feature ids RESOURCEID.
    const std::u16string& featureIds = table_.Lookup(u"featureid").empty()
                                           ? table_.Lookup(u"resourceid")
                                           : table_.Lookup(u"featureid");
    const std::u16string& bbox = table_.Lookup(u"bbox");
    const std::u16string& filter = table_.Lookup(u"filter");
    std::u16string_view propertyNames = table_.Lookup(u"propertyname");
    // "*" asks for every property, which the XML form expresses by having no PropertyName at all.
    if (propertyNames == u"*") propertyNames = {};
    std::u16string_view typeNames = table_.Lookup(u"typename");
    if (typeNames.empty()) typeNames = table_.Lookup(u"typenames");

    // One list of types is read; the other would be dropped without a word.
    if (table_.Has(u"typename") && table_.Has(u"typenames")) {
        HRESULT hr = Fail(E_INVALIDARG, 0, u"TYPENAME and TYPENAMES are mutually exclusive.");
        SetErrorLocator(u"TYPENAMES");
        return hr;
    }
    // A selection given without a value must not read as no selection: every feature.
    for (std::u16string_view name : {u"featureid", u"resourceid", u"filter"}) {
        // Has tells a parameter that was given from one that was not, while Lookup yields an empty
        // string for "FILTER=". Both are needed to catch a parameter that is present but empty.
        if (!table_.Has(name) || !table_.Lookup(name).empty()) continue;
        std::u16string upper(name);
        // Works only because the three names consist of the letters a to z: "f" is 0x66, less 0x20
        // gives 0x46, "F". A name with a digit or an underscore would come out garbled.
        for (char16_t& c : upper) c = static_cast<char16_t>(c - (u'a' - u'A'));
        std::u16string text = u"The parameter " + upper + u" has no value.";
        HRESULT hr = Fail(E_INVALIDARG, 0, text.c_str());
        SetErrorLocator(upper.c_str());
        return hr;
    }
    // A stored query brings its own queries (GetFeatureById needs no type name): its id and
    // parameters ride on the root.
    const bool storedQuery = version_ == wfsVersion200 && !table_.Lookup(u"storedquery_id").empty();
    // With ids or type names present as well, the request goes on through the ordinary checks and
    // gets ordinary queries. The early return comes before the checks because a stored query with
    // neither would otherwise fail with 12012.
    if (storedQuery && featureIds.empty() && typeNames.empty()) {
        xml_ += u"</";
        xml_ += root;
        xml_ += u'>';
        return S_OK;
    }
    if (!featureIds.empty() && !bbox.empty()) return Fail(E_INVALIDARG, 12011, nullptr);
    if (featureIds.empty() && typeNames.empty()) return Fail(E_INVALIDARG, 12012, nullptr);
    if (!bbox.empty() && typeNames.empty()) return Fail(E_INVALIDARG, 12013, nullptr);
    // The first rule broken decides the message, so the order matters. FILTER with FEATUREID and
    // no type name ends here with 12004; the same request with a type name gets past this line and
    // ends with 12075.
    if (!filter.empty() && typeNames.empty()) return Fail(E_INVALIDARG, 12004, nullptr);
    if (!filter.empty() && !bbox.empty()) return Fail(E_INVALIDARG, 12024, nullptr);
    if (!filter.empty() && !featureIds.empty()) return Fail(E_INVALIDARG, 12075, nullptr);

    // The checks above leave exactly one way to select: ids, without filter or box, or type names
    // with at most one of the two. Type names may still accompany ids, where they limit or supply
    // the type.
    HRESULT hr = !featureIds.empty() ? FeatureIdQueries(featureIds, typeNames)
                                     : TypeNameQueries(typeNames, filter, propertyNames, bbox);
    if (FAILED(hr)) return hr;
    xml_ += u"</";
    xml_ += root;
    xml_ += u'>';
    return S_OK;
}

namespace {

// "app:roads" gives "roads", and a name without a colon comes back whole. The result is a view
// into the argument and must not outlive it.
std::u16string_view Unqualified(std::u16string_view name) {
    size_t colon = name.find(u':');
    return colon == std::u16string_view::npos ? name : name.substr(colon + 1);
}

// Empty text is not a number, which is what makes TypeNameOfId refuse "F12__" with nothing after
// the underscores.
bool IsDigits(std::u16string_view text) {
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](char16_t c) { return c >= u'0' && c <= u'9'; });
}

}  // namespace

// A dot is looked for first, so "roads.17" gives "roads" without any lookup. "F12__305" has no
// dot: the underscores start at 3, the digits between are "12", and the class id "12" is passed to
// the settings' callback.
std::u16string Converter::TypeNameOfId(std::u16string_view id) const {
    size_t dot = id.find(u'.');
    if (dot != std::u16string_view::npos) return std::u16string(id.substr(0, dot));
    size_t sep = id.find(u"__");
    // The order of the tests matters: the length is checked before the first character is read,
    // and a missing "__" is ruled out before sep - 1 is used as a length. Requiring sep to be at
    // least 2 leaves room for one digit after the "F".
    if (id.size() < 4 || id[0] != u'F' || sep == std::u16string_view::npos || sep < 2 ||
        !IsDigits(id.substr(1, sep - 1)) || !IsDigits(id.substr(sep + 2)) || !s_.typeNameOfClassId)
        return {};
    return s_.typeNameOfClassId(id.substr(1, sep - 1));
}

// Works in two passes: the first sorts the ids into groups by type, the second writes one Query
// per group whose single filter lists all ids of that type. Ids of one type may therefore be
// scattered through the request and still share a query. Repeated ids are kept.
HRESULT Converter::FeatureIdQueries(std::u16string_view featureIds, std::u16string_view typeNames) {
    struct Group {
        std::u16string typeName;
        ULONG hash;
        std::vector<std::u16string> ids;
    };
    std::vector<Group> groups;
    // Holds positions and not pointers, because the vector moves its elements as it grows.
    std::unordered_map<std::u16string, size_t> groupOf;  // type name -> its group
    DelimitedList requested(typeNames, u",", true, true);
    // Prefixes are ignored on both sides, so the id "roads.17" matches the requested type
    // "app:roads".
    auto isRequested = [&](std::u16string_view typeName) {
        for (const String& r : requested)
            if (Unqualified(r.View()) == Unqualified(typeName)) return true;
        return false;
    };
    DelimitedList items(featureIds, u",", true, true);
    for (const String& item : items) {
        std::u16string typeName = TypeNameOfId(item.View());
        long dot = item.Find(u'.');
        // Everything after the first dot is the id: "roads.17" gives "17" and "roads.17.3" gives
        // "17.3". An id without a dot, such as "F12__305", is kept whole.
        std::u16string id(dot < 0 ? item.View() : item.View().substr(size_t(dot) + 1));
        // WFS 2.0 refuses an id of a type TYPENAMES does not name; 1.x takes its queries from
        // the ids alone.
        if (version_ == wfsVersion200 && !typeName.empty() && requested.Count() > 0 &&
            !isRequested(typeName)) {
            std::u16string text = u"The resource " + std::u16string(item.View()) +
                                  u" is not a feature of the types named in TYPENAMES.";
            HRESULT hr = Fail(E_INVALIDARG, 0, text.c_str());
            SetErrorLocator(u"RESOURCEID");
            return hr;
        }
        // An id of no published type is asked of a type, where it selects nothing.
        if (typeName.empty())
            typeName = requested.Count() > 0  ? std::u16string(requested[0].View())
                       : s_.typeNameOfClassId ? s_.typeNameOfClassId(u"")
                                              : std::u16string();
        // When neither the requested types nor the callback gives a name, the id itself stands in,
        // so that the query still names a type.
        if (typeName.empty()) typeName = id;
        // The size before the push is the index the new group will have. For a type already seen,
        // emplace changes nothing and returns the existing entry.
        auto [at, added] = groupOf.emplace(typeName, groups.size());
        if (added) {
            // The hash must be taken before typeName is moved into the group on the next line. The
            // map already has its own copy of the name as key.
            ULONG hash = HashProc(typeName);
            groups.push_back(Group{std::move(typeName), hash, {}});
        }
        groups[at->second].ids.push_back(std::move(id));
    }
    // The order of the hash table the groups were kept in: bucket, then hash.
    std::stable_sort(groups.begin(), groups.end(), [](const Group& a, const Group& b) {
        // Hashes 20 and 4 fall in buckets 3 and 4, so the group with 20 comes first although its
        // hash is larger. Groups with equal hashes keep the order in which the request first named
        // them, because the sort is stable.
        ULONG ba = a.hash % 17, bb = b.hash % 17;
        return ba != bb ? ba < bb : a.hash < b.hash;
    });
    const std::u16string& srsName = table_.Lookup(u"srsname");
    for (const Group& g : groups) {
        Line(2, u"<Query");
        if (!srsName.empty()) AttributeLine(2, u"srsName", srsName);
        std::u16string typeName = g.typeName;
        // Names cut from ids usually have no prefix and receive the server's; one that came from
        // TYPENAMES with a prefix keeps it.
        if (typeName.find(u':') == std::u16string::npos) {
            std::u16string prefix(s_.appSchemaPrefix);
            typeName =
                std::u16string(GMLUtils::QualifyXmlName(prefix.c_str(), typeName.c_str()).View());
        }
        AttributeLine(2, u"typeName", typeName);
        Line(2, u">");
        Line(4, u"<ogc:Filter>");
        for (const std::u16string& id : g.ids) {
            xml_ += u"      <ogc:GmlObjectId gml:id=\"";
            XmlAppendEscaped(xml_, id);
            xml_ += u"\"/>\n";
        }
        Line(4, u"</ogc:Filter>");
        AppendSortBy();
        Line(2, u"</Query>");
        // Tested after each complete query, so the text can pass the limit by one query at most
        // before the loop gives up.
        if (xml_.size() > kMaxDocumentUnits) return Fail(E_INVALIDARG, 0, kTooLarge);
    }
    return S_OK;
}

// The lists run in parallel: the filter and the property list at position i belong to the type at
// position i. Everything that can be checked for the request as a whole is checked before the
// first Query is written.
HRESULT Converter::TypeNameQueries(std::u16string_view typeNames, std::u16string_view filter,
                                   std::u16string_view propertyNames, std::u16string_view bbox) {
    std::vector<std::u16string> filterGroups;
    if (!filter.empty()) filterGroups = SplitFilterGroups(filter);
    std::vector<DelimitedList> propertyGroups;
    if (!propertyNames.empty()) {
        std::u16string p(propertyNames);
        // "(NAME,POP)(ID)" becomes " NAME,POP) ID)", and splitting that at ")" gives one list for
        // each type. A value without parentheses stays a single group and so applies to the first
        // type only.
        std::replace(p.begin(), p.end(), u'(', u' ');
        DelimitedList groups(p, u")", true, true);
        for (const String& group : groups) propertyGroups.emplace_back(group.View(), u",");
    }
    // The box is parsed once and shared by all the queries; only the geometry field differs from
    // type to type.
    if (!bbox.empty()) {
        HRESULT hr = ParseBbox(bbox);
        if (FAILED(hr)) return hr;
    }
    DelimitedList types(typeNames, u",", true, true);
    // A query left without its filter would select every feature of its type.
    if (!filter.empty() && filterGroups.size() < size_t(types.Count()))
        return Fail(E_INVALIDARG, 0, u"FILTER must hold one filter for each type name.");
    // Text or another element in a filter's place would be passed over as well.
    for (const std::u16string& group : filterGroups)
        if (!IsFilterElement(group))
            return Fail(E_INVALIDARG, 0, u"FILTER must be an XML Filter element.");
    const std::u16string& srsName = table_.Lookup(u"srsname");
    for (long i = 0; i < types.Count(); ++i) {
        Line(2, u"<Query");
        if (!srsName.empty()) AttributeLine(2, u"srsName", srsName);
        AttributeLine(2, u"typeName", types[i].View());
        Line(2, u">");
        // Fewer property lists than types is not an error, unlike with filters: a type without a
        // list returns all its properties, which widens the columns but not the set of features.
        if (size_t(i) < propertyGroups.size()) {
            for (const String& name : propertyGroups[size_t(i)]) {
                // A path such as "roads/NAME" is cut after its first slash to "NAME", since the
                // Query already names the type.
                long slash = name.Find(u'/');
                xml_ += u"   <PropertyName>";
                XmlAppendEscaped(xml_,
                                 slash < 0 ? name.View() : name.View().substr(size_t(slash) + 1));
                xml_ += u"</PropertyName>\n";
            }
        }
        // The filter is markup already, and escaping would turn it into text. The index is in
        // range because the count was compared with the number of types above, and GetFeature lets
        // no box accompany a filter, so a Query gets one Filter element at most.
        if (!filter.empty()) xml_ += filterGroups[size_t(i)];
        if (!bbox.empty()) {
            HRESULT hr = AppendBboxFilter(types[i].View());
            if (FAILED(hr)) return hr;
        }
        // Comes last because the WFS schema fixes the order inside a Query: properties, filter,
        // sort order.
        AppendSortBy();
        Line(2, u"</Query>");
        if (xml_.size() > kMaxDocumentUnits) return Fail(E_INVALIDARG, 0, kTooLarge);
    }
    return S_OK;
}

// "NAME D,POP" gives NAME with DESC and POP with ASC, the order used when none is stated. The
// element is the same for every query, so each type is sorted by the same fields.
void Converter::AppendSortBy() {
    const std::u16string& sortBy = table_.Lookup(u"sortby");
    if (sortBy.empty()) return;
    DelimitedList items(sortBy, u",", true, true);
    // Avoids an empty SortBy element when the value holds no items.
    if (items.Count() == 0) return;
    Line(4, u"<ogc:SortBy>");
    for (const String& item : items) {
        DelimitedList parts(item.View(), u" ", true, true);
        if (parts.Count() == 0) continue;
        std::u16string_view order = parts.Count() > 1 ? parts[1].View() : u"ASC";
        // The one-letter forms are matched in either case and spelled out. Any other word is
        // passed on as the request gave it, escaped.
        if (KwEqualsNoCase(order, u"D")) order = u"DESC";
        if (KwEqualsNoCase(order, u"A")) order = u"ASC";
        xml_ += u"      <ogc:SortProperty><ogc:PropertyName>";
        XmlAppendEscaped(xml_, parts[0].View());
        xml_ += u"</ogc:PropertyName><ogc:SortOrder>";
        XmlAppendEscaped(xml_, order);
        xml_ += u"</ogc:SortOrder></ogc:SortProperty>\n";
    }
    Line(4, u"</ogc:SortBy>");
}

// Fills lower_, upper_ and crsName_ for AppendBboxFilter. The ordinates are handled as text and
// not checked to be numbers.
HRESULT Converter::ParseBbox(std::u16string_view bbox) {
    DelimitedList items(bbox, u",", true, true);
    long count = items.Count();
    crsName_.clear();
    // An odd number of items means that the last one names the coordinate system:
    // "10,20,30,40,EPSG:4326" has five, leaving four ordinates. Boxes with six ordinates, with or
    // without a name, fail the test for four below.
    if (count % 2 == 1) {
        crsName_ = items[count - 1].Std();
        --count;
    }
    if (count != 4) return Fail(E_INVALIDARG, 12014, nullptr);
    auto join = [&](long a, long b, std::u16string_view sep) {
        return items[a].Std() + std::u16string(sep) + items[b].Std();
    };
    // The corners go on in the order given: the box's srsName, or without one the type's
    // system, says which axis comes first (the one rule of AxisOrder).
    if (version_ == wfsVersion100) {
        // A 1.0.0 coordinates element puts commas within a point and a blank between points, while
        // the later corner elements use blanks within a point. So 10,20,30,40 gives "10,20" and
        // "30,40" here, and "10 20" and "30 40" in the other branch.
        lower_ = join(0, 1, u",");
        upper_ = join(2, 3, u",");
    } else {
        lower_ = join(0, 1, u" ");
        upper_ = join(2, 3, u" ");
    }
    // Tested for every version, so a 1.0.0 request with an unknown system gets this message and
    // not the one in AppendBboxFilter that forbids a system name.
    if (!crsName_.empty() && !AxisOrder::IsSupported(crsName_))
        return Fail(E_INVALIDARG, 0, AxisOrder::UnsupportedCrsText(crsName_).c_str());
    return S_OK;
}

// Everything that can fail comes before the first line is written. The geometry field depends on
// the type, so it is asked for once per query, by the name without its prefix.
HRESULT Converter::AppendBboxFilter(std::u16string_view typeName) {
    std::u16string field;
    std::u16string qualified(typeName);
    BString local = GMLUtils::UnqualifyXmlName(qualified.c_str());
    if (!s_.geometryField) return E_FAIL;
    HRESULT hr = s_.geometryField(local.View(), &field);
    if (FAILED(hr)) return hr;
    if (version_ == wfsVersion100 && !crsName_.empty())
        return Fail(E_INVALIDARG, 0,
                    u"BBOX must not have an SRSName specified in a WFS 1.0.0 GET request "
                    u"(Key/Value pair encoding of GetFeature).");
    Line(4, u"<ogc:Filter>");
    Line(6, u"<ogc:BBOX>");
    xml_ += u"        <ogc:PropertyName>";
    XmlAppendEscaped(xml_, field);
    xml_ += u"</ogc:PropertyName>\n";
    // GML 2, used by WFS 1.0.0, has Box with one coordinates list; the later versions take an
    // Envelope with two corners. For 10,20,30,40 the list reads "10,20 30,40".
    if (version_ == wfsVersion100) {
        Line(0, u"<gml:Box>");
        xml_ += u"  <gml:coordinates>";
        XmlAppendEscaped(xml_, lower_);
        xml_ += u' ';
        XmlAppendEscaped(xml_, upper_);
        xml_ += u"</gml:coordinates></gml:Box>";
    } else {
        xml_ += u"        <gml:Envelope";
        if (!crsName_.empty()) {
            xml_ += u" srsName='";
            XmlAppendEscaped(xml_, crsName_);
            xml_ += u"'";
        }
        xml_ += u">\n          <gml:lowerCorner>";
        XmlAppendEscaped(xml_, lower_);
        xml_ += u"</gml:lowerCorner>\n          <gml:upperCorner>";
        XmlAppendEscaped(xml_, upper_);
        xml_ += u"</gml:upperCorner>\n";
        Line(8, u"</gml:Envelope>");
    }
    Line(6, u"</ogc:BBOX>");
    Line(4, u"</ogc:Filter>");
    return S_OK;
}

}  // namespace

// Returns at least one entry. A value that is not a clean list of parenthesised filters comes back
// whole, and the test in TypeNameQueries then decides whether it is a Filter element.
std::vector<std::u16string> SplitFilterGroups(std::u16string_view value) {
    size_t first = 0;
    while (first < value.size() && IsBlank(value[first])) ++first;
    if (first == value.size() || value[first] != u'(') return {std::u16string(value)};
    std::vector<std::u16string> groups;
    size_t pos = first;
    while (pos < value.size()) {
        while (pos < value.size() && IsBlank(value[pos])) ++pos;
        if (pos == value.size()) break;
        // Not a list of parenthesised filters after all: the value is one filter.
        if (value[pos] != u'(') return {std::u16string(value)};
        size_t start = pos + 1;
        // Inside a tag, parentheses do not count, and a ">" within a quoted attribute value does
        // not end the tag. Without the quote state, an attribute such as a="x>y)" would drop the
        // scan out of the tag too early.
        bool inTag = false;
        char16_t quote = 0;
        size_t end = std::u16string_view::npos;
        for (size_t j = start; j < value.size(); ++j) {
            char16_t c = value[j];
            if (inTag) {
                if (quote) {
                    if (c == quote) quote = 0;
                } else if (c == u'"' || c == u'\'') {
                    quote = c;
                } else if (c == u'>') {
                    inTag = false;
                }
                continue;
            }
            if (c == u'<') {
                inTag = true;
                continue;
            }
            if (c != u')') continue;
            // A group ends at a ")" right after an element and right before the next group or
            // the end of the value.
            size_t b = j;
            while (b > start && IsBlank(value[b - 1])) --b;
            // In "<Literal>a)</Literal>" the character before the ")" is "a", so it is taken as
            // text. Blanks between the element and the parenthesis are passed over first.
            if (b == start || value[b - 1] != u'>') continue;
            size_t a = j + 1;
            while (a < value.size() && IsBlank(value[a])) ++a;
            // In "<Literal>)</Literal>" the ")" does follow a ">", but a "<" comes after it, so
            // this second test recognises it as text.
            if (a < value.size() && value[a] != u'(') continue;
            end = j;
            break;
        }
        // A group that is never closed, as in "(<Filter/>", gives the whole value back. It still
        // begins with "(", so TypeNameQueries refuses it instead of running a query without a
        // filter.
        if (end == std::u16string_view::npos) return {std::u16string(value)};
        // The parentheses are left out, but blanks inside them stay, which is why the test for a
        // Filter element trims its text.
        groups.emplace_back(value.substr(start, end - start));
        pos = end + 1;
    }
    return groups;
}

// The version is meaningful on failure too, once Run has settled it, so an error can be answered
// in the form of that version. The document is either complete or empty. Only a null output
// pointer returns before anything is touched.
HRESULT ConvertGetToPost(const GetToPostSettings& settings, std::u16string_view queryString,
                         std::u16string* xml, LONG* version) {
    if (!xml || !version) return E_POINTER;
    xml->clear();
    *version = 0;
    Converter converter(settings, *xml);
    HRESULT hr = converter.Run(queryString, version);
    // Removes the part written before the error, so that an unclosed document cannot be taken for
    // a request.
    if (FAILED(hr)) xml->clear();
    return hr;
}
