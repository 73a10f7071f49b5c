// UTF-16 units in registers, eight or sixteen at a time, for the short texts and names of XML
// writing, where a loop over the units would cost more than the rest of the work.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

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

// A load of `Bytes` bytes at s that may pass a text's end stays within s's page.
template <uintptr_t Bytes = 16>
inline bool LoadStaysInPage(const char16_t* s) {
    return (uintptr_t(s) & 4095) <= 4096 - Bytes;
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

// Units as bytes, sixteen to a register: a unit up to 0xFF keeps its value, one past it packs to
// 0xFF and one past 0x7FFF to 0, so that every unit that is not ASCII ends a plain run, as a
// byte from 0x80 or as a terminator that the caller finds is none.
inline __m128i PackUnits(__m128i low, __m128i high) {
    return _mm_packus_epi16(low, high);
}

// The bytes (one bit each) that end a plain run of text: below 0x20 or from 0x80, the signed
// bytes below 0x20, whose saturated difference to it is negative; '<' and '>', which differ in
// one bit, as do '"' and '&'.
inline unsigned TextStops(__m128i bytes) {
    __m128i stop = _mm_subs_epi8(bytes, _mm_set1_epi8(0x20));
    stop = _mm_or_si128(stop,
                        _mm_cmpeq_epi8(_mm_or_si128(bytes, _mm_set1_epi8(2)), _mm_set1_epi8('>')));
    stop = _mm_or_si128(stop,
                        _mm_cmpeq_epi8(_mm_or_si128(bytes, _mm_set1_epi8(4)), _mm_set1_epi8('&')));
    return unsigned(_mm_movemask_epi8(stop));
}

// The bytes that end a name's ASCII run: 0 and from 0x80, the signed bytes below 1.
inline unsigned NameStops(__m128i bytes) {
    return unsigned(_mm_movemask_epi8(_mm_subs_epi8(bytes, _mm_set1_epi8(1))));
}

// Bits of the bytes past a text's `left` units, of eight.
inline unsigned BytesPast(size_t left) {
    return left >= 8 ? 0u : 0xFFu & (~0u << left);
}

// The length of a run of eight units or less whose stops are `stop`.
inline size_t RunOfEight(unsigned stop) {
    stop &= 0xFFu;  // eight units packed twice into one register
    return stop ? size_t(__builtin_ctz(stop)) : 8;
}

// Stores the plain run that starts text (eight bytes at p) and returns its length in units.
inline size_t PutPlainRun(char* p, const char16_t* text, size_t left) {
    const __m128i v = LoadUnits(text, left);
    const __m128i bytes = PackUnits(v, v);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(p), bytes);
    return RunOfEight(TextStops(bytes) | BytesPast(left));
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

inline void StoreBlock(char* at, __m128i bytes) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(at), bytes);
}

// The sixteen units from s can be read in one block: they stay in s's page.
inline bool BlockReadable(const char16_t* s) {
    return kLoadsMayPassTheEnd && LoadStaysInPage<32>(s);
}
// The same, and s is not null, in one test: one past the page's start, which the null pointer
// is at, moves to the page before. A block at a page's start, rare, is turned away as well.
inline bool BlockReadableNotNull(const char16_t* s) {
    return kLoadsMayPassTheEnd && ((uintptr_t(s) - 1) & 4095) < 4096 - 32;
}

// Stores the sixteen units at s as bytes (`put`, 16 at p) and returns the bytes that end a run
// among them (`stops`).
template <class Stops, class Put>
inline unsigned PutBlock(char* p, const char16_t* s, Stops stops, Put put) {
    const __m128i bytes = PackUnits(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s)),
                                    _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 8)));
    put(p, bytes);
    return stops(bytes);
}

// Stores the plain runs of the terminated text at s to p, sixteen units to two loads and one
// store, while p is at most last and the loads stay in s's page: `stops` gives the bytes of a
// block that end a run, `put` stores a block's bytes (16 at p). True with p and s at the
// terminator; false with them at what is left to the caller.
template <class Stops, class Put>
inline bool PutTerminatedRuns(char*& p, const char* last, const char16_t*& s, Stops stops,
                              Put put) {
    while (p <= last && BlockReadable(s)) {
        const unsigned stop = PutBlock(p, s, stops, put);
        if (stop) {
            const size_t k = size_t(__builtin_ctz(stop));
            p += k;
            s += k;
            return *s == 0;
        }
        p += 16;
        s += 16;
    }
    return false;
}

// The bits of the first n bytes of a block.
alignas(64) static constexpr uint32_t kFirstBytes[17] = {
    0x0,   0x1,   0x3,   0x7,   0xF,    0x1F,   0x3F,   0x7F,  0xFF,
    0x1FF, 0x3FF, 0x7FF, 0xFFF, 0x1FFF, 0x3FFF, 0x7FFF, 0xFFFF};

// A text of up to sixteen units whose 32 bytes from its start are readable, as an attribute
// list keeps them, in one block: stored whole, with p past it, when none of its units ends a
// plain run (`stops`); false with nothing counted otherwise. The caller has checked the room.
// No loop and no terminator to look for, for the short names and values of attribute lists.
// Stored before the check, which may then take the bytes' register.
template <class Stops>
inline bool PutReadableShortRun(char*& p, std::u16string_view s, Stops stops) {
    const __m128i bytes =
        PackUnits(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s.data())),
                  _mm_loadu_si128(reinterpret_cast<const __m128i*>(s.data() + 8)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), bytes);
    if (stops(bytes) & kFirstBytes[s.size()]) return false;
    p += s.size();
    return true;
}
// The same for any text of known length, p at most last.
template <class Stops>
inline bool PutShortRun(char*& p, const char* last, std::u16string_view s, Stops stops) {
    return s.size() <= 16 && p <= last && BlockReadable(s.data()) &&
           PutReadableShortRun(p, s, stops);
}
inline bool PutShortName(char*& p, const char* last, std::u16string_view s) {
    return PutShortRun(p, last, s, NameStops);
}
inline bool PutReadableShortName(char*& p, std::u16string_view s) {
    return PutReadableShortRun(p, s, NameStops);
}
inline bool PutReadableShortText(char*& p, std::u16string_view s) {
    return PutReadableShortRun(p, s, TextStops);
}

// The plain runs of the terminated text at s to p (see PutTerminatedRuns); true when they are
// the whole text, up to its end when that is known.
inline bool PutTerminatedTextRuns(char*& p, const char* last, const char16_t*& s,
                                  const char16_t* end = nullptr) {
    return PutTerminatedRuns(p, last, s, TextStops, StoreBlock) && (!end || s == end);
}

}  // namespace kwxml

#else

namespace kwxml {
inline size_t UnitsLength(const char16_t* s) {
    return std::char_traits<char16_t>::length(s);
}
inline bool PutShortName(char*&, const char*, std::u16string_view) {
    return false;
}
inline bool PutReadableShortName(char*&, std::u16string_view) {
    return false;
}
inline bool PutReadableShortText(char*&, std::u16string_view) {
    return false;
}
inline bool PutTerminatedTextRuns(char*&, const char*, const char16_t*&,
                                  const char16_t* = nullptr) {
    return false;
}
}  // namespace kwxml

#endif
