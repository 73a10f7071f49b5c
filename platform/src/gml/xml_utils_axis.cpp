/*
 * Tells whether an EPSG code's definition is latitude first; without a definition, false.
 */
#include "gml/xml_utils_axis.h"

#include "geometry/spatial_reference_impl.h"

namespace XmlUtils {

bool GmlSwapAxis(LONG epsgCode) {
    geometry_impl::SrsDefinitionPtr def = geometry_impl::EpsgDefinition(epsgCode);
    return def && def->latitudeFirst;
}

}  // namespace XmlUtils
