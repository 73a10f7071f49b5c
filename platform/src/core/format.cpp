// printf-style formatting over typed arguments, independent of the C locale.
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstring>
#include <functional>

#include "core/format_arg.h"

namespace {

// One conversion's parsed flags, width and precision; KwFormatAppend fills it and the Emit and
// Format helpers read it.
struct Spec {
    bool left = false, plus = false, space = false, zero = false, alt = false;
    int width = 0;
    // -1 means none was given, which differs from 0: %d of 0 prints "0", but %.0d of 0 prints
    // nothing.
    int precision = -1;
    bool wide64 = false;  // ll, I64, j, z, t: negative values wrap at 64 bits for %u %x %o
};

void AppendAscii(std::u16string& out, std::string_view s) {
    // The step through unsigned char keeps a byte of 0x80 or more from being sign-extended to
    // 0xFFxx.
    for (char c : s) out.push_back(char16_t(static_cast<unsigned char>(c)));
}

// Pads body (with its sign or prefix first) to the width.
void Emit(std::u16string& out, const Spec& sp, std::u16string_view prefix, std::u16string_view body,
          bool zeroPad) {
    size_t len = prefix.size() + body.size();
    // Width is a minimum: longer text gets pad 0 and is never cut. Width 6 with prefix "-" and
    // body "42" gives pad 3.
    size_t pad = sp.width > 0 && size_t(sp.width) > len ? size_t(sp.width) - len : 0;
    if (sp.left) {
        // Tested first, so '-' wins over zero padding: "-42   ".
        out.append(prefix).append(body).append(pad, u' ');
    } else if (zeroPad) {
        // The zeros go between sign and digits: "-00042", not "000-42".
        out.append(prefix).append(pad, u'0').append(body);
    } else {
        out.append(pad, u' ').append(prefix).append(body);
    }
}

// For text, precision is a maximum length in UTF-16 units: "%.3s" of "abcdef" gives "abc". The
// zero flag has no effect here; padding is with spaces.
void EmitText(std::u16string& out, const Spec& sp, std::u16string_view text) {
    if (sp.precision >= 0 && size_t(sp.precision) < text.size())
        text = text.substr(0, size_t(sp.precision));
    Emit(out, sp, u"", text, false);
}

// Sign and magnitude arrive apart, so that the lowest int64_t, whose magnitude 2^63 does not fit
// the signed type, still prints.
void FormatInteger(std::u16string& out, const Spec& sp, char conv, bool negative, uint64_t mag) {
    int base = (conv == 'x' || conv == 'X' || conv == 'p') ? 16 : conv == 'o' ? 8 : 10;
    // The longest result, 64 bits in octal, takes 22 digits, so to_chars cannot run out of room.
    char buf[72];
    auto r = std::to_chars(buf, buf + sizeof buf, mag, base);
    std::string digits(buf, r.ptr);
    if (conv == 'X')
        for (char& c : digits) c = char(std::toupper(static_cast<unsigned char>(c)));
    if (sp.precision >= 0) {
        // As in C, a zero printed with precision 0 has no digits at all.
        if (sp.precision == 0 && mag == 0) digits.clear();
        // For integers, precision is a minimum digit count: %.5d of 42 gives "00042". The sign is
        // not counted.
        if (digits.size() < size_t(sp.precision))
            digits.insert(0, size_t(sp.precision) - digits.size(), '0');
    }
    std::u16string prefix;
    // negative comes in true only for d and i, since the caller wraps negatives for the other
    // conversions. '+' and space likewise act on d and i alone.
    if (negative)
        prefix = u"-";
    else if (conv == 'd' || conv == 'i') {
        if (sp.plus)
            prefix = u"+";
        else if (sp.space)
            prefix = u" ";
    }
    // With '#', zero gets no 0x, as in C; 'p' has it even for zero.
    if ((sp.alt && mag != 0 && base == 16) || conv == 'p') prefix += conv == 'X' ? u"0X" : u"0x";
    // '#' in octal only makes sure of one leading zero: 8 gives "010", a number already padded by
    // precision gets no more, and %#.0o of 0 gives "0".
    if (sp.alt && base == 8 && (digits.empty() || digits[0] != '0')) digits.insert(0, 1, '0');
    std::u16string body;
    AppendAscii(body, digits);
    // An explicit precision turns zero padding off, as in C: %08.3d of 5 gives "     005".
    Emit(out, sp, prefix, body, sp.zero && !sp.left && sp.precision < 0);
}

// Formats the absolute value through to_chars, which ignores the locale, and puts the sign in the
// prefix so that zero padding can go between them.
void FormatFloat(std::u16string& out, const Spec& sp, char conv, double v) {
    int precision = sp.precision < 0 ? 6 : sp.precision;
    char lower = char(std::tolower(static_cast<unsigned char>(conv)));
    // signbit rather than v < 0, so that -0.0 keeps its minus sign.
    bool negative = std::signbit(v);
    double mag = std::fabs(v);
    std::string digits;
    if (std::isnan(v) || std::isinf(v)) {
        digits = std::isnan(v) ? "nan" : "inf";
    } else {
        std::chars_format f = lower == 'f'   ? std::chars_format::fixed
                              : lower == 'e' ? std::chars_format::scientific
                                             : std::chars_format::general;
        // A fixed number can need 309 digits before the point plus the precision.
        char local[512];
        std::string big;
        char* b = local;
        size_t cap = sizeof local;
        // The 400 covers the integer digits, point and exponent. The local buffer therefore serves
        // precisions up to 112; a precision of 200 takes 600 characters from big.
        if (size_t(precision) + 400 > cap) {
            big.resize(size_t(precision) + 400);
            // b points into big, so big must not be resized again before digits is assigned.
            b = big.data();
            cap = big.size();
        }
        auto r = std::to_chars(b, b + cap, mag, f, precision);
        if (r.ec != std::errc()) return;
        digits.assign(b, r.ptr);
        // '#' keeps the point even without decimals: %#.0f of 3 gives "3.".
        if (sp.alt && precision == 0 && lower == 'f') digits.push_back('.');
    }
    // This also turns "inf" and "nan" into "INF" and "NAN"; the exponent letter changes along with
    // them.
    if (conv == 'F' || conv == 'E' || conv == 'G')
        for (char& c : digits) c = char(std::toupper(static_cast<unsigned char>(c)));
    std::u16string prefix = negative ? u"-" : sp.plus ? u"+" : sp.space ? u" " : u"";
    std::u16string body;
    AppendAscii(body, digits);
    // Infinity and NaN are padded with spaces, since zeros before "inf" would make no sense.
    Emit(out, sp, prefix, body, sp.zero && !sp.left && std::isfinite(v));
}

// Appends a code point, as a surrogate pair above 0xFFFF: 0x1F600 less 0x10000 is 0xF600, giving
// 0xD83D and 0xDE00. A code above 0x10FFFF keeps just its low 16 bits.
void AppendUnit(std::u16string& out, uint64_t code) {
    if (code > 0xFFFF && code <= 0x10FFFF) {
        code -= 0x10000;
        out.push_back(char16_t(0xD800 + (code >> 10)));
        out.push_back(char16_t(0xDC00 + (code & 0x3FF)));
    } else {
        out.push_back(char16_t(code));
    }
}

// Reads the argument of a '*' width or precision. Text, pointers, infinities and NaN count as 0.
int AsInt(const KwFormatArg& a) {
    switch (a.kind) {
        case KwFormatArg::kInt:
            return int(a.i);
        case KwFormatArg::kUInt:
        case KwFormatArg::kChar:
            return int(a.u);
        case KwFormatArg::kDouble:
            return std::isfinite(a.d) ? int(a.d) : 0;
        default:
            return 0;
    }
}

}  // namespace

