// Projection through PROJ, in x = east, y = north on both sides.
#include <algorithm>
#include <atomic>
#include <iterator>
#include <cmath>
#include <thread>
#include <vector>

#include "geometry_test_util.h"
#include "gml/xml_utils_axis.h"

namespace {

using namespace geometry_test;

// Lon 10, lat 50 in Web Mercator (spherical formulas, WGS 84 major axis).
constexpr double kX3857 = 1113194.9079327357;
constexpr double kY3857 = 6446275.841017158;

// A failed ASSERT leaves only this helper, not the calling test, which then goes on with whatever
// its variables hold.
void Coords(IPoint* p, double* x, double* y) {
    ASSERT_EQ(p->QueryCoords(x, y), S_OK);
}

// Project works in place and replaces the spatial reference with the very object passed in. The
// tolerances follow the units: 1e-6 metres on the way out and 1e-9 degrees on the way back.
TEST(Projection, PointTo3857AndBack) {
    auto wgs84 = Srs(4326);
    auto mercator = Srs(3857);
    auto p = Point(10, 50, wgs84.Get());
    ASSERT_EQ(p->Project(mercator.Get()), S_OK);
    double x, y;
    Coords(p.Get(), &x, &y);
    EXPECT_NEAR(x, kX3857, 1e-6);
    EXPECT_NEAR(y, kY3857, 1e-6);
    ComPtr<ISpatialReference> sr;
    p->get_SpatialReference(sr.Put());
    EXPECT_EQ(sr.Get(), mercator.Get());

    ASSERT_EQ(p->Project(wgs84.Get()), S_OK);
    Coords(p.Get(), &x, &y);
    EXPECT_NEAR(x, 10, 1e-9);
    EXPECT_NEAR(y, 50, 1e-9);
}

TEST(Projection, LatitudeFirstSystemsStayEastNorth) {
    // EPSG:4258 and 3035 put latitude/northing first by definition; inside the platform x is
    // still east.
    auto etrs89 = Srs(4258);
    auto laea = Srs(3035);
    // Longitude goes first here although EPSG:4258 lists latitude first. Taken in the order of the
    // definition, the point would land far from the projection centre.
    auto p = Point(10, 52, etrs89.Get());
    ASSERT_EQ(p->Project(laea.Get()), S_OK);
    double x, y;
    Coords(p.Get(), &x, &y);
    EXPECT_NEAR(x, 4321000.0, 1.0);  // the false easting at the projection centre (10 E, 52 N)
    EXPECT_NEAR(y, 3210000.0, 1.0);
}

TEST(Projection, PolygonAndUtm) {
    auto wgs84 = Srs(4326);
    auto utm33 = Srs(32633);
    auto polygon = Polygon({Ring({{15, 0}, {15, 1}, {16, 1}})});
    // The ring was built without a reference, so the projection has only the one set here on the
    // whole polygon to start from.
    polygon->putref_SpatialReference(wgs84.Get());
    ASSERT_EQ(polygon->Project(utm33.Get()), S_OK);
    ComPtr<IGeometry> ring;
    polygon.As<IGeometryCollection>()->get_Geometry(0, ring.Put());
    ComPtr<IPoint> first;
    ring.As<IPointCollection>()->get_Point(0, first.Put());
    double x, y;
    Coords(first.Get(), &x, &y);
    // The first corner is at longitude 15 on the equator, where UTM gives its false easting of
    // 500000 and, in the northern zone, a northing of 0. It is read from the ring, which shows
    // that projecting the polygon reaches its parts, including their spatial reference.
    EXPECT_NEAR(x, 500000.0, 1e-6);  // on the central meridian of zone 33
    EXPECT_NEAR(y, 0.0, 1e-6);
    ComPtr<ISpatialReference> sr;
    ring->get_SpatialReference(sr.Put());
    EXPECT_EQ(sr.Get(), utm33.Get());
}

TEST(Projection, FailureLeavesTheGeometryAsItWas) {
    auto wgs84 = Srs(4326);
    auto mercator = Srs(3857);
    ComPtr<IPointCollection> mp;
    KwCreateInstance(CLSID_MultipointGeometry, mp);
    auto g = mp.As<IGeometry>();
    g->putref_SpatialReference(wgs84.Get());
    // The valid point comes first on purpose of the check: projecting point by point in place
    // would already have moved it when the second one fails. The clone taken before the call shows
    // that neither has changed.
    AddPoint(mp.Get(), 10, 50);
    AddPoint(mp.Get(), 10, 91);  // no latitude, no Mercator position
    ComPtr<IClone> before;
    mp.As<IClone>()->Clone(before.Put());
    EXPECT_TRUE(FAILED(g->Project(mercator.Get())));
    EXPECT_TRUE(Equal(g.Get(), before.Get()));

    // Without a spatial reference of its own there is nothing to project from.
    auto bare = Point(1, 2);
    EXPECT_TRUE(FAILED(bare->Project(mercator.Get())));
    ComPtr<ISpatialReference> sr;
    bare->get_SpatialReference(sr.Put());
    EXPECT_FALSE(sr);
    // A null target is told apart from a failed projection by its own code, even though this point
    // could not be projected anyway.
    EXPECT_EQ(bare->Project(nullptr), E_POINTER);

    // Nor from or into the unknown coordinate system.
    ComPtr<ISpatialReference> unknown;
    // A null OGR reference converts to a real object standing for the unknown system, which is a
    // different case from a null pointer.
    ASSERT_EQ(ogr_bridge::SpatialReferenceFromOgr(nullptr, unknown.Put()), S_OK);
    auto p = Point(1, 2, wgs84.Get());
    EXPECT_TRUE(FAILED(p->Project(unknown.Get())));
}

TEST(Projection, EnvelopeCoversTheProjectedBox) {
    auto wgs84 = Srs(4326);
    auto mercator = Srs(3857);
    ComPtr<IEnvelope> e;
    KwCreateInstance(CLSID_EnvelopeGeometry, e);
    e->PutCoords(0, 0, 10, 50);
    e->putref_SpatialReference(wgs84.Get());
    // In Mercator x depends only on longitude and y only on latitude, so the projected box is
    // exactly the one spanned by the two projected corners.
    ASSERT_EQ(e->Project(mercator.Get()), S_OK);
    double xmin, ymin, xmax, ymax;
    e->QueryCoords(&xmin, &ymin, &xmax, &ymax);
    EXPECT_NEAR(xmin, 0, 1e-6);
    EXPECT_NEAR(ymin, 0, 1e-6);
    EXPECT_NEAR(xmax, kX3857, 1e-6);
    EXPECT_NEAR(ymax, kY3857, 1e-6);
}

// Projected boxes are remembered per thread: a box met again, in either direction, must come
// out as it did the first time, and a box that differs in one bound or in a system must not take
// another's answer.
TEST(Projection, EnvelopesProjectedAgainKeepTheirOwnAnswers) {
    auto wgs84 = Srs(4326);
    auto mercator = Srs(3857);
    auto utm = Srs(32632);
    // Holds plain pointers without a reference count, so the three spatial references above have
    // to outlive the table.
    struct Case {
        double xmin, ymin, xmax, ymax;
        ISpatialReference* from;
        ISpatialReference* to;
    };
    // Measured against the first case, the others change one upper bound, the target system, the
    // direction and one lower bound, in that order.
    const Case cases[] = {
        {0, 0, 10, 50, wgs84.Get(), mercator.Get()},
        {0, 0, 10, 51, wgs84.Get(), mercator.Get()},
        {0, 0, 10, 50, wgs84.Get(), utm.Get()},
        {0, 0, kX3857, kY3857, mercator.Get(), wgs84.Get()},
        {1, 0, 10, 50, wgs84.Get(), mercator.Get()},
    };
    auto project = [](const Case& c, double out[4]) {
        ComPtr<IEnvelope> e;
        KwCreateInstance(CLSID_EnvelopeGeometry, e);
        e->PutCoords(c.xmin, c.ymin, c.xmax, c.ymax);
        e->putref_SpatialReference(c.from);
        ASSERT_EQ(e->Project(c.to), S_OK);
        e->QueryCoords(&out[0], &out[1], &out[2], &out[3]);
    };
    double first[std::size(cases)][4];
    for (size_t i = 0; i < std::size(cases); ++i) project(cases[i], first[i]);
    // No two cases may share all four bounds; otherwise the repeat below could not tell a right
    // answer from one that belongs to another box.
    for (size_t i = 0; i < std::size(cases); ++i)
        for (size_t j = 0; j < i; ++j)
            EXPECT_FALSE(std::equal(first[i], first[i] + 4, first[j])) << i << " took " << j;
    EXPECT_NEAR(first[0][3], kY3857, 1e-6);
    EXPECT_NEAR(first[3][2], 10, 1e-9);
    EXPECT_NEAR(first[3][3], 50, 1e-9);
    for (int round = 0; round < 2; ++round) {
        // Goes backwards, so boxes come up in a different order than at first. Testing before the
        // decrement lets the unsigned index reach 0 without wrapping round.
        for (size_t i = std::size(cases); i-- > 0;) {
            double again[4];
            project(cases[i], again);
            // Compared exactly and not within a tolerance: a repeated projection must return the
            // same numbers as the first.
            for (int k = 0; k < 4; ++k) EXPECT_EQ(again[k], first[i][k]) << i << " bound " << k;
        }
    }
}

TEST(Projection, BridgeTransformationForManyGeometries) {
    auto wgs84 = Srs(4326);
    auto mercator = Srs(3857);
    auto ct = ogr_bridge::CreateTransformation(wgs84.Get(), mercator.Get());
    ASSERT_TRUE(ct);
    auto p = Point(10, 50, wgs84.Get());
    // The transformation is made once and can then serve many geometries. The target system is
    // passed beside it and becomes the reference of the result, so the two have to belong
    // together.
    ASSERT_EQ(ogr_bridge::ProjectGeometry(p.Get(), *ct, mercator.Get()), S_OK);
    double x, y;
    Coords(p.Get(), &x, &y);
    EXPECT_NEAR(x, kX3857, 1e-6);
    ComPtr<ISpatialReference> unknown;
    ogr_bridge::SpatialReferenceFromOgr(nullptr, unknown.Put());
    // A system without a definition gives a null transformation, so callers must test the result
    // before they dereference it.
    EXPECT_FALSE(ogr_bridge::CreateTransformation(wgs84.Get(), unknown.Get()));
}

// Longitude 190 is brought back by a full turn: 190 - 360 = -170. In the projected system 190 is a
// distance in metres, so it must stay.
TEST(GeoNormalize, BringsLongitudesIntoRange) {
    auto p = Point(190, 10, Srs(4326).Get());
    ASSERT_EQ(p->GeoNormalize(), S_OK);
    double x, y;
    Coords(p.Get(), &x, &y);
    EXPECT_DOUBLE_EQ(x, -170);
    auto q = Point(190, 10, Srs(3857).Get());  // only geographic systems
    q->GeoNormalize();
    Coords(q.Get(), &x, &y);
    EXPECT_DOUBLE_EQ(x, 190);
}

}  // namespace

namespace {

using namespace geometry_test;

// Spatial references are shared between threads; each thread makes its own transformations.
TEST(Projection, ThreadsShareSpatialReferences) {
    auto wgs84 = Srs(4326);
    auto mercator = Srs(3857);
    std::vector<std::thread> threads;
    // The workers count bad results here, and the total is checked on the main thread once they
    // have finished.
    std::atomic<int> wrong{0};
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 100; ++i) {
                // The point belongs to this thread alone; only the two spatial references are used
                // by all four at once.
                auto p = Point(10, 50, wgs84.Get());
                double x = 0, y = 0;
                if (FAILED(p->Project(mercator.Get())) || FAILED(p->QueryCoords(&x, &y)) ||
                    std::abs(x - kX3857) > 1e-6 || std::abs(y - kY3857) > 1e-6)
                    ++wrong;
                // The axis order is looked up in the middle of the projections, so both kinds of
                // access overlap. EPSG:4326 puts latitude first, hence the swap is expected.
                if (!XmlUtils::GmlSwapAxis(4326)) ++wrong;
            }
        });
    }
    // The threads use local variables by reference, so they must be joined before the count is
    // read and before this function returns.
    for (auto& th : threads) th.join();
    EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
