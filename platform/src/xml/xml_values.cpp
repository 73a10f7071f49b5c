/*
 * Converts values to XML text and back. AppendVariant picks the writer by the variant's type, and
 * its strings go through AppendEscaped, which feeds EscapeTo piece by piece through a stack
 * buffer. The writers add to the end of the caller's string. The parsers share one pattern: clear
 * the result, trim, copy to a small ASCII buffer, convert, and store the value only once the whole
 * text has been accepted.
 */
#include "xml/xml_values.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "com/bstr.h"
#include "core/double_text.h"
#include "xml/unit_loads.h"

namespace kwxml {

namespace {

// Writes one to four bytes without checking room or validity, so callers replace lone surrogates
// first. U+20AC takes the three-byte branch and becomes E2 82 AC.
char* PutCodePoint(char* p, uint32_t cp) {
    if (cp < 0x80) {
        *p++ = char(cp);
    } else if (cp < 0x800) {
        *p++ = char(0xC0 | (cp >> 6));
        *p++ = char(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        *p++ = char(0xE0 | (cp >> 12));
        *p++ = char(0x80 | ((cp >> 6) & 0x3F));
        *p++ = char(0x80 | (cp & 0x3F));
    } else {
        *p++ = char(0xF0 | (cp >> 18));
        *p++ = char(0x80 | ((cp >> 12) & 0x3F));
        *p++ = char(0x80 | ((cp >> 6) & 0x3F));
        *p++ = char(0x80 | (cp & 0x3F));
    }
    return p;
}

template <size_t N>
char* Put(char* p, const char (&text)[N]) {
    // N counts the literal's terminating zero, which is not copied: "&lt;" has N = 5 and puts 4
    // bytes.
    std::memcpy(p, text, N - 1);
    return p + N - 1;
}

constexpr uint32_t kReplacement = 0xFFFD;

// Writes the reference (or replacement) an ASCII character needs; null when it needs none.
char* PutAsciiEscape(char* p, uint32_t c, bool attribute) {
    switch (c) {
        case '&':
            return Put(p, "&amp;");
        case '<':
            return Put(p, "&lt;");
        case '>':
            return Put(p, "&gt;");
        case '"':
            return Put(p, "&quot;");
        case '\r':
            // A parser turns a bare carriage return into a line feed, and tabs and line feeds in
            // attribute values into blanks; references escape both normalizations.
            return Put(p, "&#13;");
        case '\t':
            return attribute ? Put(p, "&#9;") : nullptr;
        case '\n':
            return attribute ? Put(p, "&#10;") : nullptr;
        default:
            return c < 0x20 ? PutCodePoint(p, kReplacement) : nullptr;
    }
}

std::u16string_view Trim(std::u16string_view s) {
    auto blank = [](char16_t c) { return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r'; };
    while (!s.empty() && blank(s.front())) s.remove_prefix(1);
    while (!s.empty() && blank(s.back())) s.remove_suffix(1);
    return s;
}

// ASCII copy of a short text; false when it holds anything else or is too long.
bool ToAscii(std::u16string_view s, char* buf, size_t cap, size_t* len) {
    // Strictly shorter than cap, because the terminating zero needs a place too.
    if (s.size() >= cap) return false;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] > 0x7F) return false;
        buf[i] = char(s[i]);
    }
    *len = s.size();
    buf[s.size()] = 0;
    return true;
}

// Reads n characters without knowing the length, so the caller must make sure they lie within the
// buffer. On failure *value is left untouched.
bool Digits(const char* s, int n, int* value) {
    int v = 0;
    for (int i = 0; i < n; ++i) {
        if (s[i] < '0' || s[i] > '9') return false;
        v = v * 10 + (s[i] - '0');
    }
    *value = v;
    return true;
}

}  // namespace

// For c below 0x80 only: a larger value would be cut to one byte.
char* PutAsciiEscaped(char* p, uint32_t c, bool attribute) {
    if (char* escaped = PutAsciiEscape(p, c, attribute)) return escaped;
    *p = char(c);
    return p + 1;
}

