// What the callers of the GML geometry objects steer them with: the serialization context
// (a property set) and the flags.
#pragma once

#include "com/types.h"
#include "core/property_set.h"
#include "geometry/spatial_reference.h"
#include "xml/xml_lists.h"

namespace gml_impl {

// Context property names read by the geometry objects.
inline constexpr OLECHAR c_ctx_geometryFormat[] = u"geometryFormat";
inline constexpr OLECHAR c_ctx_defaultAxisOrder[] = u"defaultAxisOrder";
inline constexpr OLECHAR c_ctx_requestSRSFormat[] = u"requestSRSFormat";
inline constexpr OLECHAR c_ctx_spatialRef[] = u"spatialRef";
inline constexpr OLECHAR c_flag_determineAO[] = u"determineAOFromSRSFormat";
inline constexpr OLECHAR c_flag_be10Compliant[] = u"be10Compliant";

struct GmlOptions {
    bool gml3 = true;           // gmlGeometryFormat 1; GML 2 otherwise
    bool gml32 = false;         // GML 3.2 namespace and gml:id on geometries
    bool gml32Known = false;    // the context said which GML 3 it is
    LONG defaultAxisOrder = 0;  // 1: latitude first for systems whose definition has it first
    LONG requestSrsFormat = 0;  // gmlSrsFormatType asked for, 0 when none
    bool determineAO = false;   // the srsName form decides the axis order
    bool compliant = false;     // strict WFS 1.0.0 output
    bool singlePart = false;    // c_gml_serialize_singlePart
    bool noSpatialReference = false;
    bool swapKnown = false;  // swapValue tells whether the system has latitude first
    bool swapValue = false;
    ComPtr<ISpatialReference> defaultSr;  // reading: the system of geometries without srsName
};

// Reads the options; missing entries keep their defaults. With readSpatialRef the context's
// "spatialRef" is taken too.
void ReadOptions(IPropertySet* context, IXMLFlags* flags, bool readSpatialRef, GmlOptions* out);

}  // namespace gml_impl
