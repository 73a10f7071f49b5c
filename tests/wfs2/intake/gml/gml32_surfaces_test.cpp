/*
 * Drives GmlParser with small GML 3.2 snippets and checks the polygons, ring layout, Z values and
 * message texts that come back. The three larger tests are tables: a row holds a snippet with its
 * expected outcome, and the loop gives each row its own parser set to output code 3857. Polygons
 * go through readGML, while surface containers go straight to their own readGML321 methods by
 * member pointer and are gathered in an IGeometryArray. After a table read, the reader must still
 * stand on an element with the starting name, so callers can move on the same way after success
 * and refusal. Expected messages are compared as one joined text, so their order and number count.
 */
#include <gtest/gtest.h>

#include "tests/wfs2/intake/gml/gml_test_support.h"
#include "wfs2/intake/gml/gml_parser.h"

using namespace gmltest;

namespace {

// One text serves all five element names and is raised once per element met, so a polygon with a
// name and a description gives it twice. Such elements do not refuse the polygon by themselves: a
// row in PolygonsTable has a gml:name and still reads.
const std::u16string kCommonTags =
    u"\nGmlParser.readGML321_CommonTags: 'metaDataProperty', 'description', "
    u"'descriptionReference', 'identifier', 'name' not implemented - ignore.";
// Raised for a ring of two positions such as "0 0 1 1", and also after a position list was ignored
// because of an unreadable number.
const std::u16string kRingMessage =
    u"\nGmlParser.readGML321_LinearRing: Ring should consist of 3 points - ignore ring.";

// The closing message of a readGML call that yields nothing. The namespace is fixed to GML 3.2, so
// this fits only elements written with that namespace.
std::u16string NotRecognized(std::u16string_view name) {
    return u"\nGmlParser.readGML: The geometry '{http://www.opengis.net/gml/3.2}:" +
           std::u16string(name) + u"' was not recognized.";
}

// A boundary element (exterior or interior) around a LinearRing of the positions.
std::u16string Ring(std::u16string_view boundary, std::u16string_view posList) {
    // No srsDimension is written on the ring, so a three-dimensional ring depends on the Polygon
    // or Surface around it to say so.
    return u"<gml:" + std::u16string(boundary) + u"><gml:LinearRing><gml:posList>" +
           std::u16string(posList) + u"</gml:posList></gml:LinearRing></gml:" +
           std::u16string(boundary) + u">";
}

// The hole lies strictly inside the outer square and the far triangle touches neither. Outer and
// hole both run counter-clockwise as written, so direction does not tell them apart; position
// does.
const char16_t* kOuter = u"0 0 10 0 10 10 0 10 0 0";
const char16_t* kHole = u"2 2 4 2 4 4 2 4 2 2";
const char16_t* kFar = u"20 20 30 20 30 30 20 20";

// The -1 stays when the geometry does not offer IPolygonRings. No row expects that value, so a
// wrong kind fails the comparison instead of passing for a polygon without rings.
LONG ExteriorCount(const ComPtr<IGeometry>& polygon) {
    ComPtr<IPolygonRings> rings;
    LONG count = -1;
    if (SUCCEEDED(polygon.As(rings))) rings->get_ExteriorRingCount(&count);
    return count;
}

// Rings are listed in the order they are read back, with the closing position included. The
// exteriors field counts outer rings alone, so it can be smaller than the number of rings, and z
// matters just where zAware is set.
struct PolygonCase {
    std::u16string snippet;
    std::vector<std::vector<XYZ>> rings;
    LONG exteriors;
    bool zAware;
};

// Output in 3857, whose axes are read as written.
TEST(Gml32Surfaces, PolygonsTable) {
    // In the open ring, two pos elements and one coordinates element add up to the positions 0 0,
    // 4 0 and 4 4; three are enough, and closing appends 0 0 as the fourth. In the srsDimension
    // row the twelve numbers are cut into threes, which gives four positions with the heights 1,
    // 2, 3 and 1.
    const PolygonCase cases[] = {
        {u"<gml:Polygon>" + Ring(u"exterior", kOuter) + Ring(u"interior", kHole) +
             u"</gml:Polygon>",
         {{{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0}}, {{2, 2}, {4, 2}, {4, 4}, {2, 4}, {2, 2}}},
         1,
         false},
        // Rings keep document order; the hole is still known by its nesting.
        {u"<gml:Polygon>" + Ring(u"interior", kHole) + Ring(u"exterior", kOuter) +
             u"</gml:Polygon>",
         {{{2, 2}, {4, 2}, {4, 4}, {2, 4}, {2, 2}}, {{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0}}},
         1,
         false},
        {u"<gml:Polygon>" + Ring(u"exterior", kOuter) + Ring(u"exterior", kFar) +
             Ring(u"interior", kHole) + u"</gml:Polygon>",
         {{{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0}},
          {{20, 20}, {30, 20}, {30, 30}, {20, 20}},
          {{2, 2}, {4, 2}, {4, 4}, {2, 4}, {2, 2}}},
         2,
         false},
        // An open ring is closed by the polygon.
        {u"<gml:Polygon><gml:exterior><gml:LinearRing><gml:pos>0 0</gml:pos><gml:pos>4 0"
         u"</gml:pos><gml:coordinates>4,4</gml:coordinates></gml:LinearRing></gml:exterior>"
         u"</gml:Polygon>",
         {{{0, 0}, {4, 0}, {4, 4}, {0, 0}}},
         1,
         false},
        // A refused ring does not cost the polygon its other rings.
        {u"<gml:Polygon>" + Ring(u"exterior", kOuter) + Ring(u"interior", u"1 1 2 2") +
             u"</gml:Polygon>",
         {{{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0}}},
         1,
         false},
        {u"<gml:Polygon srsDimension=\"3\">" + Ring(u"exterior", u"0 0 1 4 0 2 4 4 3 0 0 1") +
             u"</gml:Polygon>",
         {{{0, 0, 1}, {4, 0, 2}, {4, 4, 3}, {0, 0, 1}}},
         1,
         true},
        {u"<gml:Polygon srsName=\"EPSG:3857\"><gml:name>p</gml:name>" + Ring(u"exterior", kOuter) +
             u"</gml:Polygon>",
         {{{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0}}},
         1,
         false},
    };
    for (const PolygonCase& c : cases) {
        SCOPED_TRACE(Narrow(c.snippet));
        // Messages gather in a member of the parser, so a new one per row keeps the text of one
        // row out of the next.
        GmlParser parser;
        parser.setParameter(u"outputFactoryCode", u"3857");
        ComPtr<IXMLReader> reader = Load(c.snippet);
        ComPtr<IGeometry> geometry;
        // A fatal check, because the lines below work on the geometry and would have nothing to
        // look at after a refusal. It ends the whole test, so later rows do not run.
        ASSERT_TRUE(parser.readGML(reader.Get(), geometry)) << Joined(parser.m_messages);
        ASSERT_TRUE(geometry.As<IPolygon>());
        EXPECT_EQ(NameOf(reader.Get()), u"Polygon");
        EXPECT_EQ(CodeOf(geometry), 3857);
        EXPECT_EQ(IsZAware(geometry), c.zAware);
        EXPECT_EQ(ExteriorCount(geometry), c.exteriors);
        const auto rings = PartsOf(geometry);
        // Both size checks are fatal since the loops use the same indexes on the expected lists;
        // with more rings or positions than expected they would read past the end.
        ASSERT_EQ(rings.size(), c.rings.size());
        for (size_t r = 0; r < rings.size(); ++r) {
            ASSERT_EQ(rings[r].size(), c.rings[r].size()) << "ring " << r;
            for (size_t i = 0; i < rings[r].size(); ++i) {
                EXPECT_DOUBLE_EQ(rings[r][i].x, c.rings[r][i].x) << r << "/" << i;
                EXPECT_DOUBLE_EQ(rings[r][i].y, c.rings[r][i].y) << r << "/" << i;
                // The planar rows state no height, so there is nothing meaningful to compare for
                // them.
                if (c.zAware) {
                    EXPECT_DOUBLE_EQ(rings[r][i].z, c.rings[r][i].z) << r << "/" << i;
                }
            }
        }
    }
}

// The hole lies in the second exterior ring. Code that tied holes to the first exterior ring it
// read would give the counts 1 and 0 here, not 0 and 1.
TEST(Gml32Surfaces, HoleBelongsToItsExteriorRing) {
    GmlParser parser;
    parser.setParameter(u"outputFactoryCode", u"3857");
    ComPtr<IXMLReader> reader =
        Load(u"<gml:Polygon>" + Ring(u"exterior", kFar) + Ring(u"exterior", kOuter) +
             Ring(u"interior", kHole) + u"</gml:Polygon>");
    ComPtr<IGeometry> geometry;
    ASSERT_TRUE(parser.readGML(reader.Get(), geometry));
    ComPtr<IPolygonRings> rings;
    ASSERT_TRUE(SUCCEEDED(geometry.As(rings)));
    ComPtr<IGeometryCollection> parts;
    ASSERT_TRUE(SUCCEEDED(geometry.As(parts)));
    std::vector<LONG> holes;
    // Rings keep document order, so indexes 0 and 1 are the two exterior rings. Index 2 is the
    // hole itself, which is not asked for interior rings.
    for (LONG r = 0; r < 2; ++r) {
        ComPtr<IGeometry> part;
        ASSERT_TRUE(SUCCEEDED(parts->get_Geometry(r, part.Put())));
        ComPtr<IRing> exterior;
        ASSERT_TRUE(SUCCEEDED(part.As(exterior)));
        ComPtr<IUnknown> bag;
        // The lookup takes the ring object, not an index, which is why the ring is first fetched
        // from this same polygon. S_OK is required exactly, so another success code such as
        // S_FALSE would fail as well.
        ASSERT_EQ(rings->get_InteriorRingBag(exterior.Get(), bag.Put()), S_OK);
        ComPtr<IGeometryCollection> interiors;
        ASSERT_TRUE(SUCCEEDED(bag.As(interiors)));
        LONG count = 0;
        interiors->get_GeometryCount(&count);
        holes.push_back(count);
    }
    EXPECT_EQ(holes, (std::vector<LONG>{0, 1}));
}

// Messages stand in the order they are raised, innermost reader first. A refused polygon has at
// least the closing "not recognized" text.
struct RefusedCase {
    std::u16string snippet;
    std::vector<std::u16string> messages;
};

TEST(Gml32Surfaces, RefusedPolygonsAndTheirMessages) {
    // A bad number shows the full chain: the coordinates are ignored, the ring then lacks
    // positions, and the polygon is not recognized. In the last row this happens to the hole while
    // the outer ring is fine, and the polygon is still refused. A hole that is merely too short,
    // as "1 1 2 2" in PolygonsTable, costs only itself.
    const RefusedCase cases[] = {
        {u"<gml:Polygon><gml:name>p</gml:name><gml:description>d</gml:description></gml:Polygon>",
         {kCommonTags, kCommonTags, NotRecognized(u"Polygon")}},
        {u"<gml:Polygon>" + Ring(u"exterior", u"0 0 1 1") + u"</gml:Polygon>",
         {kRingMessage, NotRecognized(u"Polygon")}},
        {u"<gml:Polygon/>", {NotRecognized(u"Polygon")}},
        {u"<gml:Polygon>" + Ring(u"exterior", u"0 0 1 x 2 2") + u"</gml:Polygon>",
         {u"\nGmlParser.parseCoordinates: 'x' is not a number - ignore coordinates.", kRingMessage,
          NotRecognized(u"Polygon")}},
        // One unreadable ring refuses the polygon rather than dropping the ring.
        {u"<gml:Polygon>" + Ring(u"exterior", kOuter) + Ring(u"interior", u"2 2 4 2 4 y") +
             u"</gml:Polygon>",
         {u"\nGmlParser.parseCoordinates: 'y' is not a number - ignore coordinates.", kRingMessage,
          NotRecognized(u"Polygon")}},
    };
    for (const RefusedCase& c : cases) {
        SCOPED_TRACE(Narrow(c.snippet));
        GmlParser parser;
        parser.setParameter(u"outputFactoryCode", u"3857");
        ComPtr<IXMLReader> reader = Load(c.snippet);
        ComPtr<IGeometry> geometry;
        EXPECT_FALSE(parser.readGML(reader.Get(), geometry));
        // The output pointer must stay empty too, so that no partly built polygon reaches the
        // caller.
        EXPECT_FALSE(geometry);
        EXPECT_EQ(Joined(parser.m_messages), Joined(c.messages));
        EXPECT_EQ(NameOf(reader.Get()), u"Polygon");
    }
}

using ArrayReader = bool (GmlParser::*)(IXMLReader*, long, long, ComPtr<IGeometryArray>&);

// The reader method is called directly, so the "not recognized" text of readGML does not appear
// among the messages. Empty polygons together with empty messages is a valid expectation: a
// refusal without any account of it.
struct SurfaceCase {
    ArrayReader read;
    std::u16string snippet;
    std::vector<size_t> polygons;  // ring count of each polygon; empty: refused
    std::vector<std::u16string> messages;
};

// Results are flat lists. A composite of a plain polygon, one with a hole and a nested composite
// of a plain one gives the ring counts 1, 2, 1, with no array inside the array.
TEST(Gml32Surfaces, SurfaceContainersTable) {
    const std::u16string square = Ring(u"exterior", kOuter);
    const std::u16string polygon = u"<gml:Polygon>" + square + u"</gml:Polygon>";
    const std::u16string withHole =
        u"<gml:Polygon>" + square + Ring(u"interior", kHole) + u"</gml:Polygon>";
    // Two patches of different make-up, so the expected counts 2 and 1 also show that patch order
    // is kept.
    const std::u16string twoPatches = u"<gml:Surface><gml:patches><gml:PolygonPatch>" + square +
                                      Ring(u"interior", kHole) +
                                      u"</gml:PolygonPatch><gml:Rectangle>" + square +
                                      u"</gml:Rectangle></gml:patches></gml:Surface>";
    // A Triangle takes its exterior ring alone, so the interior given in the first row is not
    // counted, and the Sphere between the patches is reported and passed over. An
    // OrientableSurface uses the first baseSurface that yields something: the Tin gives nothing,
    // the plain polygon is taken, and the one with a hole after it is not added. A
    // CompositeSurface reads surfaceMember children, while a surfaceMembers child gives nothing
    // and no message. The last row has an element outside the GML namespace, refused silently.
    const SurfaceCase cases[] = {
        {&GmlParser::readGML321_Surface,
         u"<gml:Surface><gml:patches><gml:PolygonPatch>" + square +
             u"</gml:PolygonPatch><gml:Sphere/><gml:Triangle>" + square + Ring(u"interior", kHole) +
             u"</gml:Triangle></gml:patches></gml:Surface>",
         {1, 1},
         {u"\nGmlParser.readGML321_Sphere: not implemented - ignore."}},
        {&GmlParser::readGML321_Surface,
         u"<gml:Surface><gml:polygonPatches/></gml:Surface>",
         {},
         {u"\nGmlParser.readGML321_polygonPatches: not implemented - ignore."}},
        {&GmlParser::readGML321_Surface,
         u"<gml:Surface><gml:patches><gml:Cone/><gml:Cylinder/></gml:patches>"
         u"<gml:trianglePatches/></gml:Surface>",
         {},
         {u"\nGmlParser.readGML321_Cone: not implemented - ignore.",
          u"\nGmlParser.readGML321_Cylinder: not implemented - ignore.",
          u"\nGmlParser.readGML321_trianglePatches: not implemented - ignore."}},
        {&GmlParser::readGML321_OrientableSurface,
         u"<gml:OrientableSurface orientation=\"-\"><gml:baseSurface>" + withHole +
             u"</gml:baseSurface></gml:OrientableSurface>",
         {2},
         {}},
        {&GmlParser::readGML321_OrientableSurface,
         u"<gml:OrientableSurface><gml:baseSurface><gml:Tin/></gml:baseSurface><gml:baseSurface>" +
             polygon + u"</gml:baseSurface><gml:baseSurface>" + withHole +
             u"</gml:baseSurface></gml:OrientableSurface>",
         {1},
         {u"\nGmlParser.readGML321_Tin: not implemented - ignore."}},
        {&GmlParser::readGML321_baseSurface,
         u"<gml:baseSurface>" + twoPatches + u"</gml:baseSurface>",
         {2, 1},
         {}},
        {&GmlParser::readGML321_surfaceMembers,
         u"<gml:surfaceMembers>" + twoPatches + polygon + u"</gml:surfaceMembers>",
         {2, 1, 1},
         {}},
        // Every member of a composite counts, and nested composites stay flat.
        {&GmlParser::readGML321_CompositeSurface,
         u"<gml:CompositeSurface><gml:surfaceMember>" + polygon +
             u"</gml:surfaceMember><gml:surfaceMember>" + withHole +
             u"</gml:surfaceMember><gml:surfaceMember><gml:CompositeSurface><gml:surfaceMember>" +
             polygon + u"</gml:surfaceMember></gml:CompositeSurface></gml:surfaceMember>" +
             u"</gml:CompositeSurface>",
         {1, 2, 1},
         {}},
        {&GmlParser::readGML321_CompositeSurface,
         u"<gml:CompositeSurface><gml:surfaceMembers>" + polygon +
             u"</gml:surfaceMembers></gml:CompositeSurface>",
         {},
         {}},
        {&GmlParser::readGML321_surfaceMember,
         u"<gml:surfaceMember><gml:PolyhedralSurface/><gml:TriangulatedSurface/>"
         u"</gml:surfaceMember>",
         {},
         {u"\nGmlParser.readGML321_PolyhedralSurface: not implemented - ignore.",
          u"\nGmlParser.readGML321_TriangulatedSurface: not implemented - ignore."}},
        {&GmlParser::readGML321_Surface, u"<Surface/>", {}, {}},
    };
    for (const SurfaceCase& c : cases) {
        SCOPED_TRACE(Narrow(c.snippet));
        GmlParser parser;
        parser.setParameter(u"outputFactoryCode", u"3857");
        ComPtr<IXMLReader> reader = Load(c.snippet);
        // Taken before the read because the rows start on different elements.
        const std::u16string name = NameOf(reader.Get());
        ComPtr<IGeometryArray> surfaces;
        const bool read = (parser.*c.read)(reader.Get(), 3857, 2, surfaces);
        // The expected result follows from the list: a row without polygons must return false.
        EXPECT_EQ(read, !c.polygons.empty()) << Joined(parser.m_messages);
        EXPECT_EQ(Joined(parser.m_messages), Joined(c.messages));
        EXPECT_EQ(NameOf(reader.Get()), name);
        // A refused row has no array to inspect, and the rows after it still have to run.
        if (!read) continue;
        LONG count = 0;
        surfaces->get_Count(&count);
        // Fatal because the loop below indexes the expected list by the same count.
        ASSERT_EQ(static_cast<size_t>(count), c.polygons.size());
        for (LONG i = 0; i < count; ++i) {
            ComPtr<IGeometry> member;
            ASSERT_TRUE(SUCCEEDED(surfaces->get_Element(i, member.Put())));
            EXPECT_TRUE(member.As<IPolygon>()) << i;
            // Parts are rings here, outer and inner alike, so a square with one hole counts 2.
            EXPECT_EQ(PartsOf(member).size(), c.polygons[i]) << i;
            EXPECT_EQ(CodeOf(member), 3857) << i;
        }
    }
}

// The call passes 2 as the dimension, but srsDimension="3" on the Surface wins and reaches the
// patch inside. Had the 2 been used, the twelve numbers would have made six flat positions instead
// of the four checked below.
TEST(Gml32Surfaces, PatchesTakeTheSurfaceDimension) {
    GmlParser parser;
    parser.setParameter(u"outputFactoryCode", u"3857");
    ComPtr<IXMLReader> reader =
        Load(u"<gml:Surface srsDimension=\"3\"><gml:patches><gml:PolygonPatch>" +
             Ring(u"exterior", u"0 0 1 4 0 2 4 4 3 0 0 1") +
             u"</gml:PolygonPatch></gml:patches></gml:Surface>");
    ComPtr<IGeometryArray> surfaces;
    ASSERT_TRUE(parser.readGML321_Surface(reader.Get(), 3857, 2, surfaces));
    ComPtr<IGeometry> member;
    ASSERT_TRUE(SUCCEEDED(surfaces->get_Element(0, member.Put())));
    EXPECT_TRUE(IsZAware(member));
    const auto rings = PartsOf(member);
    ASSERT_EQ(rings.size(), 1u);
    ASSERT_EQ(rings[0].size(), 4u);
    // The third group of numbers is 4 4 3, so its height is 3.
    EXPECT_DOUBLE_EQ(rings[0][2].z, 3);
}

}  // namespace
