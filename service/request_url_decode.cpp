/*
 * Decodes in one pass: escaped bytes and blanks gather in a buffer, which is flushed ahead of each
 * directly written character and at the end, so the output keeps its order.
 */
#include "service/request_url_decode.h"

#include "com/bstr.h"

namespace {

int HexValue(char16_t c) {
    if (c >= u'0' && c <= u'9') return c - u'0';
    if (c >= u'a' && c <= u'f') return c - u'a' + 10;
    if (c >= u'A' && c <= u'F') return c - u'A' + 10;
    return -1;
}

// The value of count hexadecimal digits at text[at], or -1.
long HexDigits(std::u16string_view text, size_t at, size_t count) {
    if (at + count > text.size()) return -1;
    long v = 0;
    for (size_t i = 0; i < count; ++i) {
        int d = HexValue(text[at + i]);
        if (d < 0) return -1;
        v = v * 16 + d;
    }
    return v;
}

}  // namespace

// text must not view *out, which is cleared before text is read.
bool UrlDecodeText(std::u16string_view text, PercentEscapes escapes, std::u16string* out) {
    out->clear();
    out->reserve(text.size());
    // Escaped bytes are gathered and decoded as UTF-8 together, so a character split over
    // several escapes comes out whole.
    std::string bytes;
    auto flush = [&] {
        if (bytes.empty()) return;
        AppendUtf8ToUtf16(bytes, *out);
        bytes.clear();
    };
    for (size_t i = 0; i < text.size();) {
        char16_t c = text[i];
        if (c == u'+') {
            bytes.push_back(' ');
            ++i;
            continue;
        }
        if (c != u'%') {
            flush();
            out->push_back(c);
            ++i;
            continue;
        }
        // A malformed "%u" falls through to the two-digit test, fails there on the "u" and is
        // treated as a bad escape.
        if (i + 1 < text.size() && text[i + 1] == u'u') {
            long unit = HexDigits(text, i + 2, 4);
            if (unit >= 0) {
                flush();
                // A surrogate pair arrives as two escapes: "%uD83D%uDE00" appends two units that
                // form one character.
                if (unit != 0) out->push_back(static_cast<char16_t>(unit));
                i += 6;
                continue;
            }
        }
        long byte = HexDigits(text, i + 1, 2);
        if (byte >= 0) {
            // "%C3%A9" leaves the bytes C3 A9 here, and the next flush turns them into the single
            // character U+00E9.
            bytes.push_back(static_cast<char>(byte));
            i += 3;
            continue;
        }
        if (escapes == PercentEscapes::kStrict) {
            flush();
            return false;
        }
        flush();
        out->push_back(u'%');
        ++i;
    }
    flush();
    return true;
}
