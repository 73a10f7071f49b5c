// The spatial and temporal nodes of the classic filter tree, as the filter translator reads them.
#pragma once

#include "classic/ogc_filter_expression_interface.h"
#include "classic/ogc_filter_node_interface.h"
#include "com/bstr.h"
#include "com/types.h"
#include "gml/gml_geometry.h"

// Spatial codes of IOGCFilterSpatialOperation::get_Operator.
enum OGCFilterSpatialCode : LONG {
    ogcSpatialCrosses = 0,
    ogcSpatialDisjoint = 1,
    ogcSpatialIntersects = 2,
    ogcSpatialTouches = 3,
    ogcSpatialWithin = 4,
    ogcSpatialContains = 5,
    ogcSpatialOverlaps = 6,
    ogcSpatialBBOX = 7,
    ogcSpatialEquals = 8,
    ogcSpatialBeyond = 9,
    ogcSpatialDWithin = 10,
};

// Temporal codes of IOGCFilterTemporalOperation::get_Operator.
enum OGCFilterTemporalCode : LONG {
    ogcTemporalAfter = 0,
    ogcTemporalBefore = 1,
    ogcTemporalBegins = 2,
    ogcTemporalBegunBy = 3,
    ogcTemporalTContains = 4,
    ogcTemporalDuring = 5,
    ogcTemporalEndedBy = 6,
    ogcTemporalEnds = 7,
    ogcTemporalTEquals = 8,
    ogcTemporalMeets = 9,
    ogcTemporalMetBy = 10,
    ogcTemporalTOverlaps = 11,
    ogcTemporalOverlappedBy = 12,
    ogcTemporalAnyInteracts = 13,
};

struct IOGCFilterSpatialOperation : IUnknown {
    KW_IID("C7EBC35B-A213-4934-BFB3-8607C6FA8349");
    virtual HRESULT get_PropertyName(IOGCFilterExpPropertyName** propertyName) = 0;
    // The GML geometry object read for the geometry operand (null when it gave none).
    virtual HRESULT get_Geometry(IGmlGeometry** geometry) = 0;
    // Beyond and DWithin only: the distance and its units (null otherwise).
    virtual HRESULT get_Distance(double* distance) = 0;
    virtual HRESULT get_DistanceUnits(BSTR* units) = 0;
    virtual HRESULT get_Operator(LONG* op) = 0;
};

struct IOGCFilterTemporalOperation : IUnknown {
    KW_IID("3E3B314E-81AC-4677-B3E1-133254F24986");
    virtual HRESULT get_Operator(LONG* op) = 0;
    virtual HRESULT get_PropertyName(IOGCFilterExpPropertyName** propertyName) = 0;
    virtual HRESULT get_Literal(IOGCFilterExpLiteral** literal) = 0;
};

inline constexpr IID IID_IOGCFilterSpatialOperation = IOGCFilterSpatialOperation::kIid;
inline constexpr IID IID_IOGCFilterTemporalOperation = IOGCFilterTemporalOperation::kIid;
