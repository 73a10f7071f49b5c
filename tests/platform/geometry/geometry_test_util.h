// Small builders for the geometry tests.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <utility>

#include "com/factory.h"
#include "geometry/all.h"
#include "geometry/ogr_bridge.h"

namespace geometry_test {

// Builds the geometries that the tests work on and turns results back into something easy to
// compare, an equality flag or WKT. The builders stack up: Square calls Ring, Ring adds its
// corners through AddPoint and Point, and Polygon gathers finished rings. Checks in functions that
// return a value use EXPECT, since ASSERT needs a void function; a failed step is reported but the
// function runs on.
inline ComPtr<ISpatialReference> Srs(LONG code) {
    ComPtr<ISpatialReferenceFactory> factory;
    EXPECT_EQ(KwCreateInstance(CLSID_SpatialReferenceFactory, factory), S_OK);
    ComPtr<ISpatialReference> sr;
    EXPECT_EQ(factory->CreateSpatialReference(code, sr.Put()), S_OK) << code;
    return sr;
}

inline ComPtr<IPoint> Point(double x, double y, ISpatialReference* sr = nullptr) {
    ComPtr<IPoint> p;
    EXPECT_EQ(KwCreateInstance(CLSID_PointGeometry, p), S_OK);
    p->PutCoords(x, y);
    if (sr) p->putref_SpatialReference(sr);
    return p;
}

inline void AddPoint(IPointCollection* pc, double x, double y) {
    VARIANT missing = KwMissingArgument();
    auto p = Point(x, y);
    ASSERT_EQ(pc->AddPoint(p.Get(), &missing, &missing), S_OK);
}

// A closed ring through the given corners (the closing point is added).
inline ComPtr<IRing> Ring(std::initializer_list<std::pair<double, double>> pts) {
    ComPtr<IRing> ring;
    EXPECT_EQ(KwCreateInstance(CLSID_RingGeometry, ring), S_OK);
    auto pc = ring.As<IPointCollection>();
    for (auto [x, y] : pts) AddPoint(pc.Get(), x, y);
    ring->Close();
    return ring;
}

// The corners run up, right and down from the lower left, so clockwise with y upwards. Square(2,
// 2, 2) covers 2 to 4 both ways.
inline ComPtr<IRing> Square(double x0, double y0, double size) {
    return Ring({{x0, y0}, {x0, y0 + size}, {x0 + size, y0 + size}, {x0 + size, y0}});
}

// List order becomes the ring index that tests ask for later; an empty list gives a polygon
// without rings.
inline ComPtr<IPolygon> Polygon(std::initializer_list<ComPtr<IRing>> rings) {
    ComPtr<IPolygon> polygon;
    EXPECT_EQ(KwCreateInstance(CLSID_PolygonGeometry, polygon), S_OK);
    auto gc = polygon.As<IGeometryCollection>();
    VARIANT missing = KwMissingArgument();
    for (const auto& r : rings) EXPECT_EQ(gc->AddGeometry(r.Get(), &missing, &missing), S_OK);
    return polygon;
}

// Takes IUnknown so that geometries of different kinds can be compared; both must offer IClone.
inline bool Equal(IUnknown* a, IUnknown* b) {
    ComPtr<IClone> ca, cb;
    ca.QueryFrom(a);
    cb.QueryFrom(b);
    VARIANT_BOOL eq = VARIANT_FALSE;
    EXPECT_EQ(ca->IsEqual(cb.Get(), &eq), S_OK);
    return eq == VARIANT_TRUE;
}

inline std::string Wkt(IGeometry* g) {
    OGRGeometryUniquePtr o = ogr_bridge::GeometryToOgr(g);
    if (!o) return "<none>";
    OGRWktOptions options;
    // The ISO variant writes the Z marker as in "POINT Z (1 2 3)", which the expected texts rely
    // on.
    options.variant = wkbVariantIso;
    return o->exportToWkt(options);
}

}  // namespace geometry_test
