// Helpers over service configuration sets.
#pragma once

#include "com/bstr.h"
#include "core/property_set.h"

namespace GeoDataServerUtil {

// The path of the data a map service shows, from its configuration set: the text under
// "FilePath". E_INVALIDARG (and no path) when the set has none; the host writes that key into
// every map service's configuration set.
HRESULT GetMapServerObjectFilePath(IPropertySet* mapConfiguration, BSTR* path);

}  // namespace GeoDataServerUtil
