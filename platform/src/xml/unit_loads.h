// Eight UTF-16 units in a register, for the short texts and names of XML writing, where a loop
// over the units would cost more than the rest of the work.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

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

}  // namespace kwxml

#endif
