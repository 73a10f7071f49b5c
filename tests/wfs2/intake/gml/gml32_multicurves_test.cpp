/*
 * Checks how GmlParser turns GML 3.2 curve elements into paths and polylines. Curve, curveMember
 * and curveMembers have readers that fill a flat array of paths, and ReadPaths picks one of them
 * by the root element's name. MultiCurve, Curve and CompositeCurve also go through readGML, which
 * gives a single geometry whose parts are compared. CheckLists and CheckPolylines run the tables
 * of successful snippets for these two routes, with a new parser for every row. Refused snippets
 * must give false, an empty output and exactly the listed messages.
 */
#include <gtest/gtest.h>

#include "tests/wfs2/intake/gml/gml_test_support.h"
#include "wfs2/intake/gml/gml_parser.h"

using namespace gmltest;

namespace {

using Parts = std::vector<std::vector<XYZ>>;

// Expected when a name or description stands directly inside a Curve or MultiCurve. A curveMember
// with a gml:name leaves no such note, so its rows expect silence.
const std::u16string kCommonTags =
    u"\nGmlParser.readGML321_CommonTags: 'metaDataProperty', 'description', "
    u"'descriptionReference', 'identifier', 'name' not implemented - ignore.";

// readGML adds this after the messages of the readers it called, so it stands last in each list
// that has it.
std::u16string NotRecognized(std::u16string_view name) {
    return u"\nGmlParser.readGML: The geometry '{http://www.opengis.net/gml/3.2}:" +
           std::u16string(name) + u"' was not recognized.";
}

// Sizes are compared before points, because the loops use one index for both lists. A failed
// ASSERT leaves only this function, and the caller goes on with its next check. Heights are
// compared only for Z aware rows, since the other rows give no z to compare with.
void ExpectParts(const Parts& read, const Parts& expected, bool zAware) {
    ASSERT_EQ(read.size(), expected.size());
    for (size_t p = 0; p < read.size(); ++p) {
        ASSERT_EQ(read[p].size(), expected[p].size()) << "part " << p;
        for (size_t i = 0; i < read[p].size(); ++i) {
            EXPECT_DOUBLE_EQ(read[p][i].x, expected[p][i].x) << p << "/" << i;
            EXPECT_DOUBLE_EQ(read[p][i].y, expected[p][i].y) << p << "/" << i;
            if (zAware) {
                EXPECT_DOUBLE_EQ(read[p][i].z, expected[p][i].z) << p << "/" << i;
            }
        }
    }
}

// The path list reader of the snippet's root element.
bool ReadPaths(GmlParser& parser, IXMLReader* reader, ComPtr<IPathArray>& paths) {
    // A root element other than these three is a mistake in the table. ADD_FAILURE is needed
    // because the refusal test expects false, and a bare false would let such a row pass
    // unnoticed.
    const std::u16string name = NameOf(reader);
    if (name == u"Curve") return parser.readGML321_Curve(reader, 3857, 2, paths);
    if (name == u"curveMember") return parser.readGML321_curveMember(reader, 3857, 2, paths);
    if (name == u"curveMembers") return parser.readGML321_curveMembers(reader, 3857, 2, paths);
    ADD_FAILURE() << "no path list reader for " << Narrow(name);
    return false;
}

// Each path becomes one inner list, so a path array can go through ExpectParts just like the parts
// of a polyline. A null array gives an empty result.
Parts PathsOf(const ComPtr<IPathArray>& paths) {
    Parts out;
    LONG count = 0;
    if (paths) paths->get_Count(&count);
    for (LONG i = 0; i < count; ++i) {
        ComPtr<IPath> path;
        paths->get_Element(i, path.Put());
        out.push_back(PointsOf(path));
    }
    return out;
}

// paths has one inner list per expected path, in document order. zAware applies to the array and
// to every path in it.
struct ListCase {
    const char16_t* snippet;
    Parts paths;
    bool zAware;
};

// Takes a pointer range so that tables of different lengths can share it. A row that cannot be
// read returns from this function and skips the rest of its table, but the calling test goes on
// with what follows.
void CheckLists(const ListCase* begin, const ListCase* end) {
    for (const ListCase* c = begin; c != end; ++c) {
        SCOPED_TRACE(Narrow(c->snippet));
        GmlParser parser;
        parser.setParameter(u"outputFactoryCode", u"3857");
        ComPtr<IXMLReader> reader = Load(c->snippet);
        const std::u16string name = NameOf(reader.Get());
        ComPtr<IPathArray> paths;
        ASSERT_TRUE(ReadPaths(parser, reader.Get(), paths)) << Joined(parser.m_messages);
        // A successful row must also be silent. A snippet that leaves a note, such as a Curve with
        // a gml:name, therefore does not fit into these tables and needs a check of its own.
        EXPECT_TRUE(parser.m_messages.empty()) << Joined(parser.m_messages);
        ExpectParts(PathsOf(paths), c->paths, c->zAware);
        EXPECT_EQ(IsZAware(paths), c->zAware);
        // The spatial reference and Z awareness are checked on every single path as well, since
        // the array being Z aware does not show that each path in it is.
        LONG count = 0;
        paths->get_Count(&count);
        for (LONG i = 0; i < count; ++i) {
            ComPtr<IPath> path;
            paths->get_Element(i, path.Put());
            EXPECT_EQ(CodeOf(path), 3857);
            EXPECT_EQ(IsZAware(path), c->zAware);
        }
        // Reading must end on a node with the root element's name, so that the code which called
        // the reader can continue from there.
        EXPECT_EQ(NameOf(reader.Get()), name);
    }
}

// Has the fields of ListCase, but parts belong to one geometry here instead of being separate
// paths.
struct PolylineCase {
    const char16_t* snippet;
    Parts parts;
    bool zAware;
};

// Uses readGML, so the choice of reader by element name is tested along with the reading. Messages
// are not compared, only printed when a read fails.
void CheckPolylines(const PolylineCase* begin, const PolylineCase* end) {
    for (const PolylineCase* c = begin; c != end; ++c) {
        SCOPED_TRACE(Narrow(c->snippet));
        GmlParser parser;
        parser.setParameter(u"outputFactoryCode", u"3857");
        ComPtr<IXMLReader> reader = Load(c->snippet);
        const std::u16string name = NameOf(reader.Get());
        ComPtr<IGeometry> geometry;
        ASSERT_TRUE(parser.readGML(reader.Get(), geometry)) << Joined(parser.m_messages);
        EXPECT_TRUE(geometry.As<IPolyline>());
        EXPECT_EQ(CodeOf(geometry), 3857);
        ExpectParts(PartsOf(geometry), c->parts, c->zAware);
        // Z awareness of the whole geometry is asked of MultiCurve alone. For a row with another
        // root, zAware only decides whether ExpectParts compares heights.
        if (name == u"MultiCurve") {
            EXPECT_EQ(IsZAware(geometry), c->zAware);
        }
        EXPECT_EQ(NameOf(reader.Get()), name);
    }
}

}  // namespace

