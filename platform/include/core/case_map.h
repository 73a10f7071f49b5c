// Case mapping of one UTF-16 unit: ASCII, Latin-1, Latin Extended-A, Greek and Cyrillic; other
// characters map to themselves. Locale-independent.
#pragma once

#include <string_view>

#include "com/types.h"

OLECHAR KwToLower(OLECHAR c);
OLECHAR KwToUpper(OLECHAR c);
bool KwEqualsNoCase(std::u16string_view a, std::u16string_view b);
// <0, 0, >0 comparing the lower-case forms unit by unit.
int KwCompareNoCase(std::u16string_view a, std::u16string_view b);
