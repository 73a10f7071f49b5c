/*
 * Checks arcs in two layers: the gmlarc functions, which work on plain numbers, and the GmlParser
 * methods, which put the resulting points on a path. The first tests cover whether an order of
 * three positions is usable, which circle runs through them, and how an angle range is split into
 * nine angles. The later ones build real points, call arcFromThreePoints or densifyArc, and read
 * the path back. Refusal shows as a radius of -1, a count of 0 or false, and in the parser methods
 * the path must then stay as it was.
 */
#include "wfs2/intake/gml/gml_arcs.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "tests/wfs2/intake/gml/gml_test_support.h"
#include "wfs2/intake/gml/gml_parser.h"

using namespace gmltest;

namespace {

// Handed to the functions under test as their own tolerance. Results are compared more tightly, to
// 1e-12.
constexpr double kTolerance = 1e-9;
constexpr double kSqrt2 = 1.4142135623730951;
constexpr double kC225 = 0.9238795325112867;  // cos 22.5°
constexpr double kS225 = 0.3826834323650898;  // sin 22.5°
// Sine and cosine are equal at 45°, so one constant with changing signs gives the four diagonal
// points of the unit circle.
constexpr double kC45 = 0.7071067811865476;

// The centre is compared only for a positive radius; in the collinear row cx and cy are fillers.
struct CircleCase {
    double x1, y1, x2, y2, x3, y3;
    bool badOrder;
    double radius;  // -1: collinear
    double cx, cy;
};

TEST(GmlArcs, CircleThroughThreePositions) {
    // For (0 0), (0 2), (2 2) the right angle sits at the middle position, so the line from first
    // to last is a diameter: the centre is (1 1) and the radius half of 2√2. The collinear row
    // expects badOrder false, so the order check does not catch collinear positions; the radius of
    // -1 does.
    const CircleCase cases[] = {
        {1, 0, 0, 1, -1, 0, false, 1, 0, 0},
        // A vertical chord then a horizontal one.
        {0, 0, 0, 2, 2, 2, false, kSqrt2, 1, 1},
        {2, 2, 2, 0, 0, 0, false, kSqrt2, 1, 1},
        {0, 0, 1, 1, 2, 2, false, -1, 0, 0},
        {-3, 1, 0, 4, 3, 1, false, 3, 0, 1},
    };
    for (const CircleCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x1 << " " << c.y1 << " / " << c.x3 << " " << c.y3);
        EXPECT_EQ(gmlarc::IsBadPointOrder(c.x1, c.y1, c.x2, c.y2, c.x3, c.y3, kTolerance),
                  c.badOrder);
        double cx = 0, cy = 0;
        const double radius = gmlarc::CircleThroughThreePoints(c.x1, c.y1, c.x2, c.y2, c.x3, c.y3,
                                                               kTolerance, cx, cy);
        EXPECT_NEAR(radius, c.radius, 1e-12);
        if (c.radius > 0) {
            EXPECT_NEAR(cx, c.cx, 1e-12);
            EXPECT_NEAR(cy, c.cy, 1e-12);
        }
    }
}

TEST(GmlArcs, UnusableOrders) {
    // (0 0), (2 0), (2 2) in the six orders the three-position construction tries.
    struct Order {
        double x1, y1, x2, y2, x3, y3;
        bool bad;
    };
    // The triangle has one horizontal and one vertical side, so every order contains at least one
    // of them as a chord. The one usable order, (2 2), (2 0), (0 0), goes along the vertical side
    // first and the horizontal one second.
    const Order orders[] = {
        {0, 0, 2, 0, 2, 2, true}, {0, 0, 2, 2, 2, 0, true},  {2, 0, 0, 0, 2, 2, true},
        {2, 0, 2, 2, 0, 0, true}, {2, 2, 2, 0, 0, 0, false}, {2, 2, 0, 0, 2, 0, true},
    };
    for (const Order& o : orders)
        EXPECT_EQ(gmlarc::IsBadPointOrder(o.x1, o.y1, o.x2, o.y2, o.x3, o.y3, kTolerance), o.bad)
            << o.x1 << " " << o.y1 << " " << o.x2 << " " << o.y2;
}

