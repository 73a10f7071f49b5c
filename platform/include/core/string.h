// String: an owning UTF-16 text with the helpers of the core library: find, whole-word find,
// substrings, case, trim, printf-style Format and string-table loading.
#pragma once

#include <compare>
#include <string>
#include <string_view>

#include "com/bstr.h"
#include "com/module.h"
#include "core/case_map.h"
#include "core/format_arg.h"

class String {
  public:
    static constexpr long npos = -1;

    String() = default;
    String(const OLECHAR* text) : s_(text ? text : u"") {}
    String(std::u16string_view text) : s_(text) {}
    String(std::u16string text) : s_(std::move(text)) {}
    static String FromUtf8(std::string_view text) { return String(Utf8ToUtf16(text)); }
    static String FromBstr(BSTR text) { return String(BstrView(text)); }

    // printf-style formatting (see KwFormatAppend); %s takes any text, %d any integer.
    template <class... A>
    static String Format(std::u16string_view format, const A&... args) {
        String r;
        r.AppendFormat(format, args...);
        return r;
    }
    template <class... A>
    String& AppendFormat(std::u16string_view format, const A&... args) {
        if constexpr (sizeof...(A) == 0) {
            KwFormatAppend(s_, format, nullptr, 0);
        } else {
            const KwFormatArg a[] = {KwFormatArg(args)...};
            KwFormatAppend(s_, format, a, sizeof...(A));
        }
        return *this;
    }

    // Text id of a module's string table; empty (and false) when there is none.
    bool LoadString(HMODULE module, UINT id);
    static String FromResource(HMODULE module, UINT id);

    const OLECHAR* c_str() const { return s_.c_str(); }
    std::u16string_view View() const { return s_; }
    operator std::u16string_view() const { return s_; }
    const std::u16string& Std() const { return s_; }
    std::u16string& Std() { return s_; }
    std::string Utf8() const { return Utf16ToUtf8(s_); }
    // A new BSTR copy; the caller frees it.
    BSTR AllocBstr() const { return SysAllocStringLen(s_.data(), static_cast<UINT>(s_.size())); }
    long Length() const { return static_cast<long>(s_.size()); }
    bool IsEmpty() const { return s_.empty(); }
    OLECHAR operator[](long i) const { return s_[static_cast<size_t>(i)]; }
    void Clear() { s_.clear(); }

    String& Append(std::u16string_view t) {
        s_.append(t);
        return *this;
    }
    String& Append(OLECHAR c) {
        s_.push_back(c);
        return *this;
    }
    String& operator+=(std::u16string_view t) { return Append(t); }
    String& operator+=(OLECHAR c) { return Append(c); }
    friend String operator+(const String& a, std::u16string_view b) {
        String r(a);
        r.s_.append(b);
        return r;
    }

    // Index of the first occurrence at or after start, or -1. An empty needle is found at start
    // (when start is within the text).
    long Find(std::u16string_view needle, long start = 0) const;
    long Find(OLECHAR c, long start = 0) const;
    long FindNoCase(std::u16string_view needle, long start = 0) const;
    // Index of the last occurrence, or -1.
    long ReverseFind(OLECHAR c) const;
    // Index of the first occurrence of any of chars, or -1.
    long FindOneOf(std::u16string_view chars, long start = 0) const;
    // First occurrence that is a whole word: the characters just before and just after it are
    // not word characters (letters, digits, '_') or are the text's ends. Only the needle's own
    // first and last characters decide whether a boundary is required on that side, so
    // "payload=" is found in "a=1&payload=x" but not in "mypayload=x".
    long FindWholeWord(std::u16string_view word, long start = 0) const;

    // Up to count characters from start (all the rest for count < 0); clipped to the text.
    String Substring(long start, long count = -1) const;
    String Left(long count) const { return Substring(0, count); }
    String Right(long count) const;

    // Case mapping of ASCII, Latin-1, Latin Extended-A, Greek and Cyrillic; other characters stay.
    String& MakeLower();
    String& MakeUpper();
    String Lower() const { return String(*this).MakeLower(); }
    String Upper() const { return String(*this).MakeUpper(); }

    // Removes blanks, tabs, line feeds and carriage returns (or the given characters).
    String& Trim(std::u16string_view chars = u" \t\r\n");
    String& TrimLeft(std::u16string_view chars = u" \t\r\n");
    String& TrimRight(std::u16string_view chars = u" \t\r\n");

    // Replaces every occurrence of from (not empty) by to; returns the count.
    long Replace(std::u16string_view from, std::u16string_view to);

    bool StartsWith(std::u16string_view t) const { return s_.starts_with(t); }
    bool EndsWith(std::u16string_view t) const { return s_.ends_with(t); }
    bool EqualsNoCase(std::u16string_view t) const { return KwEqualsNoCase(s_, t); }
    // <0, 0, >0 after case mapping.
    int CompareNoCase(std::u16string_view t) const { return KwCompareNoCase(s_, t); }

    // The number at the start of the text, as strtol reads it (leading blanks, sign, decimal
    // digits); 0 when there is none, clamped to the LONG range on overflow.
    LONG AsLong() const;
    // The number at the start of the text (decimal point '.', exponent allowed); 0.0 when none.
    double AsDouble() const;

    friend bool operator==(const String& a, const String& b) { return a.s_ == b.s_; }
    friend bool operator==(const String& a, std::u16string_view b) { return a.s_ == b; }
    friend bool operator==(const String& a, const OLECHAR* b) {
        return a.s_ == std::u16string_view(b ? b : u"");
    }
    friend std::strong_ordering operator<=>(const String& a, const String& b) {
        return a.s_ <=> b.s_;
    }

  private:
    std::u16string s_;
};

inline KwFormatArg::KwFormatArg(const String& s) : kind(kText), text(s.View()) {}