// Room is the caller's duty and is not checked here. Six bytes per unit suffice: the longest
// reference is "&quot;", a single unit outside ASCII takes at most three bytes, and a surrogate
// pair takes four for its two units.
char* EscapeTo(char* out, std::u16string_view text, bool attribute) {
    // Built at compile time. Control characters stay false, so tab and line ends reach
    // PutAsciiEscaped, which decides by the attribute flag.
    static constexpr auto kPlain = [] {
        std::array<bool, 128> plain{};
        for (int c = 0x20; c < 0x80; ++c)
            plain[size_t(c)] = c != '&' && c != '<' && c != '>' && c != '"';
        return plain;
    }();
    char* p = out;
    const size_t n = text.size();
    for (size_t i = 0; i < n; ++i) {
#ifdef __SSE2__
        // Runs of plain ASCII, the bulk of most texts, eight units to a load and a store; the
        // room of eight bytes past the text takes a short run's whole store.
        for (;;) {
            const size_t plain = PutPlainRun(p, text.data() + i, n - i);
            p += plain;
            i += plain;
            // Fewer than eight units taken means the run has stopped, at the end or at a unit that
            // the code below must handle.
            if (plain < 8 || i >= n) break;
        }
        if (i >= n) break;
#endif
        uint32_t c = text[i];
        if (c < 0x80) {
            if (kPlain[c])
                *p++ = char(c);
            else
                p = PutAsciiEscaped(p, c, attribute);
            continue;
        }
        if (c >= 0xD800 && c <= 0xDBFF) {
            if (i + 1 < n && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
                // Each half carries ten bits: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 =
                // 0x1F600. The low half is then skipped, or it would be written again as a lone
                // one.
                uint32_t cp = 0x10000 + ((c - 0xD800) << 10) + (uint32_t(text[i + 1]) - 0xDC00);
                p = PutCodePoint(p, cp);
                ++i;
            } else {
                p = PutCodePoint(p, kReplacement);
            }
            continue;
        }
        // A high surrogate never gets here, so this catches low ones without a partner and the two
        // noncharacters.
        if ((c >= 0xDC00 && c <= 0xDFFF) || c == 0xFFFE || c == 0xFFFF) c = kReplacement;
        p = PutCodePoint(p, c);
    }
    return p;
}

void AppendEscaped(std::string& out, std::u16string_view text, bool attribute) {
    constexpr size_t kUnits = 256;
    char chunk[kEscapedMaxPerUnit * kUnits + kEscapedSlack];
    while (!text.empty()) {
        // Only a full piece of 256 units can be shortened below, to 255, so each round takes at
        // least one unit and the loop ends.
        size_t n = std::min(text.size(), kUnits);
        // A surrogate pair stays in one piece.
        if (n < text.size() && text[n - 1] >= 0xD800 && text[n - 1] <= 0xDBFF) --n;
        out.append(chunk, size_t(EscapeTo(chunk, text.substr(0, n), attribute) - chunk));
        text.remove_prefix(n);
    }
}

void AppendEscapedUtf8(std::string& out, std::string_view text, bool attribute) {
    out.reserve(out.size() + text.size());
    char reference[8];
    for (char ch : text) {
        auto c = uint8_t(ch);
        // Bytes from 0x80 on belong to multi-byte sequences and pass unchecked. A null end means
        // the byte goes out as it is, which also covers tab and line feed in element text.
        char* end = c >= 0x80 || (c >= 0x20 && c != '&' && c != '<' && c != '>' && c != '"')
                        ? nullptr
                        : PutAsciiEscape(reference, c, attribute);
        if (end)
            out.append(reference, size_t(end - reference));
        else
            out.push_back(ch);
    }
}

void AppendDouble(std::string& out, double value) {
    if (std::isnan(value)) {
        out.append("NaN");
        return;
    }
    // XML Schema spells the infinities INF and -INF, unlike the C library's "inf".
    if (std::isinf(value)) {
        out.append(value < 0 ? "-INF" : "INF");
        return;
    }
    char buf[kDouble16TextMax];
    out.append(buf, FormatDouble16(value, buf));
}

// Not routed through AppendDouble, which would show the widening: 0.1f is written as 0.1 here, but
// as 0.1000000014901161 with sixteen digits.
void AppendFloat(std::string& out, float value) {
    if (std::isnan(value)) {
        out.append("NaN");
        return;
    }
    if (std::isinf(value)) {
        out.append(value < 0 ? "-INF" : "INF");
        return;
    }
    char buf[32];
    auto r = std::to_chars(buf, buf + sizeof buf, value);
    out.append(buf, r.ptr);
}

void AppendInt(std::string& out, int64_t value) {
    // The longest 64-bit value takes 20 characters, sign included, so the conversion cannot run
    // out of room and its error code is not looked at.
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, value);
    out.append(buf, r.ptr);
}