TEST(Gml32Multicurves, MembersCollectThePathsOfEveryCurveChild) {
    // In the curveMembers row four children give five paths, 1 + 2 + 1 + 1, because the baseCurve
    // holds two line strings and both count. In the last row the reader is passed dimension 2, yet
    // srsDimension="3" on the member wins: six numbers make two points of three values, not three
    // points of two. A LineString with a single pos still gives a path, of one point.
    const ListCase cases[] = {
        {u"<gml:curveMember><gml:LineString><gml:posList>1 2 3 4 5 6</gml:posList>"
         u"</gml:LineString></gml:curveMember>",
         {{{1, 2}, {3, 4}, {5, 6}}},
         false},
        // Every child counts, not only the first.
        {u"<gml:curveMember><gml:LineString><gml:posList>1 2 3 4</gml:posList></gml:LineString>"
         u"<gml:name>n</gml:name><gml:LineString><gml:posList>5 6 7 8</gml:posList>"
         u"</gml:LineString></gml:curveMember>",
         {{{1, 2}, {3, 4}}, {{5, 6}, {7, 8}}},
         false},
        // Curve containers add their paths one by one: the list stays flat.
        {u"<gml:curveMembers><gml:LineString><gml:posList>1 2 3 4</gml:posList>"
         u"</gml:LineString><gml:OrientableCurve><gml:baseCurve><gml:LineString><gml:posList>"
         u"5 6 7 8</gml:posList></gml:LineString><gml:LineString><gml:posList>9 10 11 12"
         u"</gml:posList></gml:LineString></gml:baseCurve></gml:OrientableCurve>"
         u"<gml:CompositeCurve><gml:curveMember><gml:LineString><gml:posList>13 14 15 16"
         u"</gml:posList></gml:LineString></gml:curveMember></gml:CompositeCurve>"
         u"<gml:LineString><gml:posList>17 18 19 20</gml:posList></gml:LineString>"
         u"</gml:curveMembers>",
         {{{1, 2}, {3, 4}},
          {{5, 6}, {7, 8}},
          {{9, 10}, {11, 12}},
          {{13, 14}, {15, 16}},
          {{17, 18}, {19, 20}}},
         false},
        // An unreadable child is passed over; the others still count.
        {u"<gml:curveMember><gml:LineString/><gml:LineString><gml:pos>1 2</gml:pos>"
         u"</gml:LineString></gml:curveMember>",
         {{{1, 2}}},
         false},
        {u"<gml:curveMember srsDimension=\"3\"><gml:LineString><gml:posList>1 2 3 4 5 6"
         u"</gml:posList></gml:LineString></gml:curveMember>",
         {{{1, 2, 3}, {4, 5, 6}}},
         true},
    };
    CheckLists(std::begin(cases), std::end(cases));
}