TEST(GmlArcs, AnglesAreBoundedToNinePoints) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct AngleCase {
        double start, end;
        std::vector<double> angles;
    };
    // An end below the start gains 360: 270 to 90 becomes 270 to 450, in eight steps of 22.5.
    // Equal angles mean a full circle from 0 to 360, whatever the angle was, so 30 to 30 starts at
    // 0. For 400 to 10 even 370 stays below the start, and no angle comes back.
    const AngleCase cases[] = {
        {0, 180, {0, 22.5, 45, 67.5, 90, 112.5, 135, 157.5, 180}},
        {270, 90, {270, 292.5, 315, 337.5, 360, 382.5, 405, 427.5, 450}},
        {90, 0, {90, 123.75, 157.5, 191.25, 225, 258.75, 292.5, 326.25, 360}},
        {30, 30, {0, 45, 90, 135, 180, 225, 270, 315, 360}},
        {0, 720, {0, 90, 180, 270, 360, 450, 540, 630, 720}},
        {400, 10, {}},
        {0, inf, {}},
        {inf, 0, {}},
        {nan, 10, {}},
        {0, nan, {}},
    };
    for (const AngleCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.start << " -> " << c.end);
        double angles[gmlarc::kArcPoints];
        const int count = gmlarc::ArcAngles(c.start, c.end, angles);
        // Fatal, because the loop reads the expected list by this count. Array entries beyond the
        // count are never set.
        ASSERT_EQ(count, static_cast<int>(c.angles.size()));
        for (int i = 0; i < count; ++i) EXPECT_DOUBLE_EQ(angles[i], c.angles[i]) << i;
    }
    // A step below the precision of the angles would never move a running sum forward.
    double angles[gmlarc::kArcPoints];
    // Doubles near 1e17 lie 16 apart, while an eighth of 64 is just 8. The count must still be
    // nine.
    EXPECT_EQ(gmlarc::ArcAngles(1e17, 1e17 + 64, angles), gmlarc::kArcPoints);
}

// Input and output are separate paths, so the returned points are solely those the parser added.
// The checks inside are non-fatal because fatal ones need a function that returns nothing.
std::vector<XYZ> Densified(GmlParser& parser, double x1, double y1, double x2, double y2, double x3,
                           double y3, bool circle, bool& added) {
    ComPtr<IPointCollection> given, path;
    EXPECT_EQ(KwCreateInstance(CLSID_PathGeometry, given), S_OK);
    EXPECT_EQ(KwCreateInstance(CLSID_PathGeometry, path), S_OK);
    const double xy[3][2] = {{x1, y1}, {x2, y2}, {x3, y3}};
    for (const auto& p : xy) {
        ComPtr<IPoint> point;
        KwCreateInstance(CLSID_PointGeometry, point);
        point->put_X(p[0]);
        point->put_Y(p[1]);
        given->AddPoint(point.Get(), nullptr, nullptr);
    }
    added = parser.arcFromThreePoints(given.Get(), path.Get(), circle);
    return PointsOf(path);
}

// The fatal size check leaves this helper alone; the calling loop carries on with its next case.
void ExpectXY(const std::vector<XYZ>& read, const std::vector<XYZ>& expected) {
    ASSERT_EQ(read.size(), expected.size());
    for (size_t i = 0; i < read.size(); ++i) {
        EXPECT_NEAR(read[i].x, expected[i].x, 1e-12) << i;
        EXPECT_NEAR(read[i].y, expected[i].y, 1e-12) << i;
    }
}

struct ThreePointCase {
    double x1, y1, x2, y2, x3, y3;
    bool circle;
    std::vector<XYZ> points;  // empty: refused
};

