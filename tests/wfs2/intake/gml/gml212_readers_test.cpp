/*
 * These tests feed small GML 2 snippets to GmlParser and compare what comes back: the geometry's
 * kind, coordinates, spatial reference code and z awareness, and the messages left in m_messages.
 * Most tests are tables of rows run through one loop, in which Load2 turns a snippet into an XML
 * reader, a fresh parser reads it, and KindOf and PartsRead reduce the result to plain values that
 * can be compared. Single geometries go through readGML, aggregates through the array readers
 * called directly. The loops for accepted, refused and aggregate snippets also note the reader's
 * element name before the call and expect the same name afterwards.
 */
#include <gtest/gtest.h>

#include "tests/wfs2/intake/gml/gml_test_support.h"
#include "wfs2/intake/gml/gml_parser.h"

using namespace gmltest;

namespace {

// The snippet with the gml prefix bound to the GML 2 namespace.
ComPtr<IXMLReader> Load2(const std::u16string& snippet) {
    std::u16string text = snippet;
    // The search starts at 1 to skip the opening bracket and stops at the first space, slash or
    // closing bracket, which is the end of the root element's name. The declaration therefore
    // lands inside the root tag whatever follows the name: `<gml:Point/>`, `<gml:Point>` and
    // `<gml:Point srsDimension="3">` all stay well formed.
    const size_t space = text.find_first_of(u" />", 1);
    // A snippet that already declares the prefix is left as it is, since a second declaration on
    // the same element would be a duplicate attribute and make the XML ill-formed.
    if (text.find(u"xmlns:gml=") == std::u16string::npos && space != std::u16string::npos)
        text.insert(space, u" xmlns:gml=\"http://www.opengis.net/gml\"");
    return Load(text);
}

// Path and Ring are kept apart from Polyline and Polygon because the same element gives either
// one: a LineString read through readGML comes back as a polyline, but as a bare path when it is a
// member in an array.
enum class Kind { None, Point, Multipoint, Polyline, Polygon, Envelope, Path, Ring };

// Asks for one interface after another and returns at the first that answers, so the order of the
// tests decides the kind. A null pointer and a geometry with none of these interfaces both give
// None.
template <class T>
Kind KindOf(const ComPtr<T>& geometry) {
    if (!geometry) return Kind::None;
    if (geometry.template As<IPoint>()) return Kind::Point;
    if (geometry.template As<IMultipoint>()) return Kind::Multipoint;
    if (geometry.template As<IPolyline>()) return Kind::Polyline;
    if (geometry.template As<IPolygon>()) return Kind::Polygon;
    if (geometry.template As<IEnvelope>()) return Kind::Envelope;
    if (geometry.template As<IPath>()) return Kind::Path;
    if (geometry.template As<IRing>()) return Kind::Ring;
    return Kind::None;
}

// Parts of a polyline or polygon; a point set is one part; an envelope is its two corners.
std::vector<std::vector<XYZ>> PartsRead(const ComPtr<IGeometry>& geometry) {
    switch (KindOf(geometry)) {
        case Kind::Polyline:
        case Kind::Polygon:
            return PartsOf(geometry);
        case Kind::Envelope: {
            ComPtr<IEnvelope> envelope;
            geometry.As(envelope);
            XYZ lower, upper;
            // This call yields x and y only, so z is not read from an envelope. Rows that expect
            // an envelope must therefore leave the z comparison off.
            envelope->QueryCoords(&lower.x, &lower.y, &upper.x, &upper.y);
            // One part of two points, lower corner first, so that the expected value of a box can
            // be written like a two-point line.
            return {{lower, upper}};
        }
        default:
            // Points and multipoints end here, as does None, so PartsRead does not itself report
            // an unexpected kind. The tests compare KindOf separately where the kind matters.
            return {PointsOf(geometry)};
    }
}

// Compares part by part and point by point. The default tolerance of 0 makes EXPECT_NEAR demand
// equal values, which suits coordinates that are read without projection. z is compared only on
// request.
void ExpectParts(const std::vector<std::vector<XYZ>>& parts,
                 const std::vector<std::vector<XYZ>>& expected, bool withZ, double tolerance = 0) {
    // The size checks are fatal because the loops below index both vectors with the same counters.
    // An ASSERT leaves just this helper, so the calling test goes on to its next check.
    ASSERT_EQ(parts.size(), expected.size());
    for (size_t p = 0; p < parts.size(); ++p) {
        ASSERT_EQ(parts[p].size(), expected[p].size()) << "part " << p;
        for (size_t i = 0; i < parts[p].size(); ++i) {
            EXPECT_NEAR(parts[p][i].x, expected[p][i].x, tolerance) << p << "/" << i;
            EXPECT_NEAR(parts[p][i].y, expected[p][i].y, tolerance) << p << "/" << i;
            if (withZ) {
                EXPECT_NEAR(parts[p][i].z, expected[p][i].z, tolerance) << p << "/" << i;
            }
        }
    }
}

// Expected for a ring of two points. An open ring of three points is accepted, and closing it
// makes four. The leading line break is part of the compared text.
const std::u16string kRingMessage =
    u"\nGmlParser.readGML212_LinearRing: Ring should consist of 3 points - ignore ring.";
// A warning and not a refusal: an Envelope with both corners is still read, and this text then
// stands beside a successful result.
const std::u16string kEnvelopeWarning =
    u"\nGmlParser.readGML212_Envelope: warning use Box instead of Envelope.";

// One accepted snippet with everything expected of it. A new row needs all five values, because
// the loop below compares messages for every row, including those that expect none.
struct ReadCase {
    const char16_t* snippet;
    Kind kind;
    // Points grouped by part, in reading order. A polygon with two holes has three parts, and a
    // ring written open as 0,0 4,0 4,4 is listed with its closing point, as four points.
    std::vector<std::vector<XYZ>> parts;
    // Used twice: it is the expected awareness of the geometry or of its first part, and it
    // decides whether z values are compared at all.
    bool zAware;
    std::vector<std::u16string> messages;
};

// Output in 3857, whose axes are read as written.
TEST(Gml212Readers, SnippetsToGeometries) {
    // Several rows fix a choice between competing inputs. A Point with three tuples takes the
    // first, 1,2. An empty coordinates element gives way to the coord after it. A repeated X is
    // overwritten by the later one, so 1 and then 9.5e1 give 95. X, Y and Z may come in any order,
    // and a missing Z becomes 0 when the dimension is 3. A LineString joins coordinates and coord
    // children in document order. A Box spans all its tuples, so 5,1 1,6 3,3 gives the corners 1,1
    // and 5,6.
    const ReadCase cases[] = {
        {u"<gml:Point><gml:coordinates>1,2 3,4 5,6</gml:coordinates></gml:Point>",
         Kind::Point,
         {{{1, 2}}},
         false,
         {}},
        {u"<gml:Point><gml:coordinates/><gml:coord><gml:X>7</gml:X><gml:Y>8</gml:Y></gml:coord>"
         u"</gml:Point>",
         Kind::Point,
         {{{7, 8}}},
         false,
         {}},
        {u"<gml:Point srsDimension=\"3\"><gml:coord><gml:Z>3</gml:Z><gml:Y>2</gml:Y><gml:X>1"
         u"</gml:X></gml:coord></gml:Point>",
         Kind::Point,
         {{{1, 2, 3}}},
         true,
         {}},
        {u"<gml:Point srsDimension=\"3\"><gml:coord><gml:X>1</gml:X><gml:Y>2</gml:Y></gml:coord>"
         u"</gml:Point>",
         Kind::Point,
         {{{1, 2, 0}}},
         true,
         {}},
        {u"<gml:Point><gml:coord><gml:X>1</gml:X><gml:X> 9.5e1 </gml:X><gml:Y>-2</gml:Y>"
         u"</gml:coord></gml:Point>",
         Kind::Point,
         {{{95, -2}}},
         false,
         {}},
        {u"<gml:Point><gml:coord srsDimension=\"4\"><gml:X>1</gml:X><gml:Y>2</gml:Y><gml:Z>3"
         u"</gml:Z></gml:coord></gml:Point>",
         Kind::Point,
         {{{1, 2}}},
         false,
         {}},
        {u"<gml:LineString><gml:coord><gml:X>1</gml:X><gml:Y>2</gml:Y></gml:coord>"
         u"</gml:LineString>",
         Kind::Polyline,
         {{{1, 2}}},
         false,
         {}},
        {u"<gml:LineString><gml:coordinates>1,2 3,4</gml:coordinates><gml:coord><gml:X>5</gml:X>"
         u"<gml:Y>6</gml:Y></gml:coord><gml:coordinates>\n 7,8\t9,10 </gml:coordinates>"
         u"</gml:LineString>",
         Kind::Polyline,
         {{{1, 2}, {3, 4}, {5, 6}, {7, 8}, {9, 10}}},
         false,
         {}},
        {u"<gml:LineString srsDimension=\"3\"><gml:coordinates>1,2,3 4,5,6</gml:coordinates>"
         u"</gml:LineString>",
         Kind::Polyline,
         {{{1, 2, 3}, {4, 5, 6}}},
         true,
         {}},
        // The element's own separators and decimal mark.
        {u"<gml:LineString><gml:coordinates decimal=\",\" cs=\";\" ts=\" \">1,5;2,5 3;4"
         u"</gml:coordinates></gml:LineString>",
         Kind::Polyline,
         {{{1.5, 2.5}, {3, 4}}},
         false,
         {}},
        // An open ring is closed; a closed one is kept as it is.
        {u"<gml:LinearRing><gml:coordinates>0,0 4,0 4,4</gml:coordinates></gml:LinearRing>",
         Kind::Polygon,
         {{{0, 0}, {4, 0}, {4, 4}, {0, 0}}},
         false,
         {}},
        {u"<gml:LinearRing><gml:coordinates>0,0 4,0 4,4 0,0</gml:coordinates></gml:LinearRing>",
         Kind::Polygon,
         {{{0, 0}, {4, 0}, {4, 4}, {0, 0}}},
         false,
         {}},
        {u"<gml:Polygon><gml:outerBoundaryIs><gml:LinearRing><gml:coordinates>0,0 10,0 10,10 "
         u"0,0</gml:coordinates></gml:LinearRing></gml:outerBoundaryIs><gml:innerBoundaryIs>"
         u"<gml:LinearRing><gml:coordinates>1,1 2,1 2,2 1,1</gml:coordinates></gml:LinearRing>"
         u"</gml:innerBoundaryIs><gml:innerBoundaryIs><gml:LinearRing><gml:coordinates>5,5 6,5 "
         u"6,6 5,5</gml:coordinates></gml:LinearRing></gml:innerBoundaryIs></gml:Polygon>",
         Kind::Polygon,
         {{{0, 0}, {10, 0}, {10, 10}, {0, 0}},
          {{1, 1}, {2, 1}, {2, 2}, {1, 1}},
          {{5, 5}, {6, 5}, {6, 6}, {5, 5}}},
         false,
         {}},
        {u"<gml:Polygon><gml:innerBoundaryIs><gml:LinearRing><gml:coordinates>1,1 2,1 2,2 1,1"
         u"</gml:coordinates></gml:LinearRing></gml:innerBoundaryIs></gml:Polygon>",
         Kind::Polygon,
         {{{1, 1}, {2, 1}, {2, 2}, {1, 1}}},
         false,
         {}},
        {u"<gml:Polygon><gml:outerBoundaryIs><gml:LinearRing><gml:coordinates>0,0 10,0"
         u"</gml:coordinates></gml:LinearRing></gml:outerBoundaryIs><gml:innerBoundaryIs>"
         u"<gml:LinearRing><gml:coordinates>1,1 2,1 2,2 1,1</gml:coordinates></gml:LinearRing>"
         u"</gml:innerBoundaryIs></gml:Polygon>",
         Kind::Polygon,
         {{{1, 1}, {2, 1}, {2, 2}, {1, 1}}},
         false,
         {kRingMessage}},
        {u"<gml:Polygon srsDimension=\"3\"><gml:outerBoundaryIs><gml:LinearRing>"
         u"<gml:coordinates>0,0,1 1,0,2 1,1,3 0,0,1</gml:coordinates></gml:LinearRing>"
         u"</gml:outerBoundaryIs></gml:Polygon>",
         Kind::Polygon,
         {{{0, 0, 1}, {1, 0, 2}, {1, 1, 3}, {0, 0, 1}}},
         true,
         {}},
        {u"<gml:Box><gml:coordinates>1,2 3,4</gml:coordinates></gml:Box>",
         Kind::Envelope,
         {{{1, 2}, {3, 4}}},
         false,
         {}},
        {u"<gml:Box><gml:coordinates>5,1 1,6 3,3</gml:coordinates></gml:Box>",
         Kind::Envelope,
         {{{1, 1}, {5, 6}}},
         false,
         {}},
        {u"<gml:Box><gml:coord><gml:X>1</gml:X><gml:Y>2</gml:Y></gml:coord><gml:coord><gml:X>3"
         u"</gml:X><gml:Y>4</gml:Y></gml:coord></gml:Box>",
         Kind::Envelope,
         {{{1, 2}, {3, 4}}},
         false,
         {}},
        {u"<gml:Envelope><gml:lowerCorner>1 2</gml:lowerCorner><gml:upperCorner>3 4"
         u"</gml:upperCorner></gml:Envelope>",
         Kind::Envelope,
         {{{1, 2}, {3, 4}}},
         false,
         {kEnvelopeWarning}},
        // Both corners in the context dimension: the lower one is not cut into 2D tuples.
        {u"<gml:Envelope srsDimension=\"3\"><gml:lowerCorner>1 2 3</gml:lowerCorner>"
         u"<gml:upperCorner>4 5 6</gml:upperCorner></gml:Envelope>",
         Kind::Envelope,
         {{{1, 2}, {4, 5}}},
         false,
         {kEnvelopeWarning}},
        {u"<gml:MultiPoint><gml:pointMember><gml:Point><gml:coordinates>1,2</gml:coordinates>"
         u"</gml:Point><gml:Point><gml:coordinates>9,9</gml:coordinates></gml:Point>"
         u"</gml:pointMember><gml:pointMember><gml:Point/></gml:pointMember><gml:pointMember>"
         u"<gml:Point><gml:coord><gml:X>3</gml:X><gml:Y>4</gml:Y></gml:coord></gml:Point>"
         u"</gml:pointMember></gml:MultiPoint>",
         Kind::Multipoint,
         {{{1, 2}, {3, 4}}},
         false,
         {}},
        {u"<gml:MultiLineString><gml:lineStringMember><gml:LineString><gml:coordinates>1,2 3,4"
         u"</gml:coordinates></gml:LineString></gml:lineStringMember><gml:lineStringMember>"
         u"<gml:LineString><gml:coordinates>5,6 7,8</gml:coordinates></gml:LineString>"
         u"</gml:lineStringMember></gml:MultiLineString>",
         Kind::Polyline,
         {{{1, 2}, {3, 4}}, {{5, 6}, {7, 8}}},
         false,
         {}},
    };
    for (const ReadCase& c : cases) {
        SCOPED_TRACE(Narrow(c.snippet));
        // A new parser for each row keeps the messages and parameters of one row out of the next.
        GmlParser parser;
        parser.setParameter(u"outputFactoryCode", u"3857");
        ComPtr<IXMLReader> reader = Load2(c.snippet);
        // Taken before the read so that the last check of the loop can tell whether the reader was
        // left at an element of another name, such as an inner coordinates element.
        const std::u16string name = NameOf(reader.Get());
        ComPtr<IGeometry> geometry;
        // Fatal, because the checks below need a geometry. It ends the whole test, so rows after
        // the failing one do not run.
        ASSERT_TRUE(parser.readGML(reader.Get(), geometry)) << Joined(parser.m_messages);
        EXPECT_EQ(KindOf(geometry), c.kind);
        EXPECT_EQ(CodeOf(geometry), 3857);
        ExpectParts(PartsRead(geometry), c.parts, c.zAware);
        // Points and multipoints are asked for their awareness directly, and the other kinds
        // through their first part. Envelopes are left out of both branches, so for them zAware
        // only switches the z comparison.
        if (c.kind == Kind::Point || c.kind == Kind::Multipoint) {
            EXPECT_EQ(IsZAware(geometry), c.zAware);
        } else if (c.kind != Kind::Envelope) {
            // Wrapped paths and rings carry the awareness; a read polygon has its own too.
            ComPtr<IGeometryCollection> parts;
            ASSERT_TRUE(SUCCEEDED(geometry.As(parts)));
            ComPtr<IGeometry> first;
            // Only the first part is examined. It must carry the spatial reference too, not just
            // the polyline or polygon that holds it.
            parts->get_Geometry(0, first.Put());
            EXPECT_EQ(IsZAware(first), c.zAware);
            EXPECT_EQ(CodeOf(first), 3857);
        }
        // Messages are compared on success as well, since a read can succeed and still report
        // something: a Polygon whose outer ring has two points keeps its inner ring and yields the
        // ring message.
        EXPECT_EQ(Joined(parser.m_messages), Joined(c.messages));
        EXPECT_EQ(NameOf(reader.Get()), name);
    }
}

// A snippet that must give no geometry, with the messages expected in the order in which they are
// raised: the specific reason first, then the general one from readGML.
struct RefusedCase {
    const char16_t* snippet;
    std::vector<std::u16string> messages;
};

TEST(Gml212Readers, RefusedSnippetsAndTheirMessages) {
    const std::u16string ns = u"http://www.opengis.net/gml";
    // Builds the closing message of readGML, which names the root element as '{namespace}:Point'.
    // It is the last message of each row here, and the only one where the content is merely absent
    // or incomplete.
    auto notRecognized = [&](std::u16string_view name) {
        return u"\nGmlParser.readGML: The geometry '{" + ns + u"}:" + std::u16string(name) +
               u"' was not recognized.";
    };
    // One bad value refuses the whole geometry even when other children are readable: the
    // LineString with the Y value '1 2' also has a good 3,4 and is still refused. A srsDimension
    // of 4 on coordinates is refused with a message, whereas on a coord element the table above
    // expects it to be read as a plain 2D point.
    const RefusedCase cases[] = {
        {u"<gml:Point/>", {notRecognized(u"Point")}},
        {u"<gml:Point><gml:coord><gml:X>1</gml:X></gml:coord></gml:Point>",
         {notRecognized(u"Point")}},
        // GML 3 position elements are not GML 2.
        {u"<gml:Point><gml:pos>1 2</gml:pos></gml:Point>", {notRecognized(u"Point")}},
        {u"<gml:Polygon><gml:exterior><gml:LinearRing><gml:posList>0 0 1 0 1 1 0 0"
         u"</gml:posList></gml:LinearRing></gml:exterior></gml:Polygon>",
         {notRecognized(u"Polygon")}},
        {u"<gml:LinearRing><gml:coordinates>0,0 1,1</gml:coordinates></gml:LinearRing>",
         {kRingMessage, notRecognized(u"LinearRing")}},
        {u"<gml:Polygon><gml:outerBoundaryIs><gml:LinearRing><gml:coordinates>0,0 1,1"
         u"</gml:coordinates></gml:LinearRing></gml:outerBoundaryIs></gml:Polygon>",
         {kRingMessage, notRecognized(u"Polygon")}},
        {u"<gml:Box><gml:coordinates>1,2</gml:coordinates></gml:Box>", {notRecognized(u"Box")}},
        {u"<gml:Envelope><gml:lowerCorner>1 2</gml:lowerCorner></gml:Envelope>",
         {kEnvelopeWarning, notRecognized(u"Envelope")}},
        {u"<gml:MultiLineString><gml:lineStringMember/></gml:MultiLineString>",
         {notRecognized(u"MultiLineString")}},
        // Unreadable numbers refuse the geometry instead of moving or dropping a point.
        {u"<gml:Point><gml:coord><gml:X>abc</gml:X><gml:Y>2</gml:Y></gml:coord></gml:Point>",
         {u"\nGmlParser.readGML212_X: 'abc' is not a number - ignore coordinates.",
          notRecognized(u"Point")}},
        {u"<gml:LineString><gml:coord><gml:X>1</gml:X><gml:Y>1 2</gml:Y></gml:coord>"
         u"<gml:coordinates>3,4</gml:coordinates></gml:LineString>",
         {u"\nGmlParser.readGML212_Y: '1 2' is not a number - ignore coordinates.",
          notRecognized(u"LineString")}},
        {u"<gml:LineString><gml:coordinates>1,2 3,x</gml:coordinates></gml:LineString>",
         {u"\nGmlParser.parseCoordinates: 'x' is not a number - ignore coordinates.",
          notRecognized(u"LineString")}},
        {u"<gml:Point><gml:coordinates srsDimension=\"4\">1,2,3,4</gml:coordinates></gml:Point>",
         {u"\nGmlParser.parseCoordinates: srsDimension 4 not supported - ignore coordinates.",
          notRecognized(u"Point")}},
    };
    for (const RefusedCase& c : cases) {
        SCOPED_TRACE(Narrow(c.snippet));
        GmlParser parser;
        parser.setParameter(u"outputFactoryCode", u"3857");
        ComPtr<IXMLReader> reader = Load2(c.snippet);
        const std::u16string name = NameOf(reader.Get());
        ComPtr<IGeometry> geometry;
        // Non-fatal, unlike the check in the test for accepted snippets, so one row that is
        // wrongly accepted does not hide the rows after it.
        EXPECT_FALSE(parser.readGML(reader.Get(), geometry));
        // A refusal must leave the output pointer null; a partly built geometry may not reach the
        // caller.
        EXPECT_FALSE(geometry);
        EXPECT_EQ(Joined(parser.m_messages), Joined(c.messages));
        EXPECT_EQ(NameOf(reader.Get()), name);
    }
}

// Lists the kinds of an array's elements in order. A null array gives an empty list, so the result
// for a failed reader can be compared with the empty list in its row without a special case.
std::vector<Kind> ElementKinds(const ComPtr<IGeometryArray>& array) {
    std::vector<Kind> kinds;
    LONG count = 0;
    if (array) array->get_Count(&count);
    for (LONG i = 0; i < count; ++i) {
        // Declared inside the loop so that each element is received into an empty pointer.
        ComPtr<IGeometry> element;
        array->get_Element(i, element.Put());
        kinds.push_back(KindOf(element));
    }
    return kinds;
}

using ArrayReader = bool (GmlParser::*)(IXMLReader*, long, long, ComPtr<IGeometryArray>&);

struct ArrayCase {
    // A pointer to the reader under test, which lets one loop drive several methods of the same
    // signature.
    ArrayReader read;
    // Not owned. Most rows point into the u16string locals of the test, which must stay alive and
    // unchanged until the loop has finished.
    const char16_t* snippet;
    std::vector<Kind> kinds;  // empty: the reader fails
};

// Arrays never nest; a member's LineString and LinearRing stay a path and a ring.
TEST(Gml212Readers, AggregatesToFlatArrays) {
    const char16_t* polygon =
        u"<gml:Polygon><gml:outerBoundaryIs><gml:LinearRing><gml:coordinates>0,0 1,0 1,1 0,0"
        u"</gml:coordinates></gml:LinearRing></gml:outerBoundaryIs></gml:Polygon>";
    const std::u16string member =
        std::u16string(u"<gml:polygonMember>") + polygon + u"</gml:polygonMember>";
    // Expected to flatten to five elements: two polygons from the nested MultiPolygon, then the
    // point, the path and the last polygon, in document order.
    const std::u16string multiGeometry =
        u"<gml:MultiGeometry><gml:geometryMember><gml:MultiPolygon>" + member + member +
        u"</gml:MultiPolygon></gml:geometryMember><gml:pointMember><gml:Point><gml:coordinates>"
        u"1,2</gml:coordinates></gml:Point></gml:pointMember><gml:lineStringMember>"
        u"<gml:LineString><gml:coordinates>1,2 3,4</gml:coordinates></gml:LineString>"
        u"</gml:lineStringMember>" +
        member + u"</gml:MultiGeometry>";
    // Seven children but six expected elements. The Box adds nothing, the inner MultiGeometry is
    // replaced by its point, and the MultiLineString and MultiPoint each stay one element, a
    // polyline and a multipoint.
    const std::u16string geometryMember =
        u"<gml:geometryMember><gml:LineString><gml:coordinates>1,2 3,4</gml:coordinates>"
        u"</gml:LineString><gml:LinearRing><gml:coordinates>0,0 1,0 1,1</gml:coordinates>"
        u"</gml:LinearRing><gml:MultiLineString><gml:lineStringMember><gml:LineString>"
        u"<gml:coordinates>1,2 3,4</gml:coordinates></gml:LineString></gml:lineStringMember>"
        u"</gml:MultiLineString><gml:MultiPoint><gml:pointMember><gml:Point><gml:coordinates>"
        u"1,2</gml:coordinates></gml:Point></gml:pointMember></gml:MultiPoint>" +
        std::u16string(polygon) +
        u"<gml:Box><gml:coordinates>1,2 3,4</gml:coordinates></gml:Box>"
        u"<gml:MultiGeometry><gml:pointMember><gml:Point><gml:coordinates>1,2</gml:coordinates>"
        u"</gml:Point></gml:pointMember></gml:MultiGeometry></gml:geometryMember>";
    // The empty member in the middle is skipped without failing the read, so two polygons remain.
    const std::u16string multiPolygon =
        u"<gml:MultiPolygon>" + member + u"<gml:polygonMember/>" + member + u"</gml:MultiPolygon>";
    // The last two rows expect failure: a member holding only a Box and an Envelope has nothing
    // that may enter the array, and an empty MultiGeometry has no members at all.
    const ArrayCase cases[] = {
        {&GmlParser::readGML212_MultiGeometry,
         multiGeometry.c_str(),
         {Kind::Polygon, Kind::Polygon, Kind::Point, Kind::Path, Kind::Polygon}},
        {&GmlParser::readGML212_geometryMember,
         geometryMember.c_str(),
         {Kind::Path, Kind::Ring, Kind::Polyline, Kind::Multipoint, Kind::Polygon, Kind::Point}},
        {&GmlParser::readGML212_MultiPolygon, multiPolygon.c_str(), {Kind::Polygon, Kind::Polygon}},
        {&GmlParser::readGML212_geometryMember,
         u"<gml:geometryMember><gml:Box><gml:coordinates>1,2 3,4</gml:coordinates></gml:Box>"
         u"<gml:Envelope><gml:lowerCorner>1 2</gml:lowerCorner><gml:upperCorner>3 4"
         u"</gml:upperCorner></gml:Envelope></gml:geometryMember>",
         {}},
        {&GmlParser::readGML212_MultiGeometry, u"<gml:MultiGeometry/>", {}},
    };
    for (const ArrayCase& c : cases) {
        SCOPED_TRACE(Narrow(c.snippet));
        GmlParser parser;
        parser.setParameter(u"outputFactoryCode", u"3857");
        ComPtr<IXMLReader> reader = Load2(c.snippet);
        const std::u16string name = NameOf(reader.Get());
        ComPtr<IGeometryArray> array;
        // Calls the reader directly, so the spatial reference code 3857 and the dimension 2 are
        // passed by hand. The parentheses around parser.*c.read are required, because a call binds
        // tighter than the member pointer operator. Success is expected exactly when the row lists
        // at least one kind.
        EXPECT_EQ((parser.*c.read)(reader.Get(), 3857, 2, array), !c.kinds.empty());
        EXPECT_EQ(ElementKinds(array), c.kinds);
        EXPECT_EQ(NameOf(reader.Get()), name);
    }
}

// Pairs the requested output code with a snippet. The expected points are in the output system
// with x first, whatever axis order the snippet uses.
struct SrsCase {
    const char16_t* output;
    const char16_t* snippet;
    std::vector<std::vector<XYZ>> expected;
    LONG code;
};

TEST(Gml212Readers, SpatialReferenceAndContext) {
    // The projected points all have latitude 0, so their y is 0 and x grows evenly with longitude:
    // two degrees are exactly 2 * lon1.
    const double lon1 = 111319.49079327357;  // 1 degree of longitude on the equator in 3857
    // Without a srsName the numbers are read in the output system, so 52,5 under 4326 becomes x 5,
    // y 52; this holds for coord's X and Y as well. In the last row the first coordinates element
    // of the inner ring is projected from 4326, while its sibling 3,3 3,3 falls back to the
    // polygon's 3857. The joined ring then ends at 3,3 and not at its start 0,0, so a closing
    // point is added, which makes seven points.
    const SrsCase cases[] = {
        // 4326 is latitude first: the second number is X.
        {u"4326",
         u"<gml:Point><gml:coordinates>52,5</gml:coordinates></gml:Point>",
         {{{5, 52}}},
         4326},
        {u"4326",
         u"<gml:Point><gml:coord><gml:X>52</gml:X><gml:Y>5</gml:Y></gml:coord></gml:Point>",
         {{{5, 52}}},
         4326},
        {u"3857",
         u"<gml:Point srsName=\"http://www.opengis.net/def/crs/EPSG/0/4326\"><gml:coordinates>"
         u"0,1</gml:coordinates></gml:Point>",
         {{{lon1, 0}}},
         3857},
        // The coordinates' own srsName holds for its points only.
        {u"3857",
         u"<gml:Polygon srsName=\"EPSG:3857\"><gml:outerBoundaryIs><gml:LinearRing>"
         u"<gml:coordinates>0,0 10,0 10,10 0,0</gml:coordinates></gml:LinearRing>"
         u"</gml:outerBoundaryIs><gml:innerBoundaryIs><gml:LinearRing><gml:coordinates "
         u"srsName=\"urn:ogc:def:crs:EPSG::4326\">0,0 0,1 0,2 0,0</gml:coordinates>"
         u"<gml:coordinates>3,3 3,3</gml:coordinates></gml:LinearRing></gml:innerBoundaryIs>"
         u"</gml:Polygon>",
         {{{0, 0}, {10, 0}, {10, 10}, {0, 0}},
          {{0, 0}, {lon1, 0}, {2 * lon1, 0}, {0, 0}, {3, 3}, {3, 3}, {0, 0}}},
         3857},
    };
    for (const SrsCase& c : cases) {
        SCOPED_TRACE(Narrow(c.snippet));
        GmlParser parser;
        parser.setParameter(u"outputFactoryCode", c.output);
        ComPtr<IGeometry> geometry;
        ASSERT_TRUE(parser.readGML(Load2(c.snippet).Get(), geometry)) << Joined(parser.m_messages);
        EXPECT_EQ(CodeOf(geometry), c.code);
        // Projected values are the result of floating-point arithmetic, so a small tolerance
        // replaces the exact comparison used for unprojected snippets.
        ExpectParts(PartsRead(geometry), c.expected, false, 1e-6);
        EXPECT_TRUE(parser.m_messages.empty()) << Joined(parser.m_messages);
    }
}

// The readers stay out of other namespaces, so GML 3.2 snippets still reach their own readers.
TEST(Gml212Readers, OtherNamespacesAreDeclined) {
    // One parser serves both calls, because the checks at the end cover them together: neither may
    // set the geometry or add a message.
    GmlParser parser;
    parser.setParameter(u"outputFactoryCode", u"3857");
    ComPtr<IGeometry> geometry;
    // Uses Load and not Load2, which would bind the prefix to the GML 2 namespace and make this a
    // readable point. readGML212 is called directly, since readGML would go on to other readers.
    EXPECT_FALSE(parser.readGML212(
        Load(u"<gml:Point><gml:coordinates>1,2</gml:coordinates></gml:Point>").Get(), 3857, 2,
        geometry));
    // Load2 declares the gml prefix here, but these elements have no prefix, so the declaration
    // does not put them in the GML 2 namespace.
    EXPECT_FALSE(parser.readGML212(Load2(u"<Point><coordinates>1,2</coordinates></Point>").Get(),
                                   3857, 2, geometry));
    EXPECT_FALSE(geometry);
    // Declining has to be silent. A message from here would show up beside the result of whichever
    // reader does accept the snippet.
    EXPECT_TRUE(parser.m_messages.empty()) << Joined(parser.m_messages);
}

}  // namespace
