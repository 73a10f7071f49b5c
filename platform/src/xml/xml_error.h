// Error info for the XML services' failures.
#pragma once

#include <string_view>

#include "com/types.h"

namespace kwxml {
// Sets the thread's error info (source, description, interface) and returns hr.
HRESULT ReportError(HRESULT hr, std::u16string_view text, REFIID iid, const char16_t* source);
}  // namespace kwxml
