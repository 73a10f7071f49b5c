// The civil time of a day count, shared by the date conversions.
#pragma once

#include <cstdint>

#include "com/variant.h"

namespace kwdate {

// The civil time (proleptic Gregorian) days after 1970-01-01 and msOfDay (0 to 86399999)
// milliseconds into that day.
void PartsFromDays(int64_t days, int64_t msOfDay, KwDateTime* out);

}  // namespace kwdate
