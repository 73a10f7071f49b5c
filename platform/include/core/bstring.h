// BString: owns one BSTR and frees it when it goes.
#pragma once

#include <string>
#include <string_view>
#include <utility>

#include "com/bstr.h"
#include "core/case_map.h"

class BString {
  public:
    BString() = default;
    BString(const OLECHAR* text) : s_(text ? SysAllocString(text) : nullptr) {}
    BString(std::u16string_view text)
        : s_(SysAllocStringLen(text.data(), static_cast<UINT>(text.size()))) {}
    static BString FromUtf8(std::string_view text) { return Adopt(SysAllocStringUtf8(text)); }
    // Takes ownership of a BSTR the caller allocated.
    static BString Adopt(BSTR s) {
        BString b;
        b.s_ = s;
        return b;
    }
    BString(const BString& o) : s_(o.s_ ? SysAllocStringLen(o.s_, SysStringLen(o.s_)) : nullptr) {}
    BString(BString&& o) noexcept : s_(std::exchange(o.s_, nullptr)) {}
    ~BString() { SysFreeString(s_); }
    BString& operator=(const BString& o) {
        if (this != &o) {
            BSTR n = o.s_ ? SysAllocStringLen(o.s_, SysStringLen(o.s_)) : nullptr;
            SysFreeString(s_);
            s_ = n;
        }
        return *this;
    }
    BString& operator=(BString&& o) noexcept {
        if (this != &o) {
            SysFreeString(s_);
            s_ = std::exchange(o.s_, nullptr);
        }
        return *this;
    }

    BSTR Get() const { return s_; }
    operator BSTR() const { return s_; }
    bool IsNull() const { return s_ == nullptr; }
    bool IsEmpty() const { return SysStringLen(s_) == 0; }
    UINT Length() const { return SysStringLen(s_); }
    std::u16string_view View() const { return BstrView(s_); }
    std::string Utf8() const { return BstrToUtf8(s_); }

    // Frees what is held and gives the slot for an out argument.
    BSTR* Put() {
        SysFreeString(s_);
        s_ = nullptr;
        return &s_;
    }
    BSTR Detach() { return std::exchange(s_, nullptr); }
    // A new copy for an out argument; null stays null.
    BSTR Copy() const { return s_ ? SysAllocStringLen(s_, SysStringLen(s_)) : nullptr; }
    HRESULT CopyTo(BSTR* out) const {
        if (!out) return E_POINTER;
        *out = Copy();
        return (*out || !s_) ? S_OK : E_OUTOFMEMORY;
    }

    // Appends text (a null BString becomes that text).
    BString& Append(std::u16string_view text) {
        std::u16string_view cur = View();
        BSTR n = SysAllocStringLen(nullptr, static_cast<UINT>(cur.size() + text.size()));
        if (!n) return *this;
        std::u16string_view::traits_type::copy(n, cur.data(), cur.size());
        std::u16string_view::traits_type::copy(n + cur.size(), text.data(), text.size());
        SysFreeString(s_);
        s_ = n;
        return *this;
    }
    BString& operator+=(std::u16string_view text) { return Append(text); }
    bool EqualsNoCase(std::u16string_view text) const { return KwEqualsNoCase(View(), text); }
    // <0, 0, >0 comparing the texts unit by unit (null and empty are equal).
    int Compare(std::u16string_view text) const { return View().compare(text); }
    int CompareNoCase(std::u16string_view text) const { return KwCompareNoCase(View(), text); }

    // Text comparisons: a null BString equals the empty text.
    friend bool operator==(const BString& a, std::u16string_view b) { return a.View() == b; }
    friend bool operator==(const BString& a, const BString& b) { return a.View() == b.View(); }
    friend bool operator==(const BString& a, const OLECHAR* b) {
        return a.View() == (b ? std::u16string_view(b) : std::u16string_view());
    }

  private:
    BSTR s_ = nullptr;
};
