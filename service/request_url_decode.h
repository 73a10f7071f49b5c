// Percent-decoding of request texts: query-string names and values, and payload bodies.
#pragma once

#include <string>
#include <string_view>

// How a "%" that starts no valid escape is taken.
enum class PercentEscapes {
    kStrict,   // the decoding fails
    kLenient,  // the "%" stays as it is
};

// Decodes "%XX" escapes (the bytes read as UTF-8; invalid sequences give U+FFFD), "%uXXXX"
// escapes (one UTF-16 unit; U+0000 gives nothing) and "+" (a blank, as forms encode it).
// Characters that are not escaped stay as they are. False, with *out holding what was decoded
// so far, when a "%" starts no valid escape and escapes are strict.
bool UrlDecodeText(std::u16string_view text, PercentEscapes escapes, std::u16string* out);