void AppendUInt(std::string& out, uint64_t value) {
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, value);
    out.append(buf, r.ptr);
}

bool AppendDate(std::string& out, DATE value) {
    KwDateTime t{};
    // The year has exactly four places, so others are refused. Nothing has been appended by then,
    // and out is unchanged on failure.
    if (!KwDateToParts(value, &t) || t.year < 0 || t.year > 9999) return false;
    char buf[32];
    // Fills from the right and pads with zeros: 7 at width 2 gives "07", and 5 milliseconds at
    // width 3 give "005".
    auto put = [&](int v, int width, char* at) {
        for (int i = width - 1; i >= 0; --i) {
            at[i] = char('0' + v % 10);
            v /= 10;
        }
    };
    put(t.year, 4, buf);
    buf[4] = '-';
    put(t.month, 2, buf + 5);
    buf[7] = '-';
    put(t.day, 2, buf + 8);
    buf[10] = 'T';
    put(t.hour, 2, buf + 11);
    buf[13] = ':';
    put(t.minute, 2, buf + 14);
    buf[16] = ':';
    put(t.second, 2, buf + 17);
    size_t len = 19;
    if (t.millisecond > 0) {
        buf[19] = '.';
        put(t.millisecond, 3, buf + 20);
        len = 23;
    }
    out.append(buf, len);
    return true;
}

void AppendBase64(std::string& out, const uint8_t* data, size_t size) {
    static constexpr char kAlphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    // Four characters for each started group of three bytes: 4 bytes need (4 + 2) / 3 * 4 = 8.
    out.reserve(out.size() + (size + 2) / 3 * 4);
    size_t i = 0;
    for (; i + 3 <= size; i += 3) {
        // Three bytes form 24 bits, read as four groups of six; the top group needs no mask, as
        // nothing lies above it.
        uint32_t v = (uint32_t(data[i]) << 16) | (uint32_t(data[i + 1]) << 8) | data[i + 2];
        out.push_back(kAlphabet[v >> 18]);
        out.push_back(kAlphabet[(v >> 12) & 63]);
        out.push_back(kAlphabet[(v >> 6) & 63]);
        out.push_back(kAlphabet[v & 63]);
    }
    // A single last byte fills two characters, the second padded with zero bits: 0x41 gives index
    // 16 twice, hence "QQ==".
    if (size - i == 1) {
        uint32_t v = uint32_t(data[i]) << 16;
        out.push_back(kAlphabet[v >> 18]);
        out.push_back(kAlphabet[(v >> 12) & 63]);
        out.append("==");
    } else if (size - i == 2) {
        uint32_t v = (uint32_t(data[i]) << 16) | (uint32_t(data[i + 1]) << 8);
        out.push_back(kAlphabet[v >> 18]);
        out.push_back(kAlphabet[(v >> 12) & 63]);
        out.push_back(kAlphabet[(v >> 6) & 63]);
        out.push_back('=');
    }
}

HRESULT ParseDouble(std::u16string_view text, double* value) {
    if (!value) return E_POINTER;
    *value = 0;
    char buf[128];
    size_t len = 0;
    // Blank texts and texts of 128 or more characters after trimming count as a type mismatch.
    if (!ToAscii(Trim(text), buf, sizeof buf, &len) || len == 0) return DISP_E_TYPEMISMATCH;
    std::string_view s(buf, len);
    // The special values are matched exactly, case included.
    if (s == "NaN") return (*value = std::numeric_limits<double>::quiet_NaN()), S_OK;
    if (s == "INF" || s == "+INF") return (*value = std::numeric_limits<double>::infinity()), S_OK;
    if (s == "-INF") return (*value = -std::numeric_limits<double>::infinity()), S_OK;
    const char* b = buf;
    // std::from_chars takes a minus sign but no plus sign.
    if (*b == '+') ++b;
    const char* d = *b == '-' ? b + 1 : b;
    if (!((*d >= '0' && *d <= '9') || *d == '.')) return DISP_E_TYPEMISMATCH;  // no "inf" or "nan"
    double v = 0;
    auto r = std::from_chars(b, buf + len, v, std::chars_format::general);
    if (r.ec == std::errc::result_out_of_range) return DISP_E_OVERFLOW;
    // The number must use up the whole text: "1.5x" stops at the x and is refused.
    if (r.ec != std::errc() || r.ptr != buf + len) return DISP_E_TYPEMISMATCH;
    *value = v;
    return S_OK;
}

