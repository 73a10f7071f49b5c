/*
 * Drives the readers for rings and for aggregate members through two tables, each row holding a
 * fragment, the expected geometry and the exact messages. Ring readers collect points from the
 * various position elements or curve members into one ring; boundary readers choose the first
 * usable ring among their children. Member readers gather geometries of mixed kinds into an array,
 * flattening inner aggregates on the way. In both tables an empty expectation means that the
 * reader must return false, and the reader must finish on the element name where it began.
 */
#include <gtest/gtest.h>

#include "tests/wfs2/intake/gml/gml_test_support.h"
#include "wfs2/intake/gml/gml_parser.h"

using namespace gmltest;

namespace {

// Expected whenever a LinearRing holds fewer than three points, an empty element included. It
// stands here once because several rows compare against the exact text.
const std::u16string kRingMessage =
    u"\nGmlParser.readGML321_LinearRing: Ring should consist of 3 points - ignore ring.";

// A fatal assertion in a helper leaves just the helper, so a wrong count skips the point
// comparison here while the calling test continues with its remaining checks.
void ExpectPoints(const std::vector<XYZ>& got, const std::vector<XYZ>& want, bool withZ) {
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_DOUBLE_EQ(got[i].x, want[i].x) << i;
        EXPECT_DOUBLE_EQ(got[i].y, want[i].y) << i;
        // For flat rings the expected points carry no meaningful z, so the caller says whether to
        // compare it.
        if (withZ) {
            EXPECT_DOUBLE_EQ(got[i].z, want[i].z) << i;
        }
    }
}

using RingReader = bool (GmlParser::*)(IXMLReader*, long, long, ComPtr<IRing>&);

// The pointer to a member function lets one loop drive the readers for LinearRing, exterior,
// interior and Ring, which share a signature.
struct RingCase {
    RingReader read;
    const char16_t* snippet;
    std::vector<XYZ> points;  // empty: refused
    // Follows from srsDimension in the snippet, since the loop passes dimension 2 for all rows.
    bool zAware;
    // The complete output in order; an empty list means that the reader has to stay silent.
    std::vector<std::u16string> messages;
};

