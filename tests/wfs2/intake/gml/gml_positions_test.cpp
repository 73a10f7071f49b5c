/*
 * Reads small coordinate fragments through the parser's position readers and compares the points,
 * the messages and the position of the XML reader afterwards. Two kinds of refusal are kept apart:
 * malformed numbers leave a message and set m_badCoordinates, while an empty list or a wrong
 * element is refused without a word. The caller supplies a dimension, which an srsDimension
 * attribute on the element overrides. A successful read sets the output pointer, and the reader
 * must end on an element of the name it started on, so that an enclosing reader can carry on from
 * there.
 */
#include <gtest/gtest.h>

#include "tests/wfs2/intake/gml/gml_test_support.h"
#include "wfs2/intake/gml/gml_parser.h"

using namespace gmltest;

namespace {

// 3857 keeps the axis order as written, so the expected tuples are the numbers of the text.
class GmlPositionsTest : public ::testing::Test {
  protected:
    // Runs before each test that uses the fixture's parser; the output code has to be in place
    // before any point is created.
    void SetUp() override { parser.setParameter(u"outputFactoryCode", u"3857"); }
    GmlParser parser;
};

// One fragment with everything its reading must leave behind: points, message text and the flag
// for bad coordinates.
struct PositionCase {
    const char16_t* snippet;
    // The dimension handed in by the caller. With 2 here and srsDimension 3 in the snippet, six
    // numbers make two positions of three.
    long dimension;
    std::vector<XYZ> expected;  // empty: refused
    const char* message;        // expected in the messages; empty: none at all
    bool bad;                   // the refusal fails the whole geometry
};

// The separators come from the attributes: with cs ";" and decimal ",", the text 1,5;2,5 3;4 is
// (1.5, 2.5) and (3, 4). Blanks around a separator are ignored, and signs, exponents and a bare
// leading point are accepted, so -2e1 is -20 and .25 needs no zero. Infinity, hexadecimal, a
// second decimal point and values beyond the range of double are not numbers here.
TEST_F(GmlPositionsTest, CoordinateListsToPoints) {
    const PositionCase cases[] = {
        {u"<gml:posList>1 2 3 4</gml:posList>", 2, {{1, 2}, {3, 4}}, "", false},
        {u"<gml:posList>1 2 3 4 5 6</gml:posList>", 3, {{1, 2, 3}, {4, 5, 6}}, "", false},
        {u"<gml:posList srsDimension=\"3\">1 2 3 4 5 6</gml:posList>",
         2,
         {{1, 2, 3}, {4, 5, 6}},
         "",
         false},
        {u"<gml:posList>\r\n    1.5 -2e1\r\n\t+3 .25\r\n  </gml:posList>",
         2,
         {{1.5, -20}, {3, .25}},
         "",
         false},
        {u"<gml:coordinates>1,2 3,4</gml:coordinates>", 2, {{1, 2}, {3, 4}}, "", false},
        {u"<gml:coordinates>1, 2   3 ,4</gml:coordinates>", 2, {{1, 2}, {3, 4}}, "", false},
        {u"<gml:coordinates cs=\";\" decimal=\",\">1,5;2,5 3;4</gml:coordinates>",
         2,
         {{1.5, 2.5}, {3, 4}},
         "",
         false},
        {u"<gml:coordinates ts=\"|\">1,2|3,4</gml:coordinates>", 2, {{1, 2}, {3, 4}}, "", false},
        // Incomplete tuples and unreadable numbers are refused rather than filled with 0.
        {u"<gml:posList>1 2 3</gml:posList>",
         2,
         {},
         "\nGmlParser.parseCoordinates: 3 numbers do not make whole positions of 2 - ignore "
         "coordinates.",
         true},
        {u"<gml:posList srsDimension=\"3\">1 2 3 4</gml:posList>",
         2,
         {},
         "numbers do not make whole positions of 3",
         true},
        {u"<gml:posList>7 north</gml:posList>",
         2,
         {},
         "\nGmlParser.parseCoordinates: 'north' is not a number - ignore coordinates.",
         true},
        {u"<gml:posList>1 2 inf 4</gml:posList>", 2, {}, "'inf' is not a number", true},
        {u"<gml:posList>1 2 0x10 4</gml:posList>", 2, {}, "'0x10' is not a number", true},
        {u"<gml:posList>1 2 3.5.1 4</gml:posList>", 2, {}, "'3.5.1' is not a number", true},
        {u"<gml:posList>1 2 1e999 4</gml:posList>", 2, {}, "'1e999' is not a number", true},
        {u"<gml:posList srsDimension=\"4\">1 2 3 4</gml:posList>",
         2,
         {},
         "\nGmlParser.parseCoordinates: srsDimension 4 not supported - ignore coordinates.",
         true},
        // Nothing to read is no position, but not a fault of the text.
        {u"<gml:posList>  </gml:posList>", 2, {}, "", false},
        {u"<gml:posList/>", 2, {}, "", false},
    };
    for (const PositionCase& c : cases) {
        SCOPED_TRACE(Narrow(c.snippet));
        // A parser of its own per row, because messages and m_badCoordinates stay set on the
        // object: one bad row would otherwise spoil the checks of the rows after it.
        GmlParser p;
        p.setParameter(u"outputFactoryCode", u"3857");
        ComPtr<IXMLReader> reader = Load(c.snippet);
        ComPtr<IMultipoint> points;
        // The element name selects the reader, so a row needs no extra field for it.
        const bool read = NameOf(reader.Get()) == u"posList"
                              ? p.readGML321_posList(reader.Get(), 3857, c.dimension, points)
                              : p.readGML321_coordinates(reader.Get(), 3857, c.dimension, points);
        EXPECT_EQ(read, !c.expected.empty());
        // The pointer and the return value must agree, so callers may test either.
        EXPECT_EQ(static_cast<bool>(points), read);
        const std::vector<XYZ> got = PointsOf(points);
        // Stops before the loop when the counts differ, since the loop indexes both lists with the
        // same i.
        ASSERT_EQ(got.size(), c.expected.size());
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_DOUBLE_EQ(got[i].x, c.expected[i].x) << i;
            EXPECT_DOUBLE_EQ(got[i].y, c.expected[i].y) << i;
            // Rows of dimension 2 give no z in their expected points, so z is compared where the
            // result carries one.
            if (IsZAware(points)) {
                EXPECT_DOUBLE_EQ(got[i].z, c.expected[i].z) << i;
            }
        }
        // An empty message demands that nothing was said at all. Otherwise a part of the text is
        // enough, which lets some rows name just the offending token.
        if (*c.message) {
            EXPECT_NE(Joined(p.m_messages).find(c.message), std::string::npos)
                << Joined(p.m_messages);
        } else {
            EXPECT_TRUE(p.m_messages.empty()) << Joined(p.m_messages);
        }
        // This separates the two refusals: "1 2 3" in two dimensions sets the flag, a list of
        // blanks does not.
        EXPECT_EQ(p.m_badCoordinates, c.bad);
        // A second reader loaded from the same snippet supplies the name of the starting element
        // for comparison.
        EXPECT_EQ(NameOf(reader.Get()), NameOf(Load(c.snippet).Get()));
    }
}

