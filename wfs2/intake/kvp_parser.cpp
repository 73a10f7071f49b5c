/*
 * Reads a key-value query string into the parser's fields and offers checks and splitters for the
 * values. Init sets the report and defaults and comes before Parse, which stores each decoded
 * pair, tests the version and ends by calling WriteOperation. The Validate methods work on the
 * stored fields and file an entry through AddError when a value is unfit. The list splitters and
 * the XML fragment walker take their text as an argument and do not touch the fields.
 */
#include "wfs2/intake/kvp_parser.h"

#include <array>

#include "wfs2/intake/exception_report.h"
#include "wfs2/intake/intake_text.h"
#include "wfs2/intake/request_checks.h"

using intake::EqualsNoCase;

void KvpParser::Init(std::u16string_view namespacePrefix, std::u16string_view namespaceURI,
                     ExceptionReport* report) {
    m_namespacePrefix = namespacePrefix;
    m_namespaceURI = namespaceURI;
    m_report = report;
    m_xmlRequest.clear();
    m_operation.clear();
    // The version a query has when it names none; Parse overwrites it only if the parameter is
    // given.
    m_version = u"2.0.0";
    // Parse appends to m_typeNames, so type names left from an earlier query would otherwise be
    // joined to those of the next.
    for (std::u16string* slot :
         {&m_service, &m_request, &m_srsName, &m_resultType, &m_maxFeatures, &m_startIndex,
          &m_count, &m_outputFormat, &m_featureId, &m_valueReference, &m_typeNames, &m_filter,
          &m_namespace, &m_storedQueryId, &m_bbox, &m_propertyName, &m_gmlObjectId, &m_resourceId})
        slot->clear();
}

void KvpParser::AddError(std::u16string text, std::u16string_view code,
                         std::u16string_view locator) {
    if (!m_report) return;
    std::u16string where(locator);
    // Without a locator the name is cut from the message itself: "parameter 'version' '3.0.0' not
    // valid." gives "version". The wording of messages therefore matters: one lacking "parameter
    // '" is reported under "Unknown". This has to happen before text is moved into the report.
    if (where.empty()) {
        constexpr std::u16string_view kNamed = u"parameter '";
        const size_t start = text.find(kNamed);
        const size_t end = start == std::u16string::npos ? std::u16string::npos
                                                         : text.find(u'\'', start + kNamed.size());
        where = end == std::u16string::npos
                    ? std::u16string(u"Unknown")
                    : text.substr(start + kNamed.size(), end - start - kNamed.size());
    }
    m_report->Add(u"KvpParser", std::u16string(code), std::move(where), std::move(text), u"400");
}

namespace {

// Compared without regard to case. A name in this list ends the parse with an error, whereas an
// unknown name is merely kept among the extras.
constexpr std::array<std::u16string_view, 13> kUnsupportedNames = {u"featureversion",
                                                                   u"expiry",
                                                                   u"traversexlinkdepth",
                                                                   u"traversexlinkexpiry",
                                                                   u"proptravxlinkdepth",
                                                                   u"proptravxlinkexpiry",
                                                                   u"lockaction",
                                                                   u"handle",
                                                                   u"resolve",
                                                                   u"resolvedepth",
                                                                   u"resolvetimeout",
                                                                   u"aliases",
                                                                   u"filter_language"};

// The decoded REQUEST value of a query, wherever in it it stands.
std::u16string RequestOf(std::u16string_view queryString) {
    std::u16string request;
    // Scans the whole query again, since REQUEST may stand after the parameter being judged. Pairs
    // without "=" are passed over here, and if the name is repeated the last one counts, as in
    // Parse.
    for (const std::u16string& piece : intake::SplitDelimited(queryString, u"&")) {
        std::u16string rawName, rawValue;
        if (KvpParser::SplitKeyValue(piece, rawName, rawValue) &&
            EqualsNoCase(intake::PercentDecode(rawName), u"request"))
            request = intake::PercentDecode(rawValue);
    }
    return request;
}

}  // namespace

