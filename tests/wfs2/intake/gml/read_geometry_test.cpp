/*
 * Checks readGeometry from a GML snippet to a geometry object or an exception entry. Most cases go
 * the same way: Load puts a reader on the root element, readGeometry fills a geometry and returns
 * a bool, and the helpers CodeOf, PointsOf and PartsOf take the result apart for comparison. A
 * refusal must return false and leave one entry in the report, whose lists are parallel, so index
 * 0 in each list belongs to the same entry. The tables use 0 in the code or type column to mean
 * that the element must be refused.
 */
#include "wfs2/intake/gml/read_geometry.h"

#include <gtest/gtest.h>

#include "core/property_set.h"
#include "core/variant.h"
#include "tests/wfs2/intake/gml/gml_test_support.h"
#include "wfs2/intake/exception_report.h"

using namespace gmltest;

namespace {

class ReadGeometryTest : public ::testing::Test {
  protected:
    // A fatal failure in SetUp keeps the test body from running, so the tests can use config
    // without checking it.
    void SetUp() override { ASSERT_EQ(KwCreateInstance(CLSID_PropertySet, config), S_OK); }
    ComPtr<IPropertySet> config;
    ExceptionReport report;
};

// One call of readGeometry with the settings that decide the axis order and the fallback system,
// and what must come of it. For a refused case the field first is not looked at.
struct BridgeCase {
    const char16_t* snippet;
    const char16_t* axisOrder;  // AxisOrderWFS20, or null
    const char16_t* defaultSrsName;
    LONG code;  // of the result; 0: refused
    XYZ first;
};

TEST_F(ReadGeometryTest, ElementsToGeometriesOrEntries) {
    // The same text "52 5" runs through several settings to show which one decides. Read latitude
    // first it gives x 5 and y 52; read longitude first it gives x 52 and y 5. CRS84 stays
    // longitude first even under LatLong, though its result also carries code 4326. The last two
    // cases are refusals: three numbers in a pos with no dimension declared, and an element that
    // is not a supported geometry.
    const BridgeCase cases[] = {
        {u"<gml:Point srsName=\"EPSG:3857\"><gml:pos>1 2</gml:pos></gml:Point>",
         nullptr,
         u"EPSG:4326",
         3857,
         {1, 2}},
        // The request's srsName serves an element without its own; 4326 reads latitude first.
        {u"<gml:Point><gml:pos>52 5</gml:pos></gml:Point>",
         nullptr,
         u"urn:ogc:def:crs:EPSG::4326",
         4326,
         {5, 52}},
        // The urn form is latitude first whatever the setting; the short form follows it.
        {u"<gml:Point><gml:pos>52 5</gml:pos></gml:Point>",
         u"LongLat",
         u"urn:ogc:def:crs:EPSG::4326",
         4326,
         {5, 52}},
        {u"<gml:Point><gml:pos>52 5</gml:pos></gml:Point>",
         u"LongLat",
         u"EPSG:4326",
         4326,
         {52, 5}},
        {u"<gml:Point><gml:pos>52 5</gml:pos></gml:Point>",
         u"LatLong",
         u"EPSG:4326",
         4326,
         {5, 52}},
        {u"<gml:Point><gml:pos>52 5</gml:pos></gml:Point>",
         u"LatLong",
         u"urn:ogc:def:crs:OGC:1.3:CRS84",
         4326,
         {52, 5}},
        {u"<gml:LineString srsName=\"EPSG:3857\"><gml:posList>1 2 3 4</gml:posList>"
         u"</gml:LineString>",
         nullptr,
         u"",
         3857,
         {1, 2}},
        {u"<gml:MultiPoint srsName=\"EPSG:3857\"><gml:pointMember><gml:Point><gml:pos>7 8"
         u"</gml:pos></gml:Point></gml:pointMember></gml:MultiPoint>",
         nullptr,
         u"",
         3857,
         {7, 8}},
        {u"<gml:Point srsName=\"EPSG:3857\"><gml:pos>1 2 3</gml:pos></gml:Point>",
         nullptr,
         u"",
         0,
         {}},
        {u"<gml:Solid/>", nullptr, u"", 0, {}},
    };
    for (const BridgeCase& c : cases) {
        SCOPED_TRACE(Narrow(c.snippet));
        // Report and settings are new for each case, so the count of entries and the axis order
        // can't carry over from the case before.
        ExceptionReport entries;
        ComPtr<IPropertySet> settings;
        ASSERT_EQ(KwCreateInstance(CLSID_PropertySet, settings), S_OK);
        // With null the property is not set at all, which tests the default and not an empty
        // value.
        if (c.axisOrder) settings->SetProperty(u"AxisOrderWFS20", Variant(c.axisOrder));
        ComPtr<IXMLReader> reader = Load(c.snippet);
        // Taken before the read and compared after it: readGeometry must leave the reader on an
        // element of the same name, whether it succeeds or refuses, so that a caller can go on
        // from a known place.
        const std::u16string name = NameOf(reader.Get());
        ComPtr<IGeometry> geometry;
        const bool read = readGeometry(reader.Get(), geometry, settings.Get(), u"2.0.0",
                                       c.defaultSrsName, &entries);
        EXPECT_EQ(NameOf(reader.Get()), name);
        if (c.code == 0) {
            EXPECT_FALSE(read);
            EXPECT_FALSE(geometry);
            // Fatal, because the lines below index the entry lists at 0.
            ASSERT_EQ(entries.Count(), 1u);
            EXPECT_EQ(entries.m_sources[0], u"readGeometry");
            EXPECT_EQ(entries.m_exceptionCodes[0], u"InvalidParameterValue");
            EXPECT_EQ(entries.m_locators[0], u"Unknown");
            EXPECT_EQ(entries.m_texts[0], u"The geometry was not recognized.");
            EXPECT_EQ(entries.m_httpStatuses[0], u"400");
            continue;
        }
        ASSERT_TRUE(read);
        EXPECT_TRUE(entries.Empty());
        EXPECT_EQ(CodeOf(geometry), c.code);
        std::vector<XYZ> points = PointsOf(geometry);
        // A geometry that hands out no points directly is looked at through its parts, and the
        // first point of the first part is compared.
        if (points.empty()) {
            const auto parts = PartsOf(geometry);
            ASSERT_FALSE(parts.empty());
            points = parts[0];
        }
        ASSERT_FALSE(points.empty());
        EXPECT_DOUBLE_EQ(points[0].x, c.first.x);
        EXPECT_DOUBLE_EQ(points[0].y, c.first.y);
    }
}

// The srsDimension on the Point applies to the pos inside it, which has none of its own. Without
// that attribute the same three numbers are refused, as the table above shows.
TEST_F(ReadGeometryTest, ElementDimensionSetsTheDefault) {
    ComPtr<IGeometry> geometry;
    ASSERT_TRUE(readGeometry(
        Load(u"<gml:Point srsName=\"EPSG:3857\" srsDimension=\"3\"><gml:pos>1 2 3</gml:pos>"
             u"</gml:Point>")
            .Get(),
        geometry, config.Get(), u"2.0.0", u"", &report));
    EXPECT_TRUE(IsZAware(geometry));
    EXPECT_EQ(PointsOf(geometry)[0].z, 3);
    // No report to write to is not a crash.
    EXPECT_FALSE(
        readGeometry(Load(u"<gml:Solid/>").Get(), geometry, nullptr, u"2.0.0", u"", nullptr));
}

// Feature values and filter operands alike: an aggregate of one kind becomes one geometry of that
// kind, and GML 3.1.1 (the GML namespace with pos and posList) is read like GML 3.2.
TEST_F(ReadGeometryTest, FeatureValuesMergeAggregatesAndReadGml311) {
    struct Case {
        const char16_t* snippet;
        // Besides the kind, this tells the loop whether readGeometry must return true or false.
        LONG type;  // of the value; 0: refused
        // Rings of a polygon or paths of a polyline; 0 for a point, whose coordinates are then
        // read through PointsOf.
        size_t parts;
        XYZ first;
    };
    // The MultiSurface holds one polygon with a hole and one without, so the merged polygon has 2
    // + 1 = 3 rings. The two curves become a polyline of 2 paths. A MultiGeometry that mixes a
    // point and a line has no single kind to become and is refused.
    const Case cases[] = {
        {u"<gml:MultiSurface srsName=\"EPSG:3857\"><gml:surfaceMember><gml:Polygon><gml:exterior>"
         u"<gml:LinearRing><gml:posList>0 0 0 4 4 4 4 0 0 0</gml:posList></gml:LinearRing>"
         u"</gml:exterior><gml:interior><gml:LinearRing><gml:posList>1 1 2 1 2 2 1 1"
         u"</gml:posList></gml:LinearRing></gml:interior></gml:Polygon></gml:surfaceMember>"
         u"<gml:surfaceMember><gml:Polygon><gml:exterior><gml:LinearRing><gml:posList>"
         u"9 9 9 10 10 10 9 9</gml:posList></gml:LinearRing></gml:exterior></gml:Polygon>"
         u"</gml:surfaceMember></gml:MultiSurface>",
         geometryPolygon,
         3,
         {0, 0}},
        {u"<gml:MultiCurve srsName=\"EPSG:3857\"><gml:curveMember><gml:LineString><gml:posList>"
         u"1 2 3 4</gml:posList></gml:LineString></gml:curveMember><gml:curveMember>"
         u"<gml:LineString><gml:posList>5 6 7 8</gml:posList></gml:LineString></gml:curveMember>"
         u"</gml:MultiCurve>",
         geometryPolyline,
         2,
         {1, 2}},
        {u"<gml:MultiGeometry srsName=\"EPSG:3857\"><gml:geometryMember><gml:Point><gml:pos>1 2"
         u"</gml:pos></gml:Point></gml:geometryMember><gml:geometryMember><gml:LineString>"
         u"<gml:posList>1 2 3 4</gml:posList></gml:LineString></gml:geometryMember>"
         u"</gml:MultiGeometry>",
         0,
         0,
         {}},
        {u"<gml:Point xmlns:gml=\"http://www.opengis.net/gml\" srsName=\"EPSG:3857\">"
         u"<gml:pos>5 6</gml:pos></gml:Point>",
         geometryPoint,
         0,
         {5, 6}},
        {u"<gml:Polygon xmlns:gml=\"http://www.opengis.net/gml\" srsName=\"EPSG:3857\">"
         u"<gml:exterior><gml:LinearRing><gml:posList>0 0 0 4 4 4 0 0</gml:posList>"
         u"</gml:LinearRing></gml:exterior></gml:Polygon>",
         geometryPolygon,
         1,
         {0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Narrow(c.snippet));
        ExceptionReport entries;
        ComPtr<IXMLReader> reader = Load(c.snippet);
        const std::u16string name = NameOf(reader.Get());
        ComPtr<IGeometry> value;
        const bool read = readGeometry(reader.Get(), value, config.Get(), u"2.0.0", u"", &entries);
        EXPECT_EQ(NameOf(reader.Get()), name);
        // Fatal on a mismatch: a wrong success would otherwise go on to read an entry that isn't
        // there, and a wrong refusal would use a null value.
        ASSERT_EQ(read, c.type != 0);
        if (!read) {
            // The text differs from the "not recognized" one for a Solid: here the outer element
            // is known but its members do not fit together.
            EXPECT_EQ(entries.m_texts.front(), u"Unknown geometry type was found.");
            continue;
        }
        LONG type = 0;
        value->get_GeometryType(&type);
        EXPECT_EQ(type, c.type);
        EXPECT_EQ(CodeOf(value), 3857);
        if (c.parts) {
            EXPECT_EQ(PartsOf(value).size(), c.parts);
        }
        // For parts, the first one must be the first in the document, so the outer ring of the
        // first polygon comes before its hole.
        const std::vector<XYZ> points = c.parts ? PartsOf(value)[0] : PointsOf(value);
        ASSERT_FALSE(points.empty());
        const XYZ first = points[0];
        EXPECT_EQ(first.x, c.first.x);
        EXPECT_EQ(first.y, c.first.y);
    }
}

// The system is named in both notations, short and urn, with a code that is not supported. The
// locator must be srsName and not the "Unknown" of a geometry that can't be read, so a client can
// tell which value to change.
TEST_F(ReadGeometryTest, UnknownSystemIsRefusedWithLocatorSrsName) {
    for (const char16_t* snippet :
         {u"<gml:Point srsName=\"EPSG:99999\"><gml:pos>52 5</gml:pos></gml:Point>",
          u"<gml:Point srsName=\"urn:ogc:def:crs:EPSG::32690\"><gml:pos>52 "
          u"5</gml:pos></gml:Point>"}) {
        SCOPED_TRACE(Narrow(snippet));
        ExceptionReport entries;
        ComPtr<IGeometry> geometry;
        EXPECT_FALSE(
            readGeometry(Load(snippet).Get(), geometry, config.Get(), u"2.0.0", u"", &entries));
        EXPECT_FALSE(geometry);
        ASSERT_EQ(entries.Count(), 1u);
        EXPECT_EQ(entries.m_locators[0], u"srsName");
        // Only the end of the text is compared, which leaves open how the refused name is written
        // before it.
        EXPECT_NE(entries.m_texts[0].find(u"' is not supported."), std::u16string::npos);
    }
}

}  // namespace
