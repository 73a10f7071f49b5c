// Published data that cannot be published as it stands: tables skipped with a warning, a
// coordinate system without an EPSG code of its own, and field names that clean to one name.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "core/bstring.h"
#include "core/variant.h"
#include "gml/gml_utils.h"
#include "module/exports.h"
#include "service/ostrel.h"
#include "support/service_fixture.h"

// GDAL after the platform headers: it defines TRUE and FALSE as macros.
#include <gdal_priv.h>
#include <ogr_spatialref.h>
#include <ogrsf_frmts.h>

namespace {

using service_fixture::ServiceFixture;
using service_fixture::ServiceOptions;

void OnFreshThread(const std::function<void()>& body) {
    std::thread t([&] {
        body();
        DllCanUnloadNow();
    });
    t.join();
}

struct Closer {
    void operator()(GDALDataset* ds) const { GDALClose(ds); }
};

// A data source of point layers, each with its spatial reference (null: none at all) and text
// fields. driver "ESRI Shapefile" with a folder path writes one shapefile per layer.
struct LayerSpec {
    const char* name;
    const char* srs;  // a user input text for OGRSpatialReference, or null
    std::vector<const char*> fields;
};

bool WriteLayers(const std::string& path, const std::vector<LayerSpec>& layers,
                 const char* driverName = "GPKG") {
    GDALAllRegister();
    GDALDriver* driver = GetGDALDriverManager()->GetDriverByName(driverName);
    if (!driver) return false;
    std::unique_ptr<GDALDataset, Closer> ds(
        driver->Create(path.c_str(), 0, 0, 0, GDT_Unknown, nullptr));
    if (!ds) return false;
    for (const auto& spec : layers) {
        OGRSpatialReference sr;
        OGRSpatialReference* srp = nullptr;
        if (spec.srs) {
            if (sr.SetFromUserInput(spec.srs) != OGRERR_NONE) return false;
            sr.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
            srp = &sr;
        }
        OGRLayer* layer = ds->CreateLayer(spec.name, srp, wkbPoint, nullptr);
        if (!layer) return false;
        for (const char* f : spec.fields) {
            OGRFieldDefn field(f, OFTString);
            if (layer->CreateField(&field) != OGRERR_NONE) return false;
        }
    }
    return true;
}

std::string Exposed(IWFSNameManager3* names, const OLECHAR* dataset) {
    BString name;
    if (FAILED(names->GetExposedNameForDataset(BString(dataset), name.Put()))) return "<none>";
    return name.Utf8();
}

class PublishedSkipTest : public ::testing::Test {
  protected:
    std::string Path(const char* file) { return fixture_.TempPath() + "/" + file; }
    ServiceFixture fixture_;
};

TEST_F(PublishedSkipTest, TablesWithoutACoordinateSystemAreSkippedWithAWarning) {
    // Shapefiles: one without a .prj has no coordinate system at all.
    const std::string path = Path("shapes");
    ASSERT_TRUE(
        WriteLayers(path,
                    {{"fine", "EPSG:4326", {}},
                     {"nowhere", nullptr, {}},
                     {"local_tm",
                      "+proj=tmerc +lat_0=0 +lon_0=15.5 +k=0.9996 +x_0=500000 +y_0=0 +datum=WGS84 "
                      "+units=m +no_defs",
                      {}}},
                    "ESRI Shapefile"));
    OnFreshThread([&] {
        ServiceOptions options;
        options.data = path;
        ComPtr<IUnknown> service;
        ASSERT_EQ(fixture_.CreateService(options, &service), S_OK) << fixture_.LastError();
        IWFSNameManager3* names = ServiceFixture::AsOstrel(service.Get())->NameManager();
        EXPECT_EQ(Exposed(names, u"fine"), "fine");
        EXPECT_EQ(Exposed(names, u"nowhere"), "<none>");
        EXPECT_TRUE(fixture_.Logged(
            92000,
            "The table nowhere will not be exposed by the WFS because it has an "
            "unsupported spatial reference (can't be represented as an EPSG code)."));

        // A defined system without a code of its own is published under a substitute code.
        EXPECT_EQ(Exposed(names, u"local_tm"), "local_tm");
        ComPtr<IUnknown> table;
        ASSERT_EQ(names->GetTable(BString(u"local_tm"), table.Put()), S_OK);
        ComPtr<ISpatialReference> sr;
        ASSERT_EQ(names->get_TableSpatialReference(table.Get(), sr.Put()), S_OK);
        ASSERT_TRUE(sr);
        LONG code = 0;
        sr->get_FactoryCode(&code);
        EXPECT_GT(code, 0);

        // Tables of a file-system workspace number their features too: they get ids.
        ComPtr<IPropertySet> properties;
        Variant canUse;
        ASSERT_EQ(names->GetTableProperties(table.Get(), properties.Put()), S_OK);
        properties->GetProperty(GMLUtils::c_tableprop_canUseIDs, &canUse);
        EXPECT_EQ(canUse.vt, VT_BOOL);
        EXPECT_EQ(canUse.boolVal, VARIANT_TRUE);
        Variant classId, idIndex;
        EXPECT_EQ(properties->GetProperty(GMLUtils::c_tableprop_objClassID, &classId), S_OK);
        EXPECT_EQ(properties->GetProperty(GMLUtils::c_tableprop_objIDIndex, &idIndex), S_OK);
        EXPECT_EQ(idIndex.vt, VT_I4);
        EXPECT_GE(idIndex.lVal, 0);
        service.Reset();
    });
}

TEST_F(PublishedSkipTest, FieldNamesThatCleanToOneNameFailConstructWithAText) {
    const std::string path = Path("fields.gpkg");
    ASSERT_TRUE(WriteLayers(path, {{"counts", "EPSG:4326", {"pop_2020", "pop 2020"}}}));
    OnFreshThread([&] {
        ServiceOptions options;
        options.data = path;
        ComPtr<IUnknown> service;
        EXPECT_EQ(fixture_.CreateService(options, &service), E_INVALIDARG);
        EXPECT_EQ(fixture_.LastError(),
                  "The field pop 2020 of the table counts cannot be published: a field of that "
                  "name is published already.");
        service.Reset();
    });
}

}  // namespace
