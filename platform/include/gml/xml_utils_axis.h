// The axis-order rule of the platform XML helpers (the rest of XmlUtils is in xml/xml_utils.h).
#pragma once

#include "com/types.h"

namespace XmlUtils {
// True when the EPSG definition of the code puts latitude (or northing) first, as PROJ gives
// its axis order: 4326 and 4258 do, 3857 and UTM zones do not. False for an unknown code.
bool GmlSwapAxis(LONG epsgCode);
}  // namespace XmlUtils
