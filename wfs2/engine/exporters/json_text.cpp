#include "wfs2/engine/exporters/json_text.h"

#include <charconv>
#include <cmath>

namespace {

constexpr char kHex[] = "0123456789abcdef";

// The escape of an ASCII character, or null when it stands as it is.
inline const char* ShortEscape(char16_t c) {
    switch (c) {
        case u'"':
            return "\\\"";
        case u'\\':
            return "\\\\";
        case u'\n':
            return "\\n";
        case u'\r':
            return "\\r";
        case u'\t':
            return "\\t";
        case u'\b':
            return "\\b";
        case u'\f':
            return "\\f";
        default:
            return nullptr;
    }
}

inline void AppendControl(std::string& out, unsigned c) {
    const char text[6] = {'\\', 'u', '0', '0', kHex[(c >> 4) & 0xF], kHex[c & 0xF]};
    out.append(text, 6);
}

inline void AppendCodePoint(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        // Two bytes carry 5 and 6 bits: U+00E9 gives 0xC3 0xA9.
        const char text[2] = {static_cast<char>(0xC0 | (cp >> 6)),
                              static_cast<char>(0x80 | (cp & 0x3F))};
        out.append(text, 2);
    } else if (cp < 0x10000) {
        const char text[3] = {static_cast<char>(0xE0 | (cp >> 12)),
                              static_cast<char>(0x80 | ((cp >> 6) & 0x3F)),
                              static_cast<char>(0x80 | (cp & 0x3F))};
        out.append(text, 3);
    } else {
        const char text[4] = {
            static_cast<char>(0xF0 | (cp >> 18)), static_cast<char>(0x80 | ((cp >> 12) & 0x3F)),
            static_cast<char>(0x80 | ((cp >> 6) & 0x3F)), static_cast<char>(0x80 | (cp & 0x3F))};
        out.append(text, 4);
    }
}

}  // namespace

void JsonAppendEscaped(std::string& out, std::u16string_view text) {
    const size_t n = text.size();
    for (size_t i = 0; i < n; ++i) {
        const char16_t c = text[i];
        // Printable ASCII is the common case and skips the escape lookup and the encoder.
        if (c >= 0x20 && c < 0x80 && c != u'"' && c != u'\\') {
            out += static_cast<char>(c);
            continue;
        }
        if (c < 0x80) {
            if (const char* escape = ShortEscape(c))
                out += escape;
            else
                AppendControl(out, c);
            continue;
        }
        char32_t cp = c;
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < n && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF) {
            // Each surrogate holds 10 bits above 0x10000: D83D DE00 gives 0x10000 + 0xF400 + 0x200
            // = U+1F600. The extra increment keeps the low half from being read again as a lone
            // surrogate.
            cp = 0x10000 + ((char32_t(c) - 0xD800) << 10) + (char32_t(text[i + 1]) - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            cp = 0xFFFD;
        }
        AppendCodePoint(out, cp);
    }
}

void JsonAppendEscapedUtf8(std::string& out, std::string_view text) {
    for (char ch : text) {
        // Where char is signed, bytes from 0x80 up would be negative and fail the 0x20 test, so
        // multibyte characters would be escaped as controls.
        const unsigned char c = static_cast<unsigned char>(ch);
        if (c >= 0x20 && ch != '"' && ch != '\\') {
            out += ch;
        } else if (const char* escape = ShortEscape(c)) {
            out += escape;
        } else {
            AppendControl(out, c);
        }
    }
}

void JsonAppendNumber(std::string& out, double value) {
    if (!std::isfinite(value)) {
        out += "null";
        return;
    }
    char buf[32];
    // The shortest form of a double needs at most 24 characters, as in -1.7976931348623157e+308,
    // so the buffer cannot run out. The output ignores the locale, which keeps the decimal point a
    // dot.
    const auto result = std::to_chars(buf, buf + sizeof buf, value);
    out.append(buf, static_cast<size_t>(result.ptr - buf));
}
