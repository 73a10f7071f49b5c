// GDAL's GML reader reads what the geometry objects write: the multi-part forms, the GML 3.2
// ids, and the axis order its srsName says, in each GML version.
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "gml_geometry_test_util.h"

#include <gdal_priv.h>
#include <ogrsf_frmts.h>

namespace {

using gmltest::Settings;

// One GML version combined with one srsName style. The strings supply the feature collection
// around the geometry, and settings drive the writer. The gml prefix declared in collectionStart
// must be bound to the same namespace as ns, or GDAL would see wrapper and geometry in different
// GML versions.
struct GdalCase {
    const char* name;
    const OLECHAR* ns;
    const char* collectionStart;  // root element with the namespace declarations
    const char* member;
    const char* collectionEnd;
    Settings settings;
};

// A positive requested sets the srsName format and turns determineAO on together. With the default
// of -1 both keep the values that Settings gives them, so Make(1, 6, 1) and Make(1, 6, 1, 3)
// differ in just these two fields.
Settings Make(LONG geometryFormat, LONG outputFormat, LONG axisOrder, LONG requested = -1) {
    Settings s;
    s.geometryFormat = geometryFormat;
    s.outputFormat = outputFormat;
    s.defaultAxisOrder = axisOrder;
    if (requested > 0) {
        s.requestSrsFormat = requested;
        s.determineAO = true;
    }
    return s;
}

const GdalCase kCases[] = {
    {"gml2_epsg", c_xml_ns_gml,
     "<wfs:FeatureCollection xmlns:wfs=\"http://www.opengis.net/wfs\" "
     "xmlns:gml=\"http://www.opengis.net/gml\" xmlns:t=\"urn:test\">",
     "featureMember", "</wfs:FeatureCollection>", Make(0, 0, 0, 1)},
    {"gml311_urn_latitude_first", c_xml_ns_gml,
     "<wfs:FeatureCollection xmlns:wfs=\"http://www.opengis.net/wfs\" "
     "xmlns:gml=\"http://www.opengis.net/gml\" xmlns:t=\"urn:test\">",
     "featureMember", "</wfs:FeatureCollection>", Make(1, 3, 1)},
    {"gml321_urn_latitude_first", c_xml_ns_gml32,
     "<wfs:FeatureCollection xmlns:wfs=\"http://www.opengis.net/wfs/2.0\" "
     "xmlns:gml=\"http://www.opengis.net/gml/3.2\" xmlns:t=\"urn:test\">",
     "member", "</wfs:FeatureCollection>", Make(1, 6, 1)},
    {"gml321_ogc_url", c_xml_ns_gml32,
     "<wfs:FeatureCollection xmlns:wfs=\"http://www.opengis.net/wfs/2.0\" "
     "xmlns:gml=\"http://www.opengis.net/gml/3.2\" xmlns:t=\"urn:test\">",
     "member", "</wfs:FeatureCollection>", Make(1, 6, 1, 3)},
    {"gml321_epsg_longitude_first", c_xml_ns_gml32,
     "<wfs:FeatureCollection xmlns:wfs=\"http://www.opengis.net/wfs/2.0\" "
     "xmlns:gml=\"http://www.opengis.net/gml/3.2\" xmlns:t=\"urn:test\">",
     "member", "</wfs:FeatureCollection>", Make(1, 6, 0)},
};

// One feature per shape, each in its own layer, so GDAL keeps every geometry type apart.
const char* const kShapes[] = {
    "POINT (10.25 50.125)",
    "MULTIPOINT ((1 2),(3 4))",
    "MULTILINESTRING ((0 10,1 11),(2 12,3 13,4 14))",
    "MULTIPOLYGON (((0 0,0 10,10 10,10 0,0 0),(2 2,4 2,4 4,2 4,2 2)),((20 20,20 21,21 21,20 20)))",
};

// Writes g with the writer class for its type and returns only the markup of the geometry, cut out
// of the document so that the caller can put it into its own feature.
std::string WriteGeometry(IGeometry* g, const GdalCase& c) {
    LONG type = 0;
    g->get_GeometryType(&type);
    // Multi-part lines and polygons have no class of their own here: they go through the polyline
    // and polygon writers. Any type not listed falls through to the polygon writer.
    const CLSID& clsid = type == geometryPoint        ? CLSID_GmlPointWriter
                         : type == geometryMultipoint ? CLSID_GmlMultipointWriter
                         : type == geometryPolyline   ? CLSID_GmlPolylineWriter
                                                      : CLSID_GmlPolygonWriter;
    ComPtr<IGmlGeometry> object;
    EXPECT_EQ(KwCreateInstance(clsid, object), S_OK);
    object->putref_Geometry(g);
    // Starts as a failure, so the check below passes only if Write reports S_OK.
    HRESULT hr = E_FAIL;
    std::string doc = gmltest::Write(object.Get(), c.settings, c.ns, &hr);
    EXPECT_EQ(hr, S_OK) << gmltest::Utf8(gmltest::ErrorText());
    // The tag "<ns1:g>" has 7 characters, so a tag found at 20 makes the content start at 27.
    // Searching for the end tag from the back takes the outermost one.
    size_t start = doc.find("<ns1:g>") + 7;
    return doc.substr(start, doc.rfind("</ns1:g>") - start);
}

class GdalReadsBack : public ::testing::TestWithParam<GdalCase> {};

TEST_P(GdalReadsBack, SameGeometriesInLongitudeLatitude) {
    const GdalCase& c = GetParam();
    GDALAllRegister();
    namespace fs = std::filesystem;
    // The process id and the case name keep parallel runs and the cases of one run out of each
    // other's files.
    fs::path dir =
        fs::temp_directory_path() / ("gml_gdal_" + std::to_string(getpid()) + "_" + c.name);
    fs::create_directories(dir);
    for (size_t i = 0; i < std::size(kShapes); ++i) {
        SCOPED_TRACE(kShapes[i]);
        auto g = gmltest::FromWkt(kShapes[i], 4326);
        std::string geometry = WriteGeometry(g.Get(), c);
        fs::path file = dir / ("shape" + std::to_string(i) + ".gml");
        {
            // The inner scope closes the stream before GDAL opens the file. Without it, part of
            // the text could still sit in the buffer.
            std::ofstream out(file, std::ios::binary);
            // The feature element is named after the shape index (t:f0, t:f1 and so on). A gml:id
            // is added for GML 3.2 alone, where features must have one.
            out << c.collectionStart << "<gml:" << c.member << "><t:f" << i
                << (c.ns == c_xml_ns_gml32 ? " gml:id=\"f1\"" : "") << "><t:geom>" << geometry
                << "</t:geom></t:f" << i << "></gml:" << c.member << ">" << c.collectionEnd;
        }
        // Naming the GML driver as the only candidate prevents another driver from opening the
        // file and answering in its place.
        const char* const drivers[] = {"GML", nullptr};
        GDALDatasetUniquePtr ds(GDALDataset::Open(file.c_str(), GDAL_OF_VECTOR, drivers));
        ASSERT_TRUE(ds) << geometry;
        ASSERT_EQ(ds->GetLayerCount(), 1) << geometry;
        OGRLayer* layer = ds->GetLayer(0);
        OGRFeatureUniquePtr feature(layer->GetNextFeature());
        ASSERT_TRUE(feature) << geometry;
        // The geometry still belongs to the feature. It is cloned below because forceTo takes
        // ownership of what it is given.
        OGRGeometry* read = feature->GetGeometryRef();
        ASSERT_NE(read, nullptr) << geometry;
        OGRGeometryUniquePtr expected = ogr_bridge::GeometryToOgr(g.Get());
        // GDAL may pick another geometry type than the source has, such as a multi type for a
        // single part. Forcing the clone to the expected flat type leaves only the coordinates to
        // compare.
        OGRGeometryUniquePtr readMulti(
            OGRGeometryFactory::forceTo(read->clone(), wkbFlatten(expected->getGeometryType())));
        OGRWktOptions wkt;
        wkt.variant = wkbVariantIso;
        // The expected text has longitude first. If the written order and the srsName disagreed,
        // the point would come back as 50.125 10.25 instead of 10.25 50.125.
        EXPECT_EQ(readMulti->exportToWkt(wkt), expected->exportToWkt(wkt)) << geometry;
        const OGRSpatialReference* srs = read->getSpatialReference();
        ASSERT_NE(srs, nullptr) << geometry;
        EXPECT_STREQ(srs->GetAuthorityCode(nullptr), "4326");
    }
    fs::remove_all(dir);
}

// GoogleTest builds test names from these strings, so each must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Versions, GdalReadsBack, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
