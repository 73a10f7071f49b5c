// Coordinate transformations between spatial-reference definitions.
#pragma once

#include "geometry/ogr_bridge.h"
#include "geometry/spatial_reference_impl.h"

namespace geometry_impl {

// A new transformation (traditional GIS order on both sides); null when either side is the
// unknown system or PROJ finds none.
ogr_bridge::OgrTransformPtr NewTransformation(const SrsDefinition& from, const SrsDefinition& to);

// This thread's transformation between two definitions, made once and kept for later calls
// (a few per thread); null as for NewTransformation.
OGRCoordinateTransformation* CachedTransformation(const SrsDefinitionPtr& from,
                                                  const SrsDefinitionPtr& to);

}  // namespace geometry_impl
