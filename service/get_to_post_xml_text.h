// Text pieces of the XML requests that GET query strings become: escaped values and the names
// that may stand as attribute names.
#pragma once

#include <string>
#include <string_view>

// Appends value escaped for an attribute value (either quote) or element content. Characters
// that XML does not allow become U+FFFD, so the request always parses.
void AppendXmlEscaped(std::u16string& out, std::u16string_view value);

// Whether name can stand as an unqualified attribute name of the generated request: ASCII
// letters, digits, '_', '-' and '.', not starting with a digit, '-' or '.', and not reserved
// ("xml..." without regard to case).
bool IsPlainAttributeName(std::u16string_view name);
