// Basic COM types of the stand-in platform: integers, GUIDs, HRESULTs, IUnknown and the
// reference-counting smart pointer. Same semantics as COM, not the Windows binary layout.
#pragma once

#include <atomic>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>

using BYTE = uint8_t;
using WORD = uint16_t;
using DWORD = uint32_t;
using ULONG = uint32_t;
using LONG = int32_t;
using UINT = uint32_t;
using INT = int32_t;
using BOOL = int32_t;
using HRESULT = int32_t;
using SCODE = int32_t;
using LCID = uint32_t;
using OLECHAR = char16_t;
using LPOLESTR = OLECHAR*;
using LPCOLESTR = const OLECHAR*;
using VARIANT_BOOL = int16_t;

constexpr BOOL TRUE = 1;
constexpr BOOL FALSE = 0;
constexpr VARIANT_BOOL VARIANT_TRUE = -1;
constexpr VARIANT_BOOL VARIANT_FALSE = 0;

// HRESULT values, as Windows defines them.
constexpr HRESULT S_OK = 0;
constexpr HRESULT S_FALSE = 1;
constexpr HRESULT E_NOTIMPL = static_cast<HRESULT>(0x80004001u);
constexpr HRESULT E_NOINTERFACE = static_cast<HRESULT>(0x80004002u);
constexpr HRESULT E_POINTER = static_cast<HRESULT>(0x80004003u);
constexpr HRESULT E_ABORT = static_cast<HRESULT>(0x80004004u);
constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005u);
constexpr HRESULT E_UNEXPECTED = static_cast<HRESULT>(0x8000FFFFu);
constexpr HRESULT E_ACCESSDENIED = static_cast<HRESULT>(0x80070005u);
constexpr HRESULT E_HANDLE = static_cast<HRESULT>(0x80070006u);
constexpr HRESULT E_OUTOFMEMORY = static_cast<HRESULT>(0x8007000Eu);
constexpr HRESULT E_INVALIDARG = static_cast<HRESULT>(0x80070057u);
constexpr HRESULT CLASS_E_NOAGGREGATION = static_cast<HRESULT>(0x80040110u);
constexpr HRESULT CLASS_E_CLASSNOTAVAILABLE = static_cast<HRESULT>(0x80040111u);
constexpr HRESULT REGDB_E_CLASSNOTREG = static_cast<HRESULT>(0x80040154u);
constexpr HRESULT REGDB_E_READREGDB = static_cast<HRESULT>(0x80040150u);
constexpr HRESULT REGDB_E_WRITEREGDB = static_cast<HRESULT>(0x80040151u);
constexpr HRESULT CO_E_CLASSSTRING = static_cast<HRESULT>(0x800401F3u);
constexpr HRESULT CO_E_DLLNOTFOUND = static_cast<HRESULT>(0x800401F8u);
constexpr HRESULT CO_E_ERRORINDLL = static_cast<HRESULT>(0x800401F9u);
constexpr HRESULT SELFREG_E_CLASS = static_cast<HRESULT>(0x80040201u);
constexpr HRESULT DISP_E_TYPEMISMATCH = static_cast<HRESULT>(0x80020005u);
constexpr HRESULT DISP_E_BADVARTYPE = static_cast<HRESULT>(0x80020008u);
constexpr HRESULT DISP_E_OVERFLOW = static_cast<HRESULT>(0x8002000Au);
constexpr HRESULT DISP_E_BADINDEX = static_cast<HRESULT>(0x8002000Bu);
constexpr HRESULT DISP_E_PARAMNOTFOUND = static_cast<HRESULT>(0x80020004u);
constexpr HRESULT DISP_E_ARRAYISLOCKED = static_cast<HRESULT>(0x8002000Du);
constexpr HRESULT STG_E_FILENOTFOUND = static_cast<HRESULT>(0x80030002u);
constexpr HRESULT STG_E_ACCESSDENIED = static_cast<HRESULT>(0x80030005u);
constexpr HRESULT STG_E_WRITEFAULT = static_cast<HRESULT>(0x8003001Du);
constexpr HRESULT STG_E_READFAULT = static_cast<HRESULT>(0x8003001Eu);
constexpr HRESULT STG_E_INVALIDFUNCTION = static_cast<HRESULT>(0x80030001u);

