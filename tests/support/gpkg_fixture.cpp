/*
 * Builds a GeoPackage through GDAL, one layer at a time: the layer first, then its fields, then
 * its features, because a feature takes its columns from the layer's definition. Writer carries
 * the open dataset and the caller's error string through these steps. Layer and Field only signal
 * a failure, so WriteSample words it with Fail; Add has already stored a message, so WriteSample
 * just returns false. All layers go into one transaction, which is committed before the dataset is
 * closed.
 */
#include "gpkg_fixture.h"

#include <cstdio>
#include <memory>
#include <vector>

#include <gdal_priv.h>
#include <ogr_spatialref.h>
#include <ogrsf_frmts.h>

namespace gpkg_fixture {

namespace {

// GDAL datasets are released with GDALClose, not delete. With this deleter each early return in
// WriteSample closes the file too.
struct DatasetCloser {
    void operator()(GDALDataset* ds) const { GDALClose(ds); }
};
using DatasetPtr = std::unique_ptr<GDALDataset, DatasetCloser>;

// Both pointers are borrowed. The dataset owns the layers that Layer returns, so it must stay open
// while they are used; error may be null.
struct Writer {
    GDALDataset* ds;
    std::string* error;

    // Returns false in every case, so a caller can report and leave in one statement. Later GDAL
    // errors replace the last message, so call this right after the step that failed.
    bool Fail(const std::string& what) {
        if (error) *error = what + ": " + CPLGetLastErrorMsg();
        return false;
    }

    OGRLayer* Layer(const char* name, int epsg, OGRwkbGeometryType type) {
        OGRSpatialReference sr;
        OGRSpatialReference* srp = nullptr;
        // An epsg of 0 leaves srp null and the layer without a spatial reference, as the table
        // without geometry needs.
        if (epsg) {
            sr.importFromEPSG(epsg);
            // EPSG:4326 itself puts latitude first. This keeps x as longitude, which is how the
            // WKT below is written: POINT (8.54 47.37) is 8.54 east, 47.37 north.
            sr.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
            srp = &sr;
        }
        return ds->CreateLayer(name, srp, type, nullptr);
    }

    // A width of 0 sets no length limit. With nullable false the column refuses nulls, so each
    // feature added to such a layer must give that field a value.
    static bool Field(OGRLayer* layer, const char* name, OGRFieldType type,
                      OGRFieldSubType sub = OFSTNone, int width = 0, const char* alias = nullptr,
                      bool nullable = true) {
        OGRFieldDefn f(name, type);
        f.SetSubType(sub);
        f.SetWidth(width);
        f.SetNullable(nullable);
        if (alias) f.SetAlternativeName(alias);
        return layer->CreateField(&f) == OGRERR_NONE;
    }

