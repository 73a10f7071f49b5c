// Reading GML geometries: every encoding the classic filters and feature readers meet, each
// srsName form with its axis order, and refused input.
#include "gml_geometry_test_util.h"

namespace {

using gmltest::Read;
using gmltest::Settings;
using gmltest::Wkt;

// One document and all that is expected from reading it. The settings come last with a default, so
// a row spells them out only when they matter.
struct ReadCase {
    const char* name;
    std::u16string xml;
    // The expected text always has x first, whatever order the document uses. A box or envelope is
    // expected as a closed ring from its lower corner going up first: corners -10,40 and 20,60
    // give (-10 40,-10 60,20 60,20 40,-10 40).
    std::string wkt;
    // The code comes from the srsName or, when that is absent, from the spatialRef setting. It is
    // 0 only when neither names a system. Members of an aggregate don't repeat the srsName in
    // these rows, so one code stands for the whole geometry.
    LONG code;    // EPSG code of the geometry's spatial reference, 0 for none
    // The rows expect 0 without an srsName, 1 for EPSG:n, the epsg.xml form and CRS84, and 2 for
    // the EPSG URNs and the http definition URI. A system taken from the settings therefore still
    // reports 0.
    LONG format;  // get_SrsFormat
    Settings settings = {};
};

// Splits the text after the root's name, at the first space, slash or closing bracket, and inserts
// the declaration there. For <gml:Point srsName=...> it lands between the name and srsName; for an
// empty <gml:Point/> it lands before the slash. The element must contain one of these characters,
// because substr throws when its start is past the end.
std::u16string Gml(const std::u16string& element) {
    // Adds the GML 2 / 3.1.1 namespace declaration to the root start tag.
    size_t end = element.find_first_of(u" >/");
    return element.substr(0, end) + u" " + gmltest::kGml2 + element.substr(end);
}
// The same insertion with the GML 3.2 declaration. The elements use the same gml prefix in both
// helpers, so the choice of helper alone decides which namespace a row is in.
std::u16string Gml32(const std::u16string& element) {
    size_t end = element.find_first_of(u" >/");
    return element.substr(0, end) + u" " + gmltest::kGml32 + element.substr(end);
}

// Latitude first as the default order. It matters for names that leave the order open, such as
// EPSG:4326: "50 10" then reads as POINT (10 50).
Settings LatLongDefault() {
    Settings s;
    s.defaultAxisOrder = 1;
    return s;
}
// Stands for a table that knows its own system. Without an srsName the geometry takes code as its
// system and order as its axis order: TableSr(4326, 1) turns "50 10" into POINT (10 50), while
// TableSr(4326, 0) takes "10 50" as it stands.
Settings TableSr(LONG code, LONG order) {
    Settings s;
    s.spatialRef = code;
    s.defaultAxisOrder = order;
    return s;
}

// URNs and http URIs follow the EPSG definition, so they swap 4326 but keep 3857. Other rules
// pinned here: an open ring is closed by repeating its first position; joined segments keep their
// shared point once, so "0 0 1 1" and "1 1 2 0" give three points; an aggregate with a single
// polygon reads as POLYGON; and the decimal, cs and ts attributes replace the usual separators, so
// "10,5;50,25" is 10.5 and 50.25.
const ReadCase kCases[] = {
    // Points in every encoding and srsName form; 4326 has latitude first by definition.
    {"gml2_coordinates_epsg",
     Gml(u"<gml:Point srsName=\"EPSG:4326\"><gml:coordinates>10,50</gml:coordinates></gml:Point>"),
     "POINT (10 50)", 4326, 1},
    {"gml2_coord_xy",
     Gml(u"<gml:Point srsName=\"EPSG:4326\"><gml:coord><gml:X>10</gml:X><gml:Y>50</gml:Y>"
         u"</gml:coord></gml:Point>"),
     "POINT (10 50)", 4326, 1},
    {"gml2_coordinates_custom_separators",
     Gml(u"<gml:Point><gml:coordinates decimal=\",\" cs=\";\" ts=\"|\">10,5;50,25"
         u"</gml:coordinates></gml:Point>"),
     "POINT (10.5 50.25)", 0, 0},
    {"gml3_pos_urn_swaps",
     Gml(u"<gml:Point srsName=\"urn:ogc:def:crs:EPSG::4326\">"
         u"<gml:pos>50 10</gml:pos></gml:Point>"),
     "POINT (10 50)", 4326, 2},
    {"gml3_pos_x_ogc_urn_swaps",
     Gml(u"<gml:Point srsName=\"urn:x-ogc:def:crs:EPSG:4326\">"
         u"<gml:pos>50 10</gml:pos></gml:Point>"),
     "POINT (10 50)", 4326, 2},
    {"gml3_pos_versioned_urn_swaps",
     Gml(u"<gml:Point srsName=\"urn:ogc:def:crs:EPSG:6.9:4326\"><gml:pos>50 10</gml:pos>"
         u"</gml:Point>"),
     "POINT (10 50)", 4326, 2},
    {"gml32_pos_ogc_url_swaps",
     Gml32(u"<gml:Point gml:id=\"p1\" srsName=\"http://www.opengis.net/def/crs/EPSG/0/4326\">"
           u"<gml:pos>50 10</gml:pos></gml:Point>"),
     "POINT (10 50)", 4326, 2},
    {"gml3_pos_epsg_xml_longitude_first",
     Gml(u"<gml:Point srsName=\"http://www.opengis.net/gml/srs/epsg.xml#4326\">"
         u"<gml:pos>10 50</gml:pos></gml:Point>"),
     "POINT (10 50)", 4326, 1},
    // The short form means what the version's setting says: latitude first here.
    {"gml3_pos_epsg_follows_the_latlong_default",
     Gml(u"<gml:Point srsName=\"EPSG:4326\"><gml:pos>50 10</gml:pos></gml:Point>"), "POINT (10 50)",
     4326, 1, LatLongDefault()},
    {"crs84_longitude_first",
     Gml(u"<gml:Point srsName=\"urn:ogc:def:crs:OGC:1.3:CRS84\"><gml:pos>10 50</gml:pos>"
         u"</gml:Point>"),
     "POINT (10 50)", 4326, 1},
    {"urn_projected_system_keeps_order",
     Gml(u"<gml:Point srsName=\"urn:ogc:def:crs:EPSG::3857\"><gml:pos>1000 2000</gml:pos>"
         u"</gml:Point>"),
     "POINT (1000 2000)", 3857, 2},
    {"no_srsname_takes_table_system_and_default_order",
     Gml(u"<gml:Point><gml:pos>50 10</gml:pos></gml:Point>"), "POINT (10 50)", 4326, 0,
     TableSr(4326, 1)},
    {"no_srsname_longlat_default", Gml(u"<gml:Point><gml:pos>10 50</gml:pos></gml:Point>"),
     "POINT (10 50)", 4326, 0, TableSr(4326, 0)},
    {"pos_srs_dimension_3",
     Gml(u"<gml:Point srsName=\"EPSG:4326\" srsDimension=\"3\"><gml:pos>10 50 7</gml:pos>"
         u"</gml:Point>"),
     "POINT Z (10 50 7)", 4326, 1},

    // Lines.
    {"gml2_linestring",
     Gml(u"<gml:LineString srsName=\"EPSG:4326\"><gml:coordinates>0,0 1,1 2,0"
         u"</gml:coordinates></gml:LineString>"),
     "LINESTRING (0 0,1 1,2 0)", 4326, 1},
    {"gml3_linestring_poslist_urn",
     Gml(u"<gml:LineString srsName=\"urn:ogc:def:crs:EPSG::4326\"><gml:posList>0 10 1 11"
         u"</gml:posList></gml:LineString>"),
     "LINESTRING (10 0,11 1)", 4326, 2},
    {"gml3_linestring_pos_list",
     Gml(u"<gml:LineString><gml:pos>0 0</gml:pos><gml:pos>3 4</gml:pos></gml:LineString>"),
     "LINESTRING (0 0,3 4)", 0, 0},
    {"gml3_curve_segments_joined",
     Gml(u"<gml:Curve><gml:segments><gml:LineStringSegment><gml:posList>0 0 1 1</gml:posList>"
         u"</gml:LineStringSegment><gml:LineStringSegment><gml:posList>1 1 2 0</gml:posList>"
         u"</gml:LineStringSegment></gml:segments></gml:Curve>"),
     "LINESTRING (0 0,1 1,2 0)", 0, 0},
    {"gml2_multilinestring",
     Gml(u"<gml:MultiLineString srsName=\"EPSG:4326\"><gml:lineStringMember><gml:LineString>"
         u"<gml:coordinates>0,0 1,1</gml:coordinates></gml:LineString></gml:lineStringMember>"
         u"<gml:lineStringMember><gml:LineString><gml:coordinates>5,5 6,6</gml:coordinates>"
         u"</gml:LineString></gml:lineStringMember></gml:MultiLineString>"),
     "MULTILINESTRING ((0 0,1 1),(5 5,6 6))", 4326, 1},
    {"gml32_multicurve_members",
     Gml32(u"<gml:MultiCurve gml:id=\"c\" srsName=\"urn:ogc:def:crs:EPSG::4326\"><gml:curveMember>"
           u"<gml:LineString gml:id=\"l1\"><gml:posList>0 1 2 3</gml:posList></gml:LineString>"
           u"</gml:curveMember><gml:curveMember><gml:Curve gml:id=\"l2\"><gml:segments>"
           u"<gml:LineStringSegment><gml:posList>4 5 6 7</gml:posList></gml:LineStringSegment>"
           u"</gml:segments></gml:Curve></gml:curveMember></gml:MultiCurve>"),
     "MULTILINESTRING ((1 0,3 2),(5 4,7 6))", 4326, 2},
    {"gml3_multicurve_curve_members",
     Gml(u"<gml:MultiCurve><gml:curveMembers><gml:LineString><gml:posList>0 0 1 1</gml:posList>"
         u"</gml:LineString><gml:LineString><gml:posList>2 2 3 3</gml:posList></gml:LineString>"
         u"</gml:curveMembers></gml:MultiCurve>"),
     "MULTILINESTRING ((0 0,1 1),(2 2,3 3))", 0, 0},

    // Polygons.
    {"gml2_polygon_with_hole",
     Gml(u"<gml:Polygon srsName=\"EPSG:4326\"><gml:outerBoundaryIs><gml:LinearRing>"
         u"<gml:coordinates>0,0 0,10 10,10 10,0 0,0</gml:coordinates></gml:LinearRing>"
         u"</gml:outerBoundaryIs><gml:innerBoundaryIs><gml:LinearRing><gml:coordinates>"
         u"2,2 4,2 4,4 2,4 2,2</gml:coordinates></gml:LinearRing></gml:innerBoundaryIs>"
         u"</gml:Polygon>"),
     "POLYGON ((0 0,0 10,10 10,10 0,0 0),(2 2,4 2,4 4,2 4,2 2))", 4326, 1},
    {"gml3_polygon_exterior_urn",
     Gml(u"<gml:Polygon srsName=\"urn:ogc:def:crs:EPSG::4326\"><gml:exterior><gml:LinearRing>"
         u"<gml:posList>0 0 10 0 10 10 0 10 0 0</gml:posList></gml:LinearRing></gml:exterior>"
         u"</gml:Polygon>"),
     "POLYGON ((0 0,0 10,10 10,10 0,0 0))", 4326, 2},
    {"gml3_open_ring_closed",
     Gml(u"<gml:Polygon><gml:exterior><gml:LinearRing><gml:posList>0 0 0 1 1 1"
         u"</gml:posList></gml:LinearRing></gml:exterior></gml:Polygon>"),
     "POLYGON ((0 0,0 1,1 1,0 0))", 0, 0},
    {"gml3_polygon_pos_ring",
     Gml(u"<gml:Polygon><gml:exterior><gml:LinearRing><gml:pos>0 0</gml:pos><gml:pos>0 1</gml:pos>"
         u"<gml:pos>1 1</gml:pos><gml:pos>0 0</gml:pos></gml:LinearRing></gml:exterior>"
         u"</gml:Polygon>"),
     "POLYGON ((0 0,0 1,1 1,0 0))", 0, 0},
    {"gml3_ring_of_curve_members",
     Gml(u"<gml:Polygon><gml:exterior><gml:Ring><gml:curveMember><gml:LineString>"
         u"<gml:posList>0 0 0 1 1 1</gml:posList></gml:LineString></gml:curveMember>"
         u"<gml:curveMember><gml:LineString><gml:posList>1 1 0 0</gml:posList></gml:LineString>"
         u"</gml:curveMember></gml:Ring></gml:exterior></gml:Polygon>"),
     "POLYGON ((0 0,0 1,1 1,0 0))", 0, 0},
    {"gml3_surface_patch",
     Gml(u"<gml:Surface srsName=\"EPSG:3857\"><gml:patches><gml:PolygonPatch><gml:exterior>"
         u"<gml:LinearRing><gml:posList>0 0 0 5 5 5 0 0</gml:posList></gml:LinearRing>"
         u"</gml:exterior></gml:PolygonPatch></gml:patches></gml:Surface>"),
     "POLYGON ((0 0,0 5,5 5,0 0))", 3857, 1},
    {"gml2_multipolygon",
     Gml(u"<gml:MultiPolygon srsName=\"EPSG:4326\"><gml:polygonMember><gml:Polygon>"
         u"<gml:outerBoundaryIs><gml:LinearRing><gml:coordinates>0,0 0,1 1,1 0,0"
         u"</gml:coordinates></gml:LinearRing></gml:outerBoundaryIs></gml:Polygon>"
         u"</gml:polygonMember><gml:polygonMember><gml:Polygon><gml:outerBoundaryIs>"
         u"<gml:LinearRing><gml:coordinates>5,5 5,6 6,6 5,5</gml:coordinates></gml:LinearRing>"
         u"</gml:outerBoundaryIs></gml:Polygon></gml:polygonMember></gml:MultiPolygon>"),
     "MULTIPOLYGON (((0 0,0 1,1 1,0 0)),((5 5,5 6,6 6,5 5)))", 4326, 1},
    {"gml32_multisurface_ogc_url",
     Gml32(u"<gml:MultiSurface gml:id=\"m\" srsName=\"http://www.opengis.net/def/crs/EPSG/0/4326\">"
           u"<gml:surfaceMember><gml:Polygon gml:id=\"a\"><gml:exterior><gml:LinearRing>"
           u"<gml:posList>0 0 1 0 1 1 0 0</gml:posList></gml:LinearRing></gml:exterior>"
           u"</gml:Polygon></gml:surfaceMember><gml:surfaceMember><gml:Polygon gml:id=\"b\">"
           u"<gml:exterior><gml:LinearRing><gml:posList>5 5 6 5 6 6 5 5</gml:posList>"
           u"</gml:LinearRing></gml:exterior></gml:Polygon></gml:surfaceMember>"
           u"</gml:MultiSurface>"),
     "MULTIPOLYGON (((0 0,0 1,1 1,0 0)),((5 5,5 6,6 6,5 5)))", 4326, 2},
    {"gml3_multisurface_surface_members",
     Gml(u"<gml:MultiSurface><gml:surfaceMembers><gml:Polygon><gml:exterior><gml:LinearRing>"
         u"<gml:posList>0 0 0 1 1 1 0 0</gml:posList></gml:LinearRing></gml:exterior>"
         u"</gml:Polygon></gml:surfaceMembers></gml:MultiSurface>"),
     "POLYGON ((0 0,0 1,1 1,0 0))", 0, 0},

    // Points of a multipoint.
    {"gml2_multipoint",
     Gml(u"<gml:MultiPoint srsName=\"EPSG:4326\"><gml:pointMember><gml:Point><gml:coordinates>"
         u"1,2</gml:coordinates></gml:Point></gml:pointMember><gml:pointMember><gml:Point>"
         u"<gml:coordinates>3,4</gml:coordinates></gml:Point></gml:pointMember>"
         u"</gml:MultiPoint>"),
     "MULTIPOINT ((1 2),(3 4))", 4326, 1},
    {"gml3_multipoint_point_members_urn",
     Gml(u"<gml:MultiPoint srsName=\"urn:ogc:def:crs:EPSG::4326\"><gml:pointMembers><gml:Point>"
         u"<gml:pos>2 1</gml:pos></gml:Point><gml:Point><gml:pos>4 3</gml:pos></gml:Point>"
         u"</gml:pointMembers></gml:MultiPoint>"),
     "MULTIPOINT ((1 2),(3 4))", 4326, 2},

    // Envelopes and boxes.
    {"gml2_box_coordinates",
     Gml(u"<gml:Box srsName=\"EPSG:4326\"><gml:coordinates>-10,40 20,60</gml:coordinates>"
         u"</gml:Box>"),
     "POLYGON ((-10 40,-10 60,20 60,20 40,-10 40))", 4326, 1},
    {"gml2_box_coord",
     Gml(u"<gml:Box><gml:coord><gml:X>1</gml:X><gml:Y>2</gml:Y></gml:coord><gml:coord>"
         u"<gml:X>3</gml:X><gml:Y>4</gml:Y></gml:coord></gml:Box>"),
     "POLYGON ((1 2,1 4,3 4,3 2,1 2))", 0, 0},
    {"gml3_envelope_urn_swaps",
     Gml(u"<gml:Envelope srsName=\"urn:ogc:def:crs:EPSG::4326\"><gml:lowerCorner>40 -10"
         u"</gml:lowerCorner><gml:upperCorner>60 20</gml:upperCorner></gml:Envelope>"),
     "POLYGON ((-10 40,-10 60,20 60,20 40,-10 40))", 4326, 2},
    {"gml32_envelope_epsg",
     Gml32(u"<gml:Envelope srsName=\"EPSG:4326\"><gml:lowerCorner>-10 40</gml:lowerCorner>"
           u"<gml:upperCorner>20 60</gml:upperCorner></gml:Envelope>"),
     "POLYGON ((-10 40,-10 60,20 60,20 40,-10 40))", 4326, 1},
    {"gml3_envelope_two_pos",
     Gml(u"<gml:Envelope><gml:pos>1 2</gml:pos><gml:pos>3 4</gml:pos></gml:Envelope>"),
     "POLYGON ((1 2,1 4,3 4,3 2,1 2))", 0, 0},
};

class GmlReadCases : public ::testing::TestWithParam<ReadCase> {};

TEST_P(GmlReadCases, ReadsGeometrySystemAndAxisOrder) {
    const ReadCase& c = GetParam();
    ComPtr<IGmlGeometry> object;
    // Stops the test here on failure, because the checks below need the object. The reader's error
    // text is added to the message, which shows the reason for a refused row.
    ASSERT_EQ(Read(c.xml, c.settings, &object), S_OK) << gmltest::Utf8(gmltest::ErrorText());
    ComPtr<IGeometry> g;
    ASSERT_EQ(object->get_Geometry(g.Put()), S_OK);
    // Comparing text checks the type, the number of parts, the order of rings and the axis order
    // at once. Coordinates left unswapped would show up as 50 10 instead of 10 50.
    EXPECT_EQ(Wkt(g.Get()), c.wkt);
    EXPECT_EQ(gmltest::SrsCode(g.Get()), c.code);
    // No row expects -1, so a getter that succeeds without writing a value still fails the
    // comparison.
    LONG format = -1;
    EXPECT_EQ(object->get_SrsFormat(&format), S_OK);
    EXPECT_EQ(format, c.format);
}

// The row names become part of the test names, so a new row needs a unique name made of letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Encodings, GmlReadCases, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A document that must be refused. All rows share one result code, so the message is what shows
// that the intended rule refused the input and not some other one.
struct BadCase {
    const char* name;
    std::u16string xml;
    // Matched as a substring, so a row can leave out the parts of the text that it doesn't care
    // about.
    const char16_t* message;  // part of the error text
};

// The counts sit close to the limits. Five values don't divide by dimension 2, nor four by
// dimension 3. In "0,0 1" the second tuple has one value. A line with one position is too short,
// and so is a ring with two, while the open ring of three positions in kCases is accepted. The
// word inf is refused like abc, although number parsers commonly accept it. An arc is an error, so
// it isn't silently replaced by straight lines.
const BadCase kBad[] = {
    {"point_without_coordinates", Gml(u"<gml:Point srsName=\"EPSG:4326\"/>"),
     u"gml:Point has no coordinates"},
    {"pos_with_one_value", Gml(u"<gml:Point><gml:pos>10</gml:pos></gml:Point>"),
     u"gml:pos holds 1 values"},
    {"poslist_odd_count",
     Gml(u"<gml:LineString><gml:posList>0 0 1 1 2</gml:posList></gml:LineString>"),
     u"not a multiple of the dimension (2)"},
    {"poslist_not_multiple_of_3d",
     Gml(u"<gml:LineString srsDimension=\"3\"><gml:posList>0 0 1 1</gml:posList>"
         u"</gml:LineString>"),
     u"not a multiple of the dimension (3)"},
    {"coordinates_single_value",
     Gml(u"<gml:LineString><gml:coordinates>0,0 1</gml:coordinates></gml:LineString>"),
     u"single value"},
    {"not_a_number", Gml(u"<gml:Point><gml:pos>10 abc</gml:pos></gml:Point>"),
     u"\"abc\" is not a coordinate value"},
    {"infinite_value", Gml(u"<gml:Point><gml:pos>10 inf</gml:pos></gml:Point>"),
     u"is not a coordinate value"},
    {"unknown_srsname",
     Gml(u"<gml:Point srsName=\"EPSG:999999\"><gml:pos>1 2</gml:pos></gml:Point>"),
     u"The coordinate reference system 'EPSG:999999' is not supported."},
    {"garbled_srsname",
     Gml(u"<gml:Point srsName=\"my-own-crs\"><gml:pos>1 2</gml:pos></gml:Point>"),
     u"'my-own-crs' is not supported"},
    {"line_with_one_position",
     Gml(u"<gml:LineString><gml:posList>0 0</gml:posList></gml:LineString>"), u"too few positions"},
    {"polygon_without_exterior",
     Gml(u"<gml:Polygon><gml:interior><gml:LinearRing><gml:posList>0 0 0 1 1 1 0 0"
         u"</gml:posList></gml:LinearRing></gml:interior></gml:Polygon>"),
     u"has no exterior ring"},
    {"ring_too_small",
     Gml(u"<gml:Polygon><gml:exterior><gml:LinearRing><gml:posList>0 0 1 1</gml:posList>"
         u"</gml:LinearRing></gml:exterior></gml:Polygon>"),
     u"too few positions"},
    {"envelope_one_corner",
     Gml(u"<gml:Envelope><gml:lowerCorner>0 0</gml:lowerCorner></gml:Envelope>"),
     u"exactly two corners"},
    {"arc_segment",
     Gml(u"<gml:Curve><gml:segments><gml:Arc><gml:posList>0 0 1 1 2 0</gml:posList></gml:Arc>"
         u"</gml:segments></gml:Curve>"),
     u"gml:Arc are not supported"},
    {"bad_srs_dimension",
     Gml(u"<gml:Point srsDimension=\"4\"><gml:pos>1 2 3 4</gml:pos></gml:Point>"),
     u"neither 2 nor 3"},
    {"not_gml_namespace", u"<Point xmlns=\"urn:other\"><pos>1 2</pos></Point>",
     u"not in a GML namespace"},
};

class GmlReadRefusals : public ::testing::TestWithParam<BadCase> {};

TEST_P(GmlReadRefusals, RefusesWithAClearError) {
    const BadCase& c = GetParam();
    // Only the row outside the GML namespaces contains urn:other. It names the point class
    // explicitly, and the other rows pass null.
    const OLECHAR* className =
        c.xml.find(u"urn:other") != std::u16string::npos ? c_gml_class_point : nullptr;
    // The null third argument means that no object is asked for: a refusal is judged by its result
    // code and error text alone.
    EXPECT_EQ(Read(c.xml, {}, nullptr, className), E_INVALIDARG);
    std::u16string text = gmltest::ErrorText();
    // The actual text is printed on failure, since a mismatch usually means that another rule
    // refused the input first.
    EXPECT_NE(text.find(c.message), std::u16string::npos) << gmltest::Utf8(text);
}

INSTANTIATE_TEST_SUITE_P(BadInput, GmlReadRefusals, ::testing::ValuesIn(kBad),
                         [](const auto& info) { return std::string(info.param.name); });

// The polygon itself is well formed, and its ring has the same positions as one that kCases reads
// successfully. What makes it fail is the request for the point class.
TEST(GmlRead, ClassRefusesElementsOfAnotherKind) {
    auto xml =
        Gml(u"<gml:Polygon><gml:exterior><gml:LinearRing><gml:posList>0 0 0 1 1 1 0 0"
            u"</gml:posList></gml:LinearRing></gml:exterior></gml:Polygon>");
    EXPECT_EQ(Read(xml, {}, nullptr, c_gml_class_point), E_INVALIDARG);
    // Malformed input gives E_INVALIDARG as well, so the text is needed to show that the kind of
    // element was the reason.
    EXPECT_NE(gmltest::ErrorText().find(u"not a geometry of the kind"), std::u16string::npos);
}

// An aggregate without members is valid, unlike a gml:Point without coordinates, which kBad
// expects to be refused.
TEST(GmlRead, EmptyAggregateReadsAsEmptyGeometry) {
    ComPtr<IGmlGeometry> object;
    ASSERT_EQ(Read(Gml(u"<gml:MultiSurface srsName=\"EPSG:4326\"/>"), {}, &object), S_OK);
    ComPtr<IGeometry> g;
    object->get_Geometry(g.Put());
    // Starts as false, so the expected true has to be set by get_IsEmpty.
    VARIANT_BOOL empty = VARIANT_FALSE;
    g->get_IsEmpty(&empty);
    EXPECT_EQ(empty, VARIANT_TRUE);
    // The srsName must be applied even though there are no coordinates to go with it.
    EXPECT_EQ(gmltest::SrsCode(g.Get()), 4326);
}

TEST(GmlRead, InteriorRingsBelongToTheirPolygonAsWritten) {
    // Two members; the hole lies inside the second one only.
    ComPtr<IGmlGeometry> object;
    // There is no srsName and the settings are the defaults, so the positions keep their written
    // order and can be compared directly with the text below.
    ASSERT_EQ(Read(Gml(u"<gml:MultiSurface><gml:surfaceMember><gml:Polygon><gml:exterior>"
                       u"<gml:LinearRing><gml:posList>0 0 0 1 1 1 1 0 0 0</gml:posList>"
                       u"</gml:LinearRing></gml:exterior></gml:Polygon></gml:surfaceMember>"
                       u"<gml:surfaceMember><gml:Polygon><gml:exterior><gml:LinearRing>"
                       u"<gml:posList>5 5 5 9 9 9 9 5 5 5</gml:posList></gml:LinearRing>"
                       u"</gml:exterior><gml:interior><gml:LinearRing><gml:posList>6 6 7 6 7 7 "
                       u"6 7 6 6</gml:posList></gml:LinearRing></gml:interior></gml:Polygon>"
                       u"</gml:surfaceMember></gml:MultiSurface>"),
                   {}, &object),
              S_OK);
    ComPtr<IGeometry> g;
    object->get_Geometry(g.Put());
    // The hole must be listed inside the second polygon, with the ring positions in the order of
    // the document. The area alone couldn't prove this, because it would be the same sum if the
    // hole were listed under the first polygon and simply subtracted.
    EXPECT_EQ(Wkt(g.Get()),
              "MULTIPOLYGON (((0 0,0 1,1 1,1 0,0 0)),((5 5,5 9,9 9,9 5,5 5),"
              "(6 6,7 6,7 7,6 7,6 6)))");
    double area = 0;
    g.As<IPolygon>()->get_Area(&area);
    // The first square has area 1, the second is 4 by 4 and has 16, and the hole takes away 1,
    // which leaves 16. A hole counted as a further part would give 18.
    EXPECT_DOUBLE_EQ(area, 1 + 16 - 1);
}

TEST(GmlRead, SwapAxisFlagsOverrideTheDefinition) {
    // A caller that knows the system has latitude first says so; the URN then swaps even
    // for a code whose definition would not.
    Settings s;
    // The urn_projected_system_keeps_order row shows that 3857 isn't swapped by default. With this
    // flag "2 1" must read as POINT (1 2), so the swap can only come from the setting.
    s.swap = 1;
    ComPtr<IGmlGeometry> object;
    ASSERT_EQ(Read(Gml(u"<gml:Point srsName=\"urn:ogc:def:crs:EPSG::3857\"><gml:pos>2 1"
                       u"</gml:pos></gml:Point>"),
                   s, &object),
              S_OK);
    ComPtr<IGeometry> g;
    object->get_Geometry(g.Put());
    EXPECT_EQ(Wkt(g.Get()), "POINT (1 2)");
}

}  // namespace