// Output in 3857, whose axes are read as written.
TEST(GmlRings, RingReadersTable) {
    // An srsDimension on the ring or its boundary reaches the posList inside: twelve numbers under
    // dimension 3 make four points, not six. Positions may come from pos, posList, coordinates,
    // pointProperty and pointRep mixed in one ring, and other children such as name are skipped.
    // The minimum of three points belongs to LinearRing; a Ring built from curve members is
    // accepted with two. Without any curve it is refused, but with no message.
    const RingCase cases[] = {
        // Points in document order; the reader does not close the ring (the polygon does).
        {&GmlParser::readGML321_LinearRing,
         u"<gml:LinearRing><gml:pos>0 0</gml:pos><gml:pos>4 0</gml:pos><gml:pos>4 4</gml:pos>"
         u"<gml:pos>0 4</gml:pos></gml:LinearRing>",
         {{0, 0}, {4, 0}, {4, 4}, {0, 4}},
         false,
         {}},
        {&GmlParser::readGML321_LinearRing,
         u"<gml:LinearRing><gml:posList>0 0 4 0</gml:posList><gml:pos>4 4</gml:pos>"
         u"</gml:LinearRing>",
         {{0, 0}, {4, 0}, {4, 4}},
         false,
         {}},
        {&GmlParser::readGML321_LinearRing,
         u"<gml:LinearRing><gml:coordinates>0,0 4,0</gml:coordinates><gml:pointProperty>"
         u"<gml:Point><gml:pos>4 4</gml:pos></gml:Point></gml:pointProperty><gml:pointRep>"
         u"<gml:Point><gml:pos>0 4</gml:pos></gml:Point></gml:pointRep><gml:name>r</gml:name>"
         u"</gml:LinearRing>",
         {{0, 0}, {4, 0}, {4, 4}, {0, 4}},
         false,
         {}},
        {&GmlParser::readGML321_LinearRing,
         u"<gml:LinearRing srsDimension=\"3\"><gml:posList>0 0 1 4 0 2 4 4 3 0 0 1</gml:posList>"
         u"</gml:LinearRing>",
         {{0, 0, 1}, {4, 0, 2}, {4, 4, 3}, {0, 0, 1}},
         true,
         {}},
        {&GmlParser::readGML321_LinearRing,
         u"<gml:LinearRing><gml:posList>0 0 4 0</gml:posList></gml:LinearRing>",
         {},
         false,
         {kRingMessage}},
        {&GmlParser::readGML321_LinearRing, u"<gml:LinearRing/>", {}, false, {kRingMessage}},
        {&GmlParser::readGML321_LinearRing,
         u"<LinearRing><posList>0 0 4 0 4 4</posList></LinearRing>",
         {},
         false,
         {}},
        // A bad ring is skipped and the boundary takes the next one; only the first good ring
        // counts.
        {&GmlParser::readGML321_exterior,
         u"<gml:exterior><gml:LinearRing><gml:posList>9 9 8 8</gml:posList></gml:LinearRing>"
         u"<gml:LinearRing><gml:posList>0 0 4 0 4 4</gml:posList></gml:LinearRing>"
         u"<gml:LinearRing><gml:posList>1 1 2 1 2 2</gml:posList></gml:LinearRing>"
         u"</gml:exterior>",
         {{0, 0}, {4, 0}, {4, 4}},
         false,
         {kRingMessage}},
        {&GmlParser::readGML321_interior,
         u"<gml:interior srsDimension=\"3\"><gml:LinearRing><gml:posList>0 0 1 4 0 1 4 4 1"
         u"</gml:posList></gml:LinearRing></gml:interior>",
         {{0, 0, 1}, {4, 0, 1}, {4, 4, 1}},
         true,
         {}},
        {&GmlParser::readGML321_interior,
         u"<gml:exterior><gml:LinearRing><gml:posList>0 0 4 0 4 4</gml:posList></gml:LinearRing>"
         u"</gml:exterior>",
         {},
         false,
         {}},
        // Ring members run on from each other: the point where two meet is taken once.
        {&GmlParser::readGML321_Ring,
         u"<gml:Ring><gml:curveMember><gml:LineString><gml:posList>0 0 4 0 4 4</gml:posList>"
         u"</gml:LineString></gml:curveMember><gml:curveMember><gml:LineString><gml:posList>"
         u"4 4 0 4 0 0</gml:posList></gml:LineString></gml:curveMember></gml:Ring>",
         {{0, 0}, {4, 0}, {4, 4}, {0, 4}, {0, 0}},
         false,
         {}},
        {&GmlParser::readGML321_Ring,
         u"<gml:Ring><gml:curveMember><gml:OrientableCurve><gml:baseCurve><gml:LineString>"
         u"<gml:posList>0 0 4 0</gml:posList></gml:LineString><gml:LineString><gml:posList>"
         u"4 0 4 4 0 0</gml:posList></gml:LineString></gml:baseCurve></gml:OrientableCurve>"
         u"</gml:curveMember></gml:Ring>",
         {{0, 0}, {4, 0}, {4, 4}, {0, 0}},
         false,
         {}},
        {&GmlParser::readGML321_Ring,
         u"<gml:Ring><gml:curveMember><gml:LineString><gml:posList>0 0 4 0</gml:posList>"
         u"</gml:LineString></gml:curveMember></gml:Ring>",
         {{0, 0}, {4, 0}},
         false,
         {}},
        {&GmlParser::readGML321_Ring, u"<gml:Ring><gml:curveMember/></gml:Ring>", {}, false, {}},
    };
    for (const RingCase& c : cases) {
        SCOPED_TRACE(Narrow(c.snippet));
        // Messages pile up in the parser, so a shared one would carry the text of a bad ring into
        // the rows that expect silence.
        GmlParser parser;
        parser.setParameter(u"outputFactoryCode", u"3857");
        ComPtr<IXMLReader> reader = Load(c.snippet);
        // Taken before the call, because the reader moves through the children while it works.
        const std::u16string name = NameOf(reader.Get());
        ComPtr<IRing> ring;
        // The second argument, 3857, equals the output code, so points are neither exchanged nor
        // projected and can be compared with the numbers in the snippet.
        const bool read = (parser.*c.read)(reader.Get(), 3857, 2, ring);
        EXPECT_EQ(read, !c.points.empty()) << Joined(parser.m_messages);
        EXPECT_EQ(static_cast<bool>(ring), read);
        // Joining both lists compares number-independent text, so a failure prints the messages in
        // full.
        EXPECT_EQ(Joined(parser.m_messages), Joined(c.messages));
        EXPECT_EQ(NameOf(reader.Get()), name);
        // The checks below need a ring, and a refused row has none.
        if (!read) continue;
        ExpectPoints(PointsOf(ring), c.points, c.zAware);
        // Checked apart from the z values, so a flat ring that wrongly became aware of z is
        // noticed too.
        EXPECT_EQ(IsZAware(ring), c.zAware);
        EXPECT_EQ(CodeOf(ring), 3857);
    }
}

