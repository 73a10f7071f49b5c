/*
 * Allocates and frees length-prefixed strings and converts text between UTF-16 and UTF-8. The
 * allocation functions end in one helper that lays out the block, and the length functions read
 * the count stored in front of the text, so embedded zeros survive. The UTF-8 routes share one
 * decoder that writes into room reserved for the worst case, after which the caller sets the real
 * length. Malformed input in either direction becomes U+FFFD instead of failing the conversion.
 */
#include "com/bstr.h"

#include <malloc.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {
// Layout: [uint32 byte length][text][two zero bytes]; the BSTR points at the text.
BSTR AllocBytes(const void* data, UINT bytes) {
    // The stored length leaves out the prefix and the terminator: two UTF-16 units store 4 and
    // take 4 + 4 + 2 = 10 bytes.
    auto* block = static_cast<char*>(std::malloc(sizeof(uint32_t) + size_t(bytes) + 2));
    if (!block) return nullptr;
    uint32_t len = bytes;
    std::memcpy(block, &len, sizeof len);
    char* text = block + sizeof(uint32_t);
    if (data)
        std::memcpy(text, data, bytes);
    else
        std::memset(text, 0, bytes);
    text[bytes] = 0;
    text[bytes + 1] = 0;
    return reinterpret_cast<BSTR>(text);
}
// The caller rules out null first, since this steps back over the prefix without looking.
char* BlockOf(BSTR s) {
    return reinterpret_cast<char*>(s) - sizeof(uint32_t);
}
}  // namespace

size_t KwStrLen(const OLECHAR* s) {
    if (!s) return 0;
    size_t n = 0;
    while (s[n]) ++n;
    return n;
}

// Null stays null, while an empty text gives a non-null string of length 0.
BSTR SysAllocString(const OLECHAR* text) {
    if (!text) return nullptr;
    return SysAllocStringLen(text, UINT(KwStrLen(text)));
}

// Copies exactly length units, zeros included. A null text gives a zero-filled string of that
// length, which SysAllocStringUtf8 uses as a buffer to decode into.
BSTR SysAllocStringLen(const OLECHAR* text, UINT length) {
    return AllocBytes(text, length * UINT(sizeof(OLECHAR)));
}

BSTR SysAllocStringByteLen(const char* bytes, UINT length) {
    return AllocBytes(bytes, length);
}

void SysFreeString(BSTR s) {
    if (s) std::free(BlockOf(s));
}

BOOL SysReAllocString(BSTR* s, const OLECHAR* text) {
    return SysReAllocStringLen(s, text, UINT(KwStrLen(text)));
}

// The new string is built before the old one is freed, so text may point into *s, and a failed
// allocation leaves *s as it was.
BOOL SysReAllocStringLen(BSTR* s, const OLECHAR* text, UINT length) {
    if (!s) return FALSE;
    BSTR n = SysAllocStringLen(text, length);
    if (!n) return FALSE;
    SysFreeString(*s);
    *s = n;
    return TRUE;
}

UINT SysStringByteLen(BSTR s) {
    if (!s) return 0;
    uint32_t len;
    std::memcpy(&len, BlockOf(s), sizeof len);
    return len;
}

// An odd last byte is not counted: 5 bytes make 2 units.
UINT SysStringLen(BSTR s) {
    return SysStringByteLen(s) / UINT(sizeof(OLECHAR));
}

