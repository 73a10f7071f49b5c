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

// A load of eight units at s that may pass a text's end stays within s's page.
inline bool LoadStaysInPage(const char16_t* s) {
    return (uintptr_t(s) & 4095) <= 4096 - 16;
}

// The first eight units at s, of which only the first `left` are the text's; the others are
// anything. A load that stays within a page cannot fault, so a short text is read in one load
// when it does; sanitizer builds copy instead, so their checks stay exact.
inline __m128i LoadUnits(const char16_t* s, size_t left) {
    if (left >= 8 || (kLoadsMayPassTheEnd && LoadStaysInPage(s)))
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
// convert, the terminator among them. Adding 0x7FE0 moves the plain range 0x20..0x7F to the
// bottom of the signed range, so one compare finds the units on both sides of it; '<' and '>'
// differ in one bit, as do '"' and '&'.
inline unsigned StopLanes(__m128i v) {
    __m128i bad =
        _mm_cmpgt_epi16(_mm_add_epi16(v, _mm_set1_epi16(0x7FE0)), _mm_set1_epi16(int16_t(0x805F)));
    bad =
        _mm_or_si128(bad, _mm_cmpeq_epi16(_mm_or_si128(v, _mm_set1_epi16(2)), _mm_set1_epi16('>')));
    bad =
        _mm_or_si128(bad, _mm_cmpeq_epi16(_mm_or_si128(v, _mm_set1_epi16(4)), _mm_set1_epi16('&')));
    return unsigned(_mm_movemask_epi8(bad));
}

// The same, where only the first `left` units are the text's.
inline unsigned StopLanes(__m128i v, size_t left) {
    return StopLanes(v) | LanesPast(left);
}

// Stores the plain run that starts text (eight bytes at p) and returns its length in units.
inline size_t PutPlainRun(char* p, const char16_t* text, size_t left) {
    const __m128i v = LoadUnits(text, left);
    const unsigned stop = StopLanes(v, left);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(p), _mm_packus_epi16(v, v));
    return stop ? size_t(__builtin_ctz(stop)) / 2 : 8;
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

// Stores the plain runs of the terminated text at s to p, eight units to a load and a store,
// while p keeps Room bytes before limit and the loads stay in s's page: `lanes` gives the units of
// a block that end a run, `put` stores a block's bytes. True with p and s at the terminator;
// false with them at what is left to the caller.
template <ptrdiff_t Room, class Lanes, class Put>
inline bool PutTerminatedRuns(char*& p, const char* limit, const char16_t*& s, Lanes lanes,
                              Put put) {
    if (!kLoadsMayPassTheEnd) return false;
    while (limit - p >= Room && LoadStaysInPage(s)) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
        const unsigned stop = lanes(v);
        put(p, _mm_packus_epi16(v, v));
        const size_t k = stop ? size_t(__builtin_ctz(stop)) / 2 : 8;
        p += k;
        s += k;
        if (k < 8) return *s == 0;
    }
    return false;
}

}  // namespace kwxml

#else

namespace kwxml {
inline size_t UnitsLength(const char16_t* s) {
    return std::char_traits<char16_t>::length(s);
}
}  // namespace kwxml

#endif

namespace kwxml {

// EscapeTo for a terminated text, which needs no length first: its terminator ends a plain run
// as a control character does. When the text's end is known, a terminator before it leaves the
// text to the caller. The room at p ends at limit; null, with bytes past p that count for
// nothing, when the text needs more.
inline char* EscapeTerminatedTo(char* p, const char* limit, const char16_t* s, bool attribute,
                                const char16_t* end = nullptr) {
#ifdef __SSE2__
    const auto lanes = [](__m128i v) { return StopLanes(v); };
    const auto put = [](char* at, __m128i bytes) {
        _mm_storel_epi64(reinterpret_cast<__m128i*>(at), bytes);
    };
    if (PutTerminatedRuns<16>(p, limit, s, lanes, put)) return !end || s == end ? p : nullptr;
#endif
    const std::u16string_view rest(s, end ? size_t(end - s) : UnitsLength(s));
    if (limit - p < ptrdiff_t(kEscapedMaxPerUnit * rest.size() + kEscapedSlack)) return nullptr;
    return EscapeTo(p, rest, attribute);
}

}  // namespace kwxml