bool KvpParser::Parse(std::u16string_view queryString) {
    // Only the extras and the "given" flags are reset here; the parameter fields keep their values
    // until Init or a new pair replaces them.
    m_extraNames.clear();
    m_extraValues.clear();
    m_featureIdGiven = m_resourceIdGiven = m_filterGiven = m_typeNameGiven = m_typeNamesGiven =
        false;

    struct Slot {
        std::u16string_view name;
        std::u16string* field;
    };
    // Each slot ties a parameter name to the field it fills. A repeated parameter overwrites the
    // earlier value, so the last one wins.
    const std::array<Slot, 11> simpleSlots = {{{u"version", &m_version},
                                               {u"service", &m_service},
                                               {u"request", &m_request},
                                               {u"srsName", &m_srsName},
                                               {u"resultType", &m_resultType},
                                               {u"maxFeatures", &m_maxFeatures},
                                               {u"startIndex", &m_startIndex},
                                               {u"count", &m_count},
                                               {u"outputFormat", &m_outputFormat},
                                               {u"featureId", &m_featureId},
                                               {u"valueReference", &m_valueReference}}};
    // NAMESPACE is the 1.1.0 name, NAMESPACES the 2.0 one.
    const std::array<Slot, 8> laterSlots = {{{u"filter", &m_filter},
                                             {u"sortBy", &m_sortBy},
                                             {u"namespace", &m_namespace},
                                             {u"namespaces", &m_namespace},
                                             {u"storedquery_id", &m_storedQueryId},
                                             {u"bbox", &m_bbox},
                                             {u"gmlobjectid", &m_gmlObjectId},
                                             {u"resourceid", &m_resourceId}}};

    // The text is cut at "&" and "=" before decoding, so an escaped "%26" or "%3D" stays part of
    // its value. Empty pieces vanish, which lets "a=1&&b=2" through.
    for (const std::u16string& piece : intake::SplitDelimited(queryString, u"&")) {
        std::u16string rawName, rawValue;
        if (!SplitKeyValue(piece, rawName, rawValue)) {
            AddError(u"KVP parser : syntax error in pair '" + intake::PercentDecode(piece) + u"'.");
            return false;
        }
        const std::u16string name = intake::PercentDecode(rawName);
        std::u16string value = intake::PercentDecode(rawValue);
        // The flags record that a name was present, even with an empty value, which the fields
        // alone cannot show.
        m_featureIdGiven = m_featureIdGiven || EqualsNoCase(name, u"featureId");
        m_resourceIdGiven = m_resourceIdGiven || EqualsNoCase(name, u"resourceId");
        m_filterGiven = m_filterGiven || EqualsNoCase(name, u"filter");
        m_typeNameGiven = m_typeNameGiven || EqualsNoCase(name, u"typeName");
        m_typeNamesGiven = m_typeNamesGiven || EqualsNoCase(name, u"typeNames");

        bool matched = false;
        for (const Slot& slot : simpleSlots) {
            if (EqualsNoCase(name, slot.name)) {
                *slot.field = std::move(value);
                // value has been moved from by now, so the pair must not reach the tests further
                // down.
                matched = true;
                break;
            }
        }
        if (matched) continue;
        // Both spellings feed one list and repeats add to it: "typeName=a&typeNames=b" gives
        // "a,b".
        if (EqualsNoCase(name, u"typeName") || EqualsNoCase(name, u"typeNames")) {
            if (!m_typeNames.empty()) m_typeNames += u',';
            m_typeNames += value;
            continue;
        }
        for (const Slot& slot : laterSlots) {
            if (EqualsNoCase(name, slot.name)) {
                *slot.field = std::move(value);
                matched = true;
                break;
            }
        }
        if (matched) continue;
        if (EqualsNoCase(name, u"propertyname")) {
            // "*" is stored as empty text, so asking for everything looks the same as an empty
            // value.
            m_propertyName = value == u"*" ? std::u16string() : std::move(value);
            continue;
        }
        for (std::u16string_view unsupported : kUnsupportedNames) {
            if (EqualsNoCase(name, unsupported)) {
                // A parameter of an operation this engine does not offer is not the fault.
                if (RefuseOperationNotOffered(RequestOf(queryString))) return false;
                AddError(u"KVP parser : parameter '" + name + u"' not supported.");
                return false;
            }
        }
        // Names and values share an index, so the two lists must grow together.
        m_extraNames.push_back(name);
        m_extraValues.push_back(std::move(value));
    }

    // Tested after the loop because the version may stand anywhere in the query. The match is
    // exact, and an explicit empty "version=" is refused, since it has replaced the default.
    if (m_version != u"2.0.0" && m_version != u"1.1.0" && m_version != u"1.0.0") {
        AddError(u"KVP parser : parameter 'version' '" + m_version + u"' not valid.");
        return false;
    }
    // Reached only when every pair has been stored and the version accepted; its result becomes
    // that of Parse.
    return WriteOperation();
}