// Returns the end of what it wrote and adds no terminator. The caller provides 3 bytes per unit: a
// unit on its own takes at most 3, and a surrogate pair takes 4 for its two units.
char* Utf16ToUtf8Into(char* out, std::u16string_view text) {
    char* p = out;
    const size_t n = text.size();
    for (size_t i = 0; i < n; ++i) {
        char32_t c = text[i];
        if (c < 0x80) {
            *p++ = char(c);
            continue;
        }
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < n && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF) {
            // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. The extra increment skips
            // the low half.
            c = 0x10000 + ((c - 0xD800) << 10) + (char32_t(text[i + 1]) - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            // A surrogate without its partner has no UTF-8 form, so it is written as the three
            // bytes of U+FFFD.
            c = 0xFFFD;
        }
        if (c < 0x800) {
            *p++ = char(0xC0 | (c >> 6));
            *p++ = char(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            *p++ = char(0xE0 | (c >> 12));
            *p++ = char(0x80 | ((c >> 6) & 0x3F));
            *p++ = char(0x80 | (c & 0x3F));
        } else {
            *p++ = char(0xF0 | (c >> 18));
            *p++ = char(0x80 | ((c >> 12) & 0x3F));
            *p++ = char(0x80 | ((c >> 6) & 0x3F));
            *p++ = char(0x80 | (c & 0x3F));
        }
    }
    return p;
}

void AppendUtf16ToUtf8(std::u16string_view text, std::string& out) {
    // Converting in pieces of at most 256 units keeps the buffer on the stack at a fixed 768
    // bytes, whatever the length of the text. A piece shortened for a pair still has 255 units, so
    // the loop always advances.
    constexpr size_t kUnits = 256;
    char chunk[3 * kUnits];
    while (!text.empty()) {
        size_t n = std::min(text.size(), kUnits);
        // A surrogate pair stays in one piece.
        if (n < text.size() && text[n - 1] >= 0xD800 && text[n - 1] <= 0xDBFF) --n;
        out.append(chunk, size_t(Utf16ToUtf8Into(chunk, text.substr(0, n)) - chunk));
        text.remove_prefix(n);
    }
}

namespace {
// Decodes UTF-8 into out, which has room for text.size() units (never fewer are needed: each
// byte gives at most one unit, and a four-byte sequence two). A byte that starts no valid
// sequence becomes U+FFFD. Returns the number of units written.
size_t DecodeUtf8(std::string_view text, char16_t* out) {
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    const size_t n = text.size();
    char16_t* o = out;
    size_t i = 0;
    while (i < n) {
        unsigned char b = s[i];
        if (b < 0x80) {
            *o++ = char16_t(b);
            ++i;
            continue;
        }
        // Lead bytes F5 to FF start no sequence at all.
        int extra = b >= 0xF0 && b < 0xF5   ? 3
                    : b >= 0xE0 && b < 0xF0 ? 2
                    : b >= 0xC2 && b < 0xE0 ? 1
                                            : -1;
        // The masks keep the payload bits of the lead byte; each continuation byte then adds six
        // more.
        char32_t c = extra == 3 ? b & 0x07 : extra == 2 ? b & 0x0F : b & 0x1F;
        bool ok = extra > 0;
        if (ok) {
            for (int k = 1; k <= extra; ++k) {
                // The bounds test comes first, so a sequence cut off by the end of the text is
                // rejected without reading past it.
                if (i + size_t(k) >= n || (s[i + size_t(k)] & 0xC0) != 0x80) {
                    ok = false;
                    break;
                }
                c = (c << 6) | (s[i + size_t(k)] & 0x3F);
            }
        }
        // Well-formed bytes can still spell a forbidden value: an overlong form, a surrogate, or a
        // number above U+10FFFF. E0 80 80 decodes to 0, below 0x800, and is refused.
        if (ok && ((extra == 2 && (c < 0x800 || (c >= 0xD800 && c <= 0xDFFF))) ||
                   (extra == 3 && (c < 0x10000 || c > 0x10FFFF))))
            ok = false;
        // Only the first byte is consumed, so decoding resumes at the very next one: E0 80 80
        // yields three U+FFFD, and E2 82 41 yields two and then "A".
        if (!ok) {
            *o++ = char16_t(0xFFFD);
            ++i;
            continue;
        }
        if (c >= 0x10000) {
            // U+1F600 leaves 0xF600, whose upper ten bits give D83D and lower ten DE00.
            c -= 0x10000;
            *o++ = char16_t(0xD800 + (c >> 10));
            *o++ = char16_t(0xDC00 + (c & 0x3FF));
        } else {
            *o++ = char16_t(c);
        }
        i += size_t(extra) + 1;
    }
    return size_t(o - out);
}
}  // namespace

void AppendUtf8ToUtf16(std::string_view text, std::u16string& out) {
    const size_t at = out.size();
    // Grows to the worst case of one unit per byte, then cuts back to the units really written.
    out.resize(at + text.size());
    out.resize(at + DecodeUtf8(text, out.data() + at));
}

std::string Utf16ToUtf8(std::u16string_view text) {
    std::string out;
    AppendUtf16ToUtf8(text, out);
    return out;
}

std::u16string Utf8ToUtf16(std::string_view text) {
    std::u16string out;
    AppendUtf8ToUtf16(text, out);
    return out;
}

namespace {
// Decodes text into s, whose block has room for text.size() units, and sets its length.
void DecodeInto(BSTR s, std::string_view text) {
    const uint32_t bytes = uint32_t(DecodeUtf8(text, s) * sizeof(OLECHAR));
    std::memcpy(BlockOf(s), &bytes, sizeof bytes);
    s[bytes / sizeof(OLECHAR)] = 0;
}
}  // namespace

// Decoded straight into the string's block: values read from data sources come this way, one
// per field and row.
BSTR SysAllocStringUtf8(std::string_view text) {
    BSTR out = SysAllocStringLen(nullptr, UINT(text.size()));
    if (!out) return nullptr;
    DecodeInto(out, text);
    // A long text of few ASCII characters gets back the room it does not need.
    const size_t units = SysStringLen(out);
    // 3000 bytes of three-byte characters make 1000 units, so the block shrinks from 6006 to 2006
    // bytes. If realloc fails, the larger block is still valid and is kept.
    if (text.size() > 1024 && units < text.size() / 2) {
        const size_t bytes = sizeof(uint32_t) + (units + 1) * sizeof(OLECHAR);
        if (void* smaller = std::realloc(BlockOf(out), bytes))
            out = reinterpret_cast<BSTR>(static_cast<char*>(smaller) + sizeof(uint32_t));
    }
    return out;
}

// Reuses the current block when it can hold the worst case, so the pointer may stay the same. The
// text must not lie in that block, because decoding overwrites it. On failure *s keeps its old
// string.
BOOL SysReAllocStringUtf8(BSTR* s, std::string_view text) {
    if (!s) return FALSE;
    const size_t needed = sizeof(uint32_t) + text.size() * sizeof(OLECHAR) + sizeof(OLECHAR);
    if (*s && malloc_usable_size(BlockOf(*s)) >= needed) {
        DecodeInto(*s, text);
        return TRUE;
    }
    BSTR fresh = SysAllocStringUtf8(text);
    if (!fresh) return FALSE;
    SysFreeString(*s);
    *s = fresh;
    return TRUE;
}

void* CoTaskMemAlloc(size_t bytes) {
    // A request for zero bytes asks for one, so a null result means failure.
    return std::malloc(bytes ? bytes : 1);
}
void CoTaskMemFree(void* p) {
    std::free(p);
}
