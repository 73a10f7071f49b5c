// What one search of a table runs: the SQL for the data source, which fields it fetches and the
// spatial test and reprojection applied to each row.
#pragma once

#include <string>
#include <vector>

#include "geometry/ogr_bridge.h"

#include "com/types.h"
#include "gdb/query_filter.h"

namespace gdb {

class OgrTable;

struct SearchPlan {
    std::string sql;
    const char* dialect = nullptr;  // null: the data source's own SQL
    // No condition, order or spatial test: the table's own layer can serve the rows.
    bool plainScan = false;
    // Row window the cursor applies; the part the SQL already applied is taken off.
    LONG skipRows = 0;
    LONG maxRows = -1;
    std::vector<char> fetched;  // per table field: fetched by the query
    bool readGeometry = false;  // the geometry column is selected
    // Spatial constraint (filter geometry in the table's coordinates).
    OGRGeometryUniquePtr filterGeometry;
    OGREnvelope filterEnvelope;
    bool boxOnLayer = false;  // set the box as OGR spatial filter on the result
    LONG relation = 0;
    std::string pattern;
    // Output spatial reference of the shape field and the transformation into it.
    ComPtr<ISpatialReference> outputSr;
    ogr_bridge::OgrTransformPtr transform;
};

// Builds the plan of a search, or of a row count when count is true (a count the SQL can give
// alone comes as "SELECT COUNT(*) ..." with plan.fetched empty). Failures carry error info.
HRESULT BuildSearchPlan(OgrTable& table, IQueryFilter* filter, bool count, SearchPlan& plan);

// The where clause of a filter as the table's data source runs it (empty when none).
HRESULT TranslateWhereClause(OgrTable& table, std::u16string_view where, std::string* out);

}  // namespace gdb