TEST(GmlArcs, ArcsAndCirclesThroughThreePositions) {
    // Steps of 45° from angle 0, with the first point repeated at the end to close the circle.
    const std::vector<XYZ> unitCircle = {{1, 0},        {kC45, kC45},  {0, 1},
                                         {-kC45, kC45}, {-1, 0},       {-kC45, -kC45},
                                         {0, -1},       {kC45, -kC45}, {1, 0}};
    // A half circle is split into steps of 22.5°, a full one into steps of 45°. An arc keeps the
    // order of its positions: from (-1 0) through (0 1) to (1 0) it passes over the top, where a
    // counter-clockwise sweep between the same ends would pass (0 -1).
    const ThreePointCase cases[] = {
        {1, 0, 0, 1, -1, 0, true, unitCircle},
        // The circle starts at angle 0, not at its first position.
        {0, 1, -1, 0, 1, 0, true, unitCircle},
        {1,
         0,
         0,
         1,
         -1,
         0,
         false,
         {{1, 0},
          {kC225, kS225},
          {kC45, kC45},
          {kS225, kC225},
          {0, 1},
          {-kS225, kC225},
          {-kC45, kC45},
          {-kC225, kS225},
          {-1, 0}}},
        // Clockwise positions: the arc still runs through the middle one.
        {-1,
         0,
         0,
         1,
         1,
         0,
         false,
         {{-1, 0},
          {-kC225, kS225},
          {-kC45, kC45},
          {-kS225, kC225},
          {0, 1},
          {kS225, kC225},
          {kC45, kC45},
          {kC225, kS225},
          {1, 0}}},
        {0, 0, 1, 1, 2, 2, false, {}},
        {0, 0, 1, 0, 2, 0, true, {}},
        // Repeated positions: the vertical-then-horizontal rule alone would find a circle.
        {0, 0, 0, 0, 1, 0, true, {}},
        {0, 0, 1, 1, 0, 0, false, {}},
    };
    for (const ThreePointCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x1 << " " << c.y1 << ", " << c.x2 << " " << c.y2
                                        << ", " << c.x3 << " " << c.y3 << " circle " << c.circle);
        GmlParser parser;
        parser.setParameter(u"outputFactoryCode", u"3857");
        bool added = false;
        const std::vector<XYZ> read =
            Densified(parser, c.x1, c.y1, c.x2, c.y2, c.x3, c.y3, c.circle, added);
        EXPECT_EQ(added, !c.points.empty());
        // This also covers refusals: the expected list is then empty, so not even part of an arc
        // may be on the path.
        ExpectXY(read, c.points);
        // Refusals add no message of their own, so reporting them is left to the caller.
        EXPECT_TRUE(parser.m_messages.empty()) << Joined(parser.m_messages);
    }
}

TEST(GmlArcs, FullCircleClosesExactly) {
    GmlParser parser;
    parser.setParameter(u"outputFactoryCode", u"3857");
    ComPtr<IPointCollection> path;
    ASSERT_EQ(KwCreateInstance(CLSID_PathGeometry, path), S_OK);
    // Equal start and end angles ask for the full circle. With radius 5 around (10 20), angle 0
    // gives the first point (15 20).
    EXPECT_EQ(parser.densifyArc(path.Get(), 5, 0, 0, 10, 20), gmlarc::kArcPoints);
    const std::vector<XYZ> points = PointsOf(path);
    ASSERT_EQ(points.size(), 9u);
    EXPECT_DOUBLE_EQ(points[0].x, 15);
    EXPECT_DOUBLE_EQ(points[0].y, 20);
    // Compared exactly, where EXPECT_DOUBLE_EQ would let a difference in the last digits pass. A
    // ring is closed only if its ends are equal.
    EXPECT_EQ(points[8].x, points[0].x);
    EXPECT_EQ(points[8].y, points[0].y);
    // Nothing to draw around a bad radius or centre.
    const double inf = std::numeric_limits<double>::infinity();
    EXPECT_EQ(parser.densifyArc(path.Get(), 0, 0, 90, 0, 0), 0);
    EXPECT_EQ(parser.densifyArc(path.Get(), inf, 0, 90, 0, 0), 0);
    EXPECT_EQ(parser.densifyArc(path.Get(), 1, 0, 90, inf, 0), 0);
    // The refused calls were given the path that already holds the circle, so an unchanged count
    // of nine shows that they added nothing.
    EXPECT_EQ(PointsOf(path).size(), 9u);
}

}  // namespace
