// How field lookups compare names: without case, where ASCII, Latin-1 and Latin Extended-A
// letters fold and other characters compare as they are. Callers that index names themselves
// use the same rule through these.
#pragma once

#include <cstddef>
#include <string_view>

inline char16_t KwFoldFieldNameChar(char16_t c) {
    if (c >= u'A' && c <= u'Z') return static_cast<char16_t>(c + 32);
    if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return static_cast<char16_t>(c + 32);
    if (c >= 0x100 && c <= 0x17F && (c & 1) == 0 && c != 0x130) return static_cast<char16_t>(c + 1);
    return c;
}

inline bool KwSameFieldName(std::u16string_view a, std::u16string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (KwFoldFieldNameChar(a[i]) != KwFoldFieldNameChar(b[i])) return false;
    return true;
}

// Equal for names KwSameFieldName holds the same (FNV-1a over the folded units).
struct KwFieldNameHash {
    size_t operator()(std::u16string_view name) const {
        size_t h = 14695981039346656037ull;
        for (char16_t c : name) h = (h ^ KwFoldFieldNameChar(c)) * 1099511628211ull;
        return h;
    }
};

struct KwFieldNameEqual {
    bool operator()(std::u16string_view a, std::u16string_view b) const {
        return KwSameFieldName(a, b);
    }
};
