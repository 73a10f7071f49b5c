/*
 * Turns request text into pieces of a where clause. Text that passes a full check as a number is
 * copied as it stands, dates are parsed and rebuilt as literals, and other text is quoted with its
 * quote characters doubled. The append functions add to the end of the caller's string and keep no
 * state of their own.
 */
#include "classic/ogc_filter_sql_text.h"

namespace ogc_filter_sql {

namespace {

bool IsDigit(char16_t c) {
    return c >= u'0' && c <= u'9';
}

// Returns a narrower view of the same characters, so the result is valid only as long as the
// caller's text.
std::u16string_view TrimBlanks(std::u16string_view text) {
    auto blank = [](char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; };
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);
    return text;
}

// Reads count digits at pos into value.
bool Digits(std::u16string_view text, size_t pos, size_t count, int* value) {
    // The range is tested before any character is read, so callers may pass a position past the
    // end. The value is written only on success.
    if (pos + count > text.size()) return false;
    int v = 0;
    for (size_t i = 0; i < count; ++i) {
        if (!IsDigit(text[pos + i])) return false;
        v = v * 10 + (text[pos + i] - u'0');
    }
    *value = v;
    return true;
}

int DaysInMonth(int year, int month) {
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // The Gregorian rule: 2000 and 2024 have a 29 February, 1900 and 2023 do not. The table lookup
    // below needs a month from 1 to 12, which the caller must check first.
    if (month == 2 && ((year % 4 == 0 && year % 100 != 0) || year % 400 == 0)) return 29;
    return kDays[month - 1];
}

// The text between two quote characters, the quote character inside written twice.
void AppendEnclosed(std::u16string_view text, char16_t quote, std::u16string& out) {
    out.push_back(quote);
    for (char16_t c : text) {
        // O'Brien becomes 'O''Brien', so a quote in the text cannot end the literal.
        if (c == quote) out.push_back(quote);
        out.push_back(c);
    }
    out.push_back(quote);
}

void AppendPadded(int value, int width, std::u16string& out) {
    // The width must not exceed 8. Digits are filled from the right: 7 with width 2 gives 07.
    char16_t digits[8];
    for (int i = width - 1; i >= 0; --i) {
        digits[i] = static_cast<char16_t>(u'0' + value % 10);
        value /= 10;
    }
    out.append(digits, static_cast<size_t>(width));
}

}  // namespace

bool IsNumber(std::u16string_view text) {
    size_t i = 0;
    const size_t n = text.size();
    if (i < n && (text[i] == u'+' || text[i] == u'-')) ++i;
    size_t digits = 0;
    while (i < n && IsDigit(text[i])) ++i, ++digits;
    if (i < n && text[i] == u'.') {
        ++i;
        while (i < n && IsDigit(text[i])) ++i, ++digits;
    }
    // Digits on both sides of the point count together, so 5. and .5 pass while a lone point or
    // sign does not.
    if (digits == 0) return false;
    if (i < n && (text[i] == u'e' || text[i] == u'E')) {
        ++i;
        if (i < n && (text[i] == u'+' || text[i] == u'-')) ++i;
        size_t exponent = 0;
        while (i < n && IsDigit(text[i])) ++i, ++exponent;
        if (exponent == 0) return false;
    }
    // The whole text must be used up: -3.2e+4 passes, but 12abc stops at the a and is no number.
    // Blanks are not skipped either.
    return i == n;
}

void AppendQuoted(std::u16string_view text, std::u16string& out) {
    AppendEnclosed(text, u'\'', out);
}

void AppendNumberOrQuoted(std::u16string_view text, std::u16string& out) {
    if (IsNumber(text))
        out.append(text);
    else
        AppendQuoted(text, out);
}

bool AppendIsoDateLiteral(std::u16string_view text, std::u16string& out) {
    text = TrimBlanks(text);
    int year, month, day;
    // The order of the tests matters: the length covers the fixed positions, and the month is
    // known to be in range before DaysInMonth uses it as an index.
    if (text.size() < 10 || !Digits(text, 0, 4, &year) || text[4] != u'-' ||
        !Digits(text, 5, 2, &month) || text[7] != u'-' || !Digits(text, 8, 2, &day) || month < 1 ||
        month > 12 || day < 1 || day > DaysInMonth(year, month))
        return false;
    std::u16string literal;
    if (text.size() == 10) {
        literal = u"date '";
        literal.append(text.substr(0, 10));
        literal.push_back(u'\'');
        out += literal;
        return true;
    }
    int hour, minute, second = 0;
    size_t p = 10;
    if (text[p] != u'T' || !Digits(text, p + 1, 2, &hour) || p + 3 >= text.size() ||
        text[p + 3] != u':' || !Digits(text, p + 4, 2, &minute) || hour > 23 || minute > 59)
        return false;
    // Now at 16, just past hh:mm; seconds, fraction and zone are each optional from here.
    p += 6;
    std::u16string_view fraction;
    if (p < text.size() && text[p] == u':') {
        // 60 is let through for a leap second.
        if (!Digits(text, p + 1, 2, &second) || second > 60) return false;
        p += 3;
        if (p < text.size() && (text[p] == u'.' || text[p] == u',')) {
            size_t q = p + 1;
            while (q < text.size() && IsDigit(text[q])) ++q;
            // A point or comma must be followed by at least one digit. Either is accepted here and
            // written as a point below.
            if (q == p + 1) return false;
            fraction = text.substr(p + 1, q - p - 1);
            p = q;
        }
    }
    int zoneHour = 0, zoneMinute = 0;
    // Zero means that no zone was given; the literal is then written without one.
    char16_t zone = 0;
    if (p < text.size()) {
        zone = text[p];
        if (zone == u'Z') {
            ++p;
        } else if ((zone == u'+' || zone == u'-') && Digits(text, p + 1, 2, &zoneHour) &&
                   p + 3 < text.size() && text[p + 3] == u':' &&
                   Digits(text, p + 4, 2, &zoneMinute) && zoneHour <= 14 && zoneMinute <= 59) {
            p += 6;
        } else {
            return false;
        }
    }
    // Anything left over, such as a letter after Z, refuses the whole text.
    if (p != text.size()) return false;

    // The literal is built aside and appended last, so out is untouched on failure.
    // 2024-02-29T08:05+02:00 becomes timestamp '2024-02-29T08:05:00+02:00', with the missing
    // seconds filled in as zero.
    literal = u"timestamp '";
    literal.append(text.substr(0, 10));
    literal.push_back(u'T');
    AppendPadded(hour, 2, literal);
    literal.push_back(u':');
    AppendPadded(minute, 2, literal);
    literal.push_back(u':');
    AppendPadded(second, 2, literal);
    if (!fraction.empty()) {
        literal.push_back(u'.');
        literal.append(fraction);
    }
    if (zone == u'Z') {
        literal.push_back(u'Z');
    } else if (zone) {
        literal.push_back(zone);
        AppendPadded(zoneHour, 2, literal);
        literal.push_back(u':');
        AppendPadded(zoneMinute, 2, literal);
    }
    literal.push_back(u'\'');
    out += literal;
    return true;
}

}  // namespace ogc_filter_sql