HRESULT ParseInteger(std::u16string_view text, int64_t minValue, int64_t maxValue, int64_t* value) {
    if (!value) return E_POINTER;
    *value = 0;
    char buf[64];
    size_t len = 0;
    if (!ToAscii(Trim(text), buf, sizeof buf, &len) || len == 0) return DISP_E_TYPEMISMATCH;
    const char* b = buf;
    // The plus is skipped unless a minus follows, so "+-5" still fails in from_chars, as does a
    // lone "+".
    if (*b == '+' && len > 1 && buf[1] != '-') ++b;
    int64_t v = 0;
    auto r = std::from_chars(b, buf + len, v);
    if (r.ec == std::errc::result_out_of_range) return DISP_E_OVERFLOW;
    if (r.ec != std::errc() || r.ptr != buf + len) return DISP_E_TYPEMISMATCH;
    // Both kinds of excess give the same error: with bounds of -32768 and 32767, "40000" ends
    // here, while a number beyond 64 bits has already failed above.
    if (v < minValue || v > maxValue) return DISP_E_OVERFLOW;
    *value = v;
    return S_OK;
}

HRESULT ParseDate(std::u16string_view text, DATE* value) {
    if (!value) return E_POINTER;
    *value = 0;
    char buf[64];
    size_t len = 0;
    // Ten characters are the bare date, so the fixed positions read next are all inside the text.
    if (!ToAscii(Trim(text), buf, sizeof buf, &len) || len < 10) return DISP_E_TYPEMISMATCH;
    KwDateTime t{};
    if (!Digits(buf, 4, &t.year) || buf[4] != '-' || !Digits(buf + 5, 2, &t.month) ||
        buf[7] != '-' || !Digits(buf + 8, 2, &t.day))
        return DISP_E_TYPEMISMATCH;
    size_t i = 10;
    if (i < len && buf[i] == 'T') {
        // 'T' and "HH:MM:SS" take nine characters; the length is tested before any of them is
        // read.
        if (len < i + 9 || !Digits(buf + i + 1, 2, &t.hour) || buf[i + 3] != ':' ||
            !Digits(buf + i + 4, 2, &t.minute) || buf[i + 6] != ':' ||
            !Digits(buf + i + 7, 2, &t.second))
            return DISP_E_TYPEMISMATCH;
        i += 9;
        if (i < len && buf[i] == '.') {
            ++i;
            int ms = 0, digits = 0;
            while (i < len && buf[i] >= '0' && buf[i] <= '9') {
                // Digits after the third are accepted but dropped, not rounded: ".1239" gives 123.
                if (digits < 3) ms = ms * 10 + (buf[i] - '0');
                ++digits;
                ++i;
            }
            if (digits == 0) return DISP_E_TYPEMISMATCH;
            // Short fractions are scaled up to milliseconds: ".5" gives 5, then 50, then 500.
            for (int d = digits; d < 3; ++d) ms *= 10;
            t.millisecond = ms;
        }
    }
    if (i < len) {  // time-zone designator: checked, not applied
        int hh = 0, mm = 0;
        if (buf[i] == 'Z' && i + 1 == len) {
        } else if ((buf[i] == '+' || buf[i] == '-') && len == i + 6 &&
                   Digits(buf + i + 1, 2, &hh) && buf[i + 3] == ':' &&
                   Digits(buf + i + 4, 2, &mm) && hh <= 14 && mm < 60) {
        } else {
            return DISP_E_TYPEMISMATCH;
        }
    }
    // Only coarse ranges are tested here, not the length of the month. Second 60 and hour 24 pass,
    // the latter just as 24:00:00, and KwDateFromParts has the last word.
    if (t.month < 1 || t.month > 12 || t.day < 1 || t.day > 31 || t.hour > 24 || t.minute > 59 ||
        t.second > 60)
        return DISP_E_TYPEMISMATCH;
    if (t.hour == 24 && (t.minute || t.second || t.millisecond)) return DISP_E_TYPEMISMATCH;
    if (!KwDateFromParts(t, value)) return DISP_E_TYPEMISMATCH;
    return S_OK;
}

