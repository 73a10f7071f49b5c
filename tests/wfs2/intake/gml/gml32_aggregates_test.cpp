/*
 * Checks how GmlParser reads GML 3.2 envelopes and the MultiSurface and MultiGeometry aggregates.
 * Table rows pair an XML snippet with the numbers or messages it must give, and every row gets a
 * new parser and reader, so nothing carries over between rows. Envelopes go through readGML, the
 * top-level dispatch, while aggregates call their own reader directly and get back an array of
 * geometries. A refused row must give false, leave the output pointer empty and produce exactly
 * the listed messages.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "tests/wfs2/intake/gml/gml_test_support.h"
#include "wfs2/intake/gml/gml_parser.h"

using namespace gmltest;

namespace {

// One text serves for several tags: gml:name and gml:description both lead to it. The leading line
// feed belongs to the message, so it takes part in the comparison.
const std::u16string kCommonTags =
    u"\nGmlParser.readGML321_CommonTags: 'metaDataProperty', 'description', "
    u"'descriptionReference', 'identifier', 'name' not implemented - ignore.";

// readGML adds this when an element gives no result, even for a type it knows, such as an Envelope
// without corners. Readers that are called directly do not add it, so only tests that go through
// readGML expect it.
std::u16string NotRecognized(std::u16string_view name) {
    return u"\nGmlParser.readGML: The geometry '{http://www.opengis.net/gml/3.2}:" +
           std::u16string(name) + u"' was not recognized.";
}

// Rows are filled by position, so the field order matters. A row that stops after four numbers
// leaves both heights NaN. The row ending in 1, 2, 4, 5, 3 sets zmin only, for an envelope whose
// lower corner alone has a height.
struct EnvelopeCase {
    const char16_t* snippet;
    double xmin, ymin, xmax, ymax;
    // NaN: no height.
    double zmin = NAN, zmax = NAN;
};

// NaN is unequal to everything, itself included, so an absent height needs isnan; EXPECT_DOUBLE_EQ
// would fail even when both sides are NaN.
void ExpectHeight(double read, double expected) {
    if (std::isnan(expected))
        EXPECT_TRUE(std::isnan(read)) << read;
    else
        EXPECT_DOUBLE_EQ(read, expected);
}

// No row expects Multipoint, Polyline or Other. They give an item of the wrong type a value of its
// own, which then fails the comparison.
enum class Kind { Point, Multipoint, Path, Polyline, Polygon, Other };

// Asks for one interface after another and takes the first that the object supports. The
// distinction between Path and Polyline counts: a LineString inside a MultiGeometry is expected as
// a Path.
Kind KindOf(const ComPtr<IGeometry>& geometry) {
    if (geometry.As<IPoint>()) return Kind::Point;
    if (geometry.As<IMultipoint>()) return Kind::Multipoint;
    if (geometry.As<IPath>()) return Kind::Path;
    if (geometry.As<IPolyline>()) return Kind::Polyline;
    if (geometry.As<IPolygon>()) return Kind::Polygon;
    return Kind::Other;
}

// A null array gives an empty list, because count stays 0 and the loop does not run.
std::vector<ComPtr<IGeometry>> ItemsOf(const ComPtr<IGeometryArray>& array) {
    std::vector<ComPtr<IGeometry>> items;
    LONG count = 0;
    if (array) array->get_Count(&count);
    for (LONG i = 0; i < count; ++i) {
        ComPtr<IGeometry> item;
        array->get_Element(i, item.Put());
        items.push_back(item);
    }
    return items;
}

// Aggregate cases need the member readers of the surfaces and multi-geometries.
bool PolygonsAreRead() {
    GmlParser parser;
    parser.setParameter(u"outputFactoryCode", u"3857");
    ComPtr<IPolygon> polygon;
    // The temporary from Load lives until the end of the full expression, so the raw pointer from
    // Get stays valid for the whole call. The same holds for the other calls that pass
    // Load(...).Get() directly.
    return parser.readGML321_Polygon(
        Load(u"<gml:Polygon><gml:exterior><gml:LinearRing><gml:posList>0 0 1 0 1 1 0 0"
             u"</gml:posList></gml:LinearRing></gml:exterior></gml:Polygon>")
            .Get(),
        3857, 2, polygon);
}

// A unit square from x = a to x = b, closed.
#define SQUARE(a, b) \
    u"<gml:Polygon><gml:exterior><gml:LinearRing>"      \
    u"<gml:posList>" a u" 0 " b u" 0 " b u" 1 " a u" 0" \
    u"</gml:posList></gml:LinearRing></gml:exterior></gml:Polygon>"

}  // namespace

TEST(Gml32Aggregates, EnvelopeFromCornersPositionsOrCoordinates) {
    // The two points can come from corners, from pos elements or from coordinates, and the rows
    // that mix them fix which source wins. With pos 9 9 followed by coordinates 1,2 3,4 the result
    // is 1 2 to 3 4, so the lone position must leave no trace.
    const EnvelopeCase cases[] = {
        {u"<gml:Envelope><gml:lowerCorner>1 2</gml:lowerCorner><gml:upperCorner>3 4"
         u"</gml:upperCorner></gml:Envelope>",
         1, 2, 3, 4},
        {u"<gml:Envelope><gml:upperCorner>3 4</gml:upperCorner><gml:lowerCorner>1 2"
         u"</gml:lowerCorner></gml:Envelope>",
         1, 2, 3, 4},
        // The last corner of each kind holds.
        {u"<gml:Envelope><gml:lowerCorner>0 0</gml:lowerCorner><gml:lowerCorner>1 2"
         u"</gml:lowerCorner><gml:upperCorner>3 4</gml:upperCorner></gml:Envelope>",
         1, 2, 3, 4},
        // A three-dimensional envelope keeps both heights.
        {u"<gml:Envelope srsDimension=\"3\"><gml:lowerCorner>1 2 3</gml:lowerCorner>"
         u"<gml:upperCorner>4 5 6</gml:upperCorner></gml:Envelope>",
         1, 2, 4, 5, 3, 6},
        {u"<gml:Envelope><gml:lowerCorner srsDimension=\"3\">1 2 3</gml:lowerCorner>"
         u"<gml:upperCorner>4 5</gml:upperCorner></gml:Envelope>",
         1, 2, 4, 5, 3},
        // The walk ends at the second position: the third, unreadable, is never read.
        {u"<gml:Envelope><gml:pos>1 2</gml:pos><gml:pos>3 4</gml:pos><gml:pos>x y</gml:pos>"
         u"</gml:Envelope>",
         1, 2, 3, 4},
        {u"<gml:Envelope><gml:coordinates>1,2 3,4</gml:coordinates></gml:Envelope>", 1, 2, 3, 4},
        // Coordinates of three tuples are passed over, and the walk goes on.
        {u"<gml:Envelope><gml:coordinates>9,9 9,9 9,9</gml:coordinates><gml:pos>1 2</gml:pos>"
         u"<gml:pos>3 4</gml:pos></gml:Envelope>",
         1, 2, 3, 4},
        // A single position does not pair with the coordinates' points.
        {u"<gml:Envelope><gml:pos>9 9</gml:pos><gml:coordinates>1,2 3,4</gml:coordinates>"
         u"</gml:Envelope>",
         1, 2, 3, 4},
        // Corners read before the walk ended win over the positions.
        {u"<gml:Envelope><gml:lowerCorner>1 2</gml:lowerCorner><gml:upperCorner>3 4"
         u"</gml:upperCorner><gml:pos>5 6</gml:pos><gml:pos>7 8</gml:pos></gml:Envelope>",
         1, 2, 3, 4},
        // Corners after the second position are never read, unreadable or not.
        {u"<gml:Envelope><gml:pos>1 2</gml:pos><gml:pos>3 4</gml:pos><gml:lowerCorner>a b"
         u"</gml:lowerCorner><gml:upperCorner>7 8</gml:upperCorner></gml:Envelope>",
         1, 2, 3, 4},
    };
    for (const EnvelopeCase& c : cases) {
        SCOPED_TRACE(Narrow(c.snippet));
        GmlParser parser;
        parser.setParameter(u"outputFactoryCode", u"3857");
        // The reader is kept in a variable, not passed as a temporary, because its position is
        // checked after the read.
        ComPtr<IXMLReader> reader = Load(c.snippet);
        ComPtr<IGeometry> geometry;
        // A failed ASSERT leaves the whole test, so later rows do not run. The checks below need a
        // geometry to work on.
        ASSERT_TRUE(parser.readGML(reader.Get(), geometry)) << Joined(parser.m_messages);
        EXPECT_TRUE(parser.m_messages.empty()) << Joined(parser.m_messages);
        ComPtr<IEnvelope> envelope;
        ASSERT_TRUE(SUCCEEDED(geometry.As(envelope)));
        EXPECT_EQ(CodeOf(envelope), 3857);
        // The heights start at 0, not NaN, so a getter that wrote nothing would fail the rows
        // without heights.
        double xmin = 0, ymin = 0, xmax = 0, ymax = 0, zmin = 0, zmax = 0;
        envelope->QueryCoords(&xmin, &ymin, &xmax, &ymax);
        EXPECT_DOUBLE_EQ(xmin, c.xmin);
        EXPECT_DOUBLE_EQ(ymin, c.ymin);
        EXPECT_DOUBLE_EQ(xmax, c.xmax);
        EXPECT_DOUBLE_EQ(ymax, c.ymax);
        envelope->get_ZMin(&zmin);
        envelope->get_ZMax(&zmax);
        ExpectHeight(zmin, c.zmin);
        ExpectHeight(zmax, c.zmax);
        // One height is enough to make the envelope Z aware: the row with zmin 3 and no zmax
        // expects true here.
        EXPECT_EQ(IsZAware(envelope), !std::isnan(c.zmin) || !std::isnan(c.zmax));
        // The read must end on a node with the element's own name, not somewhere among its
        // children or past it, so that a caller can carry on from there.
        EXPECT_EQ(NameOf(reader.Get()), u"Envelope");
    }
}

// Corners come through the output spatial reference like every other point.
TEST(Gml32Aggregates, EnvelopeCornersAreProjected) {
    // Input and output code are both 3857 in this first read, the counterpart to the read from
    // 4326 below.
    GmlParser parser;
    parser.setParameter(u"outputFactoryCode", u"3857");
    ComPtr<IGeometry> geometry;
    ASSERT_TRUE(parser.readGML(
        Load(u"<gml:Envelope srsName=\"EPSG:3857\"><gml:lowerCorner>1 2</gml:lowerCorner>"
             u"<gml:upperCorner>3 4</gml:upperCorner></gml:Envelope>")
            .Get(),
        geometry));
    // A second parser keeps the messages printed on failure limited to this read.
    GmlParser geographic;
    geographic.setParameter(u"outputFactoryCode", u"3857");
    ComPtr<IGeometry> projected;
    ASSERT_TRUE(geographic.readGML(
        Load(u"<gml:Envelope srsName=\"urn:ogc:def:crs:EPSG::4326\"><gml:lowerCorner>10 20"
             u"</gml:lowerCorner><gml:upperCorner>11 21</gml:upperCorner></gml:Envelope>")
            .Get(),
        projected))
        << Joined(geographic.m_messages);
    ComPtr<IEnvelope> envelope;
    ASSERT_TRUE(SUCCEEDED(projected.As(envelope)));
    double xmin = 0, ymin = 0, xmax = 0, ymax = 0;
    envelope->QueryCoords(&xmin, &ymin, &xmax, &ymax);
    // Latitude first in 4326: (lat 10, lon 20) lies near x 2.2e6, y 1.1e6 in web mercator.
    EXPECT_NEAR(xmin, 2226389.8, 1.0);
    // Swapped axes would be caught: x grows by about 111319.49 per degree, so longitude 20 gives
    // 2226389.8, while taking the 10 as longitude would give about 1113194.9. The tolerance of 1.0
    // covers the rounding of the expected numbers.
    EXPECT_NEAR(ymin, 1118889.97, 1.0);
    // Latitude 11 and longitude 21 lie above 10 and 20, so the upper corner must stay above the
    // lower one after projection.
    EXPECT_GT(xmax, xmin);
    EXPECT_GT(ymax, ymin);
}

TEST(Gml32Aggregates, EnvelopeWithoutAPairIsNoResult) {
    // Half pairs do not add up: an upperCorner and a single pos are two points but no envelope.
    // Coordinates count only with exactly two tuples, so neither the list of one nor the list of
    // three helps.
    const char16_t* snippets[] = {
        u"<gml:Envelope/>",
        u"<gml:Envelope><gml:lowerCorner>1 2</gml:lowerCorner></gml:Envelope>",
        u"<gml:Envelope><gml:upperCorner>1 2</gml:upperCorner><gml:pos>3 4</gml:pos>"
        u"</gml:Envelope>",
        u"<gml:Envelope><gml:coordinates>1,2</gml:coordinates><gml:coordinates>1,2 3,4 5,6"
        u"</gml:coordinates></gml:Envelope>",
    };
    for (const char16_t* snippet : snippets) {
        SCOPED_TRACE(Narrow(snippet));
        GmlParser parser;
        parser.setParameter(u"outputFactoryCode", u"3857");
        ComPtr<IXMLReader> reader = Load(snippet);
        ComPtr<IGeometry> geometry;
        EXPECT_FALSE(parser.readGML(reader.Get(), geometry));
        EXPECT_FALSE(geometry);
        EXPECT_EQ(Joined(parser.m_messages), Narrow(NotRecognized(u"Envelope")));
        EXPECT_EQ(NameOf(reader.Get()), u"Envelope");
    }
    // An unreadable corner refuses the envelope instead of leaving it at 0.
    GmlParser parser;
    parser.setParameter(u"outputFactoryCode", u"3857");
    ComPtr<IGeometry> geometry;
    EXPECT_FALSE(parser.readGML(
        Load(u"<gml:Envelope><gml:lowerCorner>1 x</gml:lowerCorner><gml:upperCorner>3 4"
             u"</gml:upperCorner></gml:Envelope>")
            .Get(),
        geometry));
    // The messages come in order of cause: first the number that could not be read, then the
    // refusal by readGML. The joined text is compared whole, so an extra, absent or reordered
    // message fails.
    EXPECT_EQ(Joined(parser.m_messages),
              "\nGmlParser.parseCoordinates: 'x' is not a number - ignore coordinates." +
                  Narrow(NotRecognized(u"Envelope")));
}

// kinds and firstPoints run in parallel, one entry per expected item. The test checks the item
// count against kinds only and then indexes both, so a new row must give them equal length.
struct ArrayCase {
    const char16_t* snippet;
    std::vector<Kind> kinds;
    std::vector<std::vector<XYZ>> firstPoints;  // points of each item, or of its first part
};

TEST(Gml32Aggregates, AggregatesGiveFlatArrays) {
    ASSERT_TRUE(PolygonsAreRead()) << "a plain polygon is not read";
    // SQUARE(u"2", u"3") expands to the ring 2 0, 3 0, 3 1, 2 0, hence four expected points with
    // the last equal to the first. Its arguments must be u"" literals, as they are joined to their
    // neighbours by literal concatenation. Items are expected in document order, whether they come
    // from surfaceMember or surfaceMembers.
    const ArrayCase cases[] = {
        {u"<gml:MultiSurface><gml:surfaceMember>" SQUARE(
             u"0", u"1") u"</gml:surfaceMember>"
                         u"<gml:name>m</gml:name><gml:surfaceMember>" SQUARE(
                             u"2", u"3") u"</gml:surfaceMember>"
                                         u"<gml:surfaceMembers>" SQUARE(u"4", u"5")
                                             SQUARE(u"6", u"7") u"</gml:surfaceMembers>"
                                                                u"</gml:MultiSurface>",
         {Kind::Polygon, Kind::Polygon, Kind::Polygon, Kind::Polygon},
         {{{0, 0}, {1, 0}, {1, 1}, {0, 0}},
          {{2, 0}, {3, 0}, {3, 1}, {2, 0}},
          {{4, 0}, {5, 0}, {5, 1}, {4, 0}},
          {{6, 0}, {7, 0}, {7, 1}, {6, 0}}}},
        {u"<gml:MultiGeometry><gml:geometryMember><gml:Point><gml:pos>1 2</gml:pos></gml:Point>"
         u"</gml:geometryMember><gml:geometryMember><gml:LineString><gml:posList>3 4 5 6"
         u"</gml:posList></gml:LineString></gml:geometryMember><gml:geometryMember>" SQUARE(
             u"0", u"1") u"</gml:geometryMember></gml:MultiGeometry>",
         {Kind::Point, Kind::Path, Kind::Polygon},
         {{{1, 2}}, {{3, 4}, {5, 6}}, {{0, 0}, {1, 0}, {1, 1}, {0, 0}}}},
        // Nested aggregates end up as one list.
        {u"<gml:MultiGeometry><gml:geometryMember><gml:MultiGeometry><gml:geometryMembers>"
         u"<gml:Point><gml:pos>1 2</gml:pos></gml:Point><gml:Point><gml:pos>3 4</gml:pos>"
         u"</gml:Point></gml:geometryMembers></gml:MultiGeometry></gml:geometryMember>"
         u"<gml:geometryMember><gml:Point><gml:pos>5 6</gml:pos></gml:Point>"
         u"</gml:geometryMember></gml:MultiGeometry>",
         {Kind::Point, Kind::Point, Kind::Point},
         {{{1, 2}}, {{3, 4}}, {{5, 6}}}},
        {u"<gml:MultiGeometry><gml:geometryMember><gml:MultiSurface><gml:surfaceMember>" SQUARE(
             u"0", u"1") u"</gml:surfaceMember></gml:MultiSurface></gml:geometryMember>"
                         u"</gml:MultiGeometry>",
         {Kind::Polygon},
         {{{0, 0}, {1, 0}, {1, 1}, {0, 0}}}},
    };
    for (const ArrayCase& c : cases) {
        SCOPED_TRACE(Narrow(c.snippet));
        GmlParser parser;
        parser.setParameter(u"outputFactoryCode", u"3857");
        ComPtr<IXMLReader> reader = Load(c.snippet);
        // Taken before the read, as it both selects the reader to call and serves as the expected
        // position afterwards.
        const std::u16string name = NameOf(reader.Get());
        ComPtr<IGeometryArray> array;
        const bool read = name == u"MultiSurface"
                              ? parser.readGML321_MultiSurface(reader.Get(), 3857, 2, array)
                              : parser.readGML321_MultiGeometry(reader.Get(), 3857, 2, array);
        ASSERT_TRUE(read) << Joined(parser.m_messages);
        const auto items = ItemsOf(array);
        // The sizes must match before the loop, which uses the same index for the items and the
        // expected lists.
        ASSERT_EQ(items.size(), c.kinds.size());
        for (size_t i = 0; i < items.size(); ++i) {
            EXPECT_EQ(KindOf(items[i]), c.kinds[i]) << i;
            EXPECT_EQ(CodeOf(items[i]), 3857) << i;
            // Polygon points are taken from the first part, the outer ring of these snippets.
            // at(0) throws when there is no part, where plain indexing would read past the end of
            // the vector.
            std::vector<XYZ> points =
                c.kinds[i] == Kind::Polygon ? PartsOf(items[i]).at(0) : PointsOf(items[i]);
            ASSERT_EQ(points.size(), c.firstPoints[i].size()) << i;
            for (size_t p = 0; p < points.size(); ++p) {
                EXPECT_DOUBLE_EQ(points[p].x, c.firstPoints[i][p].x) << i << "/" << p;
                EXPECT_DOUBLE_EQ(points[p].y, c.firstPoints[i][p].y) << i << "/" << p;
            }
        }
        EXPECT_EQ(NameOf(reader.Get()), name);
    }
}

TEST(Gml32Aggregates, AggregatesWithoutMembersAreNoResult) {
    // A member that cannot be read, such as Tin or Solid, leaves its own note, while an empty
    // geometryMember leaves none. With nothing else inside, the aggregate has no result.
    const struct {
        const char16_t* snippet;
        std::vector<std::u16string> messages;
    } cases[] = {
        {u"<gml:MultiSurface/>", {}},
        {u"<gml:MultiSurface><gml:description>d</gml:description></gml:MultiSurface>",
         {kCommonTags}},
        {u"<gml:MultiGeometry><gml:name>g</gml:name><gml:geometryMember/></gml:MultiGeometry>",
         {kCommonTags}},
        {u"<gml:MultiSurface><gml:surfaceMember><gml:Tin/></gml:surfaceMember></gml:MultiSurface>",
         {u"\nGmlParser.readGML321_Tin: not implemented - ignore."}},
        {u"<gml:MultiGeometry><gml:geometryMember><gml:Solid/></gml:geometryMember>"
         u"</gml:MultiGeometry>",
         {u"\nGmlParser.readGML321_Solid: not implemented - ignore."}},
        // Another namespace is not ours: nothing read, nothing said.
        {u"<g:MultiGeometry xmlns:g=\"http://www.opengis.net/gml\"><g:geometryMember><g:Point>"
         u"<g:pos>1 2</g:pos></g:Point></g:geometryMember></g:MultiGeometry>",
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Narrow(c.snippet));
        GmlParser parser;
        parser.setParameter(u"outputFactoryCode", u"3857");
        ComPtr<IXMLReader> reader = Load(c.snippet);
        // The row with the prefix g: also reaches the MultiGeometry reader, so its refusal has to
        // come from the reader's own look at the namespace.
        const std::u16string name = NameOf(reader.Get());
        ComPtr<IGeometryArray> array;
        const bool read = name == u"MultiSurface"
                              ? parser.readGML321_MultiSurface(reader.Get(), 3857, 2, array)
                              : parser.readGML321_MultiGeometry(reader.Get(), 3857, 2, array);
        EXPECT_FALSE(read);
        // The output must stay null; an array with zero items would fail here, although ItemsOf
        // treats both alike.
        EXPECT_FALSE(array);
        EXPECT_EQ(Joined(parser.m_messages), Joined(c.messages));
        EXPECT_EQ(NameOf(reader.Get()), name);
    }
}
