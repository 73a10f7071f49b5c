// Localized resource modules. This platform ships none, so the library's own table is used.
#pragma once

#include "com/module.h"

namespace VORNLocale {
// The localized resource module of module, or null when there is none.
HMODULE LoadLocalizedRes(HMODULE module);
}  // namespace VORNLocale
