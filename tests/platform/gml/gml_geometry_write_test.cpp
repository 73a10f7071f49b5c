// Writing GML geometries: the element forms of GML 2, 3.1.1 and 3.2, the srsName that says the
// axis order the positions are in, round trips through the readers, and reuse across rows.
#include <regex>

#include "gml_geometry_test_util.h"

namespace {

using gmltest::Envelope;
using gmltest::FromWkt;
using gmltest::Settings;
using gmltest::Wkt;

// The class has to fit the kind of geometry, so most callers take it from ClassFor.
ComPtr<IGmlGeometry> Writer(const CLSID& clsid, IGeometry* g) {
    ComPtr<IGmlGeometry> object;
    EXPECT_EQ(KwCreateInstance(clsid, object), S_OK);
    EXPECT_EQ(object->putref_Geometry(g), S_OK);
    return object;
}

// Returns a reference to one of the global class ids, so a caller may keep it as a reference.
// Envelopes have no case of their own: they take the default, and so does any type not listed. A
// new geometry kind therefore needs its own case, or it goes to the envelope writer.
const CLSID& ClassFor(IGeometry* g) {
    LONG type = 0;
    g->get_GeometryType(&type);
    switch (type) {
        case geometryPoint:
            return CLSID_GmlPointWriter;
        case geometryMultipoint:
            return CLSID_GmlMultipointWriter;
        case geometryPolyline:
            return CLSID_GmlPolylineWriter;
        case geometryPolygon:
            return CLSID_GmlPolygonWriter;
        default:
            return CLSID_GmlEnvelopeWriter;
    }
}

// The content of the property element of a written wrapper document.
std::string Inner(const std::string& doc) {
    // The match is greedy and runs to the last closing tag, so it suits documents with a single
    // property element. It needs both a start and an end tag, and the dot does not cross line
    // breaks. Without a match the whole document comes back, so the failed comparison shows what
    // was written.
    std::smatch m;
    if (!std::regex_search(doc, m, std::regex("<ns1:[gb]>(.*)</ns1:[gb]>"))) return doc;
    return m[1];
}

// gml:id values vary by run: they are replaced by "#".
std::string WithoutIds(const std::string& text) {
    // The value pattern stops at the next quote, so each id is replaced by itself: gml:id="a1"
    // becomes gml:id="#". An id that is missing or not expected still shows up as a difference.
    return std::regex_replace(text, std::regex("gml:id=\"[^\"]*\""), "gml:id=\"#\"");
}

// Asks for the short srsName with requestSrsFormat 1, so 4326 is written as EPSG:4326 and its
// positions are x first.
Settings Gml2() {
    Settings s;
    s.geometryFormat = 0;
    s.outputFormat = 0;
    s.defaultAxisOrder = 0;
    s.requestSrsFormat = 1;
    return s;
}
// Leaves requestSrsFormat unset, so the axis order also decides the form of the srsName. In the
// cases below, POINT (10 50) in 4326 becomes 50 10 under a urn name with order 1, and 10 50 under
// EPSG:4326 with order 0.
Settings Gml311(LONG axisOrder = 1) {
    Settings s;
    s.geometryFormat = 1;
    s.outputFormat = 3;
    s.defaultAxisOrder = axisOrder;
    return s;
}
// Differs from Gml311 only in outputFormat, 6 in place of 3. The namespace is no part of the
// settings: a caller must also pass c_xml_ns_gml32.
Settings Gml32(LONG axisOrder = 1) {
    Settings s = Gml311(axisOrder);
    s.outputFormat = 6;
    return s;
}
template <class F>
Settings With(Settings s, F change) {
    // s is a copy, so the change stays in the returned value. That lets a table entry vary a
    // preset inside its own initializer.
    change(s);
    return s;
}

// One geometry, the settings to write it with and the exact text wanted inside the property
// element.
struct WriteCase {
    // Becomes part of the test name, so it must be unique in the table and use only letters,
    // digits and underscores.
    const char* name;
    const char* wkt;  // "BOX xmin ymin xmax ymax" for an envelope
    // 0 gives a geometry without a spatial reference, which is then written without srsName and x
    // first.
    LONG epsg;
    Settings settings;
    // Null leaves the prefix undeclared, so the expected text has to carry the xmlns:gml attribute
    // itself.
    const OLECHAR* ns;  // GML namespace declared by the document around the geometry
    // Compared after WithoutIds has run, so each gml:id must be given as "#".
    std::string expected;
};

// Adds two forms to WKT that it lacks, a box by its corners and an empty box, and hands all other
// text to FromWkt.
ComPtr<IGeometry> Make(const char* wkt, LONG epsg) {
    double b[4];
    // Only a result of 4 means that all the corners were read: "BOX -10 40 20 60" gives xmin -10,
    // ymin 40, xmax 20 and ymax 60. "POINT (10 50)" fails at its first letter and falls through.
    if (std::sscanf(wkt, "BOX %lf %lf %lf %lf", &b[0], &b[1], &b[2], &b[3]) == 4)
        return Envelope(b[0], b[1], b[2], b[3], epsg);
    // An envelope that never got coordinates counts as empty. epsg is not used here, so the result
    // has no system.
    if (std::string(wkt) == "EMPTY BOX") {
        ComPtr<IEnvelope> e;
        EXPECT_EQ(KwCreateInstance(CLSID_EnvelopeGeometry, e), S_OK);
        return e.As<IGeometry>();
    }
    return FromWkt(wkt, epsg);
}

// For 4326 the srsName tells the order. POINT (10 50) is written 50 10 under the urn and the
// opengis.net/def/crs names, and 10 50 under the short, epsg.xml and CRS84 names. 3857 stays x
// first under every name used here. A known swap flag overrules the name: swap_flag_known_false
// expects 10 50 under the urn. Leaving out the srsName does not change the order, so
// no_spatial_reference_flag still expects 50 10. Numbers keep sixteen significant digits:
// 123456.78901234567 ends as 123456.7890123457.
const WriteCase kWrites[] = {
    {"gml2_point_epsg_longitude_first", "POINT (10 50)", 4326, Gml2(), c_xml_ns_gml,
     "<gml:Point srsName=\"EPSG:4326\"><gml:coordinates>10,50</gml:coordinates></gml:Point>"},
    {"gml311_point_urn_latitude_first", "POINT (10 50)", 4326, Gml311(), c_xml_ns_gml,
     "<gml:Point srsName=\"urn:ogc:def:crs:EPSG::4326\"><gml:pos>50 10</gml:pos></gml:Point>"},
    {"gml311_point_longlat_setting_epsg", "POINT (10 50)", 4326, Gml311(0), c_xml_ns_gml,
     "<gml:Point srsName=\"EPSG:4326\"><gml:pos>10 50</gml:pos></gml:Point>"},
    {"gml32_point_has_id", "POINT (10 50)", 4326, Gml32(), c_xml_ns_gml32,
     "<gml:Point srsName=\"urn:ogc:def:crs:EPSG::4326\" gml:id=\"#\"><gml:pos>50 10</gml:pos>"
     "</gml:Point>"},
    {"projected_system_never_swapped", "POINT (1000.5 -2000.25)", 3857, Gml311(), c_xml_ns_gml,
     "<gml:Point srsName=\"urn:ogc:def:crs:EPSG::3857\"><gml:pos>1000.5 -2000.25</gml:pos>"
     "</gml:Point>"},
    {"sixteen_significant_digits", "POINT (0.1 123456.78901234567)", 3857, Gml2(), c_xml_ns_gml,
     "<gml:Point srsName=\"EPSG:3857\"><gml:coordinates>0.1,123456.7890123457"
     "</gml:coordinates></gml:Point>"},
    {"determined_by_requested_epsg_form", "POINT (10 50)", 4326,
     With(Gml311(), [](Settings& s) { s.determineAO = true, s.requestSrsFormat = 1; }),
     c_xml_ns_gml, "<gml:Point srsName=\"EPSG:4326\"><gml:pos>10 50</gml:pos></gml:Point>"},
    {"determined_by_requested_urn_form", "POINT (10 50)", 4326,
     With(Gml311(0), [](Settings& s) { s.determineAO = true, s.requestSrsFormat = 2; }),
     c_xml_ns_gml,
     "<gml:Point srsName=\"urn:ogc:def:crs:EPSG::4326\"><gml:pos>50 10</gml:pos></gml:Point>"},
    {"requested_ogc_url_form", "POINT (10 50)", 4326,
     With(Gml32(), [](Settings& s) { s.determineAO = true, s.requestSrsFormat = 3; }),
     c_xml_ns_gml32,
     "<gml:Point srsName=\"http://www.opengis.net/def/crs/EPSG/0/4326\" gml:id=\"#\">"
     "<gml:pos>50 10</gml:pos></gml:Point>"},
    {"requested_epsg_xml_form", "POINT (10 50)", 4326,
     With(Gml311(), [](Settings& s) { s.determineAO = true, s.requestSrsFormat = 4; }),
     c_xml_ns_gml,
     "<gml:Point srsName=\"http://www.opengis.net/gml/srs/epsg.xml#4326\"><gml:pos>10 50"
     "</gml:pos></gml:Point>"},
    // The asked form says the order, whatever the setting of the short form.
    {"urn_asked_with_longlat_order_is_latitude_first", "POINT (10 50)", 4326,
     With(Gml311(0), [](Settings& s) { s.requestSrsFormat = 2; }), c_xml_ns_gml,
     "<gml:Point srsName=\"urn:ogc:def:crs:EPSG::4326\"><gml:pos>50 10</gml:pos></gml:Point>"},
    {"short_asked_with_longlat_order_is_x_first", "POINT (10 50)", 4326,
     With(Gml311(0), [](Settings& s) { s.requestSrsFormat = 1; }), c_xml_ns_gml,
     "<gml:Point srsName=\"EPSG:4326\"><gml:pos>10 50</gml:pos></gml:Point>"},
    {"crs84_asked_with_latlong_order_is_x_first", "POINT (10 50)", 4326,
     With(Gml311(1), [](Settings& s) { s.requestSrsFormat = 5; }), c_xml_ns_gml,
     "<gml:Point srsName=\"urn:ogc:def:crs:OGC:1.3:CRS84\"><gml:pos>10 50</gml:pos></gml:Point>"},
    {"compliant_wfs100_latlong_setting_still_x_y", "POINT (10 50)", 4326,
     With(Gml2(), [](Settings& s) { s.compliant = true, s.defaultAxisOrder = 1; }), c_xml_ns_gml,
     "<gml:Point srsName=\"EPSG:4326\"><gml:coordinates>10,50</gml:coordinates></gml:Point>"},
    {"swap_flag_known_false", "POINT (10 50)", 4326,
     With(Gml311(), [](Settings& s) { s.swap = 0; }), c_xml_ns_gml,
     "<gml:Point srsName=\"urn:ogc:def:crs:EPSG::4326\"><gml:pos>10 50</gml:pos></gml:Point>"},
    {"no_spatial_reference_flag", "POINT (10 50)", 4326,
     With(Gml311(), [](Settings& s) { s.noSpatialReference = true; }), c_xml_ns_gml,
     "<gml:Point><gml:pos>50 10</gml:pos></gml:Point>"},
    {"geometry_without_system", "POINT (10 50)", 0, Gml311(), c_xml_ns_gml,
     "<gml:Point><gml:pos>10 50</gml:pos></gml:Point>"},
    {"gml_not_in_scope_is_declared", "POINT (10 50)", 4326, Gml311(), nullptr,
     "<gml:Point xmlns:gml=\"http://www.opengis.net/gml\" srsName=\"urn:ogc:def:crs:EPSG::4326\">"
     "<gml:pos>50 10</gml:pos></gml:Point>"},
    {"point_3d", "POINT Z (10 50 7)", 3857, Gml311(), c_xml_ns_gml,
     "<gml:Point srsName=\"urn:ogc:def:crs:EPSG::3857\"><gml:pos srsDimension=\"3\">10 50 7"
     "</gml:pos></gml:Point>"},

    {"gml2_multipoint", "MULTIPOINT (1 2,3 4)", 4326, Gml2(), c_xml_ns_gml,
     "<gml:MultiPoint srsName=\"EPSG:4326\"><gml:pointMember><gml:Point><gml:coordinates>1,2"
     "</gml:coordinates></gml:Point></gml:pointMember><gml:pointMember><gml:Point>"
     "<gml:coordinates>3,4</gml:coordinates></gml:Point></gml:pointMember></gml:MultiPoint>"},
    {"gml32_multipoint_ids", "MULTIPOINT (1 2,3 4)", 3857, Gml32(), c_xml_ns_gml32,
     "<gml:MultiPoint srsName=\"urn:ogc:def:crs:EPSG::3857\" gml:id=\"#\"><gml:pointMember>"
     "<gml:Point gml:id=\"#\"><gml:pos>1 2</gml:pos></gml:Point></gml:pointMember>"
     "<gml:pointMember><gml:Point gml:id=\"#\"><gml:pos>3 4</gml:pos></gml:Point>"
     "</gml:pointMember></gml:MultiPoint>"},

    {"gml2_single_line_is_multilinestring", "LINESTRING (0 0,1 1)", 4326, Gml2(), c_xml_ns_gml,
     "<gml:MultiLineString srsName=\"EPSG:4326\"><gml:lineStringMember><gml:LineString>"
     "<gml:coordinates>0,0 1,1</gml:coordinates></gml:LineString></gml:lineStringMember>"
     "</gml:MultiLineString>"},
    // Compliant mode declares the aggregate properties, so a single part keeps the aggregate form.
    {"compliant_single_line_is_multilinestring", "LINESTRING (0 0,1 1)", 4326,
     With(Gml2(), [](Settings& s) { s.compliant = true; }), c_xml_ns_gml,
     "<gml:MultiLineString srsName=\"EPSG:4326\"><gml:lineStringMember><gml:LineString>"
     "<gml:coordinates>0,0 1,1</gml:coordinates></gml:LineString></gml:lineStringMember>"
     "</gml:MultiLineString>"},
    {"gml311_multicurve_latlong", "MULTILINESTRING ((0 10,1 11),(2 12,3 13))", 4326, Gml311(),
     c_xml_ns_gml,
     "<gml:MultiCurve srsName=\"urn:ogc:def:crs:EPSG::4326\"><gml:curveMember><gml:LineString>"
     "<gml:posList>10 0 11 1</gml:posList></gml:LineString></gml:curveMember><gml:curveMember>"
     "<gml:LineString><gml:posList>12 2 13 3</gml:posList></gml:LineString></gml:curveMember>"
     "</gml:MultiCurve>"},

    {"gml2_polygon_with_hole", "POLYGON ((0 0,0 10,10 10,10 0,0 0),(2 2,4 2,4 4,2 4,2 2))", 4326,
     Gml2(), c_xml_ns_gml,
     "<gml:MultiPolygon srsName=\"EPSG:4326\"><gml:polygonMember><gml:Polygon>"
     "<gml:outerBoundaryIs><gml:LinearRing><gml:coordinates>0,0 0,10 10,10 10,0 0,0"
     "</gml:coordinates></gml:LinearRing></gml:outerBoundaryIs><gml:innerBoundaryIs>"
     "<gml:LinearRing><gml:coordinates>2,2 4,2 4,4 2,4 2,2</gml:coordinates></gml:LinearRing>"
     "</gml:innerBoundaryIs></gml:Polygon></gml:polygonMember></gml:MultiPolygon>"},
    {"compliant_single_polygon_is_multipolygon", "POLYGON ((0 0,0 1,1 1,0 0))", 4326,
     With(Gml2(), [](Settings& s) { s.compliant = true; }), c_xml_ns_gml,
     "<gml:MultiPolygon srsName=\"EPSG:4326\"><gml:polygonMember><gml:Polygon>"
     "<gml:outerBoundaryIs><gml:LinearRing><gml:coordinates>0,0 0,1 1,1 0,0</gml:coordinates>"
     "</gml:LinearRing></gml:outerBoundaryIs></gml:Polygon></gml:polygonMember>"
     "</gml:MultiPolygon>"},
    {"gml32_multisurface_holes_stay_with_their_polygon",
     "MULTIPOLYGON (((0 0,0 1,1 1,1 0,0 0)),((5 5,5 9,9 9,9 5,5 5),(6 6,7 6,7 7,6 7,6 6)))", 3857,
     Gml32(), c_xml_ns_gml32,
     "<gml:MultiSurface srsName=\"urn:ogc:def:crs:EPSG::3857\" gml:id=\"#\"><gml:surfaceMember>"
     "<gml:Polygon gml:id=\"#\"><gml:exterior><gml:LinearRing><gml:posList>0 0 0 1 1 1 1 0 0 0"
     "</gml:posList></gml:LinearRing></gml:exterior></gml:Polygon></gml:surfaceMember>"
     "<gml:surfaceMember><gml:Polygon gml:id=\"#\"><gml:exterior><gml:LinearRing><gml:posList>"
     "5 5 5 9 9 9 9 5 5 5</gml:posList></gml:LinearRing></gml:exterior><gml:interior>"
     "<gml:LinearRing><gml:posList>6 6 7 6 7 7 6 7 6 6</gml:posList></gml:LinearRing>"
     "</gml:interior></gml:Polygon></gml:surfaceMember></gml:MultiSurface>"},

    {"gml2_box", "BOX -10 40 20 60", 4326, Gml2(), c_xml_ns_gml,
     "<gml:Box srsName=\"EPSG:4326\"><gml:coordinates>-10,40 20,60</gml:coordinates></gml:Box>"},
    {"gml311_envelope_urn_swapped", "BOX -10 40 20 60", 4326, Gml311(), c_xml_ns_gml,
     "<gml:Envelope srsName=\"urn:ogc:def:crs:EPSG::4326\"><gml:lowerCorner>40 -10"
     "</gml:lowerCorner><gml:upperCorner>60 20</gml:upperCorner></gml:Envelope>"},
    {"gml32_envelope_has_no_id", "BOX -10 40 20 60", 3857, Gml32(), c_xml_ns_gml32,
     "<gml:Envelope srsName=\"urn:ogc:def:crs:EPSG::3857\"><gml:lowerCorner>-10 40"
     "</gml:lowerCorner><gml:upperCorner>20 60</gml:upperCorner></gml:Envelope>"},
    {"empty_envelope_gml2_null", "EMPTY BOX", 0, Gml2(), c_xml_ns_gml,
     "<gml:null>unknown</gml:null>"},
    {"empty_envelope_gml3_null", "EMPTY BOX", 0, Gml32(), c_xml_ns_gml32,
     "<gml:Null>unknown</gml:Null>"},
    {"empty_point_writes_nothing", "POINT EMPTY", 4326, Gml311(), c_xml_ns_gml, ""},
};

class GmlWriteCases : public ::testing::TestWithParam<WriteCase> {};

// Make builds the geometry, ClassFor picks the writer class, and the document from Write is cut
// down by Inner and WithoutIds before it is compared as text. Attribute order and spacing
// therefore count as well.
TEST_P(GmlWriteCases, WritesTheElement) {
    const WriteCase& c = GetParam();
    auto g = Make(c.wkt, c.epsg);
    auto object = Writer(ClassFor(g.Get()), g.Get());
    // Starts as a failure, so the assertion below passes only if Write has stored a result.
    HRESULT hr = E_FAIL;
    // Envelopes go into b and the rest into g, the same split as in the schema test; Inner accepts
    // either.
    std::string doc = gmltest::Write(object.Get(), c.settings, c.ns, &hr,
                                     ClassFor(g.Get()) == CLSID_GmlEnvelopeWriter ? u"b" : u"g");
    ASSERT_EQ(hr, S_OK) << gmltest::Utf8(gmltest::ErrorText());
    EXPECT_EQ(WithoutIds(Inner(doc)), c.expected) << doc;
}

INSTANTIATE_TEST_SUITE_P(Forms, GmlWriteCases, ::testing::ValuesIn(kWrites),
                         [](const auto& info) { return std::string(info.param.name); });

// Every geometry kind, written in every encoding and srsName choice, reads back as it was.
struct RoundTripSetting {
    // Used only in the trace text of a failure.
    const char* name;
    Settings settings;
    const OLECHAR* ns;
};

// The reader gets nothing but the srsName to find the order, so an entry must not make the two
// disagree. That is why none sets swap: a urn name over unswapped 4326 positions would read back
// with x and y exchanged. noSpatialReference would take the name away altogether, and the system
// with it.
const RoundTripSetting kRoundTripSettings[] = {
    {"gml2", Gml2(), c_xml_ns_gml},
    {"gml2_latlong", With(Gml2(), [](Settings& s) { s.defaultAxisOrder = 1; }), c_xml_ns_gml},
    {"gml311_latlong", Gml311(1), c_xml_ns_gml},
    {"gml311_longlat", Gml311(0), c_xml_ns_gml},
    {"gml32_latlong", Gml32(1), c_xml_ns_gml32},
    {"gml32_ogc_url",
     With(Gml32(), [](Settings& s) { s.determineAO = true, s.requestSrsFormat = 3; }),
     c_xml_ns_gml32},
    {"gml311_epsg_xml",
     With(Gml311(), [](Settings& s) { s.determineAO = true, s.requestSrsFormat = 4; }),
     c_xml_ns_gml},
};

// The x and y values differ enough for a lost swap to show in the WKT: the point would come back
// as 50.987654321 10.123456789. The lists of parts and the hole show whether parts and rings keep
// their order and their owner.
const char* const kRoundTripShapes[] = {
    "POINT (10.123456789 50.987654321)",
    "MULTIPOINT (1 2,-3.5 4.25)",
    "LINESTRING (-1 -2,3 4,5 -6)",
    "MULTILINESTRING ((0 10,1 11),(2 12,3 13,4 14))",
    "POLYGON ((0 0,0 10,10 10,10 0,0 0),(2 2,4 2,4 4,2 4,2 2))",
    "MULTIPOLYGON (((0 0,0 1,1 1,1 0,0 0)),((5 5,5 9,9 9,9 5,5 5),(6 6,7 6,7 7,6 7,6 6)))",
    "BOX -179.5 -89.25 179.5 89.25",
};

// Seven settings, seven shapes and two systems make 98 round trips. The assertions on writing and
// reading end the whole test at the first failure, while the comparisons let the loops go on.
TEST(GmlWriteRoundTrip, EveryKindReadsBackInEveryEncoding) {
    for (const RoundTripSetting& setting : kRoundTripSettings) {
        for (const char* shape : kRoundTripShapes) {
            // 4326 is the system whose order can change, and 3857 checks that a projected one is
            // left alone.
            for (LONG epsg : {4326, 3857}) {
                SCOPED_TRACE(std::string(setting.name) + " " + shape + " " + std::to_string(epsg));
                auto g = Make(shape, epsg);
                const CLSID& clsid = ClassFor(g.Get());
                auto object = Writer(clsid, g.Get());
                HRESULT hr = E_FAIL;
                std::string doc = gmltest::Write(object.Get(), setting.settings, setting.ns, &hr);
                ASSERT_EQ(hr, S_OK) << gmltest::Utf8(gmltest::ErrorText());
                // Read as a filter or a client would: only the srsName says the order.
                Settings reading;
                // x first is the default for reading, yet a urn document that holds 50 10 must
                // still come back as POINT (10 50). The test thus fails if the reader lets its
                // default overrule a urn name.
                reading.defaultAxisOrder = 0;
                ComPtr<IGmlGeometry> back;
                // Depth 2 steps from wrapper into g and from g to the geometry. The boxes are in g
                // here as well, since Write is called without a property name.
                ASSERT_EQ(gmltest::ReadAt(gmltest::Utf16(doc), 2, reading, &back), S_OK)
                    << gmltest::Utf8(gmltest::ErrorText()) << "\n"
                    << doc;
                ComPtr<IGeometry> read;
                back->get_Geometry(read.Put());
                // Both sides go through Wkt and not against the text of the shape, because a
                // single line is held as a polyline and travels as a MultiLineString in GML 2.
                EXPECT_EQ(Wkt(read.Get()), Wkt(g.Get())) << doc;
                EXPECT_EQ(gmltest::SrsCode(read.Get()), epsg);
            }
        }
    }
}

// Feeds one writer object four geometries in turn, the way a row loop would, and checks that
// nothing of one row leaks into the next.
TEST(GmlWriteReuse, OneObjectServesManyRowsAndSystems) {
    ComPtr<IGmlGeometry> object;
    ASSERT_EQ(KwCreateInstance(CLSID_GmlPointWriter, object), S_OK);
    struct Row {
        const char* wkt;
        LONG epsg;
        const char* expected;
    };
    // The system goes from 4326 to 3857 and back. A swap kept from the second row would write the
    // third as 6 5, and one left off after the third would write the last as 7 8.
    const Row rows[] = {
        {"POINT (1 2)", 4326,
         "<gml:Point srsName=\"urn:ogc:def:crs:EPSG::4326\"><gml:pos>2 1</gml:pos></gml:Point>"},
        {"POINT (3 4)", 4326,
         "<gml:Point srsName=\"urn:ogc:def:crs:EPSG::4326\"><gml:pos>4 3</gml:pos></gml:Point>"},
        {"POINT (5 6)", 3857,
         "<gml:Point srsName=\"urn:ogc:def:crs:EPSG::3857\"><gml:pos>5 6</gml:pos></gml:Point>"},
        {"POINT (7 8)", 4326,
         "<gml:Point srsName=\"urn:ogc:def:crs:EPSG::4326\"><gml:pos>8 7</gml:pos></gml:Point>"},
    };
    for (const Row& row : rows) {
        auto g = FromWkt(row.wkt, row.epsg);
        ASSERT_EQ(object->putref_Geometry(g.Get()), S_OK);
        // Each Write builds a new context, flags and writer, so here only the geometry object
        // lasts. The next test holds those fixed and changes what is in them.
        EXPECT_EQ(Inner(gmltest::Write(object.Get(), Gml311(), c_xml_ns_gml)), row.expected);
    }
    // The last row was written as 8 7 but the held geometry is still x first, so the swap must be
    // made on the way out and not in the geometry itself.
    ComPtr<IGeometry> held;
    object->get_Geometry(held.Put());
    EXPECT_EQ(Wkt(held.Get()), "POINT (7 8)");
}

// The object keeps what it read from the context, the flags and the writer between rows; every
// change of one of them between two rows shows in the next geometry.
TEST(GmlWriteReuse, KeptSettingsFollowChangesOfContextFlagsAndNamespaces) {
    ComPtr<IGmlGeometry> object;
    ASSERT_EQ(KwCreateInstance(CLSID_GmlPointWriter, object), S_OK);
    ComPtr<IXMLObjectElement> element;
    // Serialize is called directly and not through the serializer, so the same writer, context and
    // flags objects serve each row.
    ASSERT_EQ(object.As(element), S_OK);
    Settings settings = Gml311();
    // Order 1 alone would write 4326 latitude first. With the swap known to be off, 1 2 has to
    // come out as 1 2, which proves that the flag is followed from the first row.
    settings.swap = 0;
    settings.noSpatialReference = true;
    auto context = gmltest::Context(settings);
    auto flags = gmltest::Flags(settings);
    ComPtr<IXMLStringStream> stream;
    ASSERT_EQ(KwCreateInstance(CLSID_XmlStringStream, stream), S_OK);
    ComPtr<IXMLWriter> writer;
    ASSERT_EQ(KwCreateInstance(CLSID_XmlWriter, writer), S_OK);
    ASSERT_EQ(writer->SetOutput(stream.Get()), S_OK);
    // Makes a namespace list that binds the GML namespace to the given prefix, for the start tag
    // of an enclosing element.
    auto declaring = [](const OLECHAR* prefix) {
        ComPtr<IXMLNamespaces> namespaces;
        EXPECT_EQ(KwCreateInstance(CLSID_XmlNamespaces, namespaces), S_OK);
        namespaces->Add(prefix, c_xml_ns_gml);
        return namespaces;
    };
    // This element stays open to the end of the test, so its gml prefix is in scope for each row
    // and the geometries need no declaration of their own.
    ASSERT_EQ(
        writer->StartElement(u"rows", u"urn:test", nullptr, declaring(u"gml").Get(), VARIANT_FALSE),
        S_OK);
    // Writes one point in 4326 and returns what it added. Clearing the stream first drops the
    // start tag and earlier rows. The text is read from stream itself, not from whatever output
    // the writer has at the time.
    auto row = [&](const char* wkt) {
        stream->Clear();
        auto g = FromWkt(wkt, 4326);
        EXPECT_EQ(object->putref_Geometry(g.Get()), S_OK);
        EXPECT_EQ(element->Serialize(writer.Get(), context.Get(), flags.Get(), nullptr, nullptr),
                  S_OK);
        const BYTE* data = nullptr;
        ULONG size = 0;
        stream->GetContent(&data, &size);
        return std::string(reinterpret_cast<const char*>(data), size);
    };
    EXPECT_EQ(row("POINT (1 2)"), "<gml:Point><gml:pos>1 2</gml:pos></gml:Point>");
    EXPECT_EQ(row("POINT (3 4)"), "<gml:Point><gml:pos>3 4</gml:pos></gml:Point>");
    // The flags object is the same one with other content, so noticing a change takes more than
    // comparing its pointer. swapAxisIsKnown is already true from Flags, and so this one value
    // turns 3 4 into 4 3.
    flags->Set(c_gml_serialize_swapAxis, VARIANT_TRUE);
    EXPECT_EQ(row("POINT (3 4)"), "<gml:Point><gml:pos>4 3</gml:pos></gml:Point>");
    // With the flag off the srsName returns, while the order stays 4 3 because the swap is still
    // known to be on.
    flags->Set(c_bstr_xml_serialize_NoSpatialReference, VARIANT_FALSE);
    EXPECT_EQ(row("POINT (3 4)"),
              "<gml:Point srsName=\"urn:ogc:def:crs:EPSG::4326\"><gml:pos>4 3</gml:pos>"
              "</gml:Point>");
    flags->Set(c_bstr_xml_serialize_NoSpatialReference, VARIANT_TRUE);
    // Again the same object with a new value, this time the context. outputFormat keeps its 3, so
    // the change to coordinates with a comma, 6,5, follows from geometryFormat alone.
    context->SetProperty(BString(u"geometryFormat").Get(), Variant(LONG(gmlGeometryFormatGml2)));
    EXPECT_EQ(row("POINT (5 6)"), "<gml:Point><gml:coordinates>6,5</gml:coordinates></gml:Point>");
    // Going back to GML 3 must bring pos back, so a form once chosen may not stick.
    context->SetProperty(BString(u"geometryFormat").Get(), Variant(LONG(gmlGeometryFormatGml3)));

    EXPECT_EQ(row("POINT (7 8)"), "<gml:Point><gml:pos>8 7</gml:pos></gml:Point>");

    // Another prefix in scope, then the first one again.
    ASSERT_EQ(
        writer->StartElement(u"inner", u"urn:test", nullptr, declaring(u"g").Get(), VARIANT_FALSE),
        S_OK);
    // Both prefixes now stand for the same namespace, and the geometry has to take the inner one,
    // g.
    std::string inner = row("POINT (7 8)");
    EXPECT_NE(inner.find("<g:Point><g:pos>8 7</g:pos></g:Point>"), std::string::npos) << inner;
    // Closing the element ends the scope of g. A kept g would now be an undeclared prefix and the
    // text would no longer be well-formed XML, so the next row must use gml again.
    ASSERT_EQ(writer->EndElement(), S_OK);
    EXPECT_EQ(row("POINT (7 8)"), "<gml:Point><gml:pos>8 7</gml:pos></gml:Point>");

    // Another output: the geometry goes there.
    ComPtr<IXMLStringStream> other;
    ASSERT_EQ(KwCreateInstance(CLSID_XmlStringStream, other), S_OK);
    // The open elements belong to the writer and not to its output, so gml is still in scope and
    // the point in the new stream carries no declaration.
    ASSERT_EQ(writer->SetOutput(other.Get()), S_OK);
    // row still reads the first stream, which it has just cleared, so empty text shows that
    // nothing more is written there. The point is in other, as 10 9 because the swap is still on.
    EXPECT_EQ(row("POINT (9 10)"), "");
    const BYTE* data = nullptr;
    ULONG size = 0;
    other->GetContent(&data, &size);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(data), size),
              "<gml:Point><gml:pos>10 9</gml:pos></gml:Point>");
}