TEST(Gml32Multicurves, MultiCurveMakesOnePartPerPath) {
    // Where two members share the point 3 4, it is expected twice, as the end of the first part
    // and the start of the second: two parts of two points, not one part of three. srsDimension on
    // the MultiCurve itself must reach the posList three levels further down.
    const PolylineCase cases[] = {
        {u"<gml:MultiCurve><gml:curveMember><gml:LineString><gml:posList>1 2 3 4</gml:posList>"
         u"</gml:LineString></gml:curveMember><gml:curveMember><gml:LineString><gml:posList>"
         u"5 6 7 8</gml:posList></gml:LineString></gml:curveMember></gml:MultiCurve>",
         {{{1, 2}, {3, 4}}, {{5, 6}, {7, 8}}},
         false},
        {u"<gml:MultiCurve><gml:curveMembers><gml:LineString><gml:posList>1 2 3 4</gml:posList>"
         u"</gml:LineString><gml:LineString><gml:posList>5 6 7 8</gml:posList></gml:LineString>"
         u"<gml:LineString><gml:posList>9 10 11 12</gml:posList></gml:LineString>"
         u"</gml:curveMembers></gml:MultiCurve>",
         {{{1, 2}, {3, 4}}, {{5, 6}, {7, 8}}, {{9, 10}, {11, 12}}},
         false},
        // Parts that touch stay apart.
        {u"<gml:MultiCurve><gml:curveMember><gml:LineString><gml:posList>1 2 3 4</gml:posList>"
         u"</gml:LineString></gml:curveMember><gml:curveMember><gml:LineString><gml:posList>"
         u"3 4 5 6</gml:posList></gml:LineString></gml:curveMember></gml:MultiCurve>",
         {{{1, 2}, {3, 4}}, {{3, 4}, {5, 6}}},
         false},
        // A member that gives nothing is skipped; the rest is kept.
        {u"<gml:MultiCurve><gml:curveMember xlink:href=\"#c1\" "
         u"xmlns:xlink=\"http://www.w3.org/1999/xlink\"/><gml:curveMember><gml:LineString>"
         u"<gml:posList>1 2 3 4</gml:posList></gml:LineString></gml:curveMember>"
         u"</gml:MultiCurve>",
         {{{1, 2}, {3, 4}}},
         false},
        {u"<gml:MultiCurve srsDimension=\"3\"><gml:curveMember><gml:LineString><gml:posList>"
         u"1 2 3 4 5 6</gml:posList></gml:LineString></gml:curveMember></gml:MultiCurve>",
         {{{1, 2, 3}, {4, 5, 6}}},
         true},
    };
    CheckPolylines(std::begin(cases), std::end(cases));
}

