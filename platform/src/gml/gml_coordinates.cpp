/*
 * Turns coordinate text into doubles and positions. Text is cut at blanks or at the caller's
 * separators, and ParseToken converts each piece, so one number syntax holds throughout.
 * ParseNumberList and GroupPositions work as a pair: numbers first, then tuples once the dimension
 * is settled. ParseCoordinates does both in one pass, since its tuples show their own size.
 * Results are appended, so a reused vector has to be cleared by its owner, and the text parsers
 * leave what they appended before a bad token.
 */
#include "gml/gml_coordinates.h"

#include <charconv>
#include <cmath>

namespace gml_impl {
namespace {

bool IsBlank(char16_t c) {
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r';
}

std::u16string_view Trim(std::u16string_view s) {
    while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
    while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
    return s;
}

// A token as ASCII with the decimal character replaced by '.'; false for anything longer than
// a number can be or for a character outside ASCII.
bool ParseToken(std::u16string_view token, char16_t decimal, double* value) {
    char buf[64];
    // At most 63 characters fit; a longer token is refused, not cut, since a cut number would be a
    // different one.
    if (token.empty() || token.size() >= sizeof buf) return false;
    size_t n = 0;
    for (char16_t c : token) {
        if (c == decimal)
            c = u'.';
        else if (c == u'.' && decimal != u'.')
            return false;
        if (c >= 128) return false;
        buf[n++] = static_cast<char>(c);
    }
    const char* begin = buf;
    const char* end = buf + n;
    // from_chars takes a minus sign but no plus sign.
    if (*begin == '+') ++begin;
    double v = 0;
    auto r = std::from_chars(begin, end, v);
    // from_chars stops quietly at the first character it cannot use, so "12x" is caught by the end
    // pointer; "inf" and "nan" do parse and are caught by isfinite.
    if (r.ec != std::errc() || r.ptr != end || !std::isfinite(v)) return false;
    *value = v;
    return true;
}

std::u16string NotANumber(std::u16string_view token) {
    std::u16string text = u"\"";
    text.append(token.substr(0, 40));
    text.append(u"\" is not a coordinate value.");
    return text;
}

}  // namespace

bool ParseNumber(std::u16string_view text, double* value) {
    return ParseToken(Trim(text), u'.', value);
}

bool ParseNumberList(std::u16string_view text, std::vector<double>& out, std::u16string* error) {
    size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && IsBlank(text[i])) ++i;
        size_t start = i;
        while (i < text.size() && !IsBlank(text[i])) ++i;
        // Only trailing blanks were left.
        if (start == i) break;
        std::u16string_view token = text.substr(start, i - start);
        double v;
        if (!ParseToken(token, u'.', &v)) {
            *error = NotANumber(token);
            return false;
        }
        out.push_back(v);
    }
    return true;
}

bool GroupPositions(const std::vector<double>& numbers, int dim, std::vector<Coord>& out,
                    std::u16string* error) {
    // Needs a dim of 2 or 3. Six numbers give three positions for 2 and two for 3; five fail for
    // both.
    if (numbers.size() % static_cast<size_t>(dim) != 0) {
        *error = u"The number of coordinate values is not a multiple of the dimension (" +
                 std::u16string(1, static_cast<char16_t>(u'0' + dim)) + u").";
        return false;
    }
    out.reserve(out.size() + numbers.size() / static_cast<size_t>(dim));
    for (size_t i = 0; i < numbers.size(); i += static_cast<size_t>(dim))
        out.push_back(
            {numbers[i], numbers[i + 1], dim == 3 ? numbers[i + 2] : geometry_impl::kNaN});
    return true;
}

bool ParseCoordinates(std::u16string_view text, const CoordinateSeparators& seps,
                      std::vector<Coord>& out, int* dim, std::u16string* error) {
    // A blank ts stands for any run of blanks, so tuples may also be split by line breaks or tabs.
    const bool blankTuples = IsBlank(seps.ts);
    auto isTupleSep = [&](char16_t c) { return blankTuples ? IsBlank(c) : c == seps.ts; };
    int size = 0;
    size_t i = 0;
    text = Trim(text);
    while (i < text.size()) {
        while (i < text.size() && (isTupleSep(text[i]) || IsBlank(text[i]))) ++i;
        size_t start = i;
        while (i < text.size() && !isTupleSep(text[i])) ++i;
        std::u16string_view tuple = Trim(text.substr(start, i - start));
        // Separators were skipped above, so an empty tuple means the end of the text.
        if (tuple.empty()) break;
        double v[3];
        int n = 0;
        size_t j = 0;
        // The bound includes size() so that "1," yields a second, empty token and fails instead of
        // passing as one value. For "1,2", j goes 0, 2, 4 and n ends at 2.
        while (j <= tuple.size()) {
            size_t k = tuple.find(seps.cs, j);
            if (k == std::u16string_view::npos) k = tuple.size();
            std::u16string_view token = Trim(tuple.substr(j, k - j));
            // Tested before v[n] is written, which keeps n inside the array.
            if (n == 3) {
                *error = u"A coordinate tuple has more than three values.";
                return false;
            }
            if (!ParseToken(token, seps.decimal, &v[n])) {
                *error = NotANumber(token);
                return false;
            }
            ++n;
            j = k + 1;
        }
        if (n < 2) {
            *error = u"A coordinate tuple has a single value.";
            return false;
        }
        if (size != 0 && n != size) {
            *error = u"Coordinate tuples of different sizes.";
            return false;
        }
        size = n;
        out.push_back({v[0], v[1], n == 3 ? v[2] : geometry_impl::kNaN});
    }
    *dim = size;
    return true;
}

}  // namespace gml_impl