TEST(GmlWriteIds, GeometryIdsAreUniqueInADocument) {
    auto g = FromWkt("MULTIPOLYGON (((0 0,0 1,1 1,0 0)),((5 5,5 6,6 6,5 5)))", 4326);
    // The same object is written twice and the texts are joined, so ids that started over with
    // each call would be found as duplicates.
    auto object = Writer(CLSID_GmlPolygonWriter, g.Get());
    std::string doc = gmltest::Write(object.Get(), Gml32(), c_xml_ns_gml32) +
                      gmltest::Write(object.Get(), Gml32(), c_xml_ns_gml32);
    std::regex id("gml:id=\"([^\"]*)\"");
    std::set<std::string> seen;
    size_t count = 0;
    for (auto it = std::sregex_iterator(doc.begin(), doc.end(), id); it != std::sregex_iterator();
         ++it, ++count)
        seen.insert((*it)[1]);
    // Each text holds three ids, one on the MultiSurface and one on each of its two polygons,
    // which makes six. Without this check a writer that gave no ids at all would pass the next
    // line with 0 equal to 0.
    EXPECT_EQ(count, 6u);
    EXPECT_EQ(seen.size(), count);
}

TEST(GmlWriteErrors, NullWriterAndNoGeometry) {
    ComPtr<IXMLObjectElement> element;
    // No geometry is ever put into this object. The search for "gml:" further down does not trip
    // over the wrapper's own xmlns:gml, where an equals sign follows the prefix.
    ASSERT_EQ(KwCreateInstance(CLSID_GmlPolylineWriter, element), S_OK);
    // All arguments are null and no geometry is held, so the missing writer has to be reported
    // before anything else can end the call with S_OK.
    EXPECT_EQ(element->Serialize(nullptr, nullptr, nullptr, nullptr, nullptr), E_POINTER);
    // Nothing held: an empty property, no failure.
    EXPECT_EQ(gmltest::Write(element.Get(), Gml311(), c_xml_ns_gml).find("gml:"),
              std::string::npos);
    // Reading follows the same rule: a null reader is an error code, not a crash.
    EXPECT_EQ(element->Deserialize(nullptr, nullptr, nullptr), E_POINTER);
}

}  // namespace
