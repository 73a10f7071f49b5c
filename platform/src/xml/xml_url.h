// Percent-encoding of URL texts.
#pragma once

#include <string>
#include <string_view>

namespace kwxml {
// Percent escapes are UTF-8 bytes (bytes that do not form UTF-8 read as ISO-8859-1); "+" becomes
// a blank; a "%" without two hexadecimal digits stays as it is.
std::u16string UrlDecode(std::u16string_view text);
// Everything but ASCII letters, digits and "-._~" as %XX of its UTF-8 bytes.
std::u16string UrlEncode(std::u16string_view text);
}  // namespace kwxml