bool KvpParser::SplitKeyValue(std::u16string_view text, std::u16string& name,
                              std::u16string& value) {
    // Splits at the first "=" only, so a value may hold more of them: "a=b=c" gives "a" and "b=c".
    // An empty name is let through, and nothing is decoded here.
    size_t eq = text.find(u'=');
    if (eq == std::u16string_view::npos) return false;
    name.assign(text.substr(0, eq));
    value.assign(text.substr(eq + 1));
    return true;
}

// Appends to list without clearing it. Empty pieces are dropped, so "a,,b" adds two entries, and
// the result is true for any text.
bool KvpParser::SplitCommaList(std::u16string_view text, std::vector<std::u16string>& list) {
    for (std::u16string& piece : intake::SplitDelimited(text, u","))
        list.push_back(std::move(piece));
    return true;
}

namespace {

// Walks an XML fragment and reports, for each position outside markup, the element depth.
// Returns false when the markup does not balance.
template <class OnText>
bool WalkFragment(std::u16string_view text, OnText onText) {
    // Names of the elements still open, innermost last; its size is the depth handed to onText.
    // The views point into text, which must outlive the walk.
    std::vector<std::u16string_view> open;
    size_t i = 0;
    const size_t n = text.size();
    // Moves i just past the next occurrence of end, or fails if there is none, so unfinished
    // markup makes the whole walk fail.
    auto skipTo = [&](std::u16string_view end) {
        size_t at = text.find(end, i);
        if (at == std::u16string_view::npos) return false;
        i = at + end.size();
        return true;
    };
    auto isNameEnd = [](char16_t c) {
        return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'>' || c == u'/';
    };
    while (i < n) {
        char16_t c = text[i];
        if (c != u'<') {
            onText(i, open.size());
            ++i;
            continue;
        }
        std::u16string_view rest = text.substr(i);
        if (rest.starts_with(u"<!--")) {
            if (!skipTo(u"-->")) return false;
        } else if (rest.starts_with(u"<![CDATA[")) {
            // CDATA content is skipped as markup is, so its characters never reach onText.
            if (!skipTo(u"]]>")) return false;
        } else if (rest.starts_with(u"<?")) {
            if (!skipTo(u"?>")) return false;
        } else if (rest.starts_with(u"<!")) {
            return false;  // no document type declarations inside a request value
        } else if (rest.starts_with(u"</")) {
            size_t start = i + 2, end = start;
            while (end < n && !isNameEnd(text[end])) ++end;
            std::u16string_view name = text.substr(start, end - start);
            // An end tag must name the innermost open element, so "<a><b></a></b>" fails at
            // "</a>".
            if (open.empty() || open.back() != name) return false;
            open.pop_back();
            i = end;
            if (!skipTo(u">")) return false;
        } else {
            size_t start = i + 1, end = start;
            while (end < n && !isNameEnd(text[end])) ++end;
            // A "<" with no name after it, as in "a < b", is not a tag.
            if (end == start) return false;
            std::u16string_view name = text.substr(start, end - start);
            i = end;
            // Holds the quote sign while inside an attribute value, so a ">" or "/" there neither
            // ends the tag nor marks it as empty.
            char16_t quote = 0;
            bool closed = false, empty = false;
            for (; i < n; ++i) {
                char16_t d = text[i];
                if (quote) {
                    if (d == quote) quote = 0;
                } else if (d == u'"' || d == u'\'') {
                    quote = d;
                } else if (d == u'<') {
                    return false;
                } else if (d == u'>') {
                    // For "<a/>" the name ends at index 2 and ">" stands at 3, after a slash, so
                    // the element is empty and is not pushed. For "<a>" both are at index 2, and
                    // it stays open.
                    empty = i > end && text[i - 1] == u'/';
                    closed = true;
                    ++i;
                    break;
                }
            }
            if (!closed) return false;
            if (!empty) open.push_back(name);
        }
    }
    // Elements still open at the end make the fragment unbalanced.
    return open.empty();
}

}  // namespace

