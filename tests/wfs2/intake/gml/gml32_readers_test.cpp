/*
 * Feeds short GML snippets to GmlParser and checks the geometry kind, coordinates, spatial
 * reference, z awareness and logged messages. The larger tests are tables: a loop takes row after
 * row, gives it a fresh parser, sets the parameters before the read and compares the outcome, so
 * neither messages nor parameters pass from row to row. KindOf and PartsRead bring points,
 * multipoints and polylines into one shape, a list of parts with positions, so that one loop can
 * compare them. Other tests keep one parser over two reads, or call the segments reader directly.
 */
#include <gtest/gtest.h>

#include "tests/wfs2/intake/gml/gml_test_support.h"
#include "wfs2/intake/gml/gml_parser.h"

using namespace gmltest;

namespace {

// None covers both a null pointer and a geometry with none of the three interfaces, so a row that
// expects a kind fails in either case.
enum class Kind { None, Point, Multipoint, Polyline };

// The kind is found by asking the object for its interfaces, and the first that answers wins. A
// null pointer leaves early because there is no object to ask.
Kind KindOf(const ComPtr<IGeometry>& geometry) {
    if (!geometry) return Kind::None;
    if (geometry.As<IPoint>()) return Kind::Point;
    if (geometry.As<IMultipoint>()) return Kind::Multipoint;
    if (geometry.As<IPolyline>()) return Kind::Polyline;
    return Kind::None;
}

// A point or multipoint is one part here; a polyline has its parts.
std::vector<std::vector<XYZ>> PartsRead(const ComPtr<IGeometry>& geometry) {
    // Anything that is not a polyline, a null pointer included, goes to PointsOf, so callers first
    // assert that the read succeeded.
    if (KindOf(geometry) == Kind::Polyline) return PartsOf(geometry);
    return {PointsOf(geometry)};
}

// A snippet and what must come out of it. The nesting is parts, then positions: {{{1, 2}}} is one
// part with one position, and {{1, 2}}, {{3, 4}} inside the outer braces are two parts.
struct ReadCase {
    const char16_t* snippet;
    Kind kind;
    std::vector<std::vector<XYZ>> parts;
    // Also decides whether z is compared at all, so planar rows can leave z out of their
    // positions.
    bool zAware;
};

// Output in 3857, whose axes are read as written.
TEST(Gml32Readers, SnippetsToGeometries) {
    // The rows fix precedence as well as coordinates. In a Point the first child that yields a
    // position wins, pos or coordinates alike; an empty pos is passed over, and "1,2 3,4" gives 1
    // 2. In a LineString the forms add up in document order: pos, posList with three positions,
    // pos make five points. A MultiPoint drops a member whose pos is empty as long as others
    // remain. An OrientableCurve takes the first baseCurve with content: its two curves become two
    // parts, and the later baseCurve with 5 6 is left out.
    const ReadCase cases[] = {
        {u"<gml:Point><gml:pos>1 2</gml:pos></gml:Point>", Kind::Point, {{{1, 2}}}, false},
        {u"<gml:Point><gml:name>p</gml:name><gml:pos/><gml:pos>3 4</gml:pos></gml:Point>",
         Kind::Point,
         {{{3, 4}}},
         false},
        {u"<gml:Point><gml:coordinates>1,2 3,4</gml:coordinates></gml:Point>",
         Kind::Point,
         {{{1, 2}}},
         false},
        {u"<gml:Point><gml:pos>5 6</gml:pos><gml:coordinates>1,2</gml:coordinates></gml:Point>",
         Kind::Point,
         {{{5, 6}}},
         false},
        {u"<gml:Point><gml:coordinates>1,2</gml:coordinates><gml:pos>5 6</gml:pos></gml:Point>",
         Kind::Point,
         {{{1, 2}}},
         false},
        {u"<gml:Point srsDimension=\"3\"><gml:pos>1 2 3</gml:pos></gml:Point>",
         Kind::Point,
         {{{1, 2, 3}}},
         true},
        {u"<gml:LineString><gml:pos>1 2</gml:pos></gml:LineString>",
         Kind::Polyline,
         {{{1, 2}}},
         false},
        {u"<gml:LineString><gml:pos>1 2</gml:pos><gml:posList>3 4 5 6 7 8</gml:posList>"
         u"<gml:pos>9 10</gml:pos></gml:LineString>",
         Kind::Polyline,
         {{{1, 2}, {3, 4}, {5, 6}, {7, 8}, {9, 10}}},
         false},
        {u"<gml:LineString><gml:pointProperty><gml:Point><gml:pos>1 2</gml:pos></gml:Point>"
         u"</gml:pointProperty><gml:coordinates>3,4 5,6</gml:coordinates><gml:pointRep>"
         u"<gml:Point><gml:pos>7 8</gml:pos></gml:Point></gml:pointRep></gml:LineString>",
         Kind::Polyline,
         {{{1, 2}, {3, 4}, {5, 6}, {7, 8}}},
         false},
        {u"<gml:LineString srsDimension=\"3\"><gml:posList>1 2 3 4 5 6</gml:posList>"
         u"</gml:LineString>",
         Kind::Polyline,
         {{{1, 2, 3}, {4, 5, 6}}},
         true},
        {u"<gml:MultiPoint><gml:pointMember><gml:Point><gml:pos/></gml:Point></gml:pointMember>"
         u"<gml:pointMember><gml:Point><gml:pos>1 2</gml:pos></gml:Point></gml:pointMember>"
         u"<gml:pointMembers><gml:Point><gml:pos>3 4</gml:pos></gml:Point><gml:Point>"
         u"<gml:pos>5 6</gml:pos></gml:Point></gml:pointMembers></gml:MultiPoint>",
         Kind::Multipoint,
         {{{1, 2}, {3, 4}, {5, 6}}},
         false},
        // orientation="-" runs the base curve backwards.
        {u"<gml:OrientableCurve orientation=\"-\"><gml:baseCurve><gml:LineString><gml:posList>"
         u"1 2 3 4</gml:posList></gml:LineString></gml:baseCurve></gml:OrientableCurve>",
         Kind::Polyline,
         {{{3, 4}, {1, 2}}},
         false},
        {u"<gml:OrientableCurve><gml:baseCurve/><gml:baseCurve><gml:LineString><gml:pos>1 2"
         u"</gml:pos></gml:LineString><gml:OrientableCurve><gml:baseCurve><gml:LineString>"
         u"<gml:pos>3 4</gml:pos></gml:LineString></gml:baseCurve></gml:OrientableCurve>"
         u"</gml:baseCurve><gml:baseCurve><gml:LineString><gml:pos>5 6</gml:pos></gml:LineString>"
         u"</gml:baseCurve></gml:OrientableCurve>",
         Kind::Polyline,
         {{{1, 2}}, {{3, 4}}},
         false},
    };
    for (const ReadCase& c : cases) {
        SCOPED_TRACE(Narrow(c.snippet));
        GmlParser parser;
        parser.setParameter(u"outputFactoryCode", u"3857");
        // The snippets use the gml prefix without declaring it, so Load has to bind it. It returns
        // a reader that already stands on the root element.
        ComPtr<IXMLReader> reader = Load(c.snippet);
        // Kept for the check at the end of the row: readGML must not leave the reader on an
        // element of another name, or a caller that walks on from there would lose its place.
        const std::u16string name = NameOf(reader.Get());
        ComPtr<IGeometry> geometry;
        // ASSERT leaves the whole test, not just this row, so the rows after a failed read are not
        // run. Going on would inspect a geometry that was not read.
        ASSERT_TRUE(parser.readGML(reader.Get(), geometry)) << Joined(parser.m_messages);
        EXPECT_EQ(KindOf(geometry), c.kind);
        EXPECT_EQ(CodeOf(geometry), 3857);
        const auto parts = PartsRead(geometry);
        // The sizes are asserted before the loops, because the loops index the expected vectors
        // with counts taken from the actual ones.
        ASSERT_EQ(parts.size(), c.parts.size());
        for (size_t p = 0; p < parts.size(); ++p) {
            ASSERT_EQ(parts[p].size(), c.parts[p].size()) << "part " << p;
            for (size_t i = 0; i < parts[p].size(); ++i) {
                // The suffix tells part and position: "1/0" is the first position of the second
                // part.
                EXPECT_DOUBLE_EQ(parts[p][i].x, c.parts[p][i].x) << p << "/" << i;
                EXPECT_DOUBLE_EQ(parts[p][i].y, c.parts[p][i].y) << p << "/" << i;
                if (c.zAware) {
                    EXPECT_DOUBLE_EQ(parts[p][i].z, c.parts[p][i].z) << p << "/" << i;
                }
            }
        }
        // For a polyline the z flag is taken from its first path, and the reference is checked
        // there a second time: a path must carry the reference itself, not just the polyline
        // around it.
        if (c.kind == Kind::Polyline) {
            ComPtr<IGeometryCollection> polyline;
            ASSERT_TRUE(SUCCEEDED(geometry.As(polyline)));
            ComPtr<IGeometry> first;
            // Index 0 exists, since the part count matched and the polyline rows expect at least
            // one part.
            polyline->get_Geometry(0, first.Put());
            EXPECT_EQ(IsZAware(first), c.zAware);
            EXPECT_EQ(CodeOf(first), 3857);
        } else {
            EXPECT_EQ(IsZAware(geometry), c.zAware);
        }
        EXPECT_EQ(NameOf(reader.Get()), name);
    }
}

// The messages stand in the order they are logged. Both sides are joined before the comparison, so
// a missing, extra or swapped message fails the row.
struct RefusedCase {
    const char16_t* snippet;
    std::vector<std::u16string> messages;
};

TEST(Gml32Readers, RefusedSnippetsAndTheirMessages) {
    const std::u16string ns = u"http://www.opengis.net/gml/3.2";
    // The message names an element by namespace and local name. The row without a prefix therefore
    // expects an empty namespace, '{}:Point'.
    auto notRecognized = [&](std::u16string_view uri, std::u16string_view name) {
        return u"\nGmlParser.readGML: The geometry '{" + std::u16string(uri) + u"}:" +
               std::u16string(name) + u"' was not recognized.";
    };
    // One fixed text with all five tags, whichever was met: the row that has just a name still
    // expects it whole.
    const std::u16string commonTags =
        u"\nGmlParser.readGML321_CommonTags: 'metaDataProperty', 'description', "
        u"'descriptionReference', 'identifier', 'name' not implemented - ignore.";
    // The "not recognized" message comes last in every row, after whatever the inner reader
    // logged. A bad number thus gives two messages, first the cause and then the refusal. Names
    // are case sensitive, so 'point' is refused, and a LinearRing on its own is refused although
    // its positions are valid. In the last row the second member is good, yet the single number in
    // the first refuses the whole MultiPoint.
    const RefusedCase cases[] = {
        {u"<gml:Point/>", {notRecognized(ns, u"Point")}},
        {u"<gml:Point><gml:pos/></gml:Point>", {notRecognized(ns, u"Point")}},
        {u"<Point><pos>1 2</pos></Point>", {notRecognized(u"", u"Point")}},
        {u"<gml:point><gml:pos>1 2</gml:pos></gml:point>", {notRecognized(ns, u"point")}},
        {u"<gml:LinearRing><gml:posList>0 0 1 0 1 1 0 0</gml:posList></gml:LinearRing>",
         {notRecognized(ns, u"LinearRing")}},
        {u"<gml:Ring/>", {notRecognized(ns, u"Ring")}},
        {u"<gml:LineString><gml:name>n</gml:name></gml:LineString>",
         {commonTags, notRecognized(ns, u"LineString")}},
        {u"<gml:Solid/>",
         {u"\nGmlParser.readGML321_Solid: not implemented - ignore.", notRecognized(ns, u"Solid")}},
        {u"<gml:CompositeSolid/>",
         {u"\nGmlParser.readGML321_CompositeSolid: not implemented - ignore.",
          notRecognized(ns, u"CompositeSolid")}},
        {u"<gml:MultiSolid/>",
         {u"\nGmlParser.readGML321_MultiSolid: not implemented - ignore.",
          notRecognized(ns, u"MultiSolid")}},
        {u"<gml:MultiPoint><gml:pointMember><gml:Point/></gml:pointMember></gml:MultiPoint>",
         {notRecognized(ns, u"MultiPoint")}},
        // Readers still to come say so instead of failing silently.
        {u"<gml:Polygon/>", {notRecognized(ns, u"Polygon")}},
        {u"<gml:Envelope/>", {notRecognized(ns, u"Envelope")}},
        {u"<gml:CompositeCurve><gml:curveMember/></gml:CompositeCurve>",
         {notRecognized(ns, u"CompositeCurve")}},
        // One unreadable position refuses the whole geometry rather than dropping the point.
        {u"<gml:LineString><gml:pos>1 2</gml:pos><gml:pos>3 x</gml:pos><gml:pos>5 6</gml:pos>"
         u"</gml:LineString>",
         {u"\nGmlParser.parseCoordinates: 'x' is not a number - ignore coordinates.",
          notRecognized(ns, u"LineString")}},
        {u"<gml:MultiPoint><gml:pointMember><gml:Point><gml:pos>1</gml:pos></gml:Point>"
         u"</gml:pointMember><gml:pointMember><gml:Point><gml:pos>1 2</gml:pos></gml:Point>"
         u"</gml:pointMember></gml:MultiPoint>",
         {u"\nGmlParser.parseCoordinates: 1 numbers do not make whole positions of 2 - ignore "
          u"coordinates.",
          notRecognized(ns, u"MultiPoint")}},
    };
    for (const RefusedCase& c : cases) {
        SCOPED_TRACE(Narrow(c.snippet));
        GmlParser parser;
        parser.setParameter(u"outputFactoryCode", u"3857");
        ComPtr<IXMLReader> reader = Load(c.snippet);
        const std::u16string name = NameOf(reader.Get());
        ComPtr<IGeometry> geometry;
        EXPECT_FALSE(parser.readGML(reader.Get(), geometry));
        // A refusal must hand out nothing, not a half-built geometry.
        EXPECT_FALSE(geometry);
        EXPECT_EQ(Joined(parser.m_messages), Joined(c.messages));
        EXPECT_EQ(NameOf(reader.Get()), name);
    }
}

// A bad read does not spoil the next read of the same parser.
TEST(Gml32Readers, ParserReadsAgainAfterARefusal) {
    GmlParser parser;
    parser.setParameter(u"outputFactoryCode", u"3857");
    ComPtr<IGeometry> geometry;
    // The temporary from Load lives until the end of the full expression, so the raw pointer from
    // Get stays valid for the call.
    EXPECT_FALSE(
        parser.readGML(Load(u"<gml:Point><gml:pos>a b</gml:pos></gml:Point>").Get(), geometry));
    EXPECT_TRUE(
        parser.readGML(Load(u"<gml:Point><gml:pos>1 2</gml:pos></gml:Point>").Get(), geometry));
    // Both entries come from the first read, the bad number and the refusal. The second read adds
    // none and does not clear the log.
    EXPECT_EQ(parser.m_messages.size(), 2u);
}

// Unbuilt segments are logged and passed over, so the second and third are still reached. With
// nothing built the call returns false and hands out no array. A Clothoid element is reported
// under the name of its reader, AClothoid.
TEST(Gml32Readers, SegmentsSkipWhatIsNotBuilt) {
    GmlParser parser;
    parser.setParameter(u"outputFactoryCode", u"3857");
    ComPtr<IPathArray> paths;
    EXPECT_FALSE(parser.readGML321_segments(
        Load(u"<gml:segments><gml:ArcString/><gml:Clothoid/><gml:Bezier/></gml:segments>").Get(),
        3857, 2, paths));
    EXPECT_FALSE(paths);
    EXPECT_EQ(Joined(parser.m_messages),
              "\nGmlParser.readGML321_ArcString: not implemented - ignore."
              "\nGmlParser.readGML321_AClothoid: not implemented - ignore."
              "\nGmlParser.readGML321_Bezier: not implemented - ignore.");
}

// srsName and srsDimension hold for the element and what it holds, never for its siblings.
TEST(Gml32Readers, ContextFlowsDownOnly) {
    GmlParser parser;
    parser.setParameter(u"outputFactoryCode", u"3857");
    ComPtr<IGeometry> geometry;
    // The second pos has no srsDimension and must fall back to two numbers. If the 3 of its
    // sibling carried over, "4 5" would not make a whole position and the read would be refused.
    ASSERT_TRUE(parser.readGML(
        Load(u"<gml:LineString><gml:pos srsDimension=\"3\">1 2 3</gml:pos><gml:pos>4 5</gml:pos>"
             u"</gml:LineString>")
            .Get(),
        geometry))
        << Joined(parser.m_messages);
    const auto parts = PartsOf(geometry);
    ASSERT_EQ(parts.size(), 1u);
    ASSERT_EQ(parts[0].size(), 2u);
    EXPECT_EQ(parts[0][1].x, 4);
    EXPECT_EQ(parts[0][1].y, 5);
}

// One read with its output reference and axis setting. The code expected on the geometry is that
// of the output, whatever srsName the snippet carries.
struct SrsCase {
    const char16_t* output;
    const char16_t* swap;  // value of a "swap" parameter, or null
    const char16_t* snippet;
    std::vector<XYZ> expected;
    LONG code;
};

TEST(Gml32Readers, SpatialReferenceAndAxisOrder) {
    // The value is 6378137 · pi / 180, the Earth radius of 3857 times one degree in radians.
    const double lon1 = 111319.49079327357;  // 1 degree of longitude on the equator in 3857
    // Without swap, or with "false", the reference decides the order: 52 5 in 4326 gives x 5, y
    // 52, while "true" gives x 52, y 5. What counts is the reference of the positions, not of the
    // output: in the line string 0 1 is latitude 0, longitude 1 and becomes x 111319.49, y 0,
    // while 5 6 is already in 3857 and stays. The last row runs the other way and gives x 1, y 0.
    const SrsCase cases[] = {
        // 4326 is latitude first: the second number is X.
        {u"4326", nullptr, u"<gml:Point><gml:pos>52 5</gml:pos></gml:Point>", {{5, 52}}, 4326},
        {u"4326", u"true", u"<gml:Point><gml:pos>52 5</gml:pos></gml:Point>", {{52, 5}}, 4326},
        {u"4326", u"false", u"<gml:Point><gml:pos>52 5</gml:pos></gml:Point>", {{5, 52}}, 4326},
        {u"3857", nullptr, u"<gml:Point><gml:pos>52 5</gml:pos></gml:Point>", {{52, 5}}, 3857},
        // An srsName on the line string holds for its positions, unless they carry their own;
        // both are projected into the output reference.
        {u"3857",
         nullptr,
         u"<gml:LineString srsName=\"urn:ogc:def:crs:EPSG::4326\"><gml:pos>0 1</gml:pos>"
         u"<gml:pos srsName=\"EPSG:3857\">5 6</gml:pos></gml:LineString>",
         {{lon1, 0}, {5, 6}},
         3857},
        {u"4326",
         nullptr,
         u"<gml:Point srsName=\"http://www.opengis.net/def/crs/EPSG/0/3857\"><gml:pos>"
         u"111319.49079327357 0</gml:pos></gml:Point>",
         {{1, 0}},
         4326},
    };
    for (const SrsCase& c : cases) {
        SCOPED_TRACE(Narrow(c.snippet));
        GmlParser parser;
        parser.setParameter(u"outputFactoryCode", c.output);
        // Null leaves the parameter unset, a case of its own beside "false", though both give the
        // same order.
        if (c.swap) parser.setParameter(u"swap", c.swap);
        ComPtr<IGeometry> geometry;
        ASSERT_TRUE(parser.readGML(Load(c.snippet).Get(), geometry)) << Joined(parser.m_messages);
        EXPECT_EQ(CodeOf(geometry), c.code);
        const auto parts = PartsRead(geometry);
        ASSERT_EQ(parts.size(), 1u);
        ASSERT_EQ(parts[0].size(), c.expected.size());
        for (size_t i = 0; i < c.expected.size(); ++i) {
            // Projected values go through floating-point formulas, so they are compared with a
            // tolerance instead of exactly.
            EXPECT_NEAR(parts[0][i].x, c.expected[i].x, 1e-6) << i;
            EXPECT_NEAR(parts[0][i].y, c.expected[i].y, 1e-6) << i;
        }
        EXPECT_TRUE(parser.m_messages.empty()) << Joined(parser.m_messages);
    }
}

}  // namespace

namespace {

// Without a usable output reference the geometry is read as written and carries none.
TEST(Gml32Readers, UnknownOutputReferenceReadsUnprojected) {
    // Two ways to have no output reference: a code that is not a number, and a parameter that was
    // never set.
    const char16_t* codes[] = {u"abc", nullptr};
    for (const char16_t* code : codes) {
        GmlParser parser;
        if (code) parser.setParameter(u"outputFactoryCode", code);
        ComPtr<IGeometry> geometry;
        ASSERT_TRUE(parser.readGML(
            Load(u"<gml:LineString><gml:posList>1 2 3 4</gml:posList></gml:LineString>").Get(),
            geometry))
            << Joined(parser.m_messages);
        // -1 is what CodeOf gives for a geometry without a reference.
        EXPECT_EQ(CodeOf(geometry), -1);
        const auto parts = PartsOf(geometry);
        ASSERT_EQ(parts.size(), 1u);
        ASSERT_EQ(parts[0].size(), 2u);
        EXPECT_EQ(parts[0][1].x, 3);
        EXPECT_EQ(parts[0][1].y, 4);
    }
}

}  // namespace
