#include "com/bstr.h"

#include <cstdlib>
#include <cstring>

namespace {
// Layout: [uint32 byte length][text][two zero bytes]; the BSTR points at the text.
BSTR AllocBytes(const void* data, UINT bytes) {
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

BSTR SysAllocString(const OLECHAR* text) {
    if (!text) return nullptr;
    return SysAllocStringLen(text, UINT(KwStrLen(text)));
}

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

UINT SysStringLen(BSTR s) {
    return SysStringByteLen(s) / UINT(sizeof(OLECHAR));
}

// Request and response texts are mostly ASCII: runs of it are copied in bulk.
void AppendUtf16ToUtf8(std::u16string_view text, std::string& out) {
    out.reserve(out.size() + text.size());
    const char16_t* p = text.data();
    const size_t n = text.size();
    for (size_t i = 0; i < n; ++i) {
        size_t run = i;
        while (run < n && p[run] < 0x80) ++run;
        if (run > i) {
            size_t at = out.size();
            out.resize(at + (run - i));
            char* d = out.data() + at;
            for (size_t k = i; k < run; ++k) *d++ = char(p[k]);
            i = run;
            if (i >= n) break;
        }
        char32_t c = p[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < n && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (char32_t(text[i + 1]) - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = 0xFFFD;
        }
        if (c < 0x800) {
            out.push_back(char(0xC0 | (c >> 6)));
            out.push_back(char(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            out.push_back(char(0xE0 | (c >> 12)));
            out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(char(0x80 | (c & 0x3F)));
        } else {
            out.push_back(char(0xF0 | (c >> 18)));
            out.push_back(char(0x80 | ((c >> 12) & 0x3F)));
            out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(char(0x80 | (c & 0x3F)));
        }
    }
}

void AppendUtf8ToUtf16(std::string_view text, std::u16string& out) {
    out.reserve(out.size() + text.size());
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    const size_t n = text.size();
    size_t i = 0;
    while (i < n) {
        size_t run = i;
        while (run < n && s[run] < 0x80) ++run;
        if (run > i) {
            size_t at = out.size();
            out.resize(at + (run - i));
            char16_t* d = out.data() + at;
            for (size_t k = i; k < run; ++k) *d++ = char16_t(s[k]);
            i = run;
            continue;
        }
        unsigned char b = s[i];
        // Lead bytes F5 to FF start no sequence at all.
        int extra = b >= 0xF0 && b < 0xF5   ? 3
                    : b >= 0xE0 && b < 0xF0 ? 2
                    : b >= 0xC2 && b < 0xE0 ? 1
                                            : -1;
        char32_t c = extra == 3 ? b & 0x07 : extra == 2 ? b & 0x0F : b & 0x1F;
        bool ok = extra > 0;
        if (ok) {
            for (int k = 1; k <= extra; ++k) {
                if (i + size_t(k) >= n || (s[i + size_t(k)] & 0xC0) != 0x80) {
                    ok = false;
                    break;
                }
                c = (c << 6) | (s[i + size_t(k)] & 0x3F);
            }
        }
        if (ok && ((extra == 2 && (c < 0x800 || (c >= 0xD800 && c <= 0xDFFF))) ||
                   (extra == 3 && (c < 0x10000 || c > 0x10FFFF))))
            ok = false;
        if (!ok) {
            out.push_back(char16_t(0xFFFD));
            ++i;
            continue;
        }
        if (c >= 0x10000) {
            c -= 0x10000;
            out.push_back(char16_t(0xD800 + (c >> 10)));
            out.push_back(char16_t(0xDC00 + (c & 0x3FF)));
        } else {
            out.push_back(char16_t(c));
        }
        i += size_t(extra) + 1;
    }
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

BSTR SysAllocStringUtf8(std::string_view text) {
    // ASCII, the common case, widens in place without a second buffer.
    size_t i = 0;
    while (i < text.size() && static_cast<unsigned char>(text[i]) < 0x80) ++i;
    if (i == text.size()) {
        BSTR out = SysAllocStringLen(nullptr, UINT(text.size()));
        if (!out) return nullptr;
        for (size_t k = 0; k < text.size(); ++k) out[k] = char16_t(text[k]);
        return out;
    }
    std::u16string w = Utf8ToUtf16(text);
    return SysAllocStringLen(w.data(), UINT(w.size()));
}

void* CoTaskMemAlloc(size_t bytes) {
    return std::malloc(bytes ? bytes : 1);
}
void CoTaskMemFree(void* p) {
    std::free(p);
}
