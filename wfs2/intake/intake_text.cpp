/*
 * Supplies the text primitives of request intake: case-blind comparison, trimming, splitting, XML
 * escaping, form decoding and number reading. The functions keep no shared state and take views,
 * returning new strings where they produce text. The comparisons rest on FoldCase, and AsLong
 * finds the extent of a number before ParseLong converts it. None of them reports an error; a
 * failure shows only in the return value.
 */
#include "wfs2/intake/intake_text.h"

#include "xml/xml_escape.h"

#include <climits>

#include "com/bstr.h"

namespace intake {

char16_t FoldCase(char16_t c) {
    if (c < 0x80) return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + 32) : c;
    // 0xD7 is the multiplication sign, which sits among the capitals but has no lower case.
    if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return static_cast<char16_t>(c + 32);
    if (c >= 0x100 && c <= 0x17F) {
        // Latin Extended-A pairs capitals with the next code, except around the dotless i.
        if (c >= 0x139 && c <= 0x148) return (c % 2 == 1) ? static_cast<char16_t>(c + 1) : c;
        // In this stretch and the one above the capitals have odd codes, so 0x179 folds to 0x17A;
        // in the rest of the block they are even, so 0x100 folds to 0x101.
        if (c >= 0x179 && c <= 0x17E) return (c % 2 == 1) ? static_cast<char16_t>(c + 1) : c;
        // The one capital here whose small letter lies outside the block, back in Latin-1.
        if (c == 0x178) return 0xFF;
        if (c == 0x130 || c == 0x131 || c == 0x138 || c == 0x149 || c == 0x17F) return c;
        return (c % 2 == 0) ? static_cast<char16_t>(c + 1) : c;
    }
    // 0x3A2 is an unassigned gap between the Greek capitals.
    if (c >= 0x391 && c <= 0x3AB && c != 0x3A2) return static_cast<char16_t>(c + 32);
    if (c >= 0x410 && c <= 0x42F) return static_cast<char16_t>(c + 32);
    if (c >= 0x400 && c <= 0x40F) return static_cast<char16_t>(c + 80);
    return c;
}

bool EqualsNoCase(std::u16string_view a, std::u16string_view b) {
    // Folding maps one unit to one unit, so texts of different length can never be equal.
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (a[i] != b[i] && FoldCase(a[i]) != FoldCase(b[i])) return false;
    }
    return true;
}

bool ContainsNoCase(std::u16string_view haystack, std::u16string_view needle) {
    if (needle.empty()) return true;
    if (needle.size() > haystack.size()) return false;
    for (size_t i = 0; i + needle.size() <= haystack.size(); ++i) {
        if (EqualsNoCase(haystack.substr(i, needle.size()), needle)) return true;
    }
    return false;
}

static bool IsBlank(char16_t c) {
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\v' || c == u'\f';
}

std::u16string Trim(std::u16string_view text) {
    size_t b = 0, e = text.size();
    while (b < e && IsBlank(text[b])) ++b;
    while (e > b && IsBlank(text[e - 1])) --e;
    return std::u16string(text.substr(b, e - b));
}

std::vector<std::u16string> SplitDelimited(std::u16string_view text,
                                           std::u16string_view delimiters) {
    std::vector<std::u16string> pieces;
    size_t start = 0;
    // Runs one step past the end, so that the end of the text closes the last piece as a delimiter
    // would. "a,,b" gives "a" and "b"; empty text gives no pieces.
    for (size_t i = 0; i <= text.size(); ++i) {
        if (i == text.size() || delimiters.find(text[i]) != std::u16string_view::npos) {
            if (i > start) pieces.emplace_back(text.substr(start, i - start));
            start = i + 1;
        }
    }
    return pieces;
}

void AppendXmlEscaped(std::u16string& out, std::u16string_view text) {
    XmlAppendEscaped(out, text);
}

std::u16string XmlEscaped(std::u16string_view text) {
    std::u16string out;
    out.reserve(text.size());
    AppendXmlEscaped(out, text);
    return out;
}

static int HexValue(char16_t c) {
    if (c >= u'0' && c <= u'9') return c - u'0';
    if (c >= u'a' && c <= u'f') return c - u'a' + 10;
    if (c >= u'A' && c <= u'F') return c - u'A' + 10;
    return -1;
}

std::u16string PercentDecode(std::u16string_view text) {
    if (text.find_first_of(u"%+") == std::u16string_view::npos) return std::u16string(text);
    // Escapes stand for UTF-8 bytes; the rest of the text is re-encoded so both decode together.
    std::string bytes;
    bytes.reserve(text.size());
    size_t plainFrom = 0;
    // Copies the plain text waiting since plainFrom. It has to run before each decoded byte is
    // added, or the output would lose its order.
    auto flushPlain = [&](size_t upTo) {
        if (upTo > plainFrom) AppendUtf16ToUtf8(text.substr(plainFrom, upTo - plainFrom), bytes);
    };
    for (size_t i = 0; i < text.size(); ++i) {
        char16_t c = text[i];
        if (c == u'+') {
            flushPlain(i);
            bytes += ' ';
            plainFrom = i + 1;
        } else if (c == u'%' && i + 2 < text.size() && HexValue(text[i + 1]) >= 0 &&
                   HexValue(text[i + 2]) >= 0) {
            flushPlain(i);
            bytes += static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2]));
            i += 2;
            plainFrom = i + 1;
        }
    }
    flushPlain(text.size());
    // Converted only once all bytes are together, because one character may be spread over several
    // escapes: "%C3%A9" is a single letter.
    return Utf8ToUtf16(bytes);
}

// Expects a whole code point: the surrogate range is excluded, so half of a UTF-16 pair is
// refused.
bool IsXmlChar(char32_t c) {
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) ||
           (c >= 0xE000 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0x10FFFF);
}

bool ParseLong(std::u16string_view text, long& value) {
    size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) negative = text[i++] == u'-';
    if (i == text.size()) return false;
    unsigned long long magnitude = 0;
    // The negative range reaches one further: with a 32-bit long, "-2147483648" is read while
    // "2147483648" is refused. value is not touched on failure.
    const unsigned long long limit =
        negative ? static_cast<unsigned long long>(LONG_MAX) + 1 : LONG_MAX;
    for (; i < text.size(); ++i) {
        if (text[i] < u'0' || text[i] > u'9') return false;
        magnitude = magnitude * 10 + static_cast<unsigned>(text[i] - u'0');
        if (magnitude > limit) return false;
    }
    // The subtraction is done unsigned, since the magnitude of LONG_MIN has no positive long to
    // negate.
    value = negative ? static_cast<long>(0 - magnitude) : static_cast<long>(magnitude);
    return true;
}

// Checks the form only, not the range, so digits too many for a long still pass.
bool IsNonNegativeIntegerText(std::u16string_view text) {
    if (!text.empty() && text.front() == u'+') text.remove_prefix(1);
    if (text.empty()) return false;
    for (char16_t c : text)
        if (c < u'0' || c > u'9') return false;
    return true;
}

long AsLong(std::u16string_view text) {
    size_t i = 0;
    while (i < text.size() && IsBlank(text[i])) ++i;
    size_t start = i;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) ++i;
    while (i < text.size() && text[i] >= u'0' && text[i] <= u'9') ++i;
    long value = 0;
    if (!ParseLong(text.substr(start, i - start), value)) {
        // Out of range saturates, as strtol does.
        if (i > start + 1 || (i > start && text[start] != u'+' && text[start] != u'-'))
            return text[start] == u'-' ? LONG_MIN : LONG_MAX;
        return 0;
    }
    return value;
}

}  // namespace intake
