/*
 * Writes numbers as ASCII digits into a caller's buffer and returns the length; the string forms
 * widen or append exactly that many characters. Both string types share the same two writers, so
 * their texts cannot differ.
 */
#include "wfs2/intake/number_text.h"

#include <charconv>

#include "core/double_text.h"

size_t FormatDoubleChars(double value, char* buf, char decimalPoint) {
    const size_t n = FormatDouble16(value, buf);
    // The text is made with '.' first and the point is replaced afterwards, which leaves the
    // length unchanged.
    if (decimalPoint != '.') {
        for (size_t i = 0; i < n; ++i) {
            if (buf[i] == '.') buf[i] = decimalPoint;
        }
    }
    return n;
}

size_t FormatIntChars(long value, char* buf) {
    // to_chars ignores the locale and writes no terminating zero, so callers must use the returned
    // length. The longest 64-bit value takes 20 characters.
    auto result = std::to_chars(buf, buf + kNumberTextMax, value);
    return static_cast<size_t>(result.ptr - buf);
}

// Copying char by char is enough because number texts are plain ASCII.
static std::u16string Widen(const char* buf, size_t n) {
    return std::u16string(buf, buf + n);
}

std::u16string FormatDouble(const NumericLocale& locale, double value) {
    char buf[kNumberTextMax];
    return Widen(buf, FormatDoubleChars(value, buf, locale.decimalPoint));
}

std::u16string FormatDouble(double value) {
    char buf[kNumberTextMax];
    return Widen(buf, FormatDoubleChars(value, buf));
}

std::u16string FormatInt(long value) {
    char buf[kNumberTextMax];
    return Widen(buf, FormatIntChars(value, buf));
}

void AppendDouble(std::u16string& out, double value) {
    char buf[kNumberTextMax];
    size_t n = FormatDoubleChars(value, buf);
    out.append(buf, buf + n);
}

void AppendDouble(std::string& out, double value) {
    char buf[kNumberTextMax];
    out.append(buf, FormatDoubleChars(value, buf));
}

void AppendInt(std::u16string& out, long value) {
    char buf[kNumberTextMax];
    size_t n = FormatIntChars(value, buf);
    out.append(buf, buf + n);
}

void AppendInt(std::string& out, long value) {
    char buf[kNumberTextMax];
    out.append(buf, FormatIntChars(value, buf));
}
