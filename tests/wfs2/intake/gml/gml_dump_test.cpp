// The TestGMLParser account of posted geometries, and geometry arrays handed out by readGML.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "gml_test_support.h"
#include "wfs2/intake/exception_report.h"
#include "wfs2/intake/gml/gml_parser.h"
#include "wfs2/intake/gml/read_geometry.h"

namespace {

using namespace gmltest;

// The root binds one prefix for GML 3.2 and one for GML 2, so a test can use either without
// declaring it. Geometries have to sit inside a wrapper element below this root: the dump reads
// the third level of the document, and a geometry placed higher gives no entry.
std::u16string Document(const std::u16string& content) {
    return u"<TestGMLParser xmlns:gml=\"http://www.opengis.net/gml/3.2\" "
           u"xmlns:g2=\"http://www.opengis.net/gml\">" +
           content + u"</TestGMLParser>";
}

// The parse is a static call that fills the given string. Text that is not well-formed XML leaves
// it empty, which looks the same as a document without geometries.
std::u16string Dumped(const std::u16string& document) {
    std::u16string answer;
    GmlParser::testParse(document, answer);
    return answer;
}

const std::u16string kSquare = u"0 0 10 0 10 10 0 10 0 0";
const std::u16string kHole = u"2 2 4 2 4 4 2 2";

// An empty inner text leaves the interior element out altogether; it does not write an interior
// with an empty position list.
std::u16string Polygon(const std::u16string& outer, const std::u16string& inner = u"") {
    std::u16string text = u"<gml:Polygon><gml:exterior><gml:LinearRing><gml:posList>" + outer +
                          u"</gml:posList></gml:LinearRing></gml:exterior>";
    if (!inner.empty())
        text += u"<gml:interior><gml:LinearRing><gml:posList>" + inner +
                u"</gml:posList></gml:LinearRing></gml:interior>";
    return text + u"</gml:Polygon>";
}

// Output code 4326 puts latitude first, so every first coordinate of a tuple becomes Y.
TEST(GmlDump, DocumentsGiveOneEntryPerGeometryElement) {
    // The name goes into the failure trace in place of the long document text.
    struct Case {
        const char* name;
        std::u16string document;
        std::u16string answer;
    };
    // An entry starts with a line break and writes a position as the code in square brackets
    // followed by coordinates with six decimals, so "1 2" is shown as [4326](2.000000,1.000000).
    // Members of an aggregate follow one GeometryArray heading in document order. An element that
    // fails puts an ERRORS block where its geometry would have stood, and the next element goes on
    // after it: in the last row the point with 'x' gives the block and the point in the second
    // wrapper still comes out as (6,5).
    const Case cases[] = {
        {"not XML", u"<a><b></a>", u""},
        {"root without children", Document(u""), u""},
        {"wrappers without children", Document(u"<w/><w>text</w>"), u""},
        {"elements at the second level only",
         u"<gml:Point xmlns:gml=\"http://www.opengis.net/gml/3.2\"><gml:pos>1 2</gml:pos>"
         u"</gml:Point>",
         u""},
        {"two points in one wrapper",
         Document(u"<w><gml:Point><gml:pos>1 2</gml:pos></gml:Point>"
                  u"<gml:Point><gml:pos>3.25 -4</gml:pos></gml:Point></w>"),
         u"\nPoint:[4326](2.000000,1.000000)\nPoint:[4326](-4.000000,3.250000)"},
        {"line string",
         Document(u"<w><gml:LineString><gml:posList>1 2 3 4</gml:posList></gml:LineString></w>"),
         u"\nPolyline:(\n  path:([4326](2.000000,1.000000)[4326](4.000000,3.000000))\n)"},
        {"Z-aware point",
         Document(u"<w><gml:Point srsDimension=\"3\"><gml:pos>1 2 3</gml:pos></gml:Point></w>"),
         u"\nPoint:[4326](2.000000,1.000000,3.000000)"},
        {"solid", Document(u"<w><gml:Solid/></w>"),
         u"\nERRORS:\nGmlParser.readGML321_Solid: not implemented - ignore."
         u"\nGmlParser.readGML: The geometry '{http://www.opengis.net/gml/3.2}:Solid' was not "
         u"recognized."},
        {"unknown element", Document(u"<w><Banana/></w>"),
         u"\nERRORS:\nGmlParser.readGML: The geometry '{}:Banana' was not recognized."},
        {"polygon with a hole", Document(u"<w>" + Polygon(kSquare, kHole) + u"</w>"),
         u"\nPolygon:(\n  exterior:([4326](0.000000,0.000000)[4326](0.000000,10.000000)"
         u"[4326](10.000000,10.000000)[4326](10.000000,0.000000)[4326](0.000000,0.000000))\n"
         u"  interior:([4326](2.000000,2.000000)[4326](2.000000,4.000000)"
         u"[4326](4.000000,4.000000)[4326](2.000000,2.000000))\n)"},
        {"GML 2 box", Document(u"<w><g2:Box><g2:coordinates>1,2 3,4</g2:coordinates></g2:Box></w>"),
         u"\nEnvelope:[4326](2.000000,1.000000)[4326](4.000000,3.000000)"},
        {"multi-surface of two polygons",
         Document(u"<w><gml:MultiSurface><gml:surfaceMember>" + Polygon(u"0 0 1 0 1 1 0 0") +
                  u"</gml:surfaceMember><gml:surfaceMember>" + Polygon(u"5 5 6 5 6 6 5 5") +
                  u"</gml:surfaceMember></gml:MultiSurface></w>"),
         u"\nGeometryArray:\nPolygon:(\n  exterior:([4326](0.000000,0.000000)"
         u"[4326](0.000000,1.000000)[4326](1.000000,1.000000)[4326](0.000000,0.000000))\n)"
         u"\nPolygon:(\n  exterior:([4326](5.000000,5.000000)[4326](5.000000,6.000000)"
         u"[4326](6.000000,6.000000)[4326](5.000000,5.000000))\n)"},
        {"GML 2 multi-geometry of a point",
         Document(u"<w><g2:MultiGeometry><g2:geometryMember><g2:Point><g2:coordinates>1,2"
                  u"</g2:coordinates></g2:Point></g2:geometryMember></g2:MultiGeometry></w>"),
         u"\nGeometryArray:\nPoint:[4326](2.000000,1.000000)"},
        {"two wrappers, errors kept with their element",
         Document(u"<w><gml:Point><gml:pos>1 x</gml:pos></gml:Point></w>"
                  u"<v><gml:Point><gml:pos>5 6</gml:pos></gml:Point></v>"),
         u"\nERRORS:\nGmlParser.parseCoordinates: 'x' is not a number - ignore coordinates."
         u"\nGmlParser.readGML: The geometry '{http://www.opengis.net/gml/3.2}:Point' was not "
         u"recognized.\nPoint:[4326](6.000000,5.000000)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both sides are narrowed so that a mismatch prints as readable text.
        EXPECT_EQ(Narrow(Dumped(c.document)), Narrow(c.answer));
    }
}

// Coordinates are set directly as x and y, without passing through the GML reader, so no axis swap
// takes place and the dump shows them in the order given here.
ComPtr<IPoint> MakePoint(double x, double y, long code) {
    ComPtr<IPoint> point;
    EXPECT_EQ(KwCreateInstance(CLSID_PointGeometry, point), S_OK);
    point->PutCoords(x, y);
    // Code 0 means that no spatial reference is attached, not that one with code 0 is created.
    if (code) {
        ComPtr<ISpatialReferenceFactory> factory;
        EXPECT_EQ(KwCreateInstance(CLSID_SpatialReferenceFactory, factory), S_OK);
        ComPtr<ISpatialReference> sr;
        EXPECT_EQ(factory->CreateSpatialReference(code, sr.Put()), S_OK);
        point->putref_SpatialReference(sr.Get());
    }
    return point;
}

TEST(GmlDump, KindsAndNumbers) {
    std::u16string answer;
    // A null pointer is accepted and gives a line of its own, so callers need no check before
    // dumping.
    GmlParser::dumpGeometry(nullptr, answer);
    EXPECT_EQ(Narrow(answer), "\nEmpty Geometry");

    // Not a geometry kind the dump knows.
    ComPtr<IPointArray> points;
    ASSERT_EQ(KwCreateInstance(CLSID_PointArray, points), S_OK);
    answer.clear();
    // This object exists but is no geometry, and it gives the same text as null. The two cases
    // cannot be told apart from the answer.
    GmlParser::dumpGeometry(points.Get(), answer);
    EXPECT_EQ(Narrow(answer), "\nEmpty Geometry");

    // No spatial reference shows code 0; huge numbers are written out in full.
    answer.clear();
    // The temporary smart pointer lives until the end of the full statement, so the raw pointer
    // stays valid during the call.
    GmlParser::dumpGeometry(MakePoint(1.5, 1e20, 0).Get(), answer);
    // The value 1e20 takes 21 digits before the decimal point, with no exponent and nothing cut
    // off.
    EXPECT_EQ(Narrow(answer), "\nPoint:[0](1.500000,100000000000000000000.000000)");

    // An empty polygon reports no exterior ring and lists nothing between its brackets.
    ComPtr<IPolygon> polygon;
    ASSERT_EQ(KwCreateInstance(CLSID_PolygonGeometry, polygon), S_OK);
    answer.clear();
    GmlParser::dumpGeometry(polygon.Get(), answer);
    EXPECT_EQ(Narrow(answer), "\nPolygon:(\n)");

    // Arrays dump item by item, nested ones again with their own label.
    ComPtr<IGeometryArray> inner, outer;
    ASSERT_EQ(KwCreateInstance(CLSID_GeometryArray, inner), S_OK);
    ASSERT_EQ(KwCreateInstance(CLSID_GeometryArray, outer), S_OK);
    inner->Add(MakePoint(3, 4, 4326).Get());
    outer->Add(MakePoint(1, 2, 3857).Get());
    answer.clear();
    // Called directly, dumpGeometryArray writes the items without a heading, while dumpGeometry,
    // when handed an array, writes the GeometryArray line first. Both append to the string they
    // are given, so the second call continues the first one's text.
    GmlParser::dumpGeometryArray(outer.Get(), answer);
    GmlParser::dumpGeometry(inner.Get(), answer);
    EXPECT_EQ(Narrow(answer),
              "\nPoint:[3857](1.000000,2.000000)"
              "\nGeometryArray:\nPoint:[4326](3.000000,4.000000)");
}

TEST(GmlDump, PolygonWithTwoExteriorRingsListsEachOnceWithItsHoles) {
    // The outer ring covers 0 to 10 on both axes and the second ring covers 20 to 21, so they
    // share no point and neither can be a hole of the other.
    const std::u16string document = Document(
        u"<w><gml:MultiSurface><gml:surfaceMember><gml:Polygon><gml:exterior>"
        u"<gml:LinearRing><gml:posList>0 0 0 10 10 10 10 0 0 0</gml:posList>"
        u"</gml:LinearRing></gml:exterior><gml:interior><gml:LinearRing><gml:posList>"
        u"20 20 20 21 21 21 20 20</gml:posList></gml:LinearRing></gml:interior>"
        u"</gml:Polygon></gml:surfaceMember></gml:MultiSurface></w>");
    // One polygon element whose "interior" lies outside its exterior: the platform makes it a
    // second exterior ring, so each exterior ring comes once, with no holes.
    const std::u16string answer = Dumped(document);
    // The swap of axes shows in the second position: "0 10" in the document is latitude 0 and
    // longitude 10, and comes out as (10,0). The rings keep their document order, and the polygon
    // remains a single entry in the array.
    EXPECT_EQ(Narrow(answer),
              "\nGeometryArray:\nPolygon:(\n  exterior:([4326](0.000000,0.000000)"
              "[4326](10.000000,0.000000)[4326](10.000000,10.000000)[4326](0.000000,10.000000)"
              "[4326](0.000000,0.000000))\n  exterior:([4326](20.000000,20.000000)"
              "[4326](21.000000,20.000000)[4326](21.000000,21.000000)"
              "[4326](20.000000,20.000000))\n)");
}

// Aggregates at the top level come back as arrays through the IUnknown form only.
TEST(GmlParserArrays, TopLevelAggregatesAreArrays) {
    // The items field counts entries of the array, not rings or positions.
    struct Case {
        std::u16string snippet;
        long items;
    };
    // The same square is used for each member. The first row expects 2, so equal members are kept
    // and not merged at this stage.
    const std::u16string member =
        u"<gml:surfaceMember>" + Polygon(kSquare) + u"</gml:surfaceMember>";
    // An aggregate with one member is still an array, and so is a Surface with a single patch.
    // Callers therefore have to test for the array interface and cannot expect a bare geometry
    // when there is just one item.
    const Case cases[] = {
        {u"<gml:MultiSurface>" + member + member + u"</gml:MultiSurface>", 2},
        {u"<gml:CompositeSurface>" + member + u"</gml:CompositeSurface>", 1},
        {u"<gml:Surface><gml:patches><gml:PolygonPatch><gml:exterior><gml:LinearRing>"
         u"<gml:posList>" +
             kSquare +
             u"</gml:posList></gml:LinearRing></gml:exterior></gml:PolygonPatch></gml:patches>"
             u"</gml:Surface>",
         1},
        {u"<gml:MultiGeometry><gml:geometryMember><gml:Point><gml:pos>1 2</gml:pos></gml:Point>"
         u"</gml:geometryMember></gml:MultiGeometry>",
         1},
        {u"<g2:MultiPolygon xmlns:g2=\"http://www.opengis.net/gml\"><g2:polygonMember>"
         u"<g2:Polygon><g2:outerBoundaryIs><g2:LinearRing><g2:coordinates>0,0 1,0 1,1 0,0"
         u"</g2:coordinates></g2:LinearRing></g2:outerBoundaryIs></g2:Polygon>"
         u"</g2:polygonMember></g2:MultiPolygon>",
         1},
        {u"<g2:MultiGeometry xmlns:g2=\"http://www.opengis.net/gml\"><g2:geometryMember>"
         u"<g2:Point><g2:coordinates>1,2</g2:coordinates></g2:Point></g2:geometryMember>"
         u"<g2:geometryMember><g2:Point><g2:coordinates>3,4</g2:coordinates></g2:Point>"
         u"</g2:geometryMember></g2:MultiGeometry>",
         2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Narrow(c.snippet));
        GmlParser parser;
        parser.setParameter(u"outputFactoryCode", u"3857");
        ComPtr<IXMLReader> reader = Load(c.snippet);
        const std::u16string name = NameOf(reader.Get());
        ComPtr<IUnknown> result;
        // The type of the second argument picks the overload: a ComPtr to IUnknown can receive
        // either a geometry or an array, a ComPtr to IGeometry cannot receive an array.
        ASSERT_TRUE(parser.readGML(reader.Get(), result)) << Joined(parser.m_messages);
        EXPECT_TRUE(parser.m_messages.empty()) << Joined(parser.m_messages);
        ComPtr<IGeometryArray> array;
        ASSERT_TRUE(SUCCEEDED(result.As(array)));
        LONG count = 0;
        array->get_Count(&count);
        EXPECT_EQ(count, c.items);
        // The reader must end on an element of the starting name for aggregates too, however many
        // nested members were read on the way.
        EXPECT_EQ(NameOf(reader.Get()), name);

        // The geometry-only form reads the same element but has nothing to hand out.
        GmlParser narrow;
        // A second parser and a newly loaded reader are used, so the narrow form starts from the
        // same state as the first read and its messages stay separate.
        narrow.setParameter(u"outputFactoryCode", u"3857");
        ComPtr<IGeometry> geometry;
        // The reader returned by Load is a temporary that lives until the statement ends, so its
        // raw pointer is good for this call.
        EXPECT_FALSE(narrow.readGML(Load(c.snippet).Get(), geometry));
        EXPECT_FALSE(geometry);

        // The request bridge makes an array of one kind one geometry of that kind (a mixed one
        // is refused: ReadGeometryTest.FeatureValuesMergeAggregatesAndReadGml311).
        ExceptionReport entries;
        ComPtr<IGeometry> bridged;
        // The two points of the last row have to come out as one geometry here, although the array
        // form above counted them as two items.
        EXPECT_TRUE(readGeometry(Load(c.snippet).Get(), bridged, nullptr, u"2.0.0", u"EPSG:3857",
                                 &entries));
        EXPECT_TRUE(bridged);
        // Success must leave the report empty, so a request is not answered with exception entries
        // for an aggregate that was read.
        EXPECT_EQ(entries.Count(), 0u);
    }
}

// An aggregate that yields nothing is still one "not recognized" message, not two.
TEST(GmlParserArrays, EmptyGml2AggregateIsReportedOnce) {
    GmlParser parser;
    parser.setParameter(u"outputFactoryCode", u"4326");
    ComPtr<IUnknown> result;
    // The snippet stands alone without the Document wrapper, so it has to bind the GML 2 prefix
    // itself. The element has no members, which is what makes the aggregate yield nothing.
    const std::u16string snippet = u"<g2:MultiPolygon xmlns:g2=\"http://www.opengis.net/gml\"/>";
    ComPtr<IXMLTextStream> stream;
    ASSERT_EQ(KwCreateInstance(CLSID_XmlTextStream, stream), S_OK);
    // The text has to be in the stream before the reader loads from it.
    stream->SetText(snippet.c_str());
    ComPtr<IXMLReader> reader;
    ASSERT_EQ(KwCreateInstance(CLSID_XmlReader, reader), S_OK);
    ASSERT_EQ(reader->Load(stream.Get()), S_OK);
    // The form that could hand out an array is used on purpose: even there an aggregate without
    // members counts as a refusal, not as an array with zero items.
    EXPECT_FALSE(parser.readGML(reader.Get(), result));
    EXPECT_FALSE(result);
    // The joined text is compared as a whole, so a second message, or one from an inner reader,
    // would fail the test.
    EXPECT_EQ(Joined(parser.m_messages),
              "\nGmlParser.readGML: The geometry '{http://www.opengis.net/gml}:MultiPolygon' was "
              "not recognized.");
}

}  // namespace

namespace {

// Each dump sends the whole answer so far, each error block only itself.
TEST(GmlDump, DebugOutputGetsAnswerSoFarAndEachErrorBlock) {
    ::setenv("OSTREL_DEBUG_OUTPUT", "1", 1);
    // Capturing starts before the parse and ends right after it, and the environment variable is
    // set for the same stretch only, so tests that run later in this process do not write debug
    // output.
    testing::internal::CaptureStderr();
    // The Solid stands between two good points, so the test can tell a dump that repeats earlier
    // text from an error block that does not.
    const std::u16string answer =
        Dumped(Document(u"<w><gml:Point><gml:pos>1 2</gml:pos></gml:Point><gml:Solid/>"
                        u"<gml:Point><gml:pos>3 4</gml:pos></gml:Point></w>"));
    const std::string output = testing::internal::GetCapturedStderr();
    ::unsetenv("OSTREL_DEBUG_OUTPUT");
    const std::string first = "\nPoint:[4326](2.000000,1.000000)";
    const std::string errors =
        "\nERRORS:\nGmlParser.readGML321_Solid: not implemented - ignore."
        "\nGmlParser.readGML: The geometry '{http://www.opengis.net/gml/3.2}:Solid' was not "
        "recognized.";
    const std::string last = "\nPoint:[4326](4.000000,3.000000)";
    // The returned answer holds each block once, without the line break that ends every piece sent
    // to the debug output.
    EXPECT_EQ(Narrow(answer), first + errors + last);
    // Three pieces are sent. After the first point the answer is just that point; the Solid then
    // sends its error block alone; after the last point the full answer goes out again, so the
    // first point appears twice in the output and so does the error block.
    EXPECT_EQ(output, first + "\n" + errors + "\n" + first + errors + last + "\n");
}

}  // namespace
