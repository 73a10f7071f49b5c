// Arrays of points, paths and geometries. They hold references, not copies; they also answer
// IZAware (a flag of their own).
#pragma once

#include "geometry/shapes.h"

// Declares three lists with the same six calls in the same order, for points, paths and geometries
// of any kind. None derives from another, so a pointer to one cannot stand in for another despite
// the matching calls. Because elements are shared, a point moved after Add shows its new
// coordinates through get_Element too.
struct IPointArray : IUnknown {
    KW_IID("14E5444E-9FC2-4FC9-ADDA-941E0342CA3D");
    virtual HRESULT get_Count(LONG* out) = 0;
    virtual HRESULT get_Element(LONG index, IPoint** out) = 0;
    virtual HRESULT Add(IPoint* item) = 0;
    virtual HRESULT Insert(LONG index, IPoint* item) = 0;
    virtual HRESULT Remove(LONG index) = 0;
    virtual HRESULT RemoveAll() = 0;
};

struct IPathArray : IUnknown {
    KW_IID("9CF8F35D-2547-4575-9B48-808DE157A61B");
    virtual HRESULT get_Count(LONG* out) = 0;
    virtual HRESULT get_Element(LONG index, IPath** out) = 0;
    virtual HRESULT Add(IPath* item) = 0;
    virtual HRESULT Insert(LONG index, IPath* item) = 0;
    virtual HRESULT Remove(LONG index) = 0;
    virtual HRESULT RemoveAll() = 0;
};

struct IGeometryArray : IUnknown {
    KW_IID("2C2F7F27-AE8C-4BB1-A635-502F1A70DC57");
    virtual HRESULT get_Count(LONG* out) = 0;
    // By COM convention the reference handed out belongs to the caller, who releases it.
    virtual HRESULT get_Element(LONG index, IGeometry** out) = 0;
    virtual HRESULT Add(IGeometry* item) = 0;
    virtual HRESULT Insert(LONG index, IGeometry* item) = 0;
    virtual HRESULT Remove(LONG index) = 0;
    virtual HRESULT RemoveAll() = 0;
};
