// The typed arguments of String::Format: each argument keeps its kind, so a mismatch between a
// conversion and its argument is converted, never read as the wrong type.
#pragma once

#include <concepts>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>

#include "com/bstr.h"
#include "core/bstring.h"

class String;

struct KwFormatArg {
    enum Kind { kInt, kUInt, kDouble, kText, kUtf8, kChar, kPointer } kind = kInt;
    int64_t i = 0;
    uint64_t u = 0;
    double d = 0;
    std::u16string_view text;
    std::string_view utf8;
    const void* p = nullptr;

    KwFormatArg(bool v) : kind(kInt), i(v ? 1 : 0) {}
    KwFormatArg(char16_t c) : kind(kChar), u(c) {}
    KwFormatArg(char c) : kind(kChar), u(static_cast<unsigned char>(c)) {}
    template <std::signed_integral T>
    KwFormatArg(T v) : kind(kInt), i(v) {}
    template <std::unsigned_integral T>
    KwFormatArg(T v) : kind(kUInt), u(v) {}
    template <class T>
    requires std::is_enum_v<T> KwFormatArg(T v) : kind(kInt), i(static_cast<int64_t>(v)) {}
    KwFormatArg(double v) : kind(kDouble), d(v) {}
    KwFormatArg(float v) : kind(kDouble), d(v) {}
    // A null text formats as "(null)".
    KwFormatArg(const OLECHAR* s)
        : kind(kText), text(s ? std::u16string_view(s, KwStrLen(s)) : u"(null)") {}
    KwFormatArg(OLECHAR* s) : KwFormatArg(static_cast<const OLECHAR*>(s)) {}
    KwFormatArg(std::u16string_view s) : kind(kText), text(s) {}
    KwFormatArg(const std::u16string& s) : kind(kText), text(s) {}
    KwFormatArg(const String& s);
    KwFormatArg(const BString& s) : kind(kText), text(s.View()) {}
    // Narrow texts are UTF-8.
    KwFormatArg(const char* s) : kind(kUtf8), utf8(s ? std::string_view(s) : "(null)") {}
    KwFormatArg(char* s) : KwFormatArg(static_cast<const char*>(s)) {}
    KwFormatArg(std::string_view s) : kind(kUtf8), utf8(s) {}
    KwFormatArg(const std::string& s) : kind(kUtf8), utf8(s) {}
    template <class T>
    KwFormatArg(T* ptr) : kind(kPointer), p(ptr) {}
};

// printf-style formatting into out (appended): flags "-+ 0#", width and precision (also "*"),
// length modifiers h hh l ll I64 z j t (ignored: the argument's own kind counts), conversions
// d i u x X o c s S f F e E g G p and %%. Numbers never depend on the C locale.
void KwFormatAppend(std::u16string& out, std::u16string_view format, const KwFormatArg* args,
                    size_t count);
