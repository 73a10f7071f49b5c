/*
 * Appends text to a string with XML's reserved characters replaced, as UTF-16 or as UTF-8. Both
 * writers ask EntityOf first and IsXmlChar second, and put U+FFFD where XML allows no such
 * character. They differ on surrogates: the UTF-16 writer copies them unit by unit, while the
 * UTF-8 writer joins pairs and replaces lone ones.
 */
#include "xml/xml_escape.h"

namespace {
// Looks at one unit only, so surrogates pass here.
bool IsXmlChar(char16_t c) {
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c != 0xFFFE && c != 0xFFFF);
}

// The replacement of a character XML reserves, or null for one that goes through.
const char* EntityOf(char16_t c) {
    switch (c) {
        case u'&':
            return "&amp;";
        case u'<':
            return "&lt;";
        case u'>':
            return "&gt;";
        case u'"':
            return "&quot;";
        case u'\'':
            return "&apos;";
        // A parser turns these three into spaces when they stand literally in an attribute value;
        // as references they survive.
        case u'\t':
            return "&#9;";
        case u'\n':
            return "&#10;";
        case u'\r':
            return "&#13;";
        default:
            return nullptr;
    }
}

// The caller keeps surrogates out. U+20AC takes the three-byte branch and becomes E2 82 AC.
void AppendCodePoint(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}
}  // namespace

void XmlAppendEscaped(std::u16string& out, std::u16string_view text) {
    // Enough when nothing is replaced; entities make the string grow further.
    out.reserve(out.size() + text.size());
    for (char16_t c : text) {
        if (const char* entity = EntityOf(c)) {
            for (; *entity; ++entity) out += static_cast<char16_t>(*entity);
            continue;
        }
        out += IsXmlChar(c) ? c : u'\uFFFD';
    }
}

void XmlAppendEscapedUtf8(std::string& out, std::u16string_view text) {
    const size_t n = text.size();
    for (size_t i = 0; i < n; ++i) {
        const char16_t c = text[i];
        if (c < 0x80) {
            if (const char* entity = EntityOf(c))
                out += entity;
            else if (IsXmlChar(c))
                out += static_cast<char>(c);
            else
                out += "\xEF\xBF\xBD";
            continue;
        }
        // A high surrogate at the very end has no partner and falls through to the replacement
        // below.
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < n && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF) {
            // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
            AppendCodePoint(out, 0x10000 + ((char32_t(c) - 0xD800) << 10) + (text[i + 1] - 0xDC00));
            ++i;
            continue;
        }
        // A lone surrogate cannot be written in UTF-8.
        const bool surrogate = c >= 0xD800 && c <= 0xDFFF;
        AppendCodePoint(out, IsXmlChar(c) && !surrogate ? c : 0xFFFD);
    }
}
