// The interface every platform geometry answers, and the geometry type codes.
#pragma once

#include "com/types.h"
#include "geometry/spatial_reference.h"

// Geometry type codes (IGeometry::get_GeometryType).
enum GeometryType : LONG {
    geometryNull = 0,
    geometryPoint = 1,
    geometryMultipoint = 2,
    geometryPolyline = 3,
    geometryPolygon = 4,
    geometryEnvelope = 5,
    // The parts of polylines and polygons, and the bag of rings that polygons hand out.
    geometryPath = 6,
    geometryRing = 11,
    geometryBag = 17,
};

// Topological dimension (IGeometry::get_Dimension).
enum GeometryDimension : LONG {
    geometryDimension0 = 1,  // points, multipoints
    geometryDimension1 = 2,  // paths, polylines
    geometryDimension2 = 4,  // rings, polygons, envelopes
};

struct IEnvelope;

struct IGeometry : IUnknown {
    KW_IID("1B07790D-38C5-11D0-92D2-00805F7C28B0");
    virtual HRESULT get_GeometryType(LONG* out) = 0;
    virtual HRESULT get_Dimension(LONG* out) = 0;
    // The spatial reference, or null.
    virtual HRESULT get_SpatialReference(ISpatialReference** out) = 0;
    // Sets the spatial reference without changing coordinates; null clears it.
    virtual HRESULT putref_SpatialReference(ISpatialReference* sr) = 0;
    virtual HRESULT get_IsEmpty(VARIANT_BOOL* out) = 0;
    virtual HRESULT SetEmpty() = 0;
    // Writes the bounding box into an existing envelope.
    virtual HRESULT QueryEnvelope(IEnvelope* out) = 0;
    // A new envelope holding the bounding box (empty for an empty geometry).
    virtual HRESULT get_Envelope(IEnvelope** out) = 0;
    // Transforms the coordinates into sr and takes sr as the spatial reference. Fails, leaving
    // the geometry as it was, without a spatial reference of its own or when a coordinate
    // cannot be transformed.
    virtual HRESULT Project(ISpatialReference* sr) = 0;
    virtual HRESULT SnapToSpatialReference() = 0;
    // Brings longitudes of a geographic geometry into -180..180.
    virtual HRESULT GeoNormalize() = 0;
    virtual HRESULT GeoNormalizeFromLongitude(double longitude) = 0;
};

struct IZAware : IUnknown {
    KW_IID("EFEEB8B3-DC23-11D2-9F2E-00C04F6BDF0D");
    virtual HRESULT get_ZAware(VARIANT_BOOL* out) = 0;
    virtual HRESULT put_ZAware(VARIANT_BOOL value) = 0;
};
