// What a Transaction request asks for, as the reader leaves it for the change set and the
// importer: actions in request order with values checked against their fields.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "com/types.h"
#include "core/id_set.h"
#include "gdb/name.h"

// Platform types before GDAL's (it defines TRUE and FALSE).
#include "geometry/ogr_bridge.h"

namespace transaction {

struct PropertyValue {
    std::string column;  // the OGR column (attribute) name; empty for the geometry
    bool geometryField = false;
    bool isNull = false;
    std::string text;  // checked against the field's type
    std::shared_ptr<OGRGeometry> geometry;
};

struct Action {
    LONG kind = 0;                                     // TransactionActionKind
    size_t classIndex = 0;                             // into Request::classes
    std::vector<std::vector<PropertyValue>> features;  // Insert: one list per feature
    std::vector<PropertyValue> updates;                // Update
    std::vector<LONG> ids;                             // Update, Delete
};

struct TouchedClass {
    std::string datasetName;  // the layer name
    ComPtr<IDatasetName> name;
    ComPtr<IIdSet> ids[3];  // by action kind
};

struct Request {
    std::string lockId;
    std::vector<TouchedClass> classes;
    std::vector<Action> actions;
};

}  // namespace transaction