    // Writes one feature from texts. A null wkt gives no geometry and a null value stores an
    // explicit null; a field left out of values stays unset and, having no default, also ends up
    // null in the file. The default fid lets the layer assign the id.
    bool Add(OGRLayer* layer, const char* wkt,
             const std::vector<std::pair<const char*, const char*>>& values,
             GIntBig fid = OGRNullFID) {
        OGRFeature f(layer->GetLayerDefn());
        f.SetFID(fid);
        if (wkt) {
            OGRGeometry* g = nullptr;
            if (OGRGeometryFactory::createFromWkt(wkt, nullptr, &g) != OGRERR_NONE)
                return Fail("bad WKT");
            // The feature takes ownership of g here, so it must not be freed separately.
            f.SetGeometryDirectly(g);
        }
        for (const auto& [name, value] : values) {
            if (!value) {
                f.SetFieldNull(f.GetFieldIndex(name));
                continue;
            }
            const int i = f.GetFieldIndex(name);
            if (i < 0) return Fail(std::string("no field ") + name);
            // Binary values are passed as bytes with a length, which ends at the first zero byte:
            // "\x01\x02\x03" stores three bytes. For the other types GDAL parses the text itself,
            // so "1934-05-06" becomes a date.
            if (f.GetFieldDefnRef(i)->GetType() == OFTBinary) {
                std::string bytes(value);
                f.SetField(i, static_cast<int>(bytes.size()), bytes.data());
            } else {
                f.SetField(i, value);
            }
        }
        if (layer->CreateFeature(&f) != OGRERR_NONE) return Fail("cannot write a feature");
        return true;
    }
};

}  // namespace

bool WriteSample(const std::string& path, const Options& options, std::string* error) {
    // Drivers must be registered before one can be looked up by name; registering again is
    // harmless.
    GDALAllRegister();
    GDALDriver* driver = GetGDALDriverManager()->GetDriverByName("GPKG");
    if (!driver) {
        if (error) *error = "no GPKG driver";
        return false;
    }
    // The driver does not create a new GeoPackage over an existing file. The result is ignored
    // because the file is usually not there.
    std::remove(path.c_str());
    // Zero size and zero bands ask for a dataset without rasters, to hold vector layers only.
    DatasetPtr ds(driver->Create(path.c_str(), 0, 0, 0, GDT_Unknown, nullptr));
    if (!ds) {
        if (error) *error = "cannot create " + path + ": " + CPLGetLastErrorMsg();
        return false;
    }
    Writer w{ds.get(), error};
    // Without an outer transaction SQLite would commit each insert on its own, which is slow once
    // many extra features are asked for.
    ds->StartTransaction();

    // Places: every field type, nulls, non-ASCII text, a quote inside a value.
    OGRLayer* places = w.Layer(kPoints, 4326, wkbPoint);
    if (!places) return w.Fail("places");
    // The chain stops at the first field that fails, so the GDAL message Fail adds belongs to that
    // field. Only "code" is not nullable, which is why the generated points set it as well.
    bool ok = Writer::Field(places, "name", OFTString, OFSTNone, 40, "Place name") &&
              Writer::Field(places, "pop", OFTInteger) &&
              Writer::Field(places, "big", OFTInteger64) &&
              Writer::Field(places, "area_km", OFTReal) &&
              Writer::Field(places, "ratio", OFTReal, OFSTFloat32) &&
              Writer::Field(places, "rank", OFTInteger, OFSTInt16) &&
              Writer::Field(places, "capital", OFTInteger, OFSTBoolean) &&
              Writer::Field(places, "founded", OFTDate) &&
              Writer::Field(places, "updated", OFTDateTime) &&
              Writer::Field(places, "photo", OFTBinary) &&
              Writer::Field(places, "uid", OFTString, OFSTUUID) &&
              Writer::Field(places, "note", OFTString) &&
              Writer::Field(places, "code", OFTString, OFSTNone, 8, nullptr, false);
    if (!ok) return w.Fail("places fields");
    // The values are picked for edge cases: 5000000000 does not fit in 32 bits, the ratios 0.5,
    // 0.25 and 1.5 are exact in single precision, and "100%_sure" holds both LIKE wildcards. The
    // third row is null except for its name and code. Tests may rely on these rows, so change them
    // with care.
    ok = w.Add(places, "POINT (8.54 47.37)",
               {{"name", "Zürich"},
                {"pop", "421878"},
                {"big", "5000000000"},
                {"area_km", "87.88"},
                {"ratio", "0.5"},
                {"rank", "3"},
                {"capital", "0"},
                {"founded", "1934-05-06"},
                {"updated", "2020-01-02T10:11:12"},
                {"photo", "\x01\x02\x03"},
                {"uid", "{1A2B3C4D-0000-4000-8000-000000000001}"},
                {"note", "lake"},
                {"code", "ZRH"}}) &&
         w.Add(places, "POINT (19.94 50.06)",
               {{"name", "Kraków"},
                {"pop", "779115"},
                {"big", "7"},
                {"area_km", "326.85"},
                {"ratio", "0.25"},
                {"rank", "2"},
                {"capital", "0"},
                {"founded", "1257-06-05"},
                {"updated", "2021-06-30T23:59:59"},
                {"photo", nullptr},
                {"uid", nullptr},
                {"note", "old town"},
                {"code", "KRK"}}) &&
         w.Add(places, "POINT (-87.9 41.98)",
               {{"name", "O'Hara"},
                {"pop", nullptr},
                {"big", nullptr},
                {"area_km", nullptr},
                {"ratio", nullptr},
                {"rank", nullptr},
                {"capital", nullptr},
                {"founded", nullptr},
                {"updated", nullptr},
                {"photo", nullptr},
                {"uid", nullptr},
                {"note", nullptr},
                {"code", "ORD"}}) &&
         w.Add(places, "POINT (139.69 35.69)",
               {{"name", "東京"},
                {"pop", "13960000"},
                {"big", "13960000"},
                {"area_km", "2194.07"},
                {"ratio", "1.5"},
                {"rank", "1"},
                {"capital", "1"},
                {"founded", "1868-09-03"},
                {"updated", "2019-12-31T00:00:00"},
                {"photo", "\x7f"},
                {"note", "  padded  "},
                {"code", "TYO"}}) &&
         w.Add(places, "POINT (0 0)",
               {{"name", "Null Island"},
                {"pop", "0"},
                {"big", "0"},
                {"area_km", "0"},
                {"rank", "5"},
                {"capital", "0"},
                {"founded", "2000-01-01"},
                {"updated", "2000-01-01T12:00:00"},
                {"note", "100%_sure"},
                {"code", "NUL"}});
    if (!ok) return false;
    // Generated points fill rows of 3400, 0.1 degree apart, with rows 0.001 degree apart. For i =
    // 3401 the column is 1 and the row 1, giving POINT (-169.9 -79.999).
    for (int i = 0; i < options.extraPoints; ++i) {
        char wkt[64], name[32];
        std::snprintf(wkt, sizeof wkt, "POINT (%.6f %.6f)", -170.0 + (i % 3400) * 0.1,
                      -80.0 + (i / 3400) * 0.001);
        // Name and pop both carry the index, so a range on pop picks a known number of generated
        // points.
        std::snprintf(name, sizeof name, "p%d", i);
        const std::string pop = std::to_string(i);
        if (!w.Add(places, wkt, {{"name", name}, {"pop", pop.c_str()}, {"code", "GEN"}}))
            return false;
    }

    // Roads: lines, one crossing the parcels' first square.
    OGRLayer* roads = w.Layer(kLines, 4326, wkbLineString);
    if (!roads || !Writer::Field(roads, "name", OFTString) ||
        !Writer::Field(roads, "lanes", OFTInteger))
        return w.Fail("roads");
    // Each road meets the parcels differently. Cross Road passes above the hole and ends at the
    // wedge's tip (15 5); Hole Lane lies wholly inside the hole, so it is within the square's
    // bounding box but does not touch the polygon; Edge Street runs along the bottom edge; Far Way
    // meets none.
    ok = w.Add(roads, "LINESTRING (-5 5, 15 5)", {{"name", "Cross Road"}, {"lanes", "2"}}) &&
         w.Add(roads, "LINESTRING (2.5 2.5, 3.5 3.5)", {{"name", "Hole Lane"}, {"lanes", "1"}}) &&
         w.Add(roads, "LINESTRING (0 0, 10 0)", {{"name", "Edge Street"}, {"lanes", "1"}}) &&
         w.Add(roads, "LINESTRING (40 40, 50 50)", {{"name", "Far Way"}, {"lanes", nullptr}});
    if (!ok) return false;
    for (int i = 0; i < options.extraLines; ++i) {
        char wkt[96];
        // Rows of 1000 lines start 0.3 apart and each is 0.2 wide, which leaves a gap of 0.1.
        // Lines rise 0.005 and rows are 0.01 apart, so generated lines do not touch each other.
        const double x = -170.0 + (i % 1000) * 0.3, y = -60.0 + (i / 1000) * 0.01;
        std::snprintf(wkt, sizeof wkt, "LINESTRING (%.5f %.5f, %.5f %.5f)", x, y, x + 0.2,
                      y + 0.005);
        // Lanes cycle through 1 to 4; i = 5 gives 2.
        const std::string lanes = std::to_string(1 + i % 4);
        if (!w.Add(roads, wkt, {{"name", "generated"}, {"lanes", lanes.c_str()}})) return false;
    }

    // Parcels: a square with a hole, a square far away, a triangle sharing an edge.
    OGRLayer* parcels = w.Layer(kPolygons, 4326, wkbPolygon);
    if (!parcels || !Writer::Field(parcels, "label", OFTString) ||
        !Writer::Field(parcels, "value", OFTReal))
        return w.Fail("parcels");
    // The areas in square degrees are easy to check: 100 - 4 = 96 for the holed square, 100 for
    // the far one and 25 for the wedge. The wedge shares the edge from (10 0) to (10 10) with the
    // holed square.
    ok = w.Add(parcels, "POLYGON ((0 0, 10 0, 10 10, 0 10, 0 0), (2 2, 4 2, 4 4, 2 4, 2 2))",
               {{"label", "holed"}, {"value", "100.5"}}) &&
         w.Add(parcels, "POLYGON ((20 20, 30 20, 30 30, 20 30, 20 20))",
               {{"label", "far"}, {"value", "7"}}) &&
         w.Add(parcels, "POLYGON ((10 0, 15 5, 10 10, 10 0))",
               {{"label", "wedge"}, {"value", nullptr}});
    if (!ok) return false;
    for (int i = 0; i < options.extraPolygons; ++i) {
        char wkt[160];
        // Squares of 0.8 on a grid of 1.0 stay apart, 300 to a row: i = 301 starts at (-169, -49).
        const double x = -170.0 + (i % 300) * 1.0, y = -50.0 + (i / 300) * 1.0;
        std::snprintf(wkt, sizeof wkt,
                      "POLYGON ((%.1f %.1f, %.1f %.1f, %.1f %.1f, %.1f %.1f, %.1f %.1f))", x, y,
                      x + 0.8, y, x + 0.8, y + 0.8, x, y + 0.8, x, y);
        if (!w.Add(parcels, wkt, {{"label", "generated"}, {"value", "1"}})) return false;
    }

    OGRLayer* regions = w.Layer(kMultiPolygons, 4326, wkbMultiPolygon);
    if (!regions || !Writer::Field(regions, "region", OFTString)) return w.Fail("regions");
    // The first region has a plain part and a part with a hole, 25 + 9 - 1 = 33 in area. The
    // second is a multipolygon of a single part.
    ok = w.Add(regions,
               "MULTIPOLYGON (((0 0, 5 0, 5 5, 0 5, 0 0)), ((6 6, 9 6, 9 9, 6 9, 6 6), (7 7, 8 7, "
               "8 8, 7 8, 7 7)))",
               {{"region", "Two Parts"}}) &&
         w.Add(regions, "MULTIPOLYGON (((-10 -10, -5 -10, -5 -5, -10 -5, -10 -10)))",
               {{"region", "Südwest"}});
    if (!ok) return false;

    OGRLayer* rivers = w.Layer(kMultiLines, 4326, wkbMultiLineString);
    if (!rivers || !Writer::Field(rivers, "river", OFTString)) return w.Fail("rivers");
    // Split has a real gap between (1 1) and (2 2), while Long has one part and crosses the holed
    // parcel.
    ok = w.Add(rivers, "MULTILINESTRING ((0 0, 1 1), (2 2, 3 3))", {{"river", "Split"}}) &&
         w.Add(rivers, "MULTILINESTRING ((-1 5, 11 5))", {{"river", "Long"}});
    if (!ok) return false;

    OGRLayer* stations = w.Layer(kMultiPoints, 4326, wkbMultiPoint);
    if (!stations || !Writer::Field(stations, "line", OFTString)) return w.Fail("stations");
    ok = w.Add(stations, "MULTIPOINT ((1 1), (2 2), (3 3))", {{"line", "A"}}) &&
         w.Add(stations, "MULTIPOINT ((50 50))", {{"line", "B"}});
    if (!ok) return false;

    // A table without geometry.
    OGRLayer* owners = w.Layer(kTable, 0, wkbNone);
    if (!owners || !Writer::Field(owners, "owner", OFTString) ||
        !Writer::Field(owners, "since", OFTDate) || !Writer::Field(owners, "share", OFTReal))
        return w.Fail("owners");
    // Ann appears twice, so distinct owners (2) differ from rows (3). The shares add up to 1, with
    // 0.75 for Ann.
    ok = w.Add(owners, nullptr, {{"owner", "Ann"}, {"since", "2001-02-03"}, {"share", "0.5"}}) &&
         w.Add(owners, nullptr, {{"owner", "Bør"}, {"since", nullptr}, {"share", "0.25"}}) &&
         w.Add(owners, nullptr, {{"owner", "Ann"}, {"since", "1999-12-31"}, {"share", "0.25"}});
    if (!ok) return false;

    // A projected layer (UTM 33N).
    OGRLayer* utm = w.Layer(kProjected, 32633, wkbPoint);
    if (!utm || !Writer::Field(utm, "site", OFTString)) return w.Fail("utm_sites");
    // UTM coordinates are metres and 500000 is the easting of the central meridian, 15 degrees
    // east in zone 33. The second point is 10 km further east and north.
    ok = w.Add(utm, "POINT (500000 5000000)", {{"site", "centre"}}) &&
         w.Add(utm, "POINT (510000 5010000)", {{"site", "north-east"}});
    if (!ok) return false;

    // Created with no fields of its own and no features, so only the layer itself can fail.
    if (!w.Layer(kEmpty, 4326, wkbPoint)) return w.Fail("empty_layer");

    // Names outside ASCII, for tables and fields.
    OGRLayer* cities = w.Layer(kNonAscii, 4326, wkbPoint);
    // GDAL takes names as UTF-8, so these literals must be compiled as UTF-8.
    if (!cities || !Writer::Field(cities, "Größe", OFTInteger)) return w.Fail("Städte");
    ok = w.Add(cities, "POINT (13.4 52.5)", {{"Größe", "891"}}) &&
         w.Add(cities, "POINT (11.6 48.1)", {{"Größe", "310"}});
    if (!ok) return false;

    if (ds->CommitTransaction() != OGRERR_NONE) return w.Fail("commit");
    // Closes the file before success is reported, so the caller can open it at once.
    ds.reset();
    return true;
}

}  // namespace gpkg_fixture