// The kinds of geometry that a member reader is expected to put into its array. A LineString
// arrives as a bare Path, while an OrientableCurve arrives as a Polyline.
enum class Kind { Point, Path, Polyline, Polygon, Multipoint };

// Describes a member by kind and size alone; its coordinates are not compared in this table.
struct Member {
    Kind kind;
    size_t parts;  // parts of a polyline or rings of a polygon; points otherwise
};

// Asks the object for the matching interface and takes a non-null answer as yes, so no type code
// is needed, which suits a path that is not a complete feature geometry.
bool IsKind(const ComPtr<IGeometry>& geometry, Kind kind) {
    switch (kind) {
        case Kind::Point:
            return static_cast<bool>(geometry.As<IPoint>());
        case Kind::Path:
            return static_cast<bool>(geometry.As<IPath>());
        case Kind::Polyline:
            return static_cast<bool>(geometry.As<IPolyline>());
        case Kind::Polygon:
            return static_cast<bool>(geometry.As<IPolygon>());
        case Kind::Multipoint:
            return static_cast<bool>(geometry.As<IMultipoint>());
    }
    // Reached only for a value outside the enumeration, as each named kind returns from the
    // switch.
    return false;
}

// The unit depends on the kind: a polygon with one ring of four points has size 1, a path of two
// points has size 2.
size_t SizeOf(const ComPtr<IGeometry>& geometry, Kind kind) {
    if (kind == Kind::Polyline || kind == Kind::Polygon) return PartsOf(geometry).size();
    return PointsOf(geometry).size();
}

// The snippet is a plain pointer that owns nothing, so the text it points to has to live as long
// as the table.
struct MembersCase {
    const char16_t* snippet;
    std::vector<Member> members;  // empty: refused
    std::vector<std::u16string> messages;
};