constexpr bool SUCCEEDED(HRESULT hr) {
    return hr >= 0;
}
constexpr bool FAILED(HRESULT hr) {
    return hr < 0;
}
// The HRESULT of a Win32 error code.
constexpr HRESULT HRESULT_FROM_WIN32(LONG code) {
    return code <= 0 ? code
                     : static_cast<HRESULT>((static_cast<uint32_t>(code) & 0xFFFFu) | 0x80070000u);
}

// A 128-bit identifier with the field split of the Windows GUID.
struct GUID {
    uint32_t Data1 = 0;
    uint16_t Data2 = 0;
    uint16_t Data3 = 0;
    uint8_t Data4[8] = {};

    friend constexpr bool operator==(const GUID& a, const GUID& b) {
        if (a.Data1 != b.Data1 || a.Data2 != b.Data2 || a.Data3 != b.Data3) return false;
        for (int i = 0; i < 8; ++i)
            if (a.Data4[i] != b.Data4[i]) return false;
        return true;
    }
};
using IID = GUID;
using CLSID = GUID;
using CATID = GUID;
using REFGUID = const GUID&;
using REFIID = const IID&;
using REFCLSID = const CLSID&;

namespace kw_detail {
constexpr uint32_t HexDigit(char c) {
    return c >= '0' && c <= '9'   ? static_cast<uint32_t>(c - '0')
           : c >= 'a' && c <= 'f' ? static_cast<uint32_t>(c - 'a' + 10)
           : c >= 'A' && c <= 'F' ? static_cast<uint32_t>(c - 'A' + 10)
                                  : throw "bad hex digit in GUID literal";
}
constexpr uint32_t Hex(const char* s, int n) {
    uint32_t v = 0;
    for (int i = 0; i < n; ++i) v = v * 16 + HexDigit(s[i]);
    return v;
}
}  // namespace kw_detail

// A GUID from its text "8-4-4-4-12", with or without braces; usable at compile time.
constexpr GUID KwGuid(const char* text) {
    const char* s = text[0] == '{' ? text + 1 : text;
    GUID g{};
    g.Data1 = kw_detail::Hex(s, 8);
    if (s[8] != '-' || s[13] != '-' || s[18] != '-' || s[23] != '-') throw "bad GUID literal";
    g.Data2 = static_cast<uint16_t>(kw_detail::Hex(s + 9, 4));
    g.Data3 = static_cast<uint16_t>(kw_detail::Hex(s + 14, 4));
    g.Data4[0] = static_cast<uint8_t>(kw_detail::Hex(s + 19, 2));
    g.Data4[1] = static_cast<uint8_t>(kw_detail::Hex(s + 21, 2));
    for (int i = 0; i < 6; ++i)
        g.Data4[2 + i] = static_cast<uint8_t>(kw_detail::Hex(s + 24 + 2 * i, 2));
    return g;
}

inline constexpr GUID GUID_NULL{};

// Declares the interface id of an interface struct; IidOf<T>() reads it.
#define KW_IID(text) static constexpr IID kIid = KwGuid(text)

template <class T>
constexpr const IID& IidOf() {
    return T::kIid;
}

struct IUnknown {
    KW_IID("00000000-0000-0000-C000-000000000046");
    virtual HRESULT QueryInterface(REFIID iid, void** out) = 0;
    virtual ULONG AddRef() = 0;
    virtual ULONG Release() = 0;

  protected:
    ~IUnknown() = default;
};
inline constexpr IID IID_IUnknown = IUnknown::kIid;