bool KvpParser::SplitFilterList(std::u16string_view text, std::vector<std::u16string>& list) {
    // Text without a leading parenthesis is one item as it stands, even when it is empty.
    if (text.empty() || text.front() != u'(') {
        list.emplace_back(text);
        return true;
    }
    // Only parentheses between top-level elements separate items, so a literal holding one
    // stays whole.
    std::vector<size_t> cuts;
    bool balanced = WalkFragment(text, [&](size_t at, size_t depth) {
        // Depth 0 means outside every element. Parentheses inside an element, such as those in a
        // literal, are not cut points.
        if (depth == 0 && (text[at] == u'(' || text[at] == u')')) cuts.push_back(at);
    });
    if (!balanced) {
        // Markup that does not balance is refused later; split it as plain text meanwhile.
        for (std::u16string& piece : intake::SplitDelimited(text, u"()"))
            list.push_back(std::move(piece));
        return true;
    }
    // The end of the text serves as the last cut. "(<a/>)(<b/>)" is cut at 0, 5, 6, 11 and 12,
    // which leaves "<a/>" and "<b/>" once the blank pieces between are dropped.
    cuts.push_back(text.size());
    size_t from = 0;
    for (size_t cut : cuts) {
        std::u16string_view piece = text.substr(from, cut - from);
        if (!intake::Trim(piece).empty()) list.emplace_back(piece);
        from = cut + 1;
    }
    return true;
}

// Checks nesting only. Text with no markup, and empty text, counts as balanced.
bool KvpParser::IsBalancedXmlFragment(std::u16string_view text) {
    return WalkFragment(text, [](size_t, size_t) {});
}

// Looks at the characters alone, not their order, and empty text passes, unlike in IsNumberText.
bool KvpParser::IsIntegerText(std::u16string_view text) {
    for (char16_t c : text) {
        if (!((c >= u'0' && c <= u'9') || c == u'+' || c == u'-')) return false;
    }
    return true;
}

// Exponents and blanks are not among the allowed characters, so "1e5" and " 1" are refused.
bool KvpParser::IsNumberText(std::u16string_view text) {
    if (text.empty()) return false;
    for (char16_t c : text) {
        if (!((c >= u'0' && c <= u'9') || c == u'+' || c == u'-' || c == u'.')) return false;
    }
    return true;
}

bool KvpParser::ValidateResultType() {
    // An empty value matches neither word and is refused, so this check suits a query that gave
    // the parameter.
    if (EqualsNoCase(m_resultType, u"Hits") || EqualsNoCase(m_resultType, u"Results")) return true;
    AddError(u"KVP parser : parameter 'resultType' '" + m_resultType + u"' not recognized.");
    return false;
}

// A negative or signless count would otherwise page silently: each gets its report.
bool KvpParser::ValidateMaxFeatures() {
    // The trim serves the test only; the field keeps its blanks. It also lets "maxFeatures=+5"
    // pass, because form decoding turns that "+" into a blank.
    if (intake::IsNonNegativeIntegerText(intake::Trim(m_maxFeatures))) return true;
    AddError(u"KVP parser : parameter 'maxFeatures' '" + m_maxFeatures + u"' not recognized.",
             u"InvalidParameterValue", u"MAXFEATURES");
    return false;
}

bool KvpParser::ValidateStartIndex() {
    if (intake::IsNonNegativeIntegerText(intake::Trim(m_startIndex))) return true;
    // The locator is passed outright, so the report carries the capital form and not the spelling
    // AddError would take from the message.
    AddError(u"KVP parser : parameter 'StartIndex' '" + m_startIndex + u"' not recognized.",
             u"InvalidParameterValue", u"STARTINDEX");
    return false;
}

