/*
 * Cuts the query string into pairs and decodes them into two parallel vectors, where one index
 * names both halves of a pair. Duplicates are kept in query order, and Lookup and Has scan from
 * the front, so the first of two equal names wins.
 */
#include "service/get_to_post_kvp_table.h"

#include "core/case_map.h"
#include "service/request_url_decode.h"

namespace {
// Lookup returns a reference, so a miss needs an object that outlives the call.
const std::u16string kEmpty;
}  // namespace

KvpTable::ParseResult KvpTable::Parse(std::u16string_view query) {
    names_.clear();
    values_.clear();
    ParseResult result = ParseResult::kOk;
    size_t start = 0;
    while (start <= query.size()) {
        size_t end = query.find(u'&', start);
        if (end == std::u16string_view::npos) end = query.size();
        std::u16string_view piece = query.substr(start, end - start);
        // For "a=1&b=2" start goes 0, 4, 8; 8 exceeds the size 7 and ends the loop.
        start = end + 1;
        size_t eq = piece.find(u'=');
        if (piece.empty() || eq == std::u16string_view::npos) continue;
        // Tested before the pair is decoded; this result replaces an earlier kBadEscape.
        if (names_.size() == kMaxPairs) {
            result = ParseResult::kTooManyPairs;
            break;
        }
        std::u16string name, value;
        bool nameOk = UrlDecodeText(piece.substr(0, eq), PercentEscapes::kStrict, &name);
        bool valueOk = UrlDecodeText(piece.substr(eq + 1), PercentEscapes::kStrict, &value);
        if ((!nameOk || !valueOk) && result == ParseResult::kOk) result = ParseResult::kBadEscape;
        for (char16_t& c : name)
            if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + (u'a' - u'A'));
        names_.push_back(std::move(name));
        values_.push_back(std::move(value));
    }
    return result;
}

const std::u16string& KvpTable::Lookup(std::u16string_view name) const {
    for (size_t i = 0; i < names_.size(); ++i)
        if (KwEqualsNoCase(names_[i], name)) return values_[i];
    return kEmpty;
}

bool KvpTable::Has(std::u16string_view name) const {
    for (const std::u16string& n : names_)
        if (KwEqualsNoCase(n, name)) return true;
    return false;
}
