/*
 * Copies a text and puts "***" in place of the value that follows each "lockid", in any letter
 * case. What comes after the name decides where the value ends: after '=' it is a matching entity
 * or quote, or a separator for a bare value, and after '>' it is the next '<'. Names, signs and
 * quotes are kept so that the text stays readable. Each round resumes beyond the name it found, so
 * the scan moves forward to the end.
 */
#include "core/lock_id_mask.h"

#include "core/case_map.h"

namespace {
// The colon lets IsClosingTag walk back over a namespace prefix such as "wfs:".
bool IsNameChar(char16_t c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == ':' || c == '-' || c == '.';
}

bool IsAlnum(char16_t c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// Whether the name at pos stands in a closing tag ("</LockId>", "</wfs:LockId>").
bool IsClosingTag(std::u16string_view text, size_t pos) {
    size_t b = pos;
    while (b > 0 && IsNameChar(text[b - 1])) --b;
    return b >= 2 && text[b - 1] == '/' && text[b - 2] == '<';
}

}  // namespace

std::u16string KwMaskLockIds(std::u16string_view text) {
    std::u16string out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        size_t n = std::u16string_view::npos;
        for (size_t j = i; j + 6 <= text.size(); ++j) {
            // The name must not continue a word: "blockId" is passed over, while "@lockId" and
            // "wfs:LockId" match.
            if (KwEqualsNoCase(text.substr(j, 6), u"lockid") && (j == 0 || !IsAlnum(text[j - 1]))) {
                n = j;
                break;
            }
        }
        if (n == std::u16string_view::npos) {
            out.append(text.substr(i));
            break;
        }
        size_t k = n + 6;
        out.append(text.substr(i, k - i));
        // lockId="..." / lockId='...' / LOCKID=... / <LockId>...</...LockId> / "LockID" = '...'
        size_t v = k;
        // Steps over the closing quote of a column name, but only if '=' follows; otherwise v
        // stays at k.
        if (v < text.size() && (text[v] == '"' || text[v] == ']' || text[v] == '`')) {
            size_t w = v + 1;
            while (w < text.size() && text[w] == ' ') ++w;
            if (w < text.size() && text[w] == '=') v = w;
        }
        while (v < text.size() && text[v] == ' ') ++v;
        if (v < text.size() && text[v] == '=') {
            ++v;
            while (v < text.size() && text[v] == ' ') ++v;
            // Copied from k, so a closing quote, the '=' and the spaces around it are kept.
            out.append(text.substr(k, v - k));
            // A where clause written as XML text quotes its literal with entities.
            std::u16string_view entity;
            for (std::u16string_view e :
                 {std::u16string_view(u"&apos;"), std::u16string_view(u"&quot;")})
                if (text.substr(v, e.size()) == e) entity = e;
            if (!entity.empty()) {
                size_t e = text.find(entity, v + entity.size());
                // With no closing mark, everything up to the end of the text is masked.
                if (e == std::u16string_view::npos) e = text.size();
                out.append(entity);
                out.append(u"***");
                // Stops on the closing entity, not after it, so the next round copies it; the
                // quote branch does the same.
                i = e;
            } else if (v < text.size() && (text[v] == '"' || text[v] == '\'')) {
                char16_t q = text[v];
                size_t e = text.find(q, v + 1);
                if (e == std::u16string_view::npos) e = text.size();
                out.push_back(q);
                out.append(u"***");
                i = e;
            } else {
                // A bare value ends at '&' or white space: "LOCKID=abc&X=1" becomes
                // "LOCKID=***&X=1".
                size_t e = text.find_first_of(u"& \t\r\n", v);
                if (e == std::u16string_view::npos) e = text.size();
                if (e > v) out.append(u"***");
                i = e;
            }
        } else if (k < text.size() && text[k] == '>' && !IsClosingTag(text, n)) {
            size_t e = text.find(u'<', k + 1);
            if (e == std::u16string_view::npos) e = text.size();
            out.push_back('>');
            // An empty element stays empty. A closing tag never gets here, since the text after it
            // is not the id.
            if (e > k + 1) out.append(u"***");
            i = e;
        } else {
            // No value follows, so only the name has been copied and the scan goes on.
            i = k;
        }
    }
    return out;
}