TEST(GmlRings, GeometryMembersTable) {
    // Shared by two snippets below, so the same polygon is read once as a direct member and once
    // inside a nested aggregate.
    const char16_t* polygon =
        u"<gml:Polygon><gml:exterior><gml:LinearRing><gml:posList>0 0 4 0 4 4 0 0</gml:posList>"
        u"</gml:LinearRing></gml:exterior></gml:Polygon>";
    // A named string rather than a temporary, because the table keeps the pointer from c_str();
    // changing or destroying the string before the loop ends would leave that pointer dangling.
    const std::u16string withPolygon =
        u"<gml:geometryMembers><gml:Point><gml:pos>1 2</gml:pos>"
        u"</gml:Point><gml:LineString><gml:posList>0 0 1 1"
        u"</gml:posList></gml:LineString>" +
        std::u16string(polygon) + u"</gml:geometryMembers>";
    const std::u16string nested = u"<gml:geometryMember><gml:MultiGeometry><gml:geometryMember>" +
                                  std::u16string(polygon) +
                                  u"</gml:geometryMember><gml:geometryMember><gml:Point><gml:pos>"
                                  u"1 2</gml:pos></gml:Point></gml:geometryMember>"
                                  u"</gml:MultiGeometry></gml:geometryMember>";
    // A Surface gives one polygon per patch, so a PolygonPatch and a Triangle add two members. The
    // two lines of the OrientableCurve meet at 1 1 yet remain two parts of one polyline, whereas a
    // Ring joins such lines. A Solid is refused with a message; an Envelope, or a pointMember in
    // place of the expected element, is refused silently.
    const MembersCase cases[] = {
        {withPolygon.c_str(), {{Kind::Point, 1}, {Kind::Path, 2}, {Kind::Polygon, 1}}, {}},
        // The elements of an inner aggregate, never the array itself.
        {nested.c_str(), {{Kind::Polygon, 1}, {Kind::Point, 1}}, {}},
        {u"<gml:geometryMember><gml:OrientableCurve><gml:baseCurve><gml:LineString><gml:posList>"
         u"0 0 1 1</gml:posList></gml:LineString><gml:LineString><gml:posList>1 1 2 2"
         u"</gml:posList></gml:LineString></gml:baseCurve></gml:OrientableCurve>"
         u"</gml:geometryMember>",
         {{Kind::Polyline, 2}},
         {}},
        {u"<gml:geometryMembers><gml:Surface><gml:patches><gml:PolygonPatch><gml:exterior>"
         u"<gml:LinearRing><gml:posList>0 0 4 0 4 4</gml:posList></gml:LinearRing>"
         u"</gml:exterior></gml:PolygonPatch><gml:Triangle><gml:exterior><gml:LinearRing>"
         u"<gml:posList>0 0 1 0 1 1</gml:posList></gml:LinearRing></gml:exterior></gml:Triangle>"
         u"</gml:patches></gml:Surface><gml:MultiPoint><gml:pointMember><gml:Point><gml:pos>1 2"
         u"</gml:pos></gml:Point></gml:pointMember></gml:MultiPoint></gml:geometryMembers>",
         {{Kind::Polygon, 1}, {Kind::Polygon, 1}, {Kind::Multipoint, 1}},
         {}},
        {u"<gml:geometryMember><gml:Solid/></gml:geometryMember>",
         {},
         {u"\nGmlParser.readGML321_Solid: not implemented - ignore."}},
        {u"<gml:geometryMember><gml:Envelope><gml:lowerCorner>0 0</gml:lowerCorner>"
         u"<gml:upperCorner>1 1</gml:upperCorner></gml:Envelope></gml:geometryMember>",
         {},
         {}},
        {u"<gml:pointMember><gml:Point><gml:pos>1 2</gml:pos></gml:Point></gml:pointMember>",
         {},
         {}},
    };
    for (const MembersCase& c : cases) {
        SCOPED_TRACE(Narrow(c.snippet));
        GmlParser parser;
        parser.setParameter(u"outputFactoryCode", u"3857");
        ComPtr<IXMLReader> reader = Load(c.snippet);
        const std::u16string name = NameOf(reader.Get());
        ComPtr<IGeometryArray> members;
        // Any name but geometryMember goes to the reader for the plural form. This is how the
        // pointMember row arrives at a reader that has to turn it down.
        const bool read = name == u"geometryMember"
                              ? parser.readGML321_geometryMember(reader.Get(), 3857, 2, members)
                              : parser.readGML321_geometryMembers(reader.Get(), 3857, 2, members);
        // An aggregate from which no member could be read counts as a refusal, not as an empty
        // success.
        EXPECT_EQ(read, !c.members.empty()) << Joined(parser.m_messages);
        EXPECT_EQ(Joined(parser.m_messages), Joined(c.messages));
        EXPECT_EQ(NameOf(reader.Get()), name);
        if (!read) continue;
        LONG count = 0;
        members->get_Count(&count);
        // Has to stop the test on a difference, because the loop uses the array's count to index
        // the expected members.
        ASSERT_EQ(static_cast<size_t>(count), c.members.size());
        for (LONG i = 0; i < count; ++i) {
            ComPtr<IGeometry> member;
            ASSERT_TRUE(SUCCEEDED(members->get_Element(i, member.Put())));
            EXPECT_TRUE(IsKind(member, c.members[i].kind)) << i;
            // The kind from the table decides what is counted, so this figure means something only
            // if the check before it held.
            EXPECT_EQ(SizeOf(member, c.members[i].kind), c.members[i].parts) << i;
            // The reference is checked on each member, so those taken out of an inner aggregate or
            // a surface patch must carry it themselves.
            EXPECT_EQ(CodeOf(member), 3857) << i;
        }
    }
}

}  // namespace
