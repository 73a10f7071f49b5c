/*
 * Searches, cuts, edits and parses the UTF-16 text held in s_. Positions are zero-based code
 * units, and the searches give -1 when nothing is found. The trimming and case methods change the
 * string in place and return it, so calls can be chained, while Substring and Right return new
 * strings.
 */
#include "core/string.h"

#include <charconv>
#include <limits>

namespace {
bool IsWordChar(OLECHAR c) {
    if (c < 0x80)
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
               c == '_';
    // Beyond ASCII everything but the signs of Latin-1 and the punctuation blocks counts.
    if (c < 0xC0) return false;
    if (c == 0xD7 || c == 0xF7) return false;
    return !(c >= 0x2000 && c <= 0x2BFF) && !(c >= 0x3000 && c <= 0x303F);
}
bool IsBlank(OLECHAR c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}
size_t Start(long start) {
    return start < 0 ? 0 : size_t(start);
}
}  // namespace

bool String::LoadString(HMODULE module, UINT id) {
    s_ = KwLoadString(module, id);
    return !s_.empty();
}

String String::FromResource(HMODULE module, UINT id) {
    return String(KwLoadString(module, id));
}

long String::Find(std::u16string_view needle, long start) const {
    // A start equal to the length is allowed, so an empty needle is found at the end; the
    // single-character search below refuses it.
    if (start < 0 || size_t(start) > s_.size()) return -1;
    size_t p = s_.find(needle, size_t(start));
    return p == std::u16string::npos ? -1 : long(p);
}

long String::Find(OLECHAR c, long start) const {
    if (start < 0 || size_t(start) >= s_.size()) return -1;
    size_t p = s_.find(c, size_t(start));
    return p == std::u16string::npos ? -1 : long(p);
}

long String::FindNoCase(std::u16string_view needle, long start) const {
    if (start < 0 || size_t(start) > s_.size()) return -1;
    if (needle.size() > s_.size()) return -1;
    for (size_t i = size_t(start); i + needle.size() <= s_.size(); ++i)
        if (KwEqualsNoCase(std::u16string_view(s_).substr(i, needle.size()), needle))
            return long(i);
    return -1;
}

long String::ReverseFind(OLECHAR c) const {
    size_t p = s_.rfind(c);
    return p == std::u16string::npos ? -1 : long(p);
}

long String::FindOneOf(std::u16string_view chars, long start) const {
    if (start < 0 || size_t(start) >= s_.size()) return -1;
    size_t p = s_.find_first_of(chars, size_t(start));
    return p == std::u16string::npos ? -1 : long(p);
}

long String::FindWholeWord(std::u16string_view word, long start) const {
    if (word.empty()) return -1;
    // An edge of the word that is no word character needs no boundary: "(a" may follow a letter
    // directly.
    bool needBefore = IsWordChar(word.front());
    bool needAfter = IsWordChar(word.back());
    // A hit that fails a boundary test moves the search on by one unit: for "cat" in "concat cat"
    // the hit at 3 follows an n and is dropped, and the next one, at 7, is returned.
    for (long p = Find(word, Start(start)); p >= 0; p = Find(word, p + 1)) {
        size_t end = size_t(p) + word.size();
        bool okBefore = !needBefore || p == 0 || !IsWordChar(s_[size_t(p) - 1]);
        bool okAfter = !needAfter || end == s_.size() || !IsWordChar(s_[end]);
        if (okBefore && okAfter) return p;
    }
    return -1;
}

String String::Substring(long start, long count) const {
    // A negative start becomes 0 and leaves count as it is: Substring(-2, 3) gives the first three
    // units.
    size_t b = Start(start);
    if (b >= s_.size()) return String();
    size_t n = count < 0 ? std::u16string::npos : size_t(count);
    return String(s_.substr(b, n));
}

String String::Right(long count) const {
    if (count <= 0) return String();
    size_t n = size_t(count);
    return n >= s_.size() ? *this : String(s_.substr(s_.size() - n));
}

String& String::MakeLower() {
    for (auto& c : s_) c = KwToLower(c);
    return *this;
}

String& String::MakeUpper() {
    for (auto& c : s_) c = KwToUpper(c);
    return *this;
}

String& String::Trim(std::u16string_view chars) {
    // Right end first, so the erase at the front shifts only text that stays.
    return TrimRight(chars).TrimLeft(chars);
}

String& String::TrimLeft(std::u16string_view chars) {
    size_t p = s_.find_first_not_of(chars);
    s_.erase(0, p == std::u16string::npos ? s_.size() : p);
    return *this;
}

String& String::TrimRight(std::u16string_view chars) {
    size_t p = s_.find_last_not_of(chars);
    s_.erase(p == std::u16string::npos ? 0 : p + 1);
    return *this;
}

long String::Replace(std::u16string_view from, std::u16string_view to) {
    if (from.empty()) return 0;
    long n = 0;
    std::u16string r;
    size_t i = 0;
    // The search goes on behind each replaced piece, so new text is not searched again: "aaa" with
    // "aa" to "b" gives "ba" and returns 1.
    for (size_t p = s_.find(from); p != std::u16string::npos; p = s_.find(from, i)) {
        r.append(s_, i, p - i).append(to);
        i = p + from.size();
        ++n;
    }
    if (n == 0) return 0;
    r.append(s_, i);
    // Only now does s_ change, so from and to may be views into it.
    s_ = std::move(r);
    return n;
}

LONG String::AsLong() const {
    size_t i = 0;
    while (i < s_.size() && IsBlank(s_[i])) ++i;
    bool neg = false;
    if (i < s_.size() && (s_[i] == '+' || s_[i] == '-')) neg = s_[i++] == '-';
    using L = std::numeric_limits<LONG>;
    // One above the maximum, so that the minimum's digits survive until the sign is applied: with
    // a 32-bit LONG, -2147483648 is read exactly, and 99999999999 is held at 2147483648, then cut
    // to 2147483647. The cap also keeps the next multiplication by ten from overflowing.
    constexpr int64_t kCap = int64_t(L::max()) + 1;
    int64_t v = 0;
    for (; i < s_.size() && s_[i] >= '0' && s_[i] <= '9'; ++i) {
        v = v * 10 + (s_[i] - '0');
        if (v > kCap) v = kCap;
    }
    if (neg) v = -v;
    if (v > L::max()) return L::max();
    if (v < L::min()) return L::min();
    return LONG(v);
}

double String::AsDouble() const {
    size_t i = 0;
    while (i < s_.size() && IsBlank(s_[i])) ++i;
    std::string a;
    if (i < s_.size() && (s_[i] == '+' || s_[i] == '-')) {
        // from_chars accepts a minus but no plus, so a plus is dropped.
        if (s_[i] == '-') a.push_back('-');
        ++i;
    }
    for (; i < s_.size() && s_[i] < 0x80 && a.size() < 400; ++i) {
        char c = char(s_[i]);
        if (!((c >= '0' && c <= '9') || c == '.' || c == 'e' || c == 'E' || c == '+' || c == '-'))
            break;
        a.push_back(c);
    }
    double d = 0;
    auto r = std::from_chars(a.data(), a.data() + a.size(), d, std::chars_format::general);
    // No number, or one out of range such as 1e999, gives 0; "12abc" gives 12.
    return r.ec == std::errc() ? d : 0.0;
}
