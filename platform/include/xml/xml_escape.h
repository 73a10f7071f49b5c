// Escaping of text written into XML built as text: element content and attribute values in
// either quote.
#pragma once

#include <string>
#include <string_view>

// Appends text with & < > " ' escaped and tab, line feed and carriage return as character
// references (so attribute-value normalisation keeps them); characters XML does not allow
// become U+FFFD, so the document always parses.
void XmlAppendEscaped(std::u16string& out, std::u16string_view text);

// The same escaping, appended as UTF-8; a surrogate without its partner becomes U+FFFD.
void XmlAppendEscapedUtf8(std::string& out, std::u16string_view text);