// In two dimensions "1 2 3 4" gives the point (1, 2) and the rest is dropped without a message,
// unlike a posList, where each number has to belong to a position.
TEST_F(GmlPositionsTest, PosTakesItsFirstPositionInItsOwnContext) {
    ComPtr<IPoint> point;
    ASSERT_TRUE(parser.readGML321_pos(Load(u"<gml:pos>1 2 3 4</gml:pos>").Get(), 3857, 2, point));
    XYZ c = CoordsOf(point.Get());
    EXPECT_EQ(c.x, 1);
    EXPECT_EQ(c.y, 2);
    EXPECT_FALSE(IsZAware(point));

    // The same variable is read into again, so this also shows that the earlier flat point is
    // replaced by one with z.
    ASSERT_TRUE(parser.readGML321_pos(Load(u"<gml:pos srsDimension=\"3\">1 2 3</gml:pos>").Get(),
                                      3857, 2, point));
    c = CoordsOf(point.Get());
    EXPECT_EQ(c.z, 3);
    EXPECT_TRUE(IsZAware(point));

    // Both corners are read by the same rules as pos, each by the method for its own name.
    for (const char16_t* corner :
         {u"<gml:lowerCorner>5 6</gml:lowerCorner>", u"<gml:upperCorner>5 6</gml:upperCorner>"}) {
        ComPtr<IXMLReader> reader = Load(corner);
        const bool read = NameOf(reader.Get()) == u"lowerCorner"
                              ? parser.readGML321_lowerCorner(reader.Get(), 3857, 2, point)
                              : parser.readGML321_upperCorner(reader.Get(), 3857, 2, point);
        ASSERT_TRUE(read);
        EXPECT_EQ(CoordsOf(point.Get()).x, 5);
    }
    EXPECT_TRUE(parser.m_messages.empty());
}

