/*
 * Percent-decodes and percent-encodes UTF-16 text. Decoding collects neighbouring escapes as raw
 * bytes and turns them into characters only when the run ends, since one character may be spread
 * over several escapes. Encoding goes the other way, through UTF-8, and writes each byte either as
 * itself or as an escape.
 */
#include "xml/xml_url.h"

#include "com/bstr.h"
#include "xml/file_io.h"

namespace kwxml {

namespace {
// The digit's value from 0 to 15, or -1 for a unit that is no hexadecimal digit.
int HexValue(char16_t c) {
    if (c >= u'0' && c <= u'9') return c - u'0';
    if (c >= u'a' && c <= u'f') return c - u'a' + 10;
    if (c >= u'A' && c <= u'F') return c - u'A' + 10;
    return -1;
}

// Decoded bytes: UTF-8 runs as UTF-8, anything else byte by byte as ISO-8859-1.
void AppendBytes(std::string_view bytes, std::u16string& out) {
    // The choice holds for the whole run: %C3%A9 gives U+00E9, but %C3%A9%FF is not UTF-8 and
    // gives the three characters U+00C3, U+00A9 and U+00FF.
    if (IsValidUtf8(bytes)) {
        AppendUtf8ToUtf16(bytes, out);
        return;
    }
    for (char b : bytes) out.push_back(char16_t(uint8_t(b)));
}
}  // namespace

std::u16string UrlDecode(std::u16string_view text) {
    std::u16string out;
    out.reserve(text.size());
    std::string bytes;  // a run of percent escapes
    for (size_t i = 0; i < text.size(); ++i) {
        char16_t c = text[i];
        int hi = -1, lo = -1;
        if (c == u'%' && i + 2 < text.size() && (hi = HexValue(text[i + 1])) >= 0 &&
            (lo = HexValue(text[i + 2])) >= 0) {
            bytes.push_back(char(hi * 16 + lo));
            i += 2;
            continue;
        }
        if (!bytes.empty()) {
            AppendBytes(bytes, out);
            bytes.clear();
        }
        out.push_back(c == u'+' ? u' ' : c);
    }
    // A run that reaches the end of the text has no plain unit after it to flush it.
    if (!bytes.empty()) AppendBytes(bytes, out);
    return out;
}

std::u16string UrlEncode(std::u16string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string utf8 = Utf16ToUtf8(text);
    std::u16string out;
    out.reserve(utf8.size());
    for (char ch : utf8) {
        // Unsigned, so that bytes from 0x80 on give an index from 8 to 15 in the shift below.
        auto c = uint8_t(ch);
        bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                     c == '-' || c == '.' || c == '_' || c == '~';
        if (plain) {
            out.push_back(char16_t(c));
        } else {
            out.push_back(u'%');
            out.push_back(char16_t(kHex[c >> 4]));
            out.push_back(char16_t(kHex[c & 15]));
        }
    }
    return out;
}

}  // namespace kwxml
