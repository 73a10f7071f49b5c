// Eight UTF-16 units in a register, for the short texts and names of XML writing, where a loop
// over the units would cost more than the rest of the work.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "xml/xml_values.h"

#ifdef __SSE2__
#include <emmintrin.h>

namespace kwxml {

#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kLoadsMayPassTheEnd = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool kLoadsMayPassTheEnd = false;
#else
inline constexpr bool kLoadsMayPassTheEnd = true;
#endif
#else
inline constexpr bool kLoadsMayPassTheEnd = true;
#endif

// The first eight units at s, of which only the first `left` are the text's; the others are
// anything. A load that stays within a page cannot fault, so a short text is read in one load
// when it does; sanitizer builds copy instead, so their checks stay exact.
inline __m128i LoadUnits(const char16_t* s, size_t left) {
    if (left >= 8 || (kLoadsMayPassTheEnd && (uintptr_t(s) & 4095) <= 4096 - 16))
        return _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
    alignas(16) char16_t units[8] = {};
    std::memcpy(units, s, 2 * left);
    return _mm_load_si128(reinterpret_cast<const __m128i*>(units));
}

// Bits (two per unit) of the lanes past the text's `left` units.
inline unsigned LanesPast(size_t left) {
    return left >= 8 ? 0u : 0xFFFFu & (~0u << (2 * left));
}

// The lanes of eight units (two bits each) that end a plain run: a character to escape or
// convert, or past the text's `left` units. Signed compares: units from 0x8000 on count as below
// 0x20, so they stop the run too.
inline unsigned StopLanes(__m128i v, size_t left) {
    __m128i bad = _mm_or_si128(_mm_cmpgt_epi16(v, _mm_set1_epi16(0x7F)),
                               _mm_cmplt_epi16(v, _mm_set1_epi16(0x20)));
    bad = _mm_or_si128(bad, _mm_cmpeq_epi16(v, _mm_set1_epi16('&')));
    bad = _mm_or_si128(bad, _mm_cmpeq_epi16(v, _mm_set1_epi16('<')));
    bad = _mm_or_si128(bad, _mm_cmpeq_epi16(v, _mm_set1_epi16('>')));
    bad = _mm_or_si128(bad, _mm_cmpeq_epi16(v, _mm_set1_epi16('"')));
    return unsigned(_mm_movemask_epi8(bad)) | LanesPast(left);
}

// Stores the plain run that starts text (eight bytes at p) and returns its length in units.
inline size_t PutPlainRun(char* p, const char16_t* text, size_t left) {
    const __m128i v = LoadUnits(text, left);
    const unsigned stop = StopLanes(v, left);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(p), _mm_packus_epi16(v, v));
    return stop ? size_t(__builtin_ctz(stop)) / 2 : 8;
}

// EscapeTo for the writer's short texts, inline: the plain run that most texts are whole is
// stored here, and only a text with a character to escape or convert makes the call.
inline char* EscapeShortTo(char* p, std::u16string_view text, bool attribute) {
    size_t i = 0;
    const size_t n = text.size();
    while (i < n) {
        const size_t plain = PutPlainRun(p, text.data() + i, n - i);
        p += plain;
        i += plain;
        if (plain < 8) return i < n ? EscapeTo(p, text.substr(i), attribute) : p;
    }
    return p;
}

// The length of a terminated text, eight units to a load. Aligned loads never cross a page, so
// the block holding the terminator can be read whole.
inline size_t UnitsLength(const char16_t* s) {
    const uintptr_t at = uintptr_t(s);
    if (!kLoadsMayPassTheEnd || (at & 1)) return std::char_traits<char16_t>::length(s);
    const char* block = reinterpret_cast<const char*>(at & ~uintptr_t(15));
    const __m128i zero = _mm_setzero_si128();
    unsigned mask = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi16(
                        _mm_load_si128(reinterpret_cast<const __m128i*>(block)), zero))) &
                    (0xFFFFu << (at & 15));
    while (!mask) {
        block += 16;
        mask = unsigned(_mm_movemask_epi8(
            _mm_cmpeq_epi16(_mm_load_si128(reinterpret_cast<const __m128i*>(block)), zero)));
    }
    return size_t(block + __builtin_ctz(mask) - reinterpret_cast<const char*>(s)) / 2;
}

}  // namespace kwxml

#else

namespace kwxml {
inline char* EscapeShortTo(char* p, std::u16string_view text, bool attribute) {
    return EscapeTo(p, text, attribute);
}
}  // namespace kwxml

#endif