// Owning interface pointer: holds one reference, released when it goes.
template <class T>
class ComPtr {
  public:
    ComPtr() = default;
    ComPtr(std::nullptr_t) {}
    // Takes a new reference on p.
    explicit ComPtr(T* p) : p_(p) {
        if (p_) p_->AddRef();
    }
    ComPtr(const ComPtr& o) : p_(o.p_) {
        if (p_) p_->AddRef();
    }
    ComPtr(ComPtr&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
    ~ComPtr() { Reset(); }
    ComPtr& operator=(const ComPtr& o) {
        if (o.p_) o.p_->AddRef();
        Reset();
        p_ = o.p_;
        return *this;
    }
    ComPtr& operator=(ComPtr&& o) noexcept {
        if (this != &o) {
            Reset();
            p_ = std::exchange(o.p_, nullptr);
        }
        return *this;
    }
    ComPtr& operator=(std::nullptr_t) {
        Reset();
        return *this;
    }

    // Adopts a reference the caller already owns.
    static ComPtr Adopt(T* p) {
        ComPtr c;
        c.p_ = p;
        return c;
    }
    void Attach(T* p) {
        Reset();
        p_ = p;
    }
    T* Detach() { return std::exchange(p_, nullptr); }
    void Reset() {
        if (T* p = std::exchange(p_, nullptr)) p->Release();
    }
    // Releases what is held and gives the slot for an out argument.
    T** Put() {
        Reset();
        return &p_;
    }
    void** PutVoid() { return reinterpret_cast<void**>(Put()); }

    T* Get() const { return p_; }
    T* operator->() const { return p_; }
    T& operator*() const { return *p_; }
    explicit operator bool() const { return p_ != nullptr; }

    // Hands a new reference to an out argument.
    HRESULT CopyTo(T** out) const {
        if (!out) return E_POINTER;
        *out = p_;
        if (p_) p_->AddRef();
        return S_OK;
    }
    template <class U>
    HRESULT As(ComPtr<U>& out) const {
        if (!p_) {
            out.Reset();
            return E_POINTER;
        }
        return p_->QueryInterface(IidOf<U>(), out.PutVoid());
    }
    template <class U>
    ComPtr<U> As() const {
        ComPtr<U> r;
        As(r);
        return r;
    }
    // Queries src for T into this pointer.
    template <class U>
    HRESULT QueryFrom(U* src) {
        Reset();
        if (!src) return E_POINTER;
        return src->QueryInterface(IidOf<T>(), PutVoid());
    }

  private:
    T* p_ = nullptr;
};

// Two interface pointers name one object when their IUnknowns are the same pointer.
bool KwIsSameObject(IUnknown* a, IUnknown* b);

template <>
struct std::hash<GUID> {
    size_t operator()(const GUID& g) const noexcept {
        uint64_t a = g.Data1 | (uint64_t(g.Data2) << 32) | (uint64_t(g.Data3) << 48);
        uint64_t b = 0;
        for (int i = 0; i < 8; ++i) b = (b << 8) | g.Data4[i];
        return std::hash<uint64_t>()(a ^ (b * 0x9E3779B97F4A7C15ull));
    }
};

// Text form "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" in upper-case hexadecimal.
std::string GuidToString(const GUID& g);
std::u16string GuidToU16String(const GUID& g);
// Parses the text form, braces optional; false on any other text.
bool GuidFromString(std::string_view text, GUID* out);
bool GuidFromString(std::u16string_view text, GUID* out);
// A fresh random GUID (version 4), its bits from the random source below.
HRESULT CoCreateGuid(GUID* out);
// Fills out with count bytes of the kernel's cryptographic random source (getrandom).
HRESULT KwSystemRandomBytes(void* out, size_t count);
// The source CoCreateGuid draws from; tests replace it (null restores the system source) and get
// the one it replaces.
using KwRandomSource = HRESULT (*)(void* out, size_t count);
KwRandomSource KwSetRandomSource(KwRandomSource source);
// Writes the braced text form into buf (at least 39 characters); returns the length with NUL, 0 on
// a short buffer.
int StringFromGUID2(REFGUID g, OLECHAR* buf, int cch);
// The calling thread's id.
DWORD GetCurrentThreadId();
