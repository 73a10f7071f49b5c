// Values written into OGR features: the checks that a value fits its field, and the copy of a
// row's values into a feature.
#pragma once

#include <string>
#include <vector>

#include "core/variant.h"

class OGRFeature;

namespace gdb {

class OgrTable;

// The value as the field at index keeps it (text read as a number or date for such fields, a
// geometry checked against the shape type), or E_INVALIDARG with error info when it cannot hold
// it. The object-id field takes no value.
HRESULT CoerceValue(OgrTable& table, LONG index, const VARIANT& in, Variant& out);

// Copies values (by table field index) into feature; only the indexes marked in written when it
// is given. Geometries are projected to the table's reference and made the layer's type.
HRESULT WriteValues(OgrTable& table, const std::vector<Variant>& values,
                    const std::vector<bool>* written, OGRFeature& feature);

}  // namespace gdb
