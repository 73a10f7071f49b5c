// Text pieces of the XML requests that GET query strings become: escaped values and the names
// that may stand as attribute names.
#pragma once

#include <string>
#include <string_view>

#include "xml/xml_escape.h"

// Whether name can stand as an unqualified attribute name of the generated request: ASCII
// letters, digits, '_', '-' and '.', not starting with a digit, '-' or '.', and not reserved
// ("xml..." without regard to case).
bool IsPlainAttributeName(std::u16string_view name);
