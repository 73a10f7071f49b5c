/*
 * Looks for the payload parameter by stepping from one "&" to the next, once a text that starts as
 * XML is ruled out.
 */
#include "service/request_payload.h"

#include "core/case_map.h"

size_t FindPayload(std::u16string_view text) {
    constexpr std::u16string_view kName = u"payload=";
    size_t first = 0;
    while (first < text.size() &&
           (text[first] == u' ' || text[first] == u'\t' || text[first] == u'\r' ||
            text[first] == u'\n' || text[first] == u'\uFEFF'))
        ++first;
    if (first < text.size() && text[first] == u'<') return std::u16string_view::npos;
    size_t p = first;
    // After a trailing "&", p equals text.size(), where substr still gives an empty view.
    while (p <= text.size()) {
        if (KwEqualsNoCase(text.substr(p, kName.size()), kName)) return p + kName.size();
        size_t amp = text.find(u'&', p);
        if (amp == std::u16string_view::npos) break;
        p = amp + 1;
    }
    return std::u16string_view::npos;
}