// Copies literal text and parses each conversion into a Spec, then formats by its letter and the
// argument's own kind. Arguments are taken from left to right, those for '*' before the value.
// Once they run out, a conversion writes nothing; surplus arguments are ignored.
void KwFormatAppend(std::u16string& out, std::u16string_view f, const KwFormatArg* args,
                    size_t count) {
    // A format or argument text that lies in out itself would move while out grows.
    auto inOut = [&out](std::u16string_view t) {
        // std::less orders pointers into unrelated buffers; the plain < operator leaves that
        // result unspecified.
        std::less<const char16_t*> lt;
        return !t.empty() && !lt(t.data(), out.data()) && lt(t.data(), out.data() + out.size());
    };
    bool alias = inOut(f);
    for (size_t k = 0; k < count && !alias; ++k)
        alias = args[k].kind == KwFormatArg::kText && inOut(args[k].text);
    if (alias) {
        // out stays untouched until every view has been read. The recursion ends after one level,
        // because no text can lie inside the empty tmp.
        std::u16string tmp;
        KwFormatAppend(tmp, f, args, count);
        out.append(tmp);
        return;
    }
    size_t next = 0;
    auto take = [&]() -> const KwFormatArg* { return next < count ? &args[next++] : nullptr; };
    size_t i = 0;
    while (i < f.size()) {
        size_t pct = f.find(u'%', i);
        if (pct == std::u16string_view::npos) {
            out.append(f.substr(i));
            break;
        }
        out.append(f.substr(i, pct - i));
        size_t j = pct + 1;
        // Just an adjacent pair is an escape; "%5%" runs on to the default case and is copied as
        // written.
        if (j < f.size() && f[j] == u'%') {
            out.push_back(u'%');
            i = j + 1;
            continue;
        }
        Spec sp;
        // Flags may come in any order and repeat. A leading 0 is taken here, so it is a flag and
        // never part of the width.
        for (; j < f.size(); ++j) {
            char16_t c = f[j];
            if (c == u'-')
                sp.left = true;
            else if (c == u'+')
                sp.plus = true;
            else if (c == u' ')
                sp.space = true;
            else if (c == u'0')
                sp.zero = true;
            else if (c == u'#')
                sp.alt = true;
            else
                break;
        }
        if (j < f.size() && f[j] == u'*') {
            const KwFormatArg* a = take();
            int w = a ? AsInt(*a) : 0;
            // As in C, a negative '*' width means left alignment: -5 acts like "%-5d".
            if (w < 0) {
                sp.left = true;
                w = -w;
            }
            sp.width = w;
            ++j;
        } else {
            // The limit is tested before each digit, so the width reaches 999999 at most and
            // cannot overflow int. A digit left over is then read as the conversion letter.
            while (j < f.size() && f[j] >= u'0' && f[j] <= u'9' && sp.width < 100000)
                sp.width = sp.width * 10 + (f[j++] - u'0');
        }
        if (j < f.size() && f[j] == u'.') {
            ++j;
            // A point without digits means precision 0, not the default.
            sp.precision = 0;
            if (j < f.size() && f[j] == u'*') {
                const KwFormatArg* a = take();
                sp.precision = a ? AsInt(*a) : 0;
                // As in C, a negative '*' precision counts as not given.
                if (sp.precision < 0) sp.precision = -1;
                ++j;
            } else {
                while (j < f.size() && f[j] >= u'0' && f[j] <= u'9' && sp.precision < 100000)
                    sp.precision = sp.precision * 10 + (f[j++] - u'0');
            }
        }
        // Length modifiers: the argument's own kind decides, except the width of wrapping.
        int ls = 0;
        while (j < f.size()) {
            char16_t c = f[j];
            if (c == u'l') {
                // A single l leaves wrapping at 32 bits; only the second one widens it.
                if (++ls >= 2) sp.wide64 = true;
                ++j;
            } else if (c == u'h' || c == u'L' || c == u'w' || c == u'q') {
                if (c == u'q') sp.wide64 = true;
                ++j;
            } else if (c == u'z' || c == u'j' || c == u't') {
                sp.wide64 = true;
                ++j;
            } else if (c == u'I') {
                // substr stops at the end of the format, so a cut-off "I6" fails both comparisons
                // and is taken as a plain I.
                if (f.substr(j, 3) == u"I64") {
                    sp.wide64 = true;
                    j += 3;
                } else if (f.substr(j, 3) == u"I32") {
                    j += 3;
                } else {
                    sp.wide64 = true;
                    ++j;
                }
            } else {
                break;
            }
        }
        if (j >= f.size()) {  // a cut-off conversion is copied as it stands
            out.append(f.substr(pct));
            break;
        }
        // A non-ASCII unit becomes '?', which matches no case, so the default branch copies the
        // original text.
        char conv = f[j] < 0x80 ? char(f[j]) : '?';
        // Set before the switch, because the continue statements inside it go straight to the next
        // round of the outer loop.
        i = j + 1;
        switch (conv) {
            case 'd':
            case 'i':
            case 'u':
            case 'x':
            case 'X':
            case 'o': {
                const KwFormatArg* a = take();
                if (!a) break;
                // Text under a number conversion is printed as text, with precision cutting it,
                // instead of being misread as a number.
                if (a->kind == KwFormatArg::kText) {
                    EmitText(out, sp, a->text);
                    break;
                }
                if (a->kind == KwFormatArg::kUtf8) {
                    EmitText(out, sp, Utf8ToUtf16(a->utf8));
                    break;
                }
                bool neg = false;
                uint64_t mag = 0;
                if (a->kind == KwFormatArg::kInt) {
                    neg = a->i < 0;
                    // Negating in unsigned arithmetic avoids the overflow that -a->i would have
                    // for the lowest value.
                    mag = neg ? uint64_t(0) - uint64_t(a->i) : uint64_t(a->i);
                } else if (a->kind == KwFormatArg::kDouble) {
                    double t = std::isfinite(a->d) ? std::trunc(a->d) : 0.0;
                    // Clamped to stay inside the 64-bit signed range, so the cast below is
                    // defined: 1e30 prints as 9200000000000000000.
                    if (t >= 9.2e18) t = 9.2e18;
                    if (t <= -9.2e18) t = -9.2e18;
                    neg = t < 0;
                    mag = uint64_t(neg ? -t : t);
                } else if (a->kind == KwFormatArg::kPointer) {
                    mag = uint64_t(reinterpret_cast<uintptr_t>(a->p));
                } else {
                    mag = a->u;
                }
                if (neg && conv != 'd' && conv != 'i') {
                    // As printf shows a negative value under an unsigned conversion.
                    uint64_t bits = uint64_t(0) - mag;
                    // -1 under %x gives ffffffff, with ll sixteen f's. A magnitude above 2^31 does
                    // not fit 32 bits, so -2147483649 prints as ffffffff7fffffff even without ll.
                    mag = sp.wide64 || mag > 0x80000000ull ? bits : (bits & 0xFFFFFFFFull);
                    neg = false;
                }
                FormatInteger(out, sp, conv, neg, mag);
                break;
            }
            case 'f':
            case 'F':
            case 'e':
            case 'E':
            case 'g':
            case 'G': {
                const KwFormatArg* a = take();
                if (!a) break;
                double v = 0;
                switch (a->kind) {
                    case KwFormatArg::kDouble:
                        v = a->d;
                        break;
                    case KwFormatArg::kInt:
                        v = double(a->i);
                        break;
                    case KwFormatArg::kUInt:
                    case KwFormatArg::kChar:
                        v = double(a->u);
                        break;
                    case KwFormatArg::kText:
                        EmitText(out, sp, a->text);
                        // Continues the while loop, not the switch, and so skips FormatFloat
                        // below.
                        continue;
                    case KwFormatArg::kUtf8:
                        EmitText(out, sp, Utf8ToUtf16(a->utf8));
                        continue;
                    default:
                        break;
                }
                FormatFloat(out, sp, conv, v);
                break;
            }
            case 'c':
            case 'C': {
                const KwFormatArg* a = take();
                if (!a) break;
                std::u16string one;
                if (a->kind == KwFormatArg::kText)
                    one = a->text.substr(0, 1);
                else if (a->kind == KwFormatArg::kInt)
                    AppendUnit(one, uint64_t(a->i));
                else if (a->kind == KwFormatArg::kUInt || a->kind == KwFormatArg::kChar)
                    AppendUnit(one, a->u);
                // Emit rather than EmitText, so precision has no effect. An argument of another
                // kind leaves one empty, and just the padding is written.
                Emit(out, sp, u"", one, false);
                break;
            }
            case 's':
            case 'S': {
                const KwFormatArg* a = take();
                if (!a) break;
                std::u16string num;
                char buf[64];
                switch (a->kind) {
                    case KwFormatArg::kText:
                        EmitText(out, sp, a->text);
                        break;
                    case KwFormatArg::kUtf8:
                        EmitText(out, sp, Utf8ToUtf16(a->utf8));
                        break;
                    case KwFormatArg::kInt: {
                        auto r = std::to_chars(buf, buf + sizeof buf, a->i);
                        AppendAscii(num, std::string_view(buf, size_t(r.ptr - buf)));
                        EmitText(out, sp, num);
                        break;
                    }
                    case KwFormatArg::kUInt: {
                        auto r = std::to_chars(buf, buf + sizeof buf, a->u);
                        AppendAscii(num, std::string_view(buf, size_t(r.ptr - buf)));
                        EmitText(out, sp, num);
                        break;
                    }
                    case KwFormatArg::kDouble: {
                        // Without a precision, to_chars gives the shortest text that reads back as
                        // the same double: 0.1 stays "0.1". A precision in the format then cuts
                        // that text, as it does for integers: "%.3s" of 12345 gives "123".
                        auto r = std::to_chars(buf, buf + sizeof buf, a->d);
                        AppendAscii(num, std::string_view(buf, size_t(r.ptr - buf)));
                        EmitText(out, sp, num);
                        break;
                    }
                    case KwFormatArg::kChar:
                        AppendUnit(num, a->u);
                        EmitText(out, sp, num);
                        break;
                    case KwFormatArg::kPointer:
                        EmitText(out, sp, u"(pointer)");
                        break;
                }
                break;
            }
            case 'p': {
                const KwFormatArg* a = take();
                if (!a) break;
                uint64_t v = a->kind == KwFormatArg::kPointer
                                 ? uint64_t(reinterpret_cast<uintptr_t>(a->p))
                             : a->kind == KwFormatArg::kInt ? uint64_t(a->i)
                                                            : a->u;
                // The sign is passed as false, so a negative integer shows its 64-bit pattern: -1
                // gives 0x and sixteen f's.
                FormatInteger(out, sp, 'p', false, v);
                break;
            }
            default:  // not a conversion: copied as it stands
                // Copied from the percent sign on, so flags and width survive: "%5y" stays "%5y".
                out.append(f.substr(pct, i - pct));
                break;
        }
    }
}
