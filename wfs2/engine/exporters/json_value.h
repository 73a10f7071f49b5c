// Attribute values of the JSON writers.
#pragma once

#include <string>

#include "com/types.h"
#include "com/variant.h"

// A value as a JSON value: null for a null, numbers bare (shortest exact form), texts as
// escaped strings. Dates are not handled here: the writers put their date text in quotes.
void AppendJsonValue(std::string& out, const VARIANT& value);
