// OGR geometries <-> platform geometries.
#include "geometry_test_util.h"

namespace {

using namespace geometry_test;

// Takes geometries across the bridge between OGR and the platform and checks what survives. The
// table cases parse WKT with OGR, convert it to a platform geometry, inspect that through its
// interfaces and write it back as text, so a loss in either direction shows up. The remaining
// tests cover what has no plain round trip: curves, refused input, envelopes, single rings and
// paths.
struct BridgeCase {
    const char* wkt;
    LONG type;
    const char* back;  // the OGR text of the platform geometry; null: the same text
};

class OgrBridgeRoundTrip : public ::testing::TestWithParam<BridgeCase> {};

TEST_P(OgrBridgeRoundTrip, KeepsCoordinatesZAndKind) {
    const BridgeCase& c = GetParam();
    OGRGeometry* raw = nullptr;
    ASSERT_EQ(OGRGeometryFactory::createFromWkt(c.wkt, nullptr, &raw), OGRERR_NONE) << c.wkt;
    // createFromWkt passes ownership out through the raw pointer, so it is wrapped at once and
    // freed even when a later ASSERT leaves the test.
    OGRGeometryUniquePtr source(raw);
    auto wgs84 = Srs(4326);
    ComPtr<IGeometry> g;
    ASSERT_EQ(ogr_bridge::GeometryFromOgr(*source, wgs84.Get(), g.Put()), S_OK) << c.wkt;
    LONG type = 0;
    g->get_GeometryType(&type);
    EXPECT_EQ(type, c.type) << c.wkt;
    ComPtr<ISpatialReference> sr;
    g->get_SpatialReference(sr.Put());
    // The bridge attaches the reference object it was given rather than an equal one, hence the
    // comparison by pointer.
    EXPECT_EQ(sr.Get(), wgs84.Get());
    VARIANT_BOOL z = VARIANT_FALSE;
    g.As<IZAware>()->get_ZAware(&z);
    // Z awareness has to follow the source dimension in both directions: set for the Z texts and
    // clear for the others.
    EXPECT_EQ(z == VARIANT_TRUE, source->Is3D() != 0) << c.wkt;
    EXPECT_EQ(Wkt(g.Get()), c.back ? c.back : c.wkt);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, OgrBridgeRoundTrip,
    ::testing::Values(BridgeCase{"POINT (1 2)", geometryPoint, nullptr},
                      BridgeCase{"POINT Z (1 2 3)", geometryPoint, nullptr},
                      BridgeCase{"POINT EMPTY", geometryPoint, nullptr},
                      BridgeCase{"MULTIPOINT ((1 2),(3 4))", geometryMultipoint, nullptr},
                      BridgeCase{"LINESTRING (0 0,1 1,2 0)", geometryPolyline, nullptr},
                      BridgeCase{"LINESTRING Z (0 0 1,1 1 2)", geometryPolyline, nullptr},
                      BridgeCase{"MULTILINESTRING ((0 0,1 1),(2 2,3 3))", geometryPolyline,
                                 nullptr},
                      BridgeCase{"POLYGON ((0 0,0 1,1 1,0 0))", geometryPolygon, nullptr},
                      BridgeCase{"POLYGON Z ((0 0 5,0 1 5,1 1 5,0 0 5))", geometryPolygon, nullptr},
                      BridgeCase{"MULTIPOLYGON (((0 0,0 1,1 1,0 0)),((5 5,5 6,6 6,5 5)))",
                                 geometryPolygon, nullptr},
                      // One polygon part comes back as a polygon.
                      BridgeCase{"MULTIPOLYGON (((0 0,0 1,1 1,0 0)))", geometryPolygon,
                                 "POLYGON ((0 0,0 1,1 1,0 0))"}));

// The arc through (0 0), (1 1) and (2 0) is a half circle. It becomes a path of straight segments,
// which needs more than the three defining points to follow the curve; the exact number depends on
// the stroking step, so only a lower limit is checked.
TEST(OgrBridge, CurvesAreLinearised) {
    OGRGeometry* raw = nullptr;
    ASSERT_EQ(OGRGeometryFactory::createFromWkt("CIRCULARSTRING (0 0,1 1,2 0)", nullptr, &raw),
              OGRERR_NONE);
    OGRGeometryUniquePtr source(raw);
    ComPtr<IGeometry> g;
    ASSERT_EQ(ogr_bridge::GeometryFromOgr(*source, nullptr, g.Put()), S_OK);
    ComPtr<IGeometry> path;
    // Even a single line arrives as a polyline with one path, so the points have to be fetched
    // from part 0.
    g.As<IGeometryCollection>()->get_Geometry(0, path.Put());
    LONG n = 0;
    path.As<IPointCollection>()->get_PointCount(&n);
    EXPECT_GT(n, 3);
}

// A collection is refused even when its only member could be converted by itself, and the output
// pointer stays null. A null platform geometry gives a null OGR geometry instead of an error code.
TEST(OgrBridge, CollectionsAndForeignObjectsAreRefused) {
    OGRGeometry* raw = nullptr;
    ASSERT_EQ(OGRGeometryFactory::createFromWkt("GEOMETRYCOLLECTION (POINT (1 2))", nullptr, &raw),
              OGRERR_NONE);
    OGRGeometryUniquePtr source(raw);
    ComPtr<IGeometry> g;
    EXPECT_EQ(ogr_bridge::GeometryFromOgr(*source, nullptr, g.Put()), E_INVALIDARG);
    EXPECT_FALSE(g);
    EXPECT_FALSE(ogr_bridge::GeometryToOgr(nullptr));
}

TEST(OgrBridge, PlatformOnlyKinds) {
    ComPtr<IEnvelope> e;
    KwCreateInstance(CLSID_EnvelopeGeometry, e);
    e->PutCoords(0, 0, 2, 1);
    // An envelope and a single ring are both written as polygons. The envelope corners run up from
    // the lower left first and return to the start.
    EXPECT_EQ(Wkt(e.Get()), "POLYGON ((0 0,0 1,2 1,2 0,0 0))");
    auto ring = Square(0, 0, 1);
    EXPECT_EQ(Wkt(ring.Get()), "POLYGON ((0 0,0 1,1 1,1 0,0 0))");
    ComPtr<IPointCollection> path;
    KwCreateInstance(CLSID_PathGeometry, path);
    AddPoint(path.Get(), 0, 0);
    AddPoint(path.Get(), 3, 4);
    EXPECT_EQ(Wkt(path.As<IGeometry>().Get()), "LINESTRING (0 0,3 4)");
    double length = 0;
    path.As<IPath>()->get_Length(&length);
    // The single segment goes 3 across and 4 up, so its length is the square root of 9 + 16, which
    // is 5.
    EXPECT_DOUBLE_EQ(length, 5);

    OGREnvelope extent;
    // The first Merge sets the minimum and maximum to (1, 2), since a new OGREnvelope holds no
    // extent; the second stretches the maximum to (3, 4).
    extent.Merge(1, 2);
    extent.Merge(3, 4);
    ComPtr<IEnvelope> fromOgr;
    ASSERT_EQ(ogr_bridge::EnvelopeFromOgr(extent, nullptr, fromOgr.Put()), S_OK);
    double xmin, ymin, xmax, ymax;
    fromOgr->QueryCoords(&xmin, &ymin, &xmax, &ymax);
    EXPECT_EQ(xmin, 1);
    EXPECT_EQ(ymax, 4);
    // An extent that never took in a point is valid input: the call succeeds and yields an empty
    // envelope in place of the one held before.
    ASSERT_EQ(ogr_bridge::EnvelopeFromOgr(OGREnvelope(), nullptr, fromOgr.Put()), S_OK);
    VARIANT_BOOL empty = VARIANT_FALSE;
    fromOgr->get_IsEmpty(&empty);
    EXPECT_EQ(empty, VARIANT_TRUE);
}

}  // namespace
