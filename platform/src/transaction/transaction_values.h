// Values of a Transaction request checked against the fields that take them: attribute texts by
// the OGR field type, GML 2 and 3.1.1 geometries read through OGR with the srsName's axis order
// and moved into the table's coordinate system.
#pragma once

#include <string>

#include "transaction/transaction_model.h"

#include <libxml/tree.h>

class OGRLayer;

namespace transaction {

// How geometries without their own srsName, and their axis order, are read.
struct GeometryContext {
    LONG defaultAxisOrder = 0;  // 1: latitude first
    bool axisOrderFromSrsFormat = false;
    bool zDefaults = false;
    double zDefault = 0;
    std::u16string defaultSrsName;  // an Insert's srsName
};

// Empty when text suits the field (defn index ogrField of layer); else the reason.
std::string CheckAttributeText(OGRLayer* layer, int ogrField, const std::string& text);

// The geometry of a GML element for the layer's geometry column; null and *error on failure.
std::shared_ptr<OGRGeometry> ReadGmlGeometry(xmlNode* element, OGRLayer* layer,
                                             const GeometryContext& context, std::string* error);

}  // namespace transaction
