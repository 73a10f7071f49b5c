// Bridge between the platform geometry and spatial-reference objects and GDAL/OGR. Platform
// internal: the geodatabase and the GML code of the platform use it, the system never does.
// Every OGRSpatialReference made here uses the traditional GIS axis order (x east, y north).
#pragma once

#include <memory>

// The platform types first: GDAL defines TRUE and FALSE as macros, which must not reach the
// declarations in com/types.h. Include this header before any GDAL header.
#include "geometry/all.h"

#include <ogr_geometry.h>
#include <ogr_spatialref.h>

namespace geometry_impl {
class PointGeometry;
}

namespace ogr_bridge {

struct SpatialReferenceDeleter {
    void operator()(OGRSpatialReference* p) const {
        if (p) p->Release();
    }
};
using OgrSrsPtr = std::unique_ptr<OGRSpatialReference, SpatialReferenceDeleter>;

struct TransformationDeleter {
    void operator()(OGRCoordinateTransformation* p) const {
        OGRCoordinateTransformation::DestroyCT(p);
    }
};
using OgrTransformPtr = std::unique_ptr<OGRCoordinateTransformation, TransformationDeleter>;

// A new platform geometry for an OGR geometry, with sr as its spatial reference (may be null):
// point -> PointGeometry, multipoint -> MultipointGeometry, line string / multi line string ->
// PolylineGeometry, polygon / multi polygon -> PolygonGeometry (rings in order), curves are
// linearised; a geometry collection gives E_INVALIDARG. Z-aware when the OGR geometry has Z.
// An empty OGR geometry gives an empty platform geometry of its kind.
HRESULT GeometryFromOgr(const OGRGeometry& geometry, ISpatialReference* sr, IGeometry** out);
// Makes existing what GeometryFromOgr would make of an OGR point, when existing is a platform
// point that no one else holds; false (nothing changed) otherwise. Spares a cursor a new
// object per row.
bool RefillPointFromOgr(const OGRGeometry& geometry, ISpatialReference* sr, IUnknown* existing);

// A new platform point for an OGR point, and the same in place: point, which the caller alone
// holds, gets what a new one would (coordinates, Z flag, no M, sr). For cursors that rewrite
// one point per row.
ComPtr<geometry_impl::PointGeometry> PointFromOgr(const OGRPoint& source, ISpatialReference* sr);
void RefillPoint(const OGRPoint& source, ISpatialReference* sr,
                 geometry_impl::PointGeometry& point);

// A new OGR geometry for a platform geometry, in the same coordinates: point, multipoint,
// line string (one path) or multi line string, polygon (one exterior ring) or multi polygon
// (rings grouped by the ring classification), envelope -> polygon, path -> line string,
// ring -> polygon. 3D when the geometry is Z-aware. Null for an object that is no platform
// geometry. The OGR geometry gets no spatial reference; use SpatialReferenceToOgr for that.
OGRGeometryUniquePtr GeometryToOgr(IGeometry* geometry);

// A platform spatial reference for an OGR one: the EPSG code when the definition has one (its
// authority, or one that PROJ identifies with full confidence), else code 0. A null srs gives
// the unknown coordinate system (answers IUnknownCoordinateSystem).
HRESULT SpatialReferenceFromOgr(const OGRSpatialReference* srs, ISpatialReference** out);

// A new OGR spatial reference (traditional GIS order) for a platform one; null for a null or an
// unknown coordinate system.
OgrSrsPtr SpatialReferenceToOgr(ISpatialReference* sr);

// The platform spatial reference of an EPSG code; E_INVALIDARG and null for a code that PROJ
// does not know. References of one code are shared (they are immutable but for the
// resolution/tolerance settings, which clones get afresh).
HRESULT SpatialReferenceFromEpsg(LONG code, ISpatialReference** out);

// Whether two references describe the same coordinate system (both null counts as the same).
bool SameSpatialReference(ISpatialReference* a, ISpatialReference* b);

// A transformation from one reference to the other (traditional GIS order); null when either
// is null or unknown, or PROJ finds no transformation.
OgrTransformPtr CreateTransformation(ISpatialReference* from, ISpatialReference* to);

// Transforms the coordinates of a platform geometry with ct and sets its spatial reference to
// target. On failure the geometry is left as it was. For many geometries of one source and
// target (a cursor), make the transformation once and call this per geometry.
HRESULT ProjectGeometry(IGeometry* geometry, OGRCoordinateTransformation& ct,
                        ISpatialReference* target);

// A new envelope for an OGR extent, with sr as its spatial reference.
HRESULT EnvelopeFromOgr(const OGREnvelope& extent, ISpatialReference* sr, IEnvelope** out);

}  // namespace ogr_bridge
