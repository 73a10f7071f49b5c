// Point collections (multipoints, paths, rings), geometry collections (polylines, polygons) and
// the enumeration of a bag of geometries.
#pragma once

#include "com/variant.h"
#include "geometry/point.h"

// The "missing" value of an optional before or after argument.
inline VARIANT KwMissingArgument() {
    VARIANT v{};
    v.vt = VT_ERROR;
    v.scode = DISP_E_PARAMNOTFOUND;
    return v;
}

struct IPointCollection : IUnknown {
    KW_IID("DE08A214-4FC2-11D1-834E-0000F8775BE9");
    virtual HRESULT get_PointCount(LONG* out) = 0;
    // A new point holding a copy of point i (from 0), in the collection's spatial reference.
    virtual HRESULT get_Point(LONG index, IPoint** out) = 0;
    // Adds a copy of the point's coordinates. before and after are null or "missing" (add at
    // the end), or one of them is a VT_I4 index.
    virtual HRESULT AddPoint(IPoint* point, VARIANT* before, VARIANT* after) = 0;
    virtual HRESULT UpdatePoint(LONG index, IPoint* point) = 0;
    virtual HRESULT RemovePoints(LONG index, LONG count) = 0;
    // Copies point i into an existing point.
    virtual HRESULT QueryPoint(LONG index, IPoint* out) = 0;
};

struct IGeometryCollection : IUnknown {
    KW_IID("C801565E-99CA-11D0-82F7-0000F8034032");
    virtual HRESULT get_GeometryCount(LONG* out) = 0;
    // Part i (from 0) itself, not a copy: paths of a polyline, rings of a polygon.
    virtual HRESULT get_Geometry(LONG index, IGeometry** out) = 0;
    // Adds a copy of a part: a path or ring to a polyline (a ring becomes a path), a ring or
    // path to a polygon (closed when open). before and after as for AddPoint.
    virtual HRESULT AddGeometry(IGeometry* part, VARIANT* before, VARIANT* after) = 0;
    virtual HRESULT RemoveGeometries(LONG index, LONG count) = 0;
    // Tells the collection that parts were changed through get_Geometry.
    virtual HRESULT GeometriesChanged() = 0;
};

struct IEnumGeometry : IUnknown {
    KW_IID("BD2503EF-DEA7-11D0-867F-0000F8751720");
    // The next geometry, or null with S_FALSE at the end.
    virtual HRESULT Next(IGeometry** out) = 0;
    virtual HRESULT Reset() = 0;
    virtual HRESULT get_Count(LONG* out) = 0;
};
