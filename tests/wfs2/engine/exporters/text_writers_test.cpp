/*
 * Compares the engine's text and shapefile answers to GetFeature requests with expected fragments
 * or whole documents, down to blanks and line breaks, so a change in a writer's indentation shows
 * up here. The fixture holds a server object and settings, and Get puts the common request start
 * before the types and format a test names. The plain TEST cases skip the engine and call an
 * exporter themselves, opening document, type and feature in that order and closing them in
 * reverse.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "com/bstr.h"
#include "core/variant.h"
#include "support/temp_registry.h"
#include "wfs2/engine/engine_test_support.h"
#include "wfs2/engine/exporters/wfs2_exporter_geojson.h"
#include "wfs2/engine/exporters/wfs2_exporter_shape.h"
#include "wfs2/engine/exporters/wfs2_exporter_vorn_geojson.h"
#include "wfs2/intake/exception_report.h"

#include <cpl_string.h>
#include <cpl_vsi.h>
#include <ogrsf_frmts.h>

namespace {

const ConfigPairs kConfig = {{u"EndPoint", u"http://h/wfs"},
                             {u"appSchemaPrefix", u"app"},
                             {u"appSchemaURI", u"http://example.org/app"}};

class TextWritersTest : public testing::Test {
  protected:
    void SetUp() override {
        serverObject_ = ServerObjectForData(FixturePath());
        config_ = MakeConfig(kConfig);
    }
    // The true marks the text as a GET query string. The prefix ends in an ampersand, so the
    // argument starts straight with a parameter name.
    EngineAnswer Get(const std::u16string& query) {
        return AnswerRequest(serverObject_.Get(), config_.Get(), true,
                             u"SERVICE=WFS&VERSION=2.0.0&REQUEST=GetFeature&" + query);
    }
    ComPtr<IServerObject> serverObject_;
    ComPtr<IPropertySet> config_;
};

// An exact byte search, blanks and line breaks included. Callers stream the whole body into the
// assertion, because a bare false would not show what was written instead.
bool Has(const std::string& body, const std::string& piece) {
    return body.find(piece) != std::string::npos;
}

// Polygons keep their own holes, in the orientation each format reads: GeoJSON and KML outer
// rings counter-clockwise with clockwise holes, the JSON feature set the other way round.
TEST_F(TextWritersTest, RingsStayWithTheirPolygonAndTurnAsTheFormatExpects) {
    EngineAnswer geojson = Get(u"TYPENAMES=regions&OUTPUTFORMAT=GEOJSON");
    EXPECT_EQ(geojson.contentType, u"application/json");
    // The brackets carry the grouping: the first square closes with ]] before the second opens,
    // and the hole at 7,7 sits inside the second polygon's array. The outer ring 0,0 5,0 5,5 turns
    // counter-clockwise, the hole 7,7 7,8 8,8 clockwise.
    EXPECT_TRUE(Has(geojson.body,
                    "\"type\": \"MultiPolygon\",\n     \"coordinates\": [\n      "
                    "[[[0,0],[5,0],[5,5],[0,5],[0,0]]],[[[6,6],[9,6],[9,9],[6,9],[6,6]],"
                    "[[7,7],[7,8],[8,8],[8,7],[7,7]]]\n     ]\n"))
        << geojson.body;

    // The fixture's hole runs counter-clockwise: it comes out reversed.
    EngineAnswer parcels = Get(u"TYPENAMES=parcels&RESOURCEID=parcels.1&OUTPUTFORMAT=GEOJSON");
    EXPECT_TRUE(
        Has(parcels.body, "[[[0,0],[10,0],[10,10],[0,10],[0,0]],[[2,2],[2,4],[4,4],[4,2],[2,2]]]"))
        << parcels.body;

    EngineAnswer kml = Get(u"TYPENAMES=parcels&RESOURCEID=parcels.1&OUTPUTFORMAT=KML");
    EXPECT_EQ(kml.contentType, u"application/vnd.google-earth.kml+xml");
    EXPECT_TRUE(Has(kml.body,
                    "        <MultiGeometry>\n          <Polygon>\n            <outerBoundaryIs>\n"
                    "              <LinearRing>\n                <coordinates>\n0,0\n10,0\n10,10\n"
                    "0,10\n0,0\n                </coordinates>\n              </LinearRing>\n"
                    "            </outerBoundaryIs>\n            <innerBoundaryIs>\n"
                    "              <LinearRing>\n                <coordinates>\n2,2\n2,4\n4,4\n"
                    "4,2\n2,2\n                </coordinates>"))
        << kml.body;

    EngineAnswer vorn = Get(u"TYPENAMES=parcels&RESOURCEID=parcels.1&OUTPUTFORMAT=VORNGEOJSON");
    // Here the rings stand in one flat list, so their turn is what tells a shell from a hole: 0,0
    // 0,10 10,10 runs clockwise and the hole 2,2 4,2 4,4 counter-clockwise.
    EXPECT_TRUE(Has(vorn.body,
                    "    \"rings\": [\n[[0,0],[0,10],[10,10],[10,0],[0,0]],\n"
                    "[[2,2],[4,2],[4,4],[2,4],[2,2]]\n]\n"))
        << vorn.body;

    EngineAnswer csv = Get(u"TYPENAMES=regions&OUTPUTFORMAT=CSV");
    // In the CSV's well-known text the hole runs 7 7, 8 7, 8 8, opposite to the GeoJSON answer for
    // the same layer. The cell is quoted because the coordinates contain commas.
    EXPECT_TRUE(Has(csv.body,
                    "\"MULTIPOLYGON (((0 0, 5 0, 5 5, 0 5, 0 0)),((6 6, 9 6, 9 9, 6 9, 6 6),"
                    "(7 7, 8 7, 8 8, 7 8, 7 7)))\""))
        << csv.body;
}

// A feature whose geometry is not asked for has a null geometry, and its nulls stay null
// (code is not nullable: always written).
TEST_F(TextWritersTest, GeoJsonFeatureWithoutGeometry) {
    EngineAnswer a =
        Get(u"TYPENAMES=places&RESOURCEID=places.3&PROPERTYNAME=name,pop&OUTPUTFORMAT=GEOJSON");
    // The whole body is compared, so a property that was not asked for, such as rank or note,
    // would fail the test even as a null.
    EXPECT_EQ(
        a.body,
        "{\n \"type\": \"FeatureCollection\",\n \"features\": [\n  {\n"
        "   \"type\": \"Feature\",\n   \"id\": \"places.3\",\n    \"geometry\": null,\n"
        "    \"properties\": {\n"
        "    \"name\": \"O'Hara\",\n    \"pop\": null,\n    \"code\": \"ORD\"\n    }\n  }\n ]\n}");
}

// Every query's features go into one collection; none gives an empty one.
TEST_F(TextWritersTest, GeoJsonCollectsEveryQueryAndAnEmptyResult) {
    EngineAnswer two = Get(u"TYPENAMES=parcels,roads&OUTPUTFORMAT=GEOJSON");
    size_t features = 0;
    // The closing quote in the search text keeps "FeatureCollection" from being counted. Stepping
    // one past each hit stops the search from finding the same place again.
    for (size_t at = 0; (at = two.body.find("\"type\": \"Feature\"", at)) != std::string::npos;
         ++at)
        ++features;
    EXPECT_EQ(features, 3u + 4u);
    // The comma between the two braces joins the last parcel to the first road: the array runs on
    // where one query ends and the next begins.
    EXPECT_TRUE(Has(two.body,
                    "  },\n  {\n   \"type\": \"Feature\",\n   \"id\": \"roads.1\",\n"
                    "    \"geometry\": {\n"
                    "    \"type\": \"MultiLineString\""))
        << two.body;

    EngineAnswer none = Get(u"TYPENAMES=empty_layer&OUTPUTFORMAT=GEOJSON");
    EXPECT_EQ(none.body, "{\n \"type\": \"FeatureCollection\",\n \"features\": [\n ]\n}");
}

// Cells stand under their own column also when a query asks for some properties only; a null
// is an empty cell, a text is quoted; each type has its own header after an empty line.
TEST_F(TextWritersTest, CsvColumnsAndBlocks) {
    // The ids are asked for as 3, 1 but the rows come back as 1, 3, so the order of RESOURCEID
    // does not set the order of the rows.
    EngineAnswer a =
        Get(u"TYPENAMES=places&RESOURCEID=places.3,places.1&PROPERTYNAME=code&OUTPUTFORMAT=CSV");
    EXPECT_EQ(a.contentType, u"text/csv");
    // Eleven columns stand between GmlId and code, hence twelve commas before "ZRH". The comma
    // after it leaves the Shape cell empty, as the geometry was not asked for.
    EXPECT_EQ(a.body,
              "GmlId,name,pop,big,area_km,ratio,rank,capital,founded,updated,uid,note,code,Shape\n"
              "places.1,,,,,,,,,,,,\"ZRH\",\n"
              "places.3,,,,,,,,,,,,\"ORD\",\n");

    EngineAnswer full = Get(u"TYPENAMES=places&RESOURCEID=places.3&OUTPUTFORMAT=CSV");
    EXPECT_TRUE(Has(full.body, "\nplaces.3,\"O'Hara\",,,,,,,,,,,\"ORD\",\"POINT (-87.9"))
        << full.body;

    EngineAnswer two = Get(u"TYPENAMES=stations,roads&OUTPUTFORMAT=CSV");
    // The first header stands at the very start with no line breaks before it, so this search
    // finds the second one. Cutting the body there proves that the stations' geometry comes before
    // the second header and the roads' after it.
    const size_t gap = two.body.find("\n\nGmlId,");
    ASSERT_NE(gap, std::string::npos) << two.body;
    // Searching backwards from position 0 can match at the start alone, which makes this a
    // starts-with test.
    EXPECT_EQ(two.body.rfind("GmlId,", 0), 0u);
    EXPECT_TRUE(Has(two.body.substr(0, gap), "\"MULTIPOINT ((")) << two.body;
    EXPECT_TRUE(Has(two.body.substr(gap), "\"MULTILINESTRING ((-5 5, 15 5))\"")) << two.body;
}

// The JSON feature set describes its one layer; a second query is refused.
TEST_F(TextWritersTest, VornJsonLayerAndOneLayerRule) {
    EngineAnswer a = Get(u"TYPENAMES=places&RESOURCEID=places.1&OUTPUTFORMAT=VORNGEOJSON");
    EXPECT_EQ(a.contentType, u"application/json");
    EXPECT_EQ(a.body.rfind("{\n \"displayFieldName\": \"\",\n \"fieldAliases\": {\n", 0), 0u);
    EXPECT_TRUE(Has(a.body,
                    "\n \"geometryType\": \"vornGeometryPoint\",\n"
                    " \"spatialReference\": {\n  \"wkid\": 4326,\n"
                    "  \"latestWkid\": 4326\n },\n"))
        << a.body;
    EXPECT_TRUE(Has(a.body,
                    "   \"type\": \"vornFieldTypeString\",\n"
                    "   \"alias\": \"name\",\n   \"length\": 40\n"))
        << a.body;
    // Longitude comes first, as x. The line break right after each number also rules out rounding
    // noise such as 8.5399999.
    EXPECT_TRUE(Has(a.body, "    \"x\": 8.54,\n    \"y\": 47.37\n")) << a.body;
    EXPECT_TRUE(Has(a.body, "    \"name\": \"Z\xc3\xbcrich\"")) << a.body;
    EXPECT_TRUE(a.body.ends_with("\n  }\n ]\n}")) << a.body;

    EngineAnswer two = Get(u"TYPENAMES=places,roads&OUTPUTFORMAT=VORNGEOJSON");
    EXPECT_NE(two.responseProperties.find(u"\"httpResponseCode\":400"), std::u16string::npos);
    EXPECT_EQ(FirstExceptionText(two.body),
              "The only one layer per request is allowed for Vorn GeoJson format.");
}

// Texts that could end a JSON string early or break the document come out escaped, in both
// JSON forms.
TEST(JsonWriters, ValuesAreEscapedAndNullsStayNull) {
    // Covers the quote, the backslash, the named control characters, one without a short form and
    // a letter outside ASCII. The blank after \x01 ends that escape in the source, and the last
    // quote sits where it would close the JSON string if left bare.
    Variant hostile(u"a\"b\\\n\r\t\x01 \u00e9\"");
    Variant null;
    null.vt = VT_NULL;
    Variant number(2.5);
    for (int form = 0; form < 2; ++form) {
        // Declared before the writer, so the report outlives the object that was given its
        // address.
        ExceptionReport report;
        std::unique_ptr<WFS2ExporterBase> writer;
        if (form == 0)
            writer = std::make_unique<WFS2ExporterGEOJSON>(false);
        else
            writer = std::make_unique<WFS2ExporterVornGEOJSON>(false);
        writer->BeginDocument(nullptr, u"2.0.0", u"", u"app", u"", false, u"", 4326, false,
                              &report);
        writer->BeginFeatureType(u"t", u"geom", 4326, false, nullptr);
        writer->BeginFeature(u"t.1", u"t");
        // The property name has a quote as well, so keys must be escaped like values.
        writer->WriteProperty(u"t.1", nullptr, 4, 0, u"te\"xt", hostile);
        writer->WriteProperty(u"t.1", nullptr, 4, 0, u"none", null);
        writer->WriteProperty(u"t.1", nullptr, 3, 0, u"n", number);
        writer->EndFeature(u"t");
        writer->EndFeatureType();
        writer->EndDocument(1);
        std::u16string text;
        writer->GetContent(text);
        const std::string body = Utf16ToUtf8(text);
        EXPECT_TRUE(Has(body,
                        "    \"te\\\"xt\": \"a\\\"b\\\\\\n\\r\\t\\u0001 \xc3\xa9\\\"\",\n"
                        "    \"none\": null,\n    \"n\": 2.5\n"))
            << body;
        EXPECT_TRUE(report.Empty());
    }
}

// The shapefile export's folder goes with it, whether it failed or never reached its answer.
TEST(ShapeWriter, LeavesNothingBehindAfterAFailure) {
    TempDir work;
    {
        // The inner block destroys the writer before the last check, so what its destructor
        // removes counts too; the work folder is declared outside and is still there to be looked
        // at.
        ExceptionReport report;
        WFS2ExporterSHAPE writer;
        writer.SetWorkFolder(Utf8ToUtf16(work.Path()));
        writer.BeginDocument(nullptr, u"2.0.0", u"", u"app", u"", false, u"", 4326, false, &report);
        // Shows that BeginDocument did put something into the folder; without this the final check
        // could pass with nothing ever created.
        EXPECT_FALSE(std::filesystem::is_empty(work.Path()));
        // Without a catalog there is no source class: the type cannot be made.
        writer.BeginFeatureType(u"t", u"geom", 4326, false, nullptr);
        EXPECT_FALSE(report.Empty());
        // The closing calls still follow the failed start of the type, so they must cope with a
        // type that was never made.
        writer.EndFeatureType();
        writer.EndDocument(0);
    }
    EXPECT_TRUE(std::filesystem::is_empty(work.Path()));
}

// A shapefile answer holds one shapefile per type with the rows, and leaves the output folder
// as it found it.
TEST_F(TextWritersTest, ShapefileAnswer) {
    TempDir output;
    WFS2Server server;
    server.Init(serverObject_.Get(), nullptr, config_.Get(), nullptr);
    server.SetOutputFolder(Utf8ToUtf16(output.Path() + "/"));
    // The plus of the format name is sent as %2B, since a bare plus in a query string can be read
    // as a blank.
    BString query(
        u"SERVICE=WFS&VERSION=2.0.0&REQUEST=GetFeature&TYPENAMES=parcels,places&"
        u"OUTPUTFORMAT=SHAPE%2BZIP");
    BString contentType, properties;
    LONG responseType = -1;
    SAFEARRAY* data = nullptr;
    ASSERT_EQ(server.HandleRequest(1, nullptr, query.Get(), nullptr, nullptr, contentType.Put(),
                                   properties.Put(), &responseType, &data),
              S_OK);
    ASSERT_TRUE(data);
    EXPECT_EQ(contentType.View(), u"application/zip");
    void* bytes = nullptr;
    ASSERT_EQ(SafeArrayAccessData(data, &bytes), S_OK);
    // FALSE leaves the buffer with the SAFEARRAY, so the array must stay accessed and alive as
    // long as the file in /vsimem is used. The array holds bytes, which makes its element count
    // the file size.
    VSILFILE* mem = VSIFileFromMemBuffer("/vsimem/shape.zip", static_cast<GByte*>(bytes),
                                         data->rgsabound[0].cElements, FALSE);
    ASSERT_TRUE(mem);
    VSIFCloseL(mem);
    // The path is the /vsizip/ prefix followed by the absolute path of the file in memory, hence
    // the double slash. The shapefiles in the archive open as layers of one dataset, named after
    // their files.
    GDALDataset* ds = GDALDataset::FromHandle(
        GDALOpenEx("/vsizip//vsimem/shape.zip", GDAL_OF_VECTOR, nullptr, nullptr, nullptr));
    ASSERT_TRUE(ds);
    OGRLayer* parcels = ds->GetLayerByName("parcels");
    OGRLayer* places = ds->GetLayerByName("places");
    ASSERT_TRUE(parcels && places);
    EXPECT_EQ(parcels->GetFeatureCount(), 3);
    EXPECT_EQ(places->GetFeatureCount(), 5);
    OGRFeature* first = parcels->GetNextFeature();
    ASSERT_TRUE(first);
    EXPECT_STREQ(first->GetFieldAsString("label"), "holed");
    EXPECT_DOUBLE_EQ(first->GetFieldAsDouble("value"), 100.5);
    ASSERT_TRUE(first->GetGeometryRef());
    // The outer ring is 10 by 10 and the hole 2 by 2, so the area is 96; a lost hole would give
    // 100.
    EXPECT_DOUBLE_EQ(first->GetGeometryRef()->toPolygon()->get_Area(), 100.0 - 4.0);
    OGRFeature::DestroyFeature(first);
    // A null stays null, a text stays as it is.
    places->SetAttributeFilter("code = 'ORD'");
    OGRFeature* ohara = places->GetNextFeature();
    ASSERT_TRUE(ohara);
    EXPECT_STREQ(ohara->GetFieldAsString("name"), "O'Hara");
    // Asks for the null state itself, because reading a null field as a number would give 0.
    EXPECT_FALSE(ohara->IsFieldSetAndNotNull(ohara->GetFieldIndex("pop")));
    OGRFeature::DestroyFeature(ohara);
    // The order matters: the dataset reads from the file in memory, and that file reads from the
    // array's bytes, so they are released from the outside in.
    GDALClose(GDALDataset::ToHandle(ds));
    VSIUnlink("/vsimem/shape.zip");
    SafeArrayUnaccessData(data);
    SafeArrayDestroy(data);
    // The server still exists at this point, so its temporary files have to be gone once the
    // request is answered and not just when the server is destroyed.
    EXPECT_TRUE(std::filesystem::is_empty(output.Path()));
}

}  // namespace
