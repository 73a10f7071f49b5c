/*
 * Maps single UTF-16 units between upper and lower case by fixed ranges of Latin, Greek and
 * Cyrillic, and compares texts without regard to case. No locale is consulted, and a unit outside
 * the ranges, surrogates included, comes back unchanged. Both comparisons fold through KwToLower,
 * so they agree on which texts are equal.
 */
#include "core/case_map.h"

OLECHAR KwToLower(OLECHAR c) {
    if (c < 0x80) return (c >= 'A' && c <= 'Z') ? OLECHAR(c + 32) : c;
    // 0xD7 is the multiplication sign, which sits among the capitals but has no case.
    if (c >= 0xC0 && c <= 0xDE) return c == 0xD7 ? c : OLECHAR(c + 32);
    if (c >= 0x100 && c <= 0x17F) {
        if (c == 0x130) return u'i';
        if (c == 0x178) return 0xFF;
        // Pairs are neighbours here, but the capital is even in some stretches and odd in others:
        // 0x100 goes to 0x101, 0x141 to 0x142.
        bool evenUpper = (c <= 0x137) || (c >= 0x14A && c <= 0x177);
        bool oddUpper = (c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E);
        if (evenUpper && c % 2 == 0) return OLECHAR(c + 1);
        if (oddUpper && c % 2 == 1) return OLECHAR(c + 1);
        return c;
    }
    if (c >= 0x386 && c <= 0x3A9) {
        if (c >= 0x391) return c == 0x3A2 ? c : OLECHAR(c + 32);
        if (c == 0x386) return 0x3AC;
        if (c >= 0x388 && c <= 0x38A) return OLECHAR(c + 37);
        if (c == 0x38C) return 0x3CC;
        if (c == 0x38E || c == 0x38F) return OLECHAR(c + 63);
        return c;
    }
    if (c >= 0x400 && c <= 0x40F) return OLECHAR(c + 80);
    if (c >= 0x410 && c <= 0x42F) return OLECHAR(c + 32);
    return c;
}

OLECHAR KwToUpper(OLECHAR c) {
    if (c < 0x80) return (c >= 'a' && c <= 'z') ? OLECHAR(c - 32) : c;
    if (c >= 0xE0 && c <= 0xFE) return c == 0xF7 ? c : OLECHAR(c - 32);
    if (c == 0xFF) return 0x178;
    if (c >= 0x100 && c <= 0x17F) {
        if (c == 0x131) return u'I';
        bool oddLower = (c <= 0x137) || (c >= 0x14B && c <= 0x177);
        bool evenLower = (c >= 0x13A && c <= 0x148) || (c >= 0x17A && c <= 0x17E);
        if (oddLower && c % 2 == 1) return OLECHAR(c - 1);
        if (evenLower && c % 2 == 0) return OLECHAR(c - 1);
        return c;
    }
    if (c >= 0x3AC && c <= 0x3CE) {
        // Final sigma, 0x3C2, shares its capital with 0x3C3; subtracting 32 would give the
        // unassigned 0x3A2. Lowering that capital gives 0x3C3, so the round trip does not restore
        // 0x3C2.
        if (c >= 0x3B1 && c <= 0x3C9) return c == 0x3C2 ? OLECHAR(0x3A3) : OLECHAR(c - 32);
        if (c == 0x3AC) return 0x386;
        if (c >= 0x3AD && c <= 0x3AF) return OLECHAR(c - 37);
        if (c == 0x3CC) return 0x38C;
        if (c == 0x3CD || c == 0x3CE) return OLECHAR(c - 63);
        return c;
    }
    if (c >= 0x430 && c <= 0x44F) return OLECHAR(c - 32);
    if (c >= 0x450 && c <= 0x45F) return OLECHAR(c - 80);
    return c;
}

bool KwEqualsNoCase(std::u16string_view a, std::u16string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i] && KwToLower(a[i]) != KwToLower(b[i])) return false;
    return true;
}

// Orders by the value of the lowered units, not by the rules of a language: "_" (0x5F) comes
// before "A", which counts as 0x61. When one text begins the other, the shorter comes first.
int KwCompareNoCase(std::u16string_view a, std::u16string_view b) {
    size_t n = a.size() < b.size() ? a.size() : b.size();
    for (size_t i = 0; i < n; ++i) {
        OLECHAR x = KwToLower(a[i]), y = KwToLower(b[i]);
        if (x != y) return x < y ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}
