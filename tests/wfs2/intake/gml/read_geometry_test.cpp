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
    void SetUp() override { ASSERT_EQ(KwCreateInstance(CLSID_PropertySet, config), S_OK); }
    ComPtr<IPropertySet> config;
    ExceptionReport report;
};

struct BridgeCase {
    const char16_t* snippet;
    const char16_t* axisOrder;  // AxisOrderWFS20, or null
    const char16_t* defaultSrsName;
    LONG code;  // of the result; 0: refused
    XYZ first;
};

TEST_F(ReadGeometryTest, ElementsToGeometriesOrEntries) {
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
        {u"<gml:Point><gml:pos>52 5</gml:pos></gml:Point>",
         u"LatLong",
         u"urn:ogc:def:crs:EPSG::4326",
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
        ExceptionReport entries;
        ComPtr<IPropertySet> settings;
        ASSERT_EQ(KwCreateInstance(CLSID_PropertySet, settings), S_OK);
        if (c.axisOrder) settings->SetProperty(u"AxisOrderWFS20", Variant(c.axisOrder));
        ComPtr<IXMLReader> reader = Load(c.snippet);
        const std::u16string name = NameOf(reader.Get());
        ComPtr<IGeometry> geometry;
        const bool read = readGeometry(reader.Get(), geometry, settings.Get(), u"2.0.0",
                                       c.defaultSrsName, &entries);
        EXPECT_EQ(NameOf(reader.Get()), name);
        if (c.code == 0) {
            EXPECT_FALSE(read);
            EXPECT_FALSE(geometry);
            ASSERT_EQ(entries.Count(), 1u);
            EXPECT_EQ(entries.m_sources[0], u"readGeometry");
            EXPECT_EQ(entries.m_exceptionCodes[0], u"InvalidParameterValue");
            EXPECT_EQ(entries.m_locators[0], u"Unknown");
            EXPECT_EQ(entries.m_texts[0], u"The geometry was not recognized.");
            EXPECT_EQ(entries.m_httpStatuses[0], u"200");
            continue;
        }
        ASSERT_TRUE(read);
        EXPECT_TRUE(entries.Empty());
        EXPECT_EQ(CodeOf(geometry), c.code);
        std::vector<XYZ> points = PointsOf(geometry);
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

}  // namespace
