/*
 * Runs the segment readers of GmlParser on single elements, and at the end through readGML, and
 * checks the paths, the messages and the bad-number flag. ReadSegment picks the reader by the name
 * of the root element, so a table row needs just XML and the expected outcome. Circles and arcs
 * are expected as nine points, eight equal steps of the sweep, built from the constants below. A
 * segment of the wrong shape is refused by itself, while an unreadable number also sets
 * m_badCoordinates and, inside a Curve, costs the whole geometry.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/wfs2/intake/gml/gml_test_support.h"
#include "wfs2/intake/gml/gml_parser.h"

using namespace gmltest;

namespace {

// The constants serve the angles that eight steps produce: 45° apart for a full circle, 22.5° for
// a half circle. Other quadrants follow by sign and by exchanging sine and cosine, as in cos 67.5°
// = sin 22.5°. This one is the offset for radius 2 at 45°: 2 · 0.7071 = 1.4142.
constexpr double kR2 = 1.4142135623730951;  // 2 · cos 45°
constexpr double kC45 = 0.7071067811865476;
constexpr double kC225 = 0.9238795325112867;  // cos 22.5°
constexpr double kS225 = 0.3826834323650898;
// This pair and the next serve the 270° arc, which steps by 270 / 8 = 33.75°. From 90° its second
// point lies at 123.75°, that is 180 - 56.25, and its fourth at 191.25°, that is 180 + 11.25.
constexpr double kC1125 = 0.9807852804032304;  // cos 11.25°
constexpr double kS1125 = 0.19509032201612825;
constexpr double kC5625 = 0.5555702330196022;  // cos 56.25°
constexpr double kS5625 = 0.8314696123025452;

// The segment reader of the snippet's root element.
bool ReadSegment(GmlParser& parser, IXMLReader* reader, ComPtr<IPath>& path) {
    const std::u16string name = NameOf(reader);
    using Reader = bool (GmlParser::*)(IXMLReader*, long, long, ComPtr<IPath>&);
    // The readers share one signature, so a name and a member pointer are enough to choose one. A
    // new segment kind needs a row here before the tables below can use it.
    const struct {
        const char16_t* name;
        Reader read;
    } readers[] = {
        {u"LineStringSegment", &GmlParser::readGML321_LineStringSegment},
        {u"CubicSpline", &GmlParser::readGML321_CubicSpline},
        {u"Geodesic", &GmlParser::readGML321_Geodesic},
        {u"GeodesicString", &GmlParser::readGML321_GeodesicString},
        {u"Circle", &GmlParser::readGML321_Circle},
        {u"Arc", &GmlParser::readGML321_Arc},
        {u"CircleByCenterPoint", &GmlParser::readGML321_CircleByCenterPoint},
        {u"ArcByCenterPoint", &GmlParser::readGML321_ArcByCenterPoint},
    };
    // 3857 and 2 are the reference and dimension that a parent element would hand down. An
    // srsDimension on the snippet overrides the 2.
    for (const auto& r : readers)
        if (name == r.name) return (parser.*r.read)(reader, 3857, 2, path);
    // A name without a row is a mistake in the test. A bare false would pass for an expected
    // refusal in RefusedSegments, so the failure is recorded here.
    ADD_FAILURE() << "no segment reader for " << Narrow(name);
    return false;
}

// A segment that must be read, with its path and its log. Messages may be expected even on
// success, because ignored children are reported without refusing the segment.
struct SegmentCase {
    const char16_t* snippet;
    // Only x and y matter for circles and arcs; z is compared for line string segments that are z
    // aware.
    std::vector<XYZ> points;
    bool zAware;
    std::u16string messages;
};

TEST(Gml32Segments, SegmentsToPaths) {
    // Counterclockwise from angle 0 in steps of 45°, with the first point repeated to close the
    // ring. Three rows share it: a circle that carries a startAngle, an arc without angles, and an
    // arc from 30 to 30. The last shows that equal angles mean a full circle, which then starts at
    // 0 and not at 30.
    const std::vector<XYZ> unitCircle = {{1, 0},        {kC45, kC45},  {0, 1},
                                         {-kC45, kC45}, {-1, 0},       {-kC45, -kC45},
                                         {0, -1},       {kC45, -kC45}, {1, 0}};
    // A Geodesic leaves out its coordinates child without a message, so 5,5 is missing from the
    // path. A CubicSpline yields its positions unchanged. The three positions 2 0, 1 1, 0 0 lie on
    // a circle with centre 1 0 and radius 1; the Arc steps by 22.5°, so its middle position is
    // point 4, and the reversed positions give the reversed path. For ArcByCenterPoint an end of 0
    // after a start of 90 counts as 360, a sweep of 270°. A missing start counts as 0, so an end
    // of 180 gives a half circle.
    const SegmentCase cases[] = {
        {u"<gml:LineStringSegment><gml:posList>1 2 3 4 5 6</gml:posList><gml:pos>7 8</gml:pos>"
         u"</gml:LineStringSegment>",
         {{1, 2}, {3, 4}, {5, 6}, {7, 8}},
         false,
         u""},
        {u"<gml:LineStringSegment srsDimension=\"3\"><gml:pos>1 2 3</gml:pos><gml:pointProperty>"
         u"<gml:Point><gml:pos>4 5 6</gml:pos></gml:Point></gml:pointProperty>"
         u"</gml:LineStringSegment>",
         {{1, 2, 3}, {4, 5, 6}},
         true,
         u""},
        {u"<gml:LineStringSegment srsDimension=\"2\"><gml:posList>1 2 4 5</gml:posList>"
         u"</gml:LineStringSegment>",
         {{1, 2}, {4, 5}},
         false,
         u""},
        {u"<gml:GeodesicString><gml:posList>0 0 1 1 2 0 3 1 4 0</gml:posList></gml:GeodesicString>",
         {{0, 0}, {1, 1}, {2, 0}, {3, 1}, {4, 0}},
         false,
         u""},
        {u"<gml:Geodesic><gml:pos>1 1</gml:pos><gml:coordinates>5,5</gml:coordinates>"
         u"<gml:pos>2 2</gml:pos></gml:Geodesic>",
         {{1, 1}, {2, 2}},
         false,
         u""},
        {u"<gml:CubicSpline><gml:posList>0 0 1 2 3 0</gml:posList><gml:vectorAtStart>1 0"
         u"</gml:vectorAtStart><gml:vectorAtEnd>0 1</gml:vectorAtEnd></gml:CubicSpline>",
         {{0, 0}, {1, 2}, {3, 0}},
         false,
         u"\nGmlParser.readGML321_vectorAtStart: not implemented - ignore."
         u"\nGmlParser.readGML321_vectorAtEnd: not implemented - ignore."},
        // The full circle starts at angle 0 and is closed.
        {u"<gml:Circle><gml:pos>0 0</gml:pos><gml:pos>1 1</gml:pos><gml:pos>2 0</gml:pos>"
         u"</gml:Circle>",
         {{2, 0},
          {1 + kC45, kC45},
          {1, 1},
          {1 - kC45, kC45},
          {0, 0},
          {1 - kC45, -kC45},
          {1, -1},
          {1 + kC45, -kC45},
          {2, 0}},
         false,
         u""},
        {u"<gml:Arc><gml:posList>2 0 1 1 0 0</gml:posList></gml:Arc>",
         {{2, 0},
          {1 + kC225, kS225},
          {1 + kC45, kC45},
          {1 + kS225, kC225},
          {1, 1},
          {1 - kS225, kC225},
          {1 - kC45, kC45},
          {1 - kC225, kS225},
          {0, 0}},
         false,
         u""},
        // Clockwise positions: through the middle one, not round the far side.
        {u"<gml:Arc><gml:pos>0 0</gml:pos><gml:posList>1 1 2 0</gml:posList></gml:Arc>",
         {{0, 0},
          {1 - kC225, kS225},
          {1 - kC45, kC45},
          {1 - kS225, kC225},
          {1, 1},
          {1 + kS225, kC225},
          {1 + kC45, kC45},
          {1 + kC225, kS225},
          {2, 0}},
         false,
         u""},
        {u"<gml:Arc srsDimension=\"3\"><gml:posList>1 0 7 0 1 7 -1 0 7</gml:posList></gml:Arc>",
         {{1, 0},
          {kC225, kS225},
          {kC45, kC45},
          {kS225, kC225},
          {0, 1},
          {-kS225, kC225},
          {-kC45, kC45},
          {-kC225, kS225},
          {-1, 0}},
         true,
         u""},
        {u"<gml:CircleByCenterPoint><gml:pos>5 5</gml:pos><gml:radius uom=\"m\">2</gml:radius>"
         u"</gml:CircleByCenterPoint>",
         {{7, 5},
          {5 + kR2, 5 + kR2},
          {5, 7},
          {5 - kR2, 5 + kR2},
          {3, 5},
          {5 - kR2, 5 - kR2},
          {5, 3},
          {5 + kR2, 5 - kR2},
          {7, 5}},
         false,
         u""},
        // The first position of a list is the centre; angles are no business of a circle.
        {u"<gml:CircleByCenterPoint><gml:posList>0 0 9 9</gml:posList><gml:radius>1</gml:radius>"
         u"<gml:startAngle>90</gml:startAngle></gml:CircleByCenterPoint>",
         unitCircle, false, u""},
        {u"<gml:ArcByCenterPoint><gml:pos>0 0</gml:pos><gml:radius>1</gml:radius>"
         u"</gml:ArcByCenterPoint>",
         unitCircle, false, u""},
        {u"<gml:ArcByCenterPoint><gml:pos>0 0</gml:pos><gml:radius>1</gml:radius><gml:startAngle>"
         u"30</gml:startAngle><gml:endAngle>30</gml:endAngle></gml:ArcByCenterPoint>",
         unitCircle, false, u""},
        {u"<gml:ArcByCenterPoint><gml:pos>0 0</gml:pos><gml:radius>1</gml:radius><gml:startAngle>"
         u"90</gml:startAngle><gml:endAngle>0</gml:endAngle></gml:ArcByCenterPoint>",
         {{0, 1},
          {-kC5625, kS5625},
          {-kC225, kS225},
          {-kC1125, -kS1125},
          {-kC45, -kC45},
          {-kS1125, -kC1125},
          {kS225, -kC225},
          {kS5625, -kC5625},
          {1, 0}},
         false,
         u""},
        // The last radius read counts.
        {u"<gml:ArcByCenterPoint srsDimension=\"3\"><gml:radius>1</gml:radius><gml:pos>1 1 4"
         u"</gml:pos><gml:radius>3</gml:radius><gml:endAngle>180</gml:endAngle>"
         u"</gml:ArcByCenterPoint>",
         {{4, 1},
          {1 + 3 * kC225, 1 + 3 * kS225},
          {1 + 3 * kC45, 1 + 3 * kC45},
          {1 + 3 * kS225, 1 + 3 * kC225},
          {1, 4},
          {1 - 3 * kS225, 1 + 3 * kC225},
          {1 - 3 * kC45, 1 + 3 * kC45},
          {1 - 3 * kC225, 1 + 3 * kS225},
          {-2, 1}},
         true,
         u""},
    };
    for (const SegmentCase& c : cases) {
        SCOPED_TRACE(Narrow(c.snippet));
        GmlParser parser;
        parser.setParameter(u"outputFactoryCode", u"3857");
        ComPtr<IXMLReader> reader = Load(c.snippet);
        const std::u16string name = NameOf(reader.Get());
        ComPtr<IPath> path;
        ASSERT_TRUE(ReadSegment(parser, reader.Get(), path)) << Joined(parser.m_messages);
        // Checked on success too: the spline row must log its two ignored vectors and still yield
        // a path.
        EXPECT_EQ(Joined(parser.m_messages), Narrow(c.messages));
        const std::vector<XYZ> read = PointsOf(path);
        // The count guards the indexing below and fixes the number of steps: a circle or arc with
        // more or fewer than nine points fails here.
        ASSERT_EQ(read.size(), c.points.size());
        for (size_t i = 0; i < read.size(); ++i) {
            // Arc points come from sines, cosines and a computed centre, so the last digits may
            // differ from the constants. 1e-12 allows for rounding, not for a wrong angle.
            EXPECT_NEAR(read[i].x, c.points[i].x, 1e-12) << i;
            EXPECT_NEAR(read[i].y, c.points[i].y, 1e-12) << i;
        }
        // The z-aware arc rows give no z in their expected points, so for them the flag below is
        // the only check on the third dimension.
        if (name == u"LineStringSegment" && c.zAware) {
            for (size_t i = 0; i < read.size(); ++i) EXPECT_DOUBLE_EQ(read[i].z, c.points[i].z);
        }
        EXPECT_EQ(IsZAware(path), c.zAware);
        EXPECT_EQ(CodeOf(path), 3857);
        // An ignored child is not a bad number. The spline row logs messages, yet the flag must
        // stay false.
        EXPECT_FALSE(parser.m_badCoordinates);
        EXPECT_EQ(NameOf(reader.Get()), name);
    }
}

// The reader tests have a struct of the same name with other fields. The unnamed namespaces keep
// the two apart, so neither may move out of its own.
struct RefusedCase {
    const char16_t* snippet;
    std::u16string messages;
    // True for the rows with an unreadable number, 'abc' and 'INF'; wrong shapes, useless radii
    // and foreign elements leave the flag false.
    bool badNumber;
};

TEST(Gml32Segments, RefusedSegments) {
    // The refusals come in three sorts. A wrong shape is logged: too few points, a circle or arc
    // without exactly three (four are not cut down), points on one line, which includes two equal
    // points, or angles such as 400 to 10, where 10 plus a full turn is 370 and still short of
    // 400. A missing centre, a radius of 0 or -2 and a foreign namespace are refused without a
    // word. An unreadable number is logged and flagged. One position is too few for a
    // LineStringSegment, though readGML accepts a LineString with one.
    const RefusedCase cases[] = {
        {u"<gml:LineStringSegment><gml:pos>1 2</gml:pos></gml:LineStringSegment>",
         u"\nGmlParser.readGML321_LineStringSegment: Path should consist of 2 or more points - "
         u"ignore path.",
         false},
        {u"<gml:Geodesic><gml:coordinates>1,2 3,4</gml:coordinates><gml:pointRep><gml:Point>"
         u"<gml:pos>5 6</gml:pos></gml:Point></gml:pointRep></gml:Geodesic>",
         u"\nGmlParser.readGML321_Geodesic: Path should consist of 2 or more points - ignore path.",
         false},
        {u"<gml:GeodesicString/>",
         u"\nGmlParser.readGML321_GeodesicString: Path should consist of 2 or more points - "
         u"ignore path.",
         false},
        {u"<gml:CubicSpline><gml:pos>1 2</gml:pos></gml:CubicSpline>",
         u"\nGmlParser.readGML321_CubicSpline: Path should consist of 2 or more points - ignore "
         u"path.",
         false},
        {u"<gml:Circle><gml:posList>0 0 1 1 2 0</gml:posList><gml:pos>3 3</gml:pos></gml:Circle>",
         u"\nGmlParser.readGML321_Circle: Circle should consist of 3 points - ignore circle.",
         false},
        {u"<gml:Arc><gml:pos>0 0</gml:pos><gml:pos>1 1</gml:pos></gml:Arc>",
         u"\nGmlParser.readGML321_Arc: Arc should consist of 3 points - ignore arc.", false},
        {u"<gml:Arc><gml:posList>0 0 1 0 2 0</gml:posList></gml:Arc>",
         u"\nGmlParser.readGML321_Arc: Arc points lie on one line - ignore arc.", false},
        {u"<gml:Circle><gml:posList>0 0 1 1 2 2</gml:posList></gml:Circle>",
         u"\nGmlParser.readGML321_Circle: Circle points lie on one line - ignore circle.", false},
        {u"<gml:Circle><gml:posList>0 0 0 0 1 0</gml:posList></gml:Circle>",
         u"\nGmlParser.readGML321_Circle: Circle points lie on one line - ignore circle.", false},
        {u"<gml:CircleByCenterPoint><gml:pos>5 5</gml:pos><gml:radius>0</gml:radius>"
         u"</gml:CircleByCenterPoint>",
         u"", false},
        {u"<gml:CircleByCenterPoint><gml:pos>5 5</gml:pos><gml:radius>-2</gml:radius>"
         u"</gml:CircleByCenterPoint>",
         u"", false},
        {u"<gml:CircleByCenterPoint><gml:radius>2</gml:radius></gml:CircleByCenterPoint>", u"",
         false},
        {u"<gml:CircleByCenterPoint><gml:pos>5 5</gml:pos><gml:radius>abc</gml:radius>"
         u"</gml:CircleByCenterPoint>",
         u"\nGmlParser.readGML321_radius: 'abc' is not a number - ignore.", true},
        {u"<gml:ArcByCenterPoint><gml:pos>5 5</gml:pos><gml:radius>1</gml:radius><gml:endAngle>"
         u"INF</gml:endAngle></gml:ArcByCenterPoint>",
         u"\nGmlParser.readGML321_endAngle: 'INF' is not a number - ignore.", true},
        {u"<gml:ArcByCenterPoint><gml:pos>5 5</gml:pos><gml:radius>1</gml:radius><gml:startAngle>"
         u"400</gml:startAngle><gml:endAngle>10</gml:endAngle></gml:ArcByCenterPoint>",
         u"\nGmlParser.readGML321_ArcByCenterPoint: Arc angles give no points - ignore arc.",
         false},
        // Another namespace is not ours.
        {u"<gml:LineStringSegment xmlns:gml=\"http://www.opengis.net/gml\"><gml:posList>1 2 3 4"
         u"</gml:posList></gml:LineStringSegment>",
         u"", false},
    };
    for (const RefusedCase& c : cases) {
        SCOPED_TRACE(Narrow(c.snippet));
        GmlParser parser;
        parser.setParameter(u"outputFactoryCode", u"3857");
        ComPtr<IXMLReader> reader = Load(c.snippet);
        const std::u16string name = NameOf(reader.Get());
        ComPtr<IPath> path;
        EXPECT_FALSE(ReadSegment(parser, reader.Get(), path));
        // The path starts out null, so this shows that the reader hands out nothing when it
        // refuses.
        EXPECT_FALSE(path);
        // An empty expected text is a check as well: the silent refusals must stay silent.
        EXPECT_EQ(Joined(parser.m_messages), Narrow(c.messages));
        EXPECT_EQ(parser.m_badCoordinates, c.badNumber);
        // A refused segment must not move the reader away either, or the segments after it could
        // be missed.
        EXPECT_EQ(NameOf(reader.Get()), name);
    }
}

// These readers build nothing, so false and a null path are expected throughout, and the message
// is what tells the rows apart.
TEST(Gml32Segments, RefusedKindsSayNotImplemented) {
    using Reader = bool (GmlParser::*)(IXMLReader*, long, long, ComPtr<IPath>&);
    const struct {
        const char16_t* snippet;
        // The reader is given in the row instead of being looked up by element name, because the
        // ArcString reader is also tried on an Arc, a pairing that ReadSegment cannot make.
        Reader read;
        // Empty where the reader must turn the element down by name, before it logs anything. The
        // reader called AClothoid answers to the element Clothoid, so an element named AClothoid
        // is foreign to it.
        const char16_t* message;
    } cases[] = {
        {u"<gml:ArcString/>", &GmlParser::readGML321_ArcString,
         u"\nGmlParser.readGML321_ArcString: not implemented - ignore."},
        {u"<gml:OffsetCurve/>", &GmlParser::readGML321_OffsetCurve,
         u"\nGmlParser.readGML321_OffsetCurve: not implemented - ignore."},
        {u"<gml:ArcStringByBulge/>", &GmlParser::readGML321_ArcStringByBulge,
         u"\nGmlParser.readGML321_ArcStringByBulge: not implemented - ignore."},
        {u"<gml:BSpline/>", &GmlParser::readGML321_BSpline,
         u"\nGmlParser.readGML321_BSpline: not implemented - ignore."},
        {u"<gml:Clothoid/>", &GmlParser::readGML321_AClothoid,
         u"\nGmlParser.readGML321_AClothoid: not implemented - ignore."},
        {u"<gml:ArcByBulge/>", &GmlParser::readGML321_ArcByBulge,
         u"\nGmlParser.readGML321_ArcByBulge: not implemented - ignore."},
        {u"<gml:Bezier/>", &GmlParser::readGML321_Bezier,
         u"\nGmlParser.readGML321_Bezier: not implemented - ignore."},
        // Not their element: no message.
        {u"<gml:Arc/>", &GmlParser::readGML321_ArcString, u""},
        {u"<gml:AClothoid/>", &GmlParser::readGML321_AClothoid, u""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Narrow(c.snippet));
        GmlParser parser;
        parser.setParameter(u"outputFactoryCode", u"3857");
        ComPtr<IXMLReader> reader = Load(c.snippet);
        ComPtr<IPath> path;
        EXPECT_FALSE((parser.*c.read)(reader.Get(), 3857, 2, path));
        EXPECT_FALSE(path);
        EXPECT_EQ(Joined(parser.m_messages), Narrow(c.message));
    }
}

// A Curve of circular segments reaches the caller as a polyline, one part per segment.
TEST(Gml32Segments, CurveOfArcsThroughReadGml) {
    GmlParser parser;
    parser.setParameter(u"outputFactoryCode", u"3857");
    // The line ends at -1 0, where the arc begins. The arc runs clockwise from there over 0 1 to 1
    // 0, half a circle around the origin with radius 1.
    ComPtr<IXMLReader> reader = Load(
        u"<gml:Curve><gml:segments><gml:LineStringSegment><gml:posList>-3 0 -1 0</gml:posList>"
        u"</gml:LineStringSegment><gml:Arc><gml:posList>-1 0 0 1 1 0</gml:posList></gml:Arc>"
        u"</gml:segments></gml:Curve>");
    ComPtr<IGeometry> geometry;
    ASSERT_TRUE(parser.readGML(reader.Get(), geometry)) << Joined(parser.m_messages);
    const auto parts = PartsOf(geometry);
    // The shared position does not merge the segments: they stay two parts, and -1 0 occurs in
    // both.
    ASSERT_EQ(parts.size(), 2u);
    EXPECT_EQ(parts[0].size(), 2u);
    ASSERT_EQ(parts[1].size(), 9u);
    // Index 4 is half the sweep: 4 · 22.5° = 90° from the start, which is the top of the circle at
    // 0 1.
    EXPECT_NEAR(parts[1][4].x, 0, 1e-12);
    EXPECT_NEAR(parts[1][4].y, 1, 1e-12);
    // Index 8 is the last of the nine points and must reach the end position of the arc.
    EXPECT_NEAR(parts[1][8].x, 1, 1e-12);
    // A refused number refuses the whole geometry.
    GmlParser refusing;
    refusing.setParameter(u"outputFactoryCode", u"3857");
    // The second segment is good. If the circle with radius "1x" were merely skipped, the curve
    // would still be read with one part, so this tells a refused number from a segment that is
    // passed over.
    reader = Load(
        u"<gml:Curve><gml:segments><gml:CircleByCenterPoint><gml:pos>0 0</gml:pos><gml:radius>"
        u"1x</gml:radius></gml:CircleByCenterPoint><gml:LineStringSegment><gml:posList>0 0 1 1"
        u"</gml:posList></gml:LineStringSegment></gml:segments></gml:Curve>");
    // geometry enters this call still holding the polyline of the first read, so the return value
    // is what is checked.
    EXPECT_FALSE(refusing.readGML(reader.Get(), geometry));
}

}  // namespace
