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

// The relation of each row's geometry (first operand) to one filter geometry (second operand),
// which GEOS prepares once: a filter of many vertices is neither converted again for each row
// nor tested without its index, so that a search ends in time between rows.
class RelationTest {
  public:
    RelationTest(LONG relation, std::string pattern, const OGRGeometry& filter);
    ~RelationTest();
    RelationTest(const RelationTest&) = delete;
    RelationTest& operator=(const RelationTest&) = delete;

    // As TestRelation.
    bool Test(const OGRGeometry& feature, bool* result, std::string* error);

  private:
    LONG relation_;
    std::string pattern_;
    const OGRGeometry& filter_;
    void* context_ = nullptr;         // GEOS
    void* geosFilter_ = nullptr;      // the filter in GEOS
    const void* prepared_ = nullptr;  // its prepared form; null when GEOS offers none
};

}  // namespace gdb