bool KvpParser::ValidateCount() {
    // "0" passes, while "-1" and empty text are refused.
    if (intake::IsNonNegativeIntegerText(intake::Trim(m_count))) return true;
    AddError(u"KVP parser : parameter 'Count' '" + m_count + u"' not recognized.",
             u"InvalidParameterValue", u"COUNT");
    return false;
}

bool KvpParser::ValidateTypeNames() {
    // Covers both spellings of the parameter, since Parse gathers them into this one field.
    if (!m_typeNames.empty()) return true;
    AddError(u"KVP parser : parameter 'typeNames' '" + m_typeNames + u"' can't be empty.");
    return false;
}

bool KvpParser::ValidateBbox() {
    std::vector<std::u16string> pieces = intake::SplitDelimited(m_bbox, u",");
    // WFS 2.0 lets a fifth value name the box's coordinate reference system.
    bool ok = pieces.size() == 4 || (pieces.size() == 5 && !intake::Trim(pieces[4]).empty());
    // ok guards the loop, so pieces is indexed only when it has at least four entries. The
    // coordinates are tested untrimmed, so a blank beside one of them refuses the box.
    for (size_t i = 0; ok && i < 4; ++i) ok = IsNumberText(pieces[i]);
    // The srsName check receives the report itself, so no "bbox" entry is added when only the
    // fifth value fails.
    if (ok && pieces.size() == 5) return validateSrsName(intake::Trim(pieces[4]), m_report);
    if (ok) return true;
    AddError(u"KVP parser : parameter 'bbox' '" + m_bbox + u"' not recognized.");
    return false;
}

bool KvpParser::ParseNamespaces(std::vector<std::u16string>& prefixes,
                                std::vector<std::u16string>& uris) {
    // One or more groups "xmlns(...)", comma-separated. A group holds either the WFS 2.0 pair
    // "prefix,URI" or the 1.1.0 list "prefix=URI,prefix=URI", told apart by which of "," and
    // "=" comes first.
    std::u16string_view text = m_namespace;
    // The failures here return false without an entry, except for an unnamed prefix. Pairs read
    // before a failure stay in the two lists, so a caller should not use them after false.
    if (text.empty()) return false;
    while (!text.empty()) {
        if (!text.starts_with(u"xmlns(")) return false;
        const size_t close = text.find(u')');
        // 6 is the length of "xmlns(", so a closing parenthesis at that place means an empty
        // group.
        if (close == std::u16string_view::npos || close == 6) return false;
        const std::u16string_view group = text.substr(6, close - 6);
        text.remove_prefix(close + 1);
        if (!text.empty()) {
            if (text.front() != u',') return false;
            text.remove_prefix(1);
            // A comma after a group promises another one, so a trailing comma is refused.
            if (text.empty()) return false;
        }
        const size_t comma = group.find(u',');
        const size_t equals = group.find(u'=');
        std::vector<std::u16string> pairs;
        // A missing sign is npos, the largest value, so it loses the comparison. "app,urn:x" has
        // its comma at 3 and no "=", which makes it a pair; "app=urn:x" goes to the list below.
        // With neither sign the list branch runs and SplitKeyValue refuses the piece.
        if (comma < equals) {
            std::u16string prefix(group.substr(0, comma));
            // Everything after the first comma is the URI, including further commas or "=" signs.
            std::u16string uri(group.substr(comma + 1));
            if (prefix.empty()) {
                AddError(u"KVP parser : parameter 'namespace' can not set unnamed namespaces.",
                         u"InvalidParameterValue", u"NAMESPACES");
                return false;
            }
            if (uri.empty()) return false;
            prefixes.push_back(std::move(prefix));
            uris.push_back(std::move(uri));
            continue;
        }
        for (const std::u16string& piece : intake::SplitDelimited(group, u",")) {
            std::u16string prefix, uri;
            if (!SplitKeyValue(piece, prefix, uri)) return false;
            if (prefix.empty()) {
                AddError(u"KVP parser : parameter 'namespace' can not set unnamed namespaces.",
                         u"InvalidParameterValue", u"NAMESPACES");
                return false;
            }
            // Prefixes and URIs are matched by index, so each prefix pushed needs its URI pushed
            // with it.
            prefixes.push_back(std::move(prefix));
            uris.push_back(std::move(uri));
        }
    }
    return true;
}
