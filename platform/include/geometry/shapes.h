// The kind interfaces of the geometry classes, and the ring classification of polygons.
#pragma once

#include "geometry/collections.h"
#include "geometry/envelope.h"

struct IMultipoint : IGeometry {
    KW_IID("C2AA0B45-DCE8-4537-8F65-4E87B6324CD1");
};

struct IPath : IGeometry {
    KW_IID("86EF029E-606A-42A5-AB3E-02EC6571B20D");
    virtual HRESULT get_Length(double* out) = 0;
    // First and last point equal.
    virtual HRESULT get_IsClosed(VARIANT_BOOL* out) = 0;
};

// A ring is its own kind: it does not answer IPath, so the two kinds stay apart.
struct IRing : IGeometry {
    KW_IID("592121AE-4CC8-11D1-834E-0000F8775BE9");
    virtual HRESULT get_Length(double* out) = 0;
    virtual HRESULT get_IsClosed(VARIANT_BOOL* out) = 0;
    // Within a polygon: whether the ring bounds the outside (not inside a hole). A ring outside
    // a polygon answers true.
    virtual HRESULT get_IsExterior(VARIANT_BOOL* out) = 0;
    // Appends the first point when the last differs from it.
    virtual HRESULT Close() = 0;
};

struct IPolyline : IGeometry {
    KW_IID("F2485894-4CBD-11D1-834E-0000F8775BE9");
    virtual HRESULT get_Length(double* out) = 0;
};

struct IPolygon : IGeometry {
    KW_IID("0BC87B27-484E-4B63-A279-87CBDCB39A5F");
    // Area: exterior rings count positive, interior rings negative.
    virtual HRESULT get_Area(double* out) = 0;
    virtual HRESULT get_Length(double* out) = 0;
};

// Rings are classified by nesting: a ring inside an even number of other rings is exterior, the
// others interior and belong to the smallest exterior ring around them. Orientation is not used
// and rings keep the order and direction they were given.
struct IPolygonRings : IUnknown {
    KW_IID("5AF81EB6-5616-49A0-B0A6-E265803E4BD2");
    virtual HRESULT get_ExteriorRingCount(LONG* out) = 0;
    // A new bag (IEnumGeometry, IGeometryCollection) of the exterior rings, in polygon order.
    virtual HRESULT get_ExteriorRingBag(IUnknown** out) = 0;
    // A new bag of the interior rings of one exterior ring of this polygon (as handed out by the
    // polygon); E_INVALIDARG for a ring that is not one of its exterior rings.
    virtual HRESULT get_InteriorRingBag(IRing* exterior, IUnknown** out) = 0;
};
