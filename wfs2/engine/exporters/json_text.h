// JSON texts of the JSON writers: strings escaped for a JSON string literal (written as UTF-8)
// and numbers in the shortest form that reads back as the same double.
#pragma once

#include <string>
#include <string_view>

// Appends text as the inside of a JSON string: the quote, the backslash and every control
// character escaped, other characters as UTF-8; a surrogate without its partner becomes U+FFFD.
void JsonAppendEscaped(std::string& out, std::u16string_view text);
// The same for UTF-8 text (taken as it is).
void JsonAppendEscapedUtf8(std::string& out, std::string_view text);
// A JSON number; null for a value JSON cannot hold (NaN, infinities).
void JsonAppendNumber(std::string& out, double value);