namespace {

// Exact: 4 decimal places, trailing zeros dropped.
void AppendCurrency(std::string& out, int64_t units) {
    // Negated as unsigned, since the lowest int64_t has no positive counterpart.
    uint64_t mag = units < 0 ? uint64_t(0) - uint64_t(units) : uint64_t(units);
    if (units < 0) out.push_back('-');
    AppendUInt(out, mag / 10000);
    uint32_t frac = uint32_t(mag % 10000);
    if (!frac) return;
    // For -12500 the magnitude gives 1 and a fraction of 2500, so the text is "-1.25". The
    // fraction is not zero here, so dropping zeros stops at a digit.
    char digits[5] = {char('0' + frac / 1000), char('0' + frac / 100 % 10),
                      char('0' + frac / 10 % 10), char('0' + frac % 10), 0};
    int len = 4;
    while (digits[len - 1] == '0') --len;
    out.push_back('.');
    out.append(digits, size_t(len));
}

}  // namespace

TextResult AppendByteArray(std::string& out, SAFEARRAY* a) {
    if (!a) return {};
    if (SafeArrayGetDim(a) != 1 || SafeArrayGetElemsize(a) != 1)
        return {DISP_E_TYPEMISMATCH, u"A one-dimensional byte array was expected."};
    void* data = nullptr;
    HRESULT hr = SafeArrayAccessData(a, &data);
    // Without a reason text, so the caller can tell this from a fault of the value itself.
    if (FAILED(hr)) return {hr, {}};
    // Elements are one byte each, as checked above, so their count is the size in bytes.
    AppendBase64(out, static_cast<const uint8_t*>(data), a->rgsabound[0].cElements);
    SafeArrayUnaccessData(a);
    return {};
}

// Appends in place, so a caller that needs out unchanged after a failure must cut it back to its
// former size.
TextResult AppendVariant(std::string& out, const VARIANT& v) {
    switch (v.vt) {
        case VT_EMPTY:
        case VT_NULL:
            return {};
        case VT_I1:
            AppendInt(out, v.cVal);
            return {};
        case VT_UI1:
            AppendInt(out, v.bVal);
            return {};
        case VT_I2:
            AppendInt(out, v.iVal);
            return {};
        case VT_UI2:
            AppendInt(out, v.uiVal);
            return {};
        case VT_I4:
            AppendInt(out, v.lVal);
            return {};
        case VT_UI4:
            AppendInt(out, v.ulVal);
            return {};
        case VT_INT:
            AppendInt(out, v.intVal);
            return {};
        case VT_UINT:
            AppendInt(out, v.uintVal);
            return {};
        case VT_I8:
            AppendInt(out, v.llVal);
            return {};
        // Unsigned types up to 32 bits fit into int64_t, but this one would turn negative from
        // 2^63 on and has its own writer.
        case VT_UI8:
            AppendUInt(out, v.ullVal);
            return {};
        case VT_ERROR:
            AppendInt(out, v.scode);
            return {};
        case VT_R4:
            AppendFloat(out, v.fltVal);
            return {};
        case VT_R8:
            AppendDouble(out, v.dblVal);
            return {};
        case VT_BOOL:
            out.append(v.boolVal ? "true" : "false");
            return {};
        case VT_BSTR:
            // Escaped as element text: tabs and line feeds stay bare, so the result is not meant
            // for an attribute value.
            AppendEscaped(out, BstrView(v.bstrVal), false);
            return {};
        case VT_CY:
            // A currency is a 64-bit count of ten-thousandths; it is read as that integer to avoid
            // rounding through a double.
            AppendCurrency(out, v.llVal);
            return {};
        case VT_DATE:
            if (!AppendDate(out, v.date)) return {DISP_E_OVERFLOW, u"The date cannot be written."};
            if (DateIsUtc(v)) out += 'Z';
            return {};
        case VT_ARRAY | VT_UI1:
            return AppendByteArray(out, v.parray);
        case VT_BYREF | VT_VARIANT:
            if (!v.pvarVal) return {E_POINTER, {}};
            return AppendVariant(out, *v.pvarVal);
        // Refused by name, so that objects never reach the general conversion below.
        case VT_UNKNOWN:
        case VT_DISPATCH:
            return {DISP_E_TYPEMISMATCH, u"An object value cannot be written as text."};
        default: {
            VARIANT text;
            VariantInit(&text);
            HRESULT hr = VariantChangeType(&text, &v, 0, VT_BSTR);
            if (FAILED(hr)) return {hr, u"The value cannot be written as text."};
            // The converted string belongs to the local variant, so it is copied out before
            // VariantClear frees it.
            AppendEscaped(out, BstrView(text.bstrVal), false);
            VariantClear(&text);
            return {};
        }
    }
}

}  // namespace kwxml