TEST(Gml32Multicurves, CurvesOfSegments) {
    // Each LineStringSegment gives its own path, whether the segments share one gml:segments
    // element or are spread over two. Wrapping the Curve in a curveMember does not change that:
    // three segments still give three paths in the flat list.
    const ListCase lists[] = {
        {u"<gml:Curve><gml:segments><gml:LineStringSegment><gml:posList>1 2 3 4</gml:posList>"
         u"</gml:LineStringSegment><gml:LineStringSegment><gml:posList>5 6 7 8</gml:posList>"
         u"</gml:LineStringSegment></gml:segments></gml:Curve>",
         {{{1, 2}, {3, 4}}, {{5, 6}, {7, 8}}},
         false},
        {u"<gml:Curve><gml:segments><gml:LineStringSegment><gml:posList>1 2 3 4</gml:posList>"
         u"</gml:LineStringSegment></gml:segments><gml:segments><gml:LineStringSegment>"
         u"<gml:posList>5 6 7 8</gml:posList></gml:LineStringSegment></gml:segments></gml:Curve>",
         {{{1, 2}, {3, 4}}, {{5, 6}, {7, 8}}},
         false},
        {u"<gml:Curve srsDimension=\"3\"><gml:segments><gml:LineStringSegment><gml:posList>"
         u"1 2 3 4 5 6</gml:posList></gml:LineStringSegment></gml:segments></gml:Curve>",
         {{{1, 2, 3}, {4, 5, 6}}},
         true},
        {u"<gml:curveMember><gml:Curve><gml:segments><gml:LineStringSegment><gml:posList>1 2 3 4"
         u"</gml:posList></gml:LineStringSegment><gml:LineStringSegment><gml:posList>5 6 7 8"
         u"</gml:posList></gml:LineStringSegment><gml:LineStringSegment><gml:posList>9 10 11 12"
         u"</gml:posList></gml:LineStringSegment></gml:segments></gml:Curve></gml:curveMember>",
         {{{1, 2}, {3, 4}}, {{5, 6}, {7, 8}}, {{9, 10}, {11, 12}}},
         false},
    };
    CheckLists(std::begin(lists), std::end(lists));
    // The first row repeats the first snippet of the lists above, so both routes must agree: two
    // paths from the Curve reader, two parts of one polyline from readGML. The MultiCurve row
    // mixes a Curve of two segments with a LineString and expects 2 + 1 parts.
    const PolylineCase polylines[] = {
        {u"<gml:Curve><gml:segments><gml:LineStringSegment><gml:posList>1 2 3 4</gml:posList>"
         u"</gml:LineStringSegment><gml:LineStringSegment><gml:posList>5 6 7 8</gml:posList>"
         u"</gml:LineStringSegment></gml:segments></gml:Curve>",
         {{{1, 2}, {3, 4}}, {{5, 6}, {7, 8}}},
         false},
        {u"<gml:MultiCurve><gml:curveMember><gml:Curve><gml:segments><gml:LineStringSegment>"
         u"<gml:posList>1 2 3 4</gml:posList></gml:LineStringSegment><gml:LineStringSegment>"
         u"<gml:posList>5 6 7 8</gml:posList></gml:LineStringSegment></gml:segments></gml:Curve>"
         u"</gml:curveMember><gml:curveMember><gml:LineString><gml:posList>9 10 11 12"
         u"</gml:posList></gml:LineString></gml:curveMember></gml:MultiCurve>",
         {{{1, 2}, {3, 4}}, {{5, 6}, {7, 8}}, {{9, 10}, {11, 12}}},
         false},
    };
    CheckPolylines(std::begin(polylines), std::end(polylines));

    // A common property of the curve is noted, and its segments still count.
    GmlParser parser;
    parser.setParameter(u"outputFactoryCode", u"3857");
    ComPtr<IPathArray> paths;
    // Called directly, because CheckLists would reject the note that the gml:name leaves.
    ASSERT_TRUE(parser.readGML321_Curve(
        Load(u"<gml:Curve><gml:name>c</gml:name><gml:segments><gml:LineStringSegment>"
             u"<gml:posList>1 2 3 4</gml:posList></gml:LineStringSegment></gml:segments>"
             u"</gml:Curve>")
            .Get(),
        3857, 2, paths));
    EXPECT_EQ(PathsOf(paths).size(), 1u);
    // Exactly one note is expected: the segments that follow the name are read without adding
    // anything.
    EXPECT_EQ(Joined(parser.m_messages), Narrow(kCommonTags));
}

// The messages are listed in the order in which the parser adds them. An empty list means that the
// refusal must be silent.
struct RefusedCase {
    const char16_t* snippet;
    std::vector<std::u16string> messages;
};

