// Exterior and interior rings of polygons: holes, several outer rings, islands in holes, and
// the bags that hand them out.
#include <chrono>
#include <vector>

#include "core/request_deadline.h"

#include "geometry_test_util.h"

namespace {

using namespace geometry_test;

// Checks how a polygon sorts its flat list of rings into exterior rings and holes. Nesting
// decides: a ring inside no other, or inside an even number of others, is exterior, and one at odd
// depth is a hole. The helpers read the result back through the ring bags, the ring count and the
// single rings, and the area confirms it independently. Small named layouts cover the basic cases;
// larger ones cover ownership among many rings, the request deadline, edits after a first answer,
// and the way back to OGR.
std::vector<ComPtr<IGeometry>> Walk(IUnknown* bag) {
    ComPtr<IEnumGeometry> e;
    EXPECT_EQ(e.QueryFrom(bag), S_OK);
    std::vector<ComPtr<IGeometry>> out;
    // A failed query has been recorded above; returning the empty list keeps the walk from using a
    // null enumerator.
    if (!e) return out;
    // Puts the enumerator at the first ring, wherever it stood when the bag was handed out.
    e->Reset();
    ComPtr<IGeometry> g;
    while (e->Next(g.Put()) == S_OK && g) out.push_back(g);
    EXPECT_FALSE(g);  // null at the end
    return out;
}

LONG ExteriorCount(IPolygon* polygon) {
    // No valid count is negative, so a call that fails to write its result cannot pass for an
    // answer.
    LONG n = -1;
    ComPtr<IPolygonRings> rings;
    EXPECT_EQ(rings.QueryFrom(polygon), S_OK);
    EXPECT_EQ(rings->get_ExteriorRingCount(&n), S_OK);
    return n;
}

bool IsExterior(IPolygon* polygon, LONG index) {
    ComPtr<IGeometry> part;
    auto gc = ComPtr<IPolygon>(polygon).As<IGeometryCollection>();
    EXPECT_EQ(gc->get_Geometry(index, part.Put()), S_OK);
    VARIANT_BOOL exterior = VARIANT_FALSE;
    EXPECT_EQ(part.As<IRing>()->get_IsExterior(&exterior), S_OK);
    return exterior == VARIANT_TRUE;
}

struct RingCase {
    const char* name;
    std::vector<bool> exterior;  // per ring, in the order added
    LONG exteriorCount;
    // Exterior rings add their area and holes take theirs away. For the island in a hole that is
    // 100 - 36 + 4 = 68.
    double area;
};

class RingClassification : public ::testing::TestWithParam<RingCase> {};

// The squares run the same way round whether they are meant as outer rings or as holes, so
// direction cannot give the answer away. An unknown name yields null, which the caller asserts on
// before using the polygon.
ComPtr<IPolygon> Build(const std::string& name) {
    if (name == "single") return Polygon({Square(0, 0, 10)});
    if (name == "hole") return Polygon({Square(0, 0, 10), Square(2, 2, 2)});
    if (name == "hole_first") return Polygon({Square(2, 2, 2), Square(0, 0, 10)});
    if (name == "two_outer") return Polygon({Square(0, 0, 1), Square(5, 5, 1)});
    if (name == "island_in_hole")
        return Polygon({Square(0, 0, 10), Square(2, 2, 6), Square(4, 4, 2)});
    if (name == "two_with_holes")
        return Polygon({Square(0, 0, 10), Square(20, 0, 10), Square(1, 1, 1), Square(21, 1, 2)});
    // A hole touching its outer ring at a corner stays a hole.
    if (name == "touching_hole") return Polygon({Square(0, 0, 10), Square(0, 0, 5)});
    return nullptr;
}

TEST_P(RingClassification, ByNesting) {
    const RingCase& c = GetParam();
    auto polygon = Build(c.name);
    ASSERT_TRUE(polygon);
    EXPECT_EQ(ExteriorCount(polygon.Get()), c.exteriorCount);
    for (size_t i = 0; i < c.exterior.size(); ++i)
        EXPECT_EQ(IsExterior(polygon.Get(), static_cast<LONG>(i)), c.exterior[i]) << i;
    double area = 0;
    EXPECT_EQ(polygon->get_Area(&area), S_OK);
    EXPECT_DOUBLE_EQ(area, c.area);
}

INSTANTIATE_TEST_SUITE_P(
    All, RingClassification,
    ::testing::Values(RingCase{"single", {true}, 1, 100}, RingCase{"hole", {true, false}, 1, 96},
                      RingCase{"hole_first", {false, true}, 1, 96},
                      RingCase{"two_outer", {true, true}, 2, 2},
                      RingCase{"island_in_hole", {true, false, true}, 2, 100 - 36 + 4},
                      RingCase{"two_with_holes", {true, true, false, false}, 2, 200 - 1 - 4},
                      RingCase{"touching_hole", {true, false}, 1, 75}),
    [](const auto& info) { return std::string(info.param.name); });

// The holes are added with the one of the second outer ring first, so position in the list does
// not tell the owner. Each hole bag keeps the order in which its rings were added: (1 1) before (5
// 5).
TEST(PolygonRings, BagsHandOutExteriorRingsAndTheirHoles) {
    auto polygon = Polygon(
        {Square(0, 0, 10), Square(20, 0, 10), Square(21, 1, 2), Square(1, 1, 1), Square(5, 5, 1)});
    ComPtr<IPolygonRings> rings = polygon.As<IPolygonRings>();
    ComPtr<IUnknown> bag;
    ASSERT_EQ(rings->get_ExteriorRingBag(bag.Put()), S_OK);
    auto exteriors = Walk(bag.Get());
    ASSERT_EQ(exteriors.size(), 2u);
    EXPECT_EQ(Wkt(exteriors[0].Get()), "POLYGON ((0 0,0 10,10 10,10 0,0 0))");

    ComPtr<IUnknown> holes;
    // The exterior ring itself serves as the key, so it has to be an object obtained from this
    // polygon.
    ASSERT_EQ(rings->get_InteriorRingBag(exteriors[0].As<IRing>().Get(), holes.Put()), S_OK);
    auto first = Walk(holes.Get());
    ASSERT_EQ(first.size(), 2u);
    EXPECT_EQ(Wkt(first[0].Get()), "POLYGON ((1 1,1 2,2 2,2 1,1 1))");
    EXPECT_EQ(Wkt(first[1].Get()), "POLYGON ((5 5,5 6,6 6,6 5,5 5))");
    ASSERT_EQ(rings->get_InteriorRingBag(exteriors[1].As<IRing>().Get(), holes.Put()), S_OK);
    EXPECT_EQ(Walk(holes.Get()).size(), 1u);

    // A hole, or a ring of another polygon, is no exterior ring of this one.
    ASSERT_EQ(rings->get_InteriorRingBag(first[0].As<IRing>().Get(), holes.Put()), E_INVALIDARG);
    // Has the same coordinates as the first exterior ring and is still refused: rings are matched
    // by identity, not by shape. The failed call also leaves the output null.
    auto foreign = Square(0, 0, 10);
    EXPECT_EQ(rings->get_InteriorRingBag(foreign.Get(), holes.Put()), E_INVALIDARG);
    EXPECT_FALSE(holes);
}

TEST(PolygonRings, ManyHolesAndIslandsKeepTheirOwners) {
    // Two outer rings, each with a grid of holes; every third hole holds an island.
    ComPtr<IPolygon> polygon = Polygon({Square(0, 0, 400), Square(1000, 0, 400)});
    auto gc = polygon.As<IGeometryCollection>();
    VARIANT missing = KwMissingArgument();
    std::vector<bool> exterior = {true, true};
    size_t holesOfFirst = 0;
    for (int outer = 0; outer < 2; ++outer) {
        for (int k = 0; k < 1500; ++k) {
            // Lays the holes out 40 to a row, 10 apart. For k = 41 in the first outer ring this
            // gives x = 12 and y = 12. The last column ends at 398 and the last row at 378, both
            // within the outer ring of 400.
            double x = outer * 1000 + 2 + (k % 40) * 10, y = 2 + (k / 40) * 10;
            EXPECT_EQ(gc->AddGeometry(Square(x, y, 6).Get(), &missing, &missing), S_OK);
            exterior.push_back(false);
            if (outer == 0) ++holesOfFirst;
            // k = 0, 3, up to 1497 makes 500 islands per outer ring. Each leaves a margin of 2
            // inside its hole of 6.
            if (k % 3 == 0) {
                EXPECT_EQ(gc->AddGeometry(Square(x + 2, y + 2, 2).Get(), &missing, &missing), S_OK);
                exterior.push_back(true);
            }
        }
    }
    LONG islands = 2 * 500;
    EXPECT_EQ(ExteriorCount(polygon.Get()), 2 + islands);
    // Rings repeat in fours: hole, island, hole, hole. A step of 7 shares no factor with 4, so the
    // sample meets each of these positions.
    for (size_t i = 0; i < exterior.size(); i += 7)
        EXPECT_EQ(IsExterior(polygon.Get(), static_cast<LONG>(i)), exterior[i]) << i;
    double area = 0;
    EXPECT_EQ(polygon->get_Area(&area), S_OK);
    // Each outer ring keeps 160000 - 54000 = 106000 after its holes. Twice that plus 1000 islands
    // of 4 gives 216000.
    EXPECT_DOUBLE_EQ(area, 2 * (400.0 * 400 - 1500 * 36) + islands * 4);
    ComPtr<IGeometry> first;
    ASSERT_EQ(gc->get_Geometry(0, first.Put()), S_OK);
    ComPtr<IUnknown> holes;
    ASSERT_EQ(
        polygon.As<IPolygonRings>()->get_InteriorRingBag(first.As<IRing>().Get(), holes.Put()),
        S_OK);
    // Islands lie inside the first outer ring as well but are exterior rings themselves, so the
    // bag holds the 1500 holes and nothing more.
    EXPECT_EQ(Walk(holes.Get()).size(), holesOfFirst);
}

TEST(PolygonRings, LongThinHolesKeepTheirOwners) {
    // Holes that span their outer ring one way (rows in the first, columns in the second), each
    // with an island, beside holes large both ways: each kind is filed apart from the others.
    ComPtr<IPolygon> polygon = Polygon({Square(0, 0, 1000), Square(0, 1100, 1000)});
    auto gc = polygon.As<IGeometryCollection>();
    VARIANT missing = KwMissingArgument();
    auto add = [&](ComPtr<IRing> ring) {
        EXPECT_EQ(gc->AddGeometry(ring.Get(), &missing, &missing), S_OK);
    };
    constexpr int kStrips = 400;
    // Each round adds four rings: a row, its island, a column and its island. Round k therefore
    // starts at index 2 + 4k, which the checks at the end rely on. The offset a runs from 10 to
    // 808 in steps of 2, leaving a gap of 1 between neighbouring strips.
    for (int k = 0; k < kStrips; ++k) {
        const double a = 10 + k * 2;
        add(Ring({{10, a}, {990, a}, {990, a + 1}, {10, a + 1}}));  // a row
        add(Ring({{20, a + 0.25}, {21, a + 0.25}, {21, a + 0.75}, {20, a + 0.75}}));
        add(Ring({{a, 1110}, {a, 2090}, {a + 1, 2090}, {a + 1, 1110}}));  // a column
        add(Ring({{a + 0.25, 1120}, {a + 0.75, 1120}, {a + 0.75, 1121}, {a + 0.25, 1121}}));
    }
    // Two nested frames around everything else of the first ring: a hole holding an island.
    add(Ring({{1, 1}, {999, 1}, {999, 999}, {1, 999}}));
    // This inner frame spans 2 to 998 and the rows only 10 to 990, so it encloses all of them
    // although it is added after them.
    add(Ring({{2, 2}, {998, 2}, {998, 998}, {2, 998}}));
    // The frames hold the rows too, so those sit two levels deeper than the columns.
    LONG exteriors = 2 + 1 + 2 * kStrips;
    // Two outer rings, the inner frame and 800 islands make 803.
    EXPECT_EQ(ExteriorCount(polygon.Get()), exteriors);
    const LONG frames = 2 + 4 * kStrips;
    // The frames were added last, at indexes 1602 and 1603. The outer one is at depth 1 and so a
    // hole, the inner one at depth 2 and so exterior.
    EXPECT_FALSE(IsExterior(polygon.Get(), frames));
    EXPECT_TRUE(IsExterior(polygon.Get(), frames + 1));
    // Rows are at depth 3 and columns at depth 1, both odd, so both are holes; their islands lie
    // one level deeper and are exterior. Adding the frames moved the rows by two levels, which
    // keeps them holes.
    for (LONG k = 0; k < kStrips; k += 37) {
        EXPECT_FALSE(IsExterior(polygon.Get(), 2 + 4 * k)) << k;
        EXPECT_TRUE(IsExterior(polygon.Get(), 3 + 4 * k)) << k;
        EXPECT_FALSE(IsExterior(polygon.Get(), 4 + 4 * k)) << k;
        EXPECT_TRUE(IsExterior(polygon.Get(), 5 + 4 * k)) << k;
    }
}

TEST(PolygonRings, ClassificationStopsAtTheRequestDeadline) {
    // Rings inside each other cost the square of their count; past the deadline the rest is
    // left unclassified, since the request fails anyway.
    ComPtr<IPolygon> polygon = Polygon({Square(0, 0, 100000)});
    auto gc = polygon.As<IGeometryCollection>();
    VARIANT missing = KwMissingArgument();
    // Square k spans k to 100000 - k, so each ring lies inside the one before it.
    for (int k = 1; k <= 3000; ++k)
        EXPECT_EQ(gc->AddGeometry(Square(k, k, 100000 - 2 * k).Get(), &missing, &missing), S_OK);
    RequestDeadlineScope scope(std::chrono::milliseconds(0));
    // The request is ended before the first question about the rings, so classification finds no
    // time left from the start. Rings it has not classified count as exterior, which gives 3001;
    // full nesting would give 1501.
    EndRequest(u"stopped");
    EXPECT_EQ(ExteriorCount(polygon.Get()), 3001);  // nothing was found inside anything
}

TEST(PolygonRings, ClassifyAgainAfterRingsChange) {
    auto polygon = Polygon({Square(0, 0, 10), Square(2, 2, 2)});
    // This question makes the polygon classify its rings once. The edit below goes through the
    // ring and not through the polygon, so an answer kept from here must not be reused.
    EXPECT_FALSE(IsExterior(polygon.Get(), 1));
    ComPtr<IGeometry> hole;
    polygon.As<IGeometryCollection>()->get_Geometry(1, hole.Put());
    auto pc = hole.As<IPointCollection>();
    // Move the hole out of the outer ring: it becomes a second exterior ring.
    double pts[5][2] = {{20, 20}, {20, 22}, {22, 22}, {22, 20}, {20, 20}};
    // The ring is misshapen while its points are replaced one by one, so the polygon is asked only
    // after the last. The fifth point repeats the first to keep the ring closed.
    for (LONG i = 0; i < 5; ++i) pc->UpdatePoint(i, Point(pts[i][0], pts[i][1]).Get());
    EXPECT_TRUE(IsExterior(polygon.Get(), 1));
    EXPECT_EQ(ExteriorCount(polygon.Get()), 2);
}

// The ring gets three points and no call to Close; the fourth point in the text comes from adding
// it to the polygon.
TEST(PolygonRings, OpenRingsAreClosedWhenAdded) {
    ComPtr<IPointCollection> ring;
    KwCreateInstance(CLSID_RingGeometry, ring);
    AddPoint(ring.Get(), 0, 0);
    AddPoint(ring.Get(), 0, 1);
    AddPoint(ring.Get(), 1, 1);
    auto polygon = Polygon({});
    VARIANT missing = KwMissingArgument();
    ASSERT_EQ(polygon.As<IGeometryCollection>()->AddGeometry(ring.As<IGeometry>().Get(), &missing,
                                                             &missing),
              S_OK);
    EXPECT_EQ(Wkt(polygon.Get()), "POLYGON ((0 0,0 1,1 1,0 0))");
}

// OGR groups rings by polygon, while the platform keeps one list of three. Writing it back must
// find the owner of the hole by nesting, or the groups would come out differently.
TEST(PolygonRings, OgrRoundTripKeepsHolesWithTheirOuterRing) {
    OGRGeometry* raw = nullptr;
    const char* wkt =
        "MULTIPOLYGON (((0 0,0 10,10 10,10 0,0 0),(1 1,1 2,2 2,2 1,1 1)),"
        "((20 0,20 10,30 10,30 0,20 0)))";
    ASSERT_EQ(OGRGeometryFactory::createFromWkt(wkt, nullptr, &raw), OGRERR_NONE);
    OGRGeometryUniquePtr source(raw);
    ComPtr<IGeometry> g;
    ASSERT_EQ(ogr_bridge::GeometryFromOgr(*source, nullptr, g.Put()), S_OK);
    LONG type = 0;
    g->get_GeometryType(&type);
    EXPECT_EQ(type, geometryPolygon);
    LONG parts = 0;
    g.As<IGeometryCollection>()->get_GeometryCount(&parts);
    EXPECT_EQ(parts, 3);
    EXPECT_EQ(ExteriorCount(g.As<IPolygon>().Get()), 2);
    EXPECT_EQ(Wkt(g.Get()), wkt);
}

}  // namespace
