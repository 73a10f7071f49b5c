// Exact spatial relations between a feature's geometry and a filter geometry (GEOS).
#pragma once

#include <string>

#include "com/types.h"

class OGRGeometry;
struct OGREnvelope;

namespace gdb {

// Whether the relation code needs the two bounding boxes to meet, so that an R-tree may prefilter.
bool RelationNeedsIntersection(LONG relation, const std::string& pattern);

// Whether a DE-9IM pattern is well formed (9 characters of T F * 0 1 2, any case).
bool ValidRelationPattern(const std::string& pattern);

// The relation of feature (first operand) to filter (second operand) by code (gdb_types.h
// SpatialRelation); pattern serves code 9. False with a message when GEOS cannot decide.
bool TestRelation(LONG relation, const std::string& pattern, const OGRGeometry& feature,
                  const OGRGeometry& filter, bool* result, std::string* error);

}  // namespace gdb
