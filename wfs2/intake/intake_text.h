// Small text tools of the WFS 2.0 intake: case-blind comparison, splitting, escaping, decoding.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace intake {

// Simple case folding of one UTF-16 unit: ASCII, Latin-1, Latin Extended-A, Greek and Cyrillic
// capitals; enough for type, property and keyword names without pulling in a locale.
char16_t FoldCase(char16_t c);
bool EqualsNoCase(std::u16string_view a, std::u16string_view b);
bool ContainsNoCase(std::u16string_view haystack, std::u16string_view needle);
std::u16string Trim(std::u16string_view text);

// Cuts text at every delimiter character, keeping the pieces in order and dropping empty ones.
std::vector<std::u16string> SplitDelimited(std::u16string_view text,
                                           std::u16string_view delimiters);

// Escapes the five XML special characters, for element content and double-quoted attributes.
void AppendXmlEscaped(std::u16string& out, std::u16string_view text);
std::u16string XmlEscaped(std::u16string_view text);

// Decodes one form-encoded component: "%XX" byte escapes (UTF-8), "+" as a blank. A "%" without
// two hex digits stays as it is; byte sequences that are not UTF-8 become U+FFFD.
std::u16string PercentDecode(std::u16string_view text);

// True for the characters XML 1.0 allows in a document.
bool IsXmlChar(char32_t c);

// Parses a whole decimal integer (optional sign); false on anything else or overflow.
bool ParseLong(std::u16string_view text, long& value);
// Digits after an optional "+", and at least one: what a count or an index may be.
bool IsNonNegativeIntegerText(std::u16string_view text);
// The core library's text-to-long rule: leading blanks, optional sign, the digits at the start;
// 0 when the text does not start with a number.
long AsLong(std::u16string_view text);

}  // namespace intake
