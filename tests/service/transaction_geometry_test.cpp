// Geometries of Transaction requests as the data keep them: the axis order of the srsName, the
// move into the table's coordinate system, and the configured Z of features given without one.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>

#include "com/factory.h"
#include "core/bstring.h"
#include "core/output_buffer.h"
#include "module/exports.h"
#include "service/ostrel.h"
#include "support/service_fixture.h"

#include <ogrsf_frmts.h>

namespace {

using service_fixture::ServiceFixture;
using service_fixture::ServiceOptions;

// Creates the GeoPackage the cases write into, with two empty layers that differ on purpose: peaks
// holds points with Z in EPSG:4326, sites holds flat points in EPSG:32633. The first shows axis
// order and Z defaults, the second the move between coordinate systems. A dataset, layer or field
// that can't be created gives false.
bool WriteData(const std::string& path) {
    GDALAllRegister();
    GDALDriver* driver = GetGDALDriverManager()->GetDriverByName("GPKG");
    GDALDataset* ds = driver->Create(path.c_str(), 0, 0, 0, GDT_Unknown, nullptr);
    if (!ds) return false;
    OGRSpatialReference wgs84, utm;
    wgs84.importFromEPSG(4326);
    utm.importFromEPSG(32633);
    OGRLayer* peaks = ds->CreateLayer("peaks", &wgs84, wkbPoint25D, nullptr);
    OGRLayer* sites = ds->CreateLayer("sites", &utm, wkbPoint, nullptr);
    bool ok = peaks && sites;
    OGRFieldDefn name("name", OFTString);
    ok = ok && peaks->CreateField(&name) == OGRERR_NONE && sites->CreateField(&name) == OGRERR_NONE;
    // Closing writes the file out and frees the layers with it, so the service can then open a
    // finished GeoPackage.
    GDALClose(ds);
    return ok;
}

// The one feature of a layer named name, as ISO WKT.
std::string Stored(const std::string& path, const char* layer, const std::string& name) {
    // Opened anew on each call, so the text comes from what was saved in the file and not from
    // anything the service still holds.
    GDALDataset* ds = static_cast<GDALDataset*>(
        GDALOpenEx(path.c_str(), GDAL_OF_VECTOR, nullptr, nullptr, nullptr));
    if (!ds) return "<no data>";
    OGRLayer* l = ds->GetLayerByName(layer);
    // The name goes between the quotes as it is, so it must not contain a single quote itself.
    l->SetAttributeFilter(("name = '" + name + "'").c_str());
    std::string out = "<none>";
    if (OGRFeature* f = l->GetNextFeature()) {
        if (OGRGeometry* g = f->GetGeometryRef()) out = g->exportToWkt(OGRWktOptions());
        OGRFeature::DestroyFeature(f);
    }
    GDALClose(ds);
    return out;
}

// Sends body through GetData and returns the response text. stream and buffer are two interfaces
// of one object: the service writes through the first and the text is read back through the
// second. The checks are EXPECT because ASSERT can't be used in a function that returns a value.
std::string Answer(Ostrel& service, const std::string& body) {
    ComPtr<IStream> stream;
    ComPtr<IOutputBuffer> buffer;
    EXPECT_EQ(KwCreateInstance(CLSID_OutputBuffer, stream), S_OK);
    EXPECT_EQ(stream.As(buffer), S_OK);
    BString spill(service.NewSpillFilePath().View());
    EXPECT_EQ(buffer->Attach(nullptr, 4 << 20, spill.Get()), S_OK);
    BString request = BString::FromUtf8(body);
    EXPECT_EQ(service.GetData(true, request.Get(), stream.Get()), S_OK);
    BString out;
    buffer->GetText(out.Put());
    return out.Utf8();
}

// The parts are joined without escaping, so name must be plain text and geometry well-formed GML.
// The layer name becomes the name of the inserted element.
std::string Insert(const std::string& version, const std::string& layer, const std::string& name,
                   const std::string& geometry) {
    return "<wfs:Transaction service='WFS' version='" + version +
           "' xmlns:wfs='http://www.opengis.net/wfs' xmlns:gml='http://www.opengis.net/gml'"
           " xmlns:vorn='http://www.ostrel.org/wfs/app'><wfs:Insert><vorn:" +
           layer + "><vorn:name>" + name + "</vorn:name><vorn:geom>" + geometry +
           "</vorn:geom></vorn:" + layer + "></wfs:Insert></wfs:Transaction>";
}

// x y of "POINT (x y)" or "POINT Z (x y z)", and z (NaN without one).
bool Coordinates(const std::string& wkt, double* x, double* y, double* z) {
    *z = std::nan("");
    size_t open = wkt.find('(');
    if (open == std::string::npos) return false;
    // The closing parenthesis ends the scan, so the count tells the dimension: "(8.25 47.5)" gives
    // 2 and "(7 46 4478)" gives 3.
    int n = std::sscanf(wkt.c_str() + open + 1, "%lf %lf %lf", x, y, z);
    if (n == 2) *z = std::nan("");
    return n >= 2;
}

TEST(TransactionGeometry, AxisOrderProjectionAndZDefaults) {
    ServiceFixture fixture;
    const std::string path = fixture.TempPath() + "/geometry.gpkg";
    ASSERT_TRUE(WriteData(path));

    // Where a point of UTM zone 33 lies that is given as 47.5 N, 14.25 E.
    OGRSpatialReference wgs84, utm;
    wgs84.importFromEPSG(4326);
    utm.importFromEPSG(32633);
    // Without this, GDAL 3 and later take EPSG:4326 as latitude first and would read 14.25 as the
    // latitude.
    wgs84.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
    utm.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
    // Transform works in place: the pair goes in as longitude and latitude and comes out as
    // easting and northing in metres.
    double ux = 14.25, uy = 47.5;
    OGRCoordinateTransformation* ct = OGRCreateCoordinateTransformation(&wgs84, &utm);
    ASSERT_TRUE(ct && ct->Transform(1, &ux, &uy));
    OGRCoordinateTransformation::DestroyCT(ct);

    const struct {
        const char* version;
        const char* layer;
        const char* name;
        const char* geometry;
        // Expected values in stored order, longitude or easting first, whatever order the request
        // used: "47.5 8.25" in the first case is x 8.25, y 47.5.
        double x, y, z;  // z NaN: none
    } cases[] = {
        // The URN form puts latitude first; the configured Z comes whole (not cut to 12).
        {"1.1.0", "peaks", "urn",
         "<gml:Point srsName='urn:ogc:def:crs:EPSG::4326'>"
         "<gml:pos>47.5 8.25</gml:pos></gml:Point>",
         8.25, 47.5, 12.7},
        // A Z of its own stays.
        {"1.1.0", "peaks", "with z",
         "<gml:Point srsName='urn:ogc:def:crs:EPSG::4326' "
         "srsDimension='3'><gml:pos>46 7 4478</gml:pos></gml:Point>",
         7, 46, 4478},
        // WFS 1.0.0 reads longitude first.
        {"1.0.0", "peaks", "gml2",
         "<gml:Point srsName='EPSG:4326'><gml:coordinates>9.5,45.25"
         "</gml:coordinates></gml:Point>",
         9.5, 45.25, 12.7},
        // Moved into the table's coordinate system.
        {"1.1.0", "sites", "moved",
         "<gml:Point srsName='urn:ogc:def:crs:EPSG::4326'>"
         "<gml:pos>47.5 14.25</gml:pos></gml:Point>",
         ux, uy, std::nan("")},
        // Without an srsName the coordinates are the table's.
        {"1.1.0", "sites", "native", "<gml:Point><gml:pos>500000 5200000</gml:pos></gml:Point>",
         500000, 5200000, std::nan("")},
    };

    // The service is created, used and released on this one thread. The lambda refers to locals of
    // the test, so the join must come before they go.
    std::thread t([&] {
        ServiceOptions options;
        options.data = path;
        options.properties = {{"EnableTransactions", "true"},
                              {"TransactionsWithoutLocks", "true"},
                              {"EnableZDefaults", "true"},
                              {"ZDefaultValue", "12.7"}};
        ComPtr<IUnknown> service;
        // A failure here leaves only the lambda; the test still joins the thread and goes on to
        // the stored features.
        ASSERT_EQ(fixture.CreateService(options, &service), S_OK) << fixture.LastError();
        Ostrel& ostrel = *ServiceFixture::AsOstrel(service.Get());
        for (const auto& c : cases) {
            // The inserts share one service and file, and Stored finds each by its name, so names
            // must not repeat within a layer.
            std::string answer = Answer(ostrel, Insert(c.version, c.layer, c.name, c.geometry));
            // Both response forms list the new feature's id.
            EXPECT_NE(answer.find("InsertResult"), std::string::npos) << c.name << ": " << answer;
            EXPECT_EQ(answer.find("Exception"), std::string::npos) << c.name << ": " << answer;
        }
        service.Reset();
        DllCanUnloadNow();
    });
    t.join();

    for (const auto& c : cases) {
        std::string wkt = Stored(path, c.layer, c.name);
        double x = 0, y = 0, z = 0;
        ASSERT_TRUE(Coordinates(wkt, &x, &y, &z)) << c.name << ": " << wkt;
        // The tolerance is in the layer's own unit: degrees for peaks, where 1e-6 is about a tenth
        // of a metre in latitude, and metres for sites.
        EXPECT_NEAR(x, c.x, 1e-6) << c.name << ": " << wkt;
        EXPECT_NEAR(y, c.y, 1e-6) << c.name << ": " << wkt;
        // NaN compares near to nothing, not even NaN, so a missing Z needs its own check. For
        // sites it also shows that the configured 12.7 isn't put into a flat layer.
        if (std::isnan(c.z))
            EXPECT_TRUE(std::isnan(z)) << c.name << ": " << wkt;
        else
            EXPECT_NEAR(z, c.z, 1e-9) << c.name << ": " << wkt;
    }
}

}  // namespace
