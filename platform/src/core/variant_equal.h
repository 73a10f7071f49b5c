// Value equality of two VARIANTs, as the containers compare their content.
#pragma once

#include "com/variant.h"

// Same type and same value: texts by content, arrays element by element, objects by identity, or by
// content when both can clone themselves.
bool KwVariantsEqual(const VARIANT& a, const VARIANT& b);
