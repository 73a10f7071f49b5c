/*
 * Formats, parses and generates GUIDs, and offers small helpers for random bytes, thread ids and
 * object identity. Text and generated bytes are both taken most significant byte first when the
 * numeric fields are assembled. New GUIDs draw on a replaceable random source that starts out as
 * the kernel's.
 */
#include <sys/random.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>

#include "com/bstr.h"
#include "com/types.h"

std::string GuidToString(const GUID& g) {
    // The braced form has 38 characters, so it fits with its terminator.
    char buf[40];
    std::snprintf(buf, sizeof buf, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", g.Data1,
                  g.Data2, g.Data3, g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4],
                  g.Data4[5], g.Data4[6], g.Data4[7]);
    return buf;
}

std::u16string GuidToU16String(const GUID& g) {
    std::string s = GuidToString(g);
    return std::u16string(s.begin(), s.end());
}

namespace {
int HexValue(char32_t c) {
    if (c >= '0' && c <= '9') return int(c - '0');
    if (c >= 'a' && c <= 'f') return int(c - 'a' + 10);
    if (c >= 'A' && c <= 'F') return int(c - 'A' + 10);
    return -1;
}

// Accepts the 36-character form, bare or in braces, in either letter case. The result is written
// only after the whole text has parsed.
template <class View>
bool ParseGuid(View t, GUID* out) {
    if (!out) return false;
    if (t.size() == 38) {
        if (t.front() != '{' || t.back() != '}') return false;
        t = t.substr(1, 36);
    }
    if (t.size() != 36) return false;
    uint8_t bytes[16];
    size_t b = 0;
    for (size_t i = 0; i < 36;) {
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (t[i] != '-') return false;
            ++i;
            continue;
        }
        // Digit groups have even lengths (8, 4, 4, 4, 12), so a pair never straddles a hyphen, and
        // the last pair reads positions 34 and 35.
        int hi = HexValue(char32_t(t[i])), lo = HexValue(char32_t(t[i + 1]));
        if (hi < 0 || lo < 0) return false;
        bytes[b++] = uint8_t(hi * 16 + lo);
        i += 2;
    }
    GUID g;
    g.Data1 =
        uint32_t(bytes[0]) << 24 | uint32_t(bytes[1]) << 16 | uint32_t(bytes[2]) << 8 | bytes[3];
    g.Data2 = uint16_t(bytes[4] << 8 | bytes[5]);
    g.Data3 = uint16_t(bytes[6] << 8 | bytes[7]);
    for (int i = 0; i < 8; ++i) g.Data4[i] = bytes[8 + i];
    *out = g;
    return true;
}
}  // namespace

bool GuidFromString(std::string_view text, GUID* out) {
    return ParseGuid(text, out);
}
bool GuidFromString(std::u16string_view text, GUID* out) {
    return ParseGuid(text, out);
}

// The kernel may deliver fewer bytes than asked or be interrupted by a signal, so this loops until
// the buffer is full. After E_FAIL part of it may already be written.
HRESULT KwSystemRandomBytes(void* out, size_t count) {
    if (!out && count) return E_POINTER;
    auto* bytes = static_cast<unsigned char*>(out);
    while (count > 0) {
        const ssize_t got = ::getrandom(bytes, count, 0);
        if (got < 0) {
            if (errno == EINTR) continue;
            return E_FAIL;
        }
        bytes += got;
        count -= size_t(got);
    }
    return S_OK;
}

namespace {
// Atomic, so the source can be swapped while other threads create GUIDs.
std::atomic<KwRandomSource> g_randomSource{&KwSystemRandomBytes};
}  // namespace

// Returns the previous source so that the caller can put it back; null selects the kernel's.
KwRandomSource KwSetRandomSource(KwRandomSource source) {
    return g_randomSource.exchange(source ? source : &KwSystemRandomBytes);
}

// GUIDs name lock ids, which are bearer tokens: every random bit comes from the kernel's
// cryptographic source, never from a seeded generator whose state an observer could recover.
HRESULT CoCreateGuid(GUID* out) {
    if (!out) return E_POINTER;
    unsigned char b[16];
    const HRESULT hr = g_randomSource.load()(b, sizeof b);
    if (FAILED(hr)) return hr;
    out->Data1 = uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | b[3];
    out->Data2 = uint16_t(b[4] << 8 | b[5]);
    // Marks version 4 in the top four bits: bytes AB CD become 0x4BCD.
    out->Data3 = uint16_t(((b[6] << 8 | b[7]) & 0x0FFF) | 0x4000);
    for (int i = 0; i < 8; ++i) out->Data4[i] = b[8 + i];
    // The top two bits become 10, the standard variant: FF turns into BF.
    out->Data4[0] = uint8_t((out->Data4[0] & 0x3F) | 0x80);
    return S_OK;
}

// The buffer needs 39 units, 38 characters and a zero, and the returned count includes that zero.
// A smaller buffer is left untouched and gives 0.
int StringFromGUID2(REFGUID g, OLECHAR* buf, int cch) {
    if (!buf || cch < 39) return 0;
    std::string s = GuidToString(g);
    for (size_t i = 0; i < s.size(); ++i) buf[i] = OLECHAR(s[i]);
    buf[s.size()] = 0;
    return int(s.size() + 1);
}

DWORD GetCurrentThreadId() {
    return static_cast<DWORD>(::syscall(SYS_gettid));
}

// Interfaces of one object can have different addresses, so COM identity is decided by comparing
// the IUnknown pointers. Two nulls count as the same.
bool KwIsSameObject(IUnknown* a, IUnknown* b) {
    if (!a || !b) return a == b;
    IUnknown* ua = nullptr;
    IUnknown* ub = nullptr;
    bool same = false;
    if (SUCCEEDED(a->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&ua))) &&
        SUCCEEDED(b->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&ub))))
        same = ua == ub;
    // Each pointer is released on its own, since the first query may have succeeded and the second
    // failed.
    if (ua) ua->Release();
    if (ub) ub->Release();
    return same;
}