// The element has to match in local name, letter case and namespace. The last snippet has the
// right name and prefix but binds the prefix itself, and is refused, so the prefix alone does not
// count.
TEST_F(GmlPositionsTest, ReadersRefuseOtherElementsSilently) {
    const char16_t* others[] = {
        u"<gml:posList>1 2</gml:posList>",
        u"<pos>1 2</pos>",
        u"<gml:Pos>1 2</gml:Pos>",
        u"<gml:pos xmlns:gml=\"http://www.opengis.net/gml\">1 2</gml:pos>",
    };
    for (const char16_t* snippet : others) {
        ComPtr<IPoint> point;
        EXPECT_FALSE(parser.readGML321_pos(Load(snippet).Get(), 3857, 2, point)) << Narrow(snippet);
        EXPECT_FALSE(point);
    }
    EXPECT_TRUE(parser.m_messages.empty());
}

// Children that are not points are passed over, and so is a point whose pos is empty: the second
// row skips it, takes 5 6 and leaves 7 8 unread. A property that merely refers elsewhere through
// xlink:href yields no point, as the reference is not followed.
TEST_F(GmlPositionsTest, PointPropertyTakesItsFirstReadablePoint) {
    const struct {
        const char16_t* snippet;
        bool read;
        double x;
    } cases[] = {
        {u"<gml:pointProperty><gml:name>a</gml:name><gml:Point><gml:pos>3 4</gml:pos></gml:Point>"
         u"</gml:pointProperty>",
         true, 3},
        {u"<gml:pointRep><gml:Point><gml:pos/></gml:Point><gml:Point><gml:pos>5 6</gml:pos>"
         u"</gml:Point><gml:Point><gml:pos>7 8</gml:pos></gml:Point></gml:pointRep>",
         true, 5},
        {u"<gml:pointProperty xmlns:xlink=\"http://www.w3.org/1999/xlink\" xlink:href=\"#p1\"/>",
         false, 0},
    };
    for (const auto& c : cases) {
        ComPtr<IXMLReader> reader = Load(c.snippet);
        ComPtr<IPoint> point;
        const bool read = NameOf(reader.Get()) == u"pointRep"
                              ? parser.readGML321_pointRep(reader.Get(), 3857, 2, point)
                              : parser.readGML321_pointProperty(reader.Get(), 3857, 2, point);
        EXPECT_EQ(read, c.read) << Narrow(c.snippet);
        // A refused row has no point to take coordinates from.
        if (read) {
            EXPECT_EQ(CoordsOf(point.Get()).x, c.x);
        }
        // The reader returns to the property element even when it stopped at an early point with
        // siblings still to come.
        EXPECT_EQ(NameOf(reader.Get()), NameOf(Load(c.snippet).Get()));
    }
}

}  // namespace