TEST(Gml32Multicurves, NothingReadableIsNoResult) {
    const std::u16string arcString = u"\nGmlParser.readGML321_ArcString: not implemented - ignore.";
    // Path list readers: false, and only the messages of what they called.
    const RefusedCase lists[] = {
        {u"<gml:curveMember><gml:name>n</gml:name></gml:curveMember>", {}},
        {u"<gml:curveMember xlink:href=\"#c1\" xmlns:xlink=\"http://www.w3.org/1999/xlink\"/>", {}},
        {u"<gml:curveMembers/>", {}},
        {u"<gml:curveMember xmlns:gml=\"http://www.opengis.net/gml\"><gml:LineString>"
         u"<gml:posList>1 2 3 4</gml:posList></gml:LineString></gml:curveMember>",
         {}},
        {u"<gml:Curve><gml:segments><gml:ArcString><gml:posList>0 0 1 1 2 0</gml:posList>"
         u"</gml:ArcString></gml:segments></gml:Curve>",
         {arcString}},
        {u"<gml:Curve><gml:name>c</gml:name><gml:segments><gml:ArcString/></gml:segments>"
         u"</gml:Curve>",
         {kCommonTags, arcString}},
    };
    // An empty member, a member with only a gml:name and one with only an xlink:href are all
    // refused without a word; the reference is not followed. One row rebinds the prefix gml to the
    // namespace without /3.2, so a familiar prefix is not enough. An ArcString leaves its note
    // with or without coordinates inside.
    for (const RefusedCase& c : lists) {
        SCOPED_TRACE(Narrow(c.snippet));
        GmlParser parser;
        parser.setParameter(u"outputFactoryCode", u"3857");
        ComPtr<IXMLReader> reader = Load(c.snippet);
        const std::u16string name = NameOf(reader.Get());
        ComPtr<IPathArray> paths;
        EXPECT_FALSE(ReadPaths(parser, reader.Get(), paths));
        // The array must stay null when nothing was read; an array with zero paths would fail
        // here.
        EXPECT_FALSE(paths);
        EXPECT_EQ(Joined(parser.m_messages), Joined(c.messages));
        EXPECT_EQ(NameOf(reader.Get()), name);
    }
    // At the top level the dispatch adds that the geometry was not recognised.
    const RefusedCase top[] = {
        {u"<gml:MultiCurve><gml:description>d</gml:description></gml:MultiCurve>",
         {kCommonTags, NotRecognized(u"MultiCurve")}},
        {u"<gml:MultiCurve><gml:curveMember/><gml:curveMembers/></gml:MultiCurve>",
         {NotRecognized(u"MultiCurve")}},
        {u"<gml:Curve><gml:segments><gml:ArcString/></gml:segments></gml:Curve>",
         {arcString, NotRecognized(u"Curve")}},
        // One unreadable number refuses the whole multi-curve rather than dropping a part.
        {u"<gml:MultiCurve><gml:curveMember><gml:LineString><gml:posList>1 2 3 4</gml:posList>"
         u"</gml:LineString></gml:curveMember><gml:curveMember><gml:LineString><gml:posList>"
         u"5 six 7 8</gml:posList></gml:LineString></gml:curveMember></gml:MultiCurve>",
         {u"\nGmlParser.parseCoordinates: 'six' is not a number - ignore coordinates.",
          NotRecognized(u"MultiCurve")}},
    };
    // The last row draws a line between empty and unreadable. An empty member is skipped and the
    // others are kept, but the token six makes the whole MultiCurve fail although 1 2 3 4 was read
    // before it. Its messages name the token first and the refused geometry second.
    for (const RefusedCase& c : top) {
        SCOPED_TRACE(Narrow(c.snippet));
        GmlParser parser;
        parser.setParameter(u"outputFactoryCode", u"3857");
        ComPtr<IXMLReader> reader = Load(c.snippet);
        const std::u16string name = NameOf(reader.Get());
        ComPtr<IGeometry> geometry;
        EXPECT_FALSE(parser.readGML(reader.Get(), geometry));
        // No partial geometry may be handed out, even when some members were read before the
        // failure.
        EXPECT_FALSE(geometry);
        EXPECT_EQ(Joined(parser.m_messages), Joined(c.messages));
        // A refused element must leave the reader on its own name too, so that one bad geometry
        // does not upset the reading of what comes after it.
        EXPECT_EQ(NameOf(reader.Get()), name);
    }
}

// The composite curve now reads its members: only the first readable one counts.
// An empty member is passed over; every readable one counts (members that do not meet stay parts
// of their own).
TEST(Gml32Multicurves, CompositeCurveKeepsEveryReadableMember) {
    GmlParser parser;
    parser.setParameter(u"outputFactoryCode", u"3857");
    ComPtr<IGeometry> geometry;
    ASSERT_TRUE(parser.readGML(
        Load(u"<gml:CompositeCurve><gml:curveMember/><gml:curveMember><gml:LineString>"
             u"<gml:posList>1 2 3 4</gml:posList></gml:LineString></gml:curveMember>"
             u"<gml:curveMember><gml:LineString><gml:posList>5 6 7 8</gml:posList>"
             u"</gml:LineString></gml:curveMember></gml:CompositeCurve>")
            .Get(),
        geometry))
        << Joined(parser.m_messages);
    // Two parts are expected from three members, as the empty one adds none. If only the first
    // readable member were kept, there would be one part and the size check in ExpectParts would
    // fail.
    ExpectParts(PartsOf(geometry), {{{1, 2}, {3, 4}}, {{5, 6}, {7, 8}}}, false);
}
