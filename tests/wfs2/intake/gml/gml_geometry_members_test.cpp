// The GML readers keep every member of a composite or orientable curve (its orientation
// applied), read MultiSurface operands, and read GML 3.1.1 pos and posList where WFS 1.1.0
// sends them; each result compared with its WKT.
#include <gtest/gtest.h>

#include "core/property_set.h"
#include "tests/wfs2/intake/gml/gml_test_support.h"
#include "wfs2/intake/exception_report.h"
#include "wfs2/intake/gml/read_geometry.h"

using namespace gmltest;

namespace {

// The %.15g format drops a trailing fraction, so 3.0 prints as "3" and matches the whole numbers
// in the expected strings, while rounding noise in the last bits vanishes (0.1 + 0.2 prints
// "0.3"). The longest result, with sign, point and a three-digit exponent, stays well within the
// 32 bytes.
void AppendNumber(std::string& out, double v) {
    char buffer[32];
    snprintf(buffer, sizeof buffer, "%.15g", v);
    out += buffer;
}

// Writes the bracketed list that the WKT forms here share, with a comma before each point but the
// first: (0,0) and (1,1) give "(0 0,1 1)". Z is left out, so a comparison through this text says
// nothing about heights. An empty list gives "()".
void AppendPoints(std::string& out, const std::vector<XYZ>& points) {
    out += '(';
    for (size_t i = 0; i < points.size(); ++i) {
        if (i) out += ',';
        AppendNumber(out, points[i].x);
        out += ' ';
        AppendNumber(out, points[i].y);
    }
    out += ')';
}

// WKT of what was read: a polyline of several parts is a MULTILINESTRING, a polygon lists all
// of its rings.
std::string Wkt(const ComPtr<IGeometry>& geometry) {
    // A missing geometry or a failed type query becomes the text "none", which no row expects. A
    // reader that produced nothing thus shows up as an ordinary mismatch instead of a call through
    // a null pointer.
    LONG type = 0;
    if (!geometry || FAILED(geometry->get_GeometryType(&type))) return "none";
    std::string out;
    // A point has no parts to list, so it is written from its own coordinates and returns before
    // PartsOf is called.
    if (type == geometryPoint) {
        out = "POINT ";
        AppendPoints(out, PointsOf(geometry));
        return out;
    }
    const std::vector<std::vector<XYZ>> parts = PartsOf(geometry);
    // The number of parts picks the keyword: one part is a LINESTRING, so a composite whose
    // members were joined reads differently from one whose members stayed apart.
    if (type == geometryPolyline && parts.size() == 1) {
        out = "LINESTRING ";
        AppendPoints(out, parts[0]);
        return out;
    }
    // By now the geometry is a polyline without exactly one part, or something that is neither a
    // point nor a polyline. The latter is labelled POLYGON whatever its type, so a row for another
    // kind of geometry needs a branch of its own above.
    out = type == geometryPolyline ? "MULTILINESTRING (" : "POLYGON (";
    for (size_t i = 0; i < parts.size(); ++i) {
        if (i) out += ',';
        AppendPoints(out, parts[i]);
    }
    // Closes the outer bracket opened with the keyword; AppendPoints has already closed those of
    // the parts.
    return out + ')';
}

// One document fragment with the text it must read as. The name appears only in failure output.
struct MemberCase {
    const char* name;
    // Passed on to readGeometry as the version. The 1.1.0 and 1.0.0 rows bind the gml prefix in
    // the snippet itself, the 2.0.0 rows do not, so a row's version and its namespace have to be
    // changed together.
    const char16_t* version;
    const char16_t* snippet;
    const char* wkt;
};

// Where curve members meet, the shared point is kept once: 0 0 1 1 followed by 1 1 2 0 gives three
// points, not four. Members that do not meet start a new part. Orientation "-" reverses the order
// of the points, and over a composite it acts on the joined line, so 0 0, 1 1, 2 0 comes back as 2
// 0, 1 1, 0 0. The polygons of a MultiSurface end up as rings of one polygon.
TEST(GmlGeometryMembers, EveryMemberReadAsItsWkt) {
    const MemberCase cases[] = {
        {"composite curve of two members", u"2.0.0",
         u"<gml:CompositeCurve gml:id=\"c\" srsName=\"EPSG:3857\">"
         u"<gml:curveMember><gml:LineString gml:id=\"a\"><gml:posList>0 0 1 1</gml:posList>"
         u"</gml:LineString></gml:curveMember><gml:curveMember><gml:LineString gml:id=\"b\">"
         u"<gml:posList>1 1 2 0</gml:posList></gml:LineString></gml:curveMember>"
         u"</gml:CompositeCurve>",
         "LINESTRING (0 0,1 1,2 0)"},
        {"composite curve of three members", u"2.0.0",
         u"<gml:CompositeCurve gml:id=\"c\" srsName=\"EPSG:3857\">"
         u"<gml:curveMember><gml:LineString gml:id=\"a\"><gml:posList>0 0 1 1</gml:posList>"
         u"</gml:LineString></gml:curveMember><gml:curveMember><gml:LineString gml:id=\"b\">"
         u"<gml:posList>1 1 2 0</gml:posList></gml:LineString></gml:curveMember>"
         u"<gml:curveMember><gml:LineString gml:id=\"d\"><gml:posList>2 0 3 3</gml:posList>"
         u"</gml:LineString></gml:curveMember></gml:CompositeCurve>",
         "LINESTRING (0 0,1 1,2 0,3 3)"},
        {"composite curve whose members do not meet", u"2.0.0",
         u"<gml:CompositeCurve gml:id=\"c\" srsName=\"EPSG:3857\">"
         u"<gml:curveMember><gml:LineString gml:id=\"a\"><gml:posList>0 0 1 1</gml:posList>"
         u"</gml:LineString></gml:curveMember><gml:curveMember><gml:LineString gml:id=\"b\">"
         u"<gml:posList>5 5 6 6</gml:posList></gml:LineString></gml:curveMember>"
         u"</gml:CompositeCurve>",
         "MULTILINESTRING ((0 0,1 1),(5 5,6 6))"},
        {"orientable curve, orientation +", u"2.0.0",
         u"<gml:OrientableCurve gml:id=\"o\" srsName=\"EPSG:3857\" orientation=\"+\">"
         u"<gml:baseCurve><gml:LineString gml:id=\"a\"><gml:posList>0 0 1 1 2 0</gml:posList>"
         u"</gml:LineString></gml:baseCurve></gml:OrientableCurve>",
         "LINESTRING (0 0,1 1,2 0)"},
        {"orientable curve, orientation -", u"2.0.0",
         u"<gml:OrientableCurve gml:id=\"o\" srsName=\"EPSG:3857\" orientation=\"-\">"
         u"<gml:baseCurve><gml:LineString gml:id=\"a\"><gml:posList>0 0 1 1 2 0</gml:posList>"
         u"</gml:LineString></gml:baseCurve></gml:OrientableCurve>",
         "LINESTRING (2 0,1 1,0 0)"},
        {"orientable curve - over a composite", u"2.0.0",
         u"<gml:OrientableCurve gml:id=\"o\" srsName=\"EPSG:3857\" orientation=\"-\">"
         u"<gml:baseCurve><gml:CompositeCurve gml:id=\"c\"><gml:curveMember>"
         u"<gml:LineString gml:id=\"a\"><gml:posList>0 0 1 1</gml:posList></gml:LineString>"
         u"</gml:curveMember><gml:curveMember><gml:LineString gml:id=\"b\"><gml:posList>1 1 2 0"
         u"</gml:posList></gml:LineString></gml:curveMember></gml:CompositeCurve></gml:baseCurve>"
         u"</gml:OrientableCurve>",
         "LINESTRING (2 0,1 1,0 0)"},
        {"multi surface of two polygons", u"2.0.0",
         u"<gml:MultiSurface gml:id=\"m\" srsName=\"EPSG:3857\"><gml:surfaceMember>"
         u"<gml:Polygon gml:id=\"p\"><gml:exterior><gml:LinearRing><gml:posList>0 0 1 0 1 1 0 0"
         u"</gml:posList></gml:LinearRing></gml:exterior></gml:Polygon></gml:surfaceMember>"
         u"<gml:surfaceMember><gml:Polygon gml:id=\"q\"><gml:exterior><gml:LinearRing>"
         u"<gml:posList>5 5 6 5 6 6 5 5</gml:posList></gml:LinearRing></gml:exterior>"
         u"</gml:Polygon></gml:surfaceMember></gml:MultiSurface>",
         "POLYGON ((0 0,1 0,1 1,0 0),(5 5,6 5,6 6,5 5))"},
        {"GML 3.1.1 point with pos", u"1.1.0",
         u"<gml:Point xmlns:gml=\"http://www.opengis.net/gml\" srsName=\"EPSG:3857\">"
         u"<gml:pos>1 2</gml:pos></gml:Point>",
         "POINT (1 2)"},
        {"GML 3.1.1 line string with posList", u"1.1.0",
         u"<gml:LineString xmlns:gml=\"http://www.opengis.net/gml\" srsName=\"EPSG:3857\">"
         u"<gml:posList>0 0 1 1 2 0</gml:posList></gml:LineString>",
         "LINESTRING (0 0,1 1,2 0)"},
        {"GML 3.1.1 polygon with posList", u"1.1.0",
         u"<gml:Polygon xmlns:gml=\"http://www.opengis.net/gml\" srsName=\"EPSG:3857\">"
         u"<gml:exterior><gml:LinearRing><gml:posList>0 0 4 0 4 4 0 0</gml:posList>"
         u"</gml:LinearRing></gml:exterior></gml:Polygon>",
         "POLYGON ((0 0,4 0,4 4,0 0))"},
        {"GML 3.1.1 multi surface", u"1.1.0",
         u"<gml:MultiSurface xmlns:gml=\"http://www.opengis.net/gml\" srsName=\"EPSG:3857\">"
         u"<gml:surfaceMember><gml:Polygon><gml:exterior><gml:LinearRing><gml:posList>"
         u"0 0 1 0 1 1 0 0</gml:posList></gml:LinearRing></gml:exterior></gml:Polygon>"
         u"</gml:surfaceMember></gml:MultiSurface>",
         "POLYGON ((0 0,1 0,1 1,0 0))"},
        {"GML 2 coordinates at 1.0.0 still read", u"1.0.0",
         u"<gml:LineString xmlns:gml=\"http://www.opengis.net/gml\" srsName=\"EPSG:3857\">"
         u"<gml:coordinates>0,0 1,1</gml:coordinates></gml:LineString>",
         "LINESTRING (0 0,1 1)"},
    };
    // Configuration, report and geometry are created anew for each row, so nothing left by one row
    // can make the next one pass.
    for (const MemberCase& c : cases) {
        SCOPED_TRACE(c.name);
        ComPtr<IPropertySet> config;
        // Without the property set there is nothing to pass to the reader, so a failure here ends
        // the test rather than just the row.
        ASSERT_EQ(KwCreateInstance(CLSID_PropertySet, config), S_OK);
        ExceptionReport report;
        ComPtr<IXMLReader> reader = Load(c.snippet);
        ComPtr<IGeometry> geometry;
        // This expectation does not stop the row: after a refusal the geometry goes on to Wkt, so
        // the log holds the text of the exception report and the mismatch together.
        EXPECT_TRUE(readGeometry(reader.Get(), geometry, config.Get(), c.version, u"", &report))
            << Narrow(report.DocumentText());
        EXPECT_EQ(Wkt(geometry), c.wkt);
        // In these snippets srsName stands on the outermost element alone, so the code 3857 also
        // shows that the reference reaches a result assembled from members that name none.
        EXPECT_EQ(CodeOf(geometry), 3857);
    }
}

}  // namespace
