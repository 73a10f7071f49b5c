// Spatial references and the factory that makes them from EPSG codes.
#pragma once

#include "com/bstr.h"
#include "com/types.h"

struct ISpatialReference : IUnknown {
    KW_IID("4434D680-F4DA-11D1-BCA6-0000F875BCCE");
    virtual HRESULT get_Name(BSTR* out) = 0;
    virtual HRESULT get_Alias(BSTR* out) = 0;
    virtual HRESULT get_Abbreviation(BSTR* out) = 0;
    virtual HRESULT get_Remarks(BSTR* out) = 0;
    // The EPSG code; 0 when the reference has none.
    virtual HRESULT get_FactoryCode(LONG* out) = 0;
    // Whether coordinates are longitude and latitude.
    virtual HRESULT get_IsGeographic(VARIANT_BOOL* out) = 0;
    // The WKT (OGC WKT 1) of the reference; empty for an unknown coordinate system.
    virtual HRESULT get_Wkt(BSTR* out) = 0;
};

// Answered only by a spatial reference that no EPSG code can stand for: data without any
// coordinate system. A defined system without an EPSG code of its own (factory code 0) does not
// answer it; GMLUtils::MapSRToSRSName substitutes a code for such a system.
struct IUnknownCoordinateSystem : IUnknown {
    KW_IID("B6EA1E3B-15E5-11D2-AACD-00C04FA33C20");
};

// Resolution settings; kept with the reference, they do not change coordinates.
struct ISpatialReferenceResolution : IUnknown {
    KW_IID("A1B0D8B3-474C-4FAB-808E-0A3C5C498B1B");
    virtual HRESULT ConstructFromHorizon() = 0;
    virtual HRESULT get_XYResolution(VARIANT_BOOL standardUnits, double* out) = 0;
    virtual HRESULT put_XYResolution(VARIANT_BOOL standardUnits, double value) = 0;
    // Sets the default XY resolution (the argument is the standard-units flag).
    virtual HRESULT SetDefaultXYResolution(VARIANT_BOOL standardUnits) = 0;
};

// Tolerance settings; kept with the reference, they do not change coordinates.
struct ISpatialReferenceTolerance : IUnknown {
    KW_IID("833AC5B9-20E3-4896-8D55-770F4E90A2E4");
    virtual HRESULT SetDefaultXYTolerance() = 0;
    virtual HRESULT get_XYTolerance(double* out) = 0;
    virtual HRESULT put_XYTolerance(double value) = 0;
    virtual HRESULT SetDefaultZTolerance() = 0;
    virtual HRESULT get_ZTolerance(double* out) = 0;
    virtual HRESULT put_ZTolerance(double value) = 0;
};

struct ISpatialReferenceMTolerance : IUnknown {
    KW_IID("587DC301-2766-4597-A3E5-9FA152329EB8");
    virtual HRESULT SetDefaultMTolerance() = 0;
    virtual HRESULT get_MTolerance(double* out) = 0;
    virtual HRESULT put_MTolerance(double value) = 0;
};

struct ISpatialReferenceFactory : IUnknown {
    KW_IID("59025A77-2CF9-4EF6-992A-1EA18F0012F0");
    // The spatial reference of an EPSG code. An unknown code gives E_INVALIDARG and leaves *out
    // null.
    virtual HRESULT CreateSpatialReference(LONG factoryCode, ISpatialReference** out) = 0;
};
