// A whole-table scan reads a GeoPackage in column batches, a query reads features: both must
// give the same rows with the same values, down to the type of each value.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "gdb/versioned_workspace.h"
#include "gdb_test_support.h"
#include "support/test_paths.h"
#include "geometry/ogr_bridge.h"

#include <gdal_priv.h>
#include <ogrsf_frmts.h>

namespace {

using namespace gdb_test;

// Values that the two readings could tell apart: clock times with offsets and milliseconds,
// dates and times before 1970, points with Z and M, empty and missing geometries, curves,
// 64-bit extremes, empty texts and blobs.
void WriteOddValues(const std::string& path) {
    // Drivers have to be registered before GetDriverByName can find GPKG. The ASSERT checks below
    // leave the function with a plain return, so it has to return void.
    GDALAllRegister();
    GDALDriver* driver = GetGDALDriverManager()->GetDriverByName("GPKG");
    ASSERT_TRUE(driver);
    // Zero sizes and bands with GDT_Unknown make a dataset for vector layers only. The smart
    // pointer closes it when the function returns, so the file is written out before a workspace
    // opens it.
    GDALDatasetUniquePtr ds(driver->Create(path.c_str(), 0, 0, 0, GDT_Unknown, nullptr));
    ASSERT_TRUE(ds);
    OGRSpatialReference sr;
    sr.importFromEPSG(4326);
    // The unknown geometry type lets one layer hold points, curves and polygons side by side.
    OGRLayer* layer = ds->CreateLayer("odd", &sr, wkbUnknown, nullptr);
    ASSERT_TRUE(layer);
    const std::vector<std::pair<const char*, OGRFieldType>> fields = {
        {"at", OFTDateTime}, {"day", OFTDate},     {"big", OFTInteger64}, {"n", OFTInteger},
        {"x", OFTReal},      {"label", OFTString}, {"raw", OFTBinary}};
    for (const auto& [name, type] : fields) {
        OGRFieldDefn f(name, type);
        ASSERT_EQ(layer->CreateField(&f), OGRERR_NONE);
    }
    // OGR has no boolean type of its own, only an integer with a subtype. The list above carries
    // just a name and a type, so this field is built by hand.
    OGRFieldDefn flag("flag", OFTInteger);
    flag.SetSubType(OFSTBoolean);
    ASSERT_EQ(layer->CreateField(&flag), OGRERR_NONE);
    // Values are given as texts that OGR parses; a null pointer leaves the geometry or field
    // unset.
    struct Row {
        const char* wkt;
        const char* at;
        const char* day;
        const char* big;
        const char* label;
        const char* raw;
        const char* flag;
    };
    // The order counts: the test of zone offsets below compares the first five rows by position.
    // The label 'line' must stay unique, because the test of early dates finds its row by it.
    const Row rows[] = {
        {"POINT (1 2)", "2020-01-02T03:04:05.678Z", "2021-03-04", "9223372036854775807", "a", "xyz",
         "1"},
        {"POINT Z (1 2 3)", "2020-01-02T03:04:05+02:00", "1257-06-05", "-9223372036854775807", "",
         "", "0"},
        {"POINT M (1 2 4)", "2020-01-02T03:04:59.999-05:30", "1969-12-31", "0", "Zürich 東京",
         nullptr, nullptr},
        {"POINT ZM (1 2 3 4)", "1969-12-31T23:59:59.5", nullptr, nullptr, nullptr, "\x01", "1"},
        {"POINT EMPTY", "1899-12-30T00:00:00", "1600-02-29", "5000000000", "x", nullptr, "0"},
        {nullptr, "2000-02-29T23:59:59.001Z", "2000-02-29", "1", "y", "z", "1"},
        {"LINESTRING (0 0,1 1)", nullptr, "0050-03-04", nullptr, "line", nullptr, nullptr},
        {"CIRCULARSTRING (0 0,1 1,2 0)", "2020-06-01T12:00:00", "2020-06-01", "2", "arc", nullptr,
         "1"},
        {"MULTIPOLYGON (((0 0,1 0,1 1,0 0)),((5 5,6 5,6 6,5 5)))", "2024-12-31T23:59:59.999",
         "2024-12-31", "3", "mp", nullptr, "0"},
    };
    int n = 0;
    for (const Row& r : rows) {
        OGRFeature f(layer->GetLayerDefn());
        if (r.wkt) {
            OGRGeometry* g = nullptr;
            ASSERT_EQ(OGRGeometryFactory::createFromWkt(r.wkt, nullptr, &g), OGRERR_NONE);
            // The feature takes ownership of the geometry here, so nothing below deletes it.
            f.SetGeometryDirectly(g);
        }
        // Only the pointer is tested, not the text, so the empty label of the second row is stored
        // as an empty text while a null one stays a missing value.
        if (r.at) f.SetField("at", r.at);
        if (r.day) f.SetField("day", r.day);
        if (r.big) f.SetField("big", r.big);
        if (r.label) f.SetField("label", r.label);
        // A binary field needs its length given. It is counted up to the terminating zero: "xyz"
        // gives 3 bytes and "" gives a blob of 0 bytes, which is not the same as no blob.
        if (r.raw) f.SetField(f.GetFieldIndex("raw"), int(std::string(r.raw).size()), r.raw);
        if (r.flag) f.SetField("flag", r.flag);
        // Over the nine rows n runs from -3000 to 5000 and is 0 in the fourth. The values of x
        // start at -0.25 and go on with fractions such as -0.15 that a double cannot hold exactly,
        // so a loss of precision in one reading would show.
        f.SetField("n", n * 1000 - 3000);
        f.SetField("x", n * 0.1 - 0.25);
        ++n;
        ASSERT_EQ(layer->CreateFeature(&f), OGRERR_NONE);
    }
    // A time of day is handed out as its text, which only the feature formats.
    OGRLayer* times = ds->CreateLayer("times", &sr, wkbPoint, nullptr);
    OGRFieldDefn time("t", OFTTime);
    ASSERT_EQ(times->CreateField(&time), OGRERR_NONE);
    OGRFeature f(times->GetLayerDefn());
    f.SetField("t", "12:34:56");
    ASSERT_EQ(times->CreateFeature(&f), OGRERR_NONE);
}

// Puts the variant type in front of the value, so that the same number read as VT_I2 and as VT_I4
// gives two different texts. The comparisons of whole rows rest on this.
std::string Describe(const VARIANT& v) {
    switch (v.vt) {
        case VT_EMPTY:
            return "empty";
        case VT_NULL:
            return "null";
        case VT_I2:
            return "i2 " + std::to_string(v.iVal);
        case VT_I4:
            return "i4 " + std::to_string(v.lVal);
        case VT_R4:
            return "r4 " + std::to_string(v.fltVal);
        // Seventeen significant digits tell any two different doubles apart. The longest such
        // text, with sign, point and exponent, is 27 characters with its prefix and fits the
        // buffer.
        case VT_R8: {
            char text[40];
            std::snprintf(text, sizeof text, "r8 %.17g", v.dblVal);
            return text;
        }
        // The parts are printed down to the millisecond. The Z follows them directly and only for
        // a value marked as UTC, so two equal clock times with and without a zone differ in text.
        case VT_DATE: {
            KwDateTime t{};
            KwDateToParts(v.date, &t);
            char text[64];
            std::snprintf(text, sizeof text, "date %d-%02d-%02d %02d:%02d:%02d.%03d", t.year,
                          t.month, t.day, t.hour, t.minute, t.second, t.millisecond);
            return text + std::string(DateIsUtc(v) ? "Z" : "");
        }
        case VT_BSTR:
            return "text '" + Text(v) + "'";
        // An object is asked for its interfaces in turn: geometry first, then blob. Geometries are
        // compared by their WKT, so two separate objects of the same shape count as equal.
        case VT_UNKNOWN: {
            if (ComPtr<IGeometry> g = ComPtr<IUnknown>(v.punkVal).As<IGeometry>()) {
                OGRGeometryUniquePtr o = ogr_bridge::GeometryToOgr(g.Get());
                return "geometry " + (o ? o->exportToWkt() : std::string("?"));
            }
            if (ComPtr<IMemoryBlobStream> b = ComPtr<IUnknown>(v.punkVal).As<IMemoryBlobStream>()) {
                Variant bytes;
                b->ExportToVariant(bytes.Put());
                // The length comes from the array bounds and not from a terminator, so zero bytes
                // inside a blob are kept and an empty blob gives two quotes with nothing between
                // them.
                const auto* p = static_cast<const char*>(bytes.parray->pvData);
                return "blob '" + std::string(p, bytes.parray->rgsabound[0].cElements) + "'";
            }
            return "object";
        }
        default:
            return "vt " + std::to_string(v.vt);
    }
}

// Every row of a search as text, one line per row.
std::vector<std::string> Read(ITable* table, IQueryFilter* filter, bool recycling) {
    // The rows are gathered in the order in which the cursor gives them, so comparing two results
    // also compares their order.
    std::vector<std::string> rows;
    ComPtr<ICursor> cursor;
    EXPECT_EQ(table->Search(filter, recycling ? VARIANT_TRUE : VARIANT_FALSE, cursor.Put()), S_OK)
        << LastError();
    // EXPECT lets the function go on after a failed search, and ASSERT cannot be used in a
    // function that returns a value, so the missing cursor is handled here.
    if (!cursor) return rows;
    ComPtr<IFields> fields;
    // The fields are those of the table, not of the filter. A field left out by the filter
    // therefore keeps its column in the line and reads as "empty".
    table->get_Fields(fields.Put());
    LONG count = 0;
    fields->get_FieldCount(&count);
    ComPtr<IRow> row;
    HRESULT hr = S_OK;
    // Each row is turned into text before the next call, because a recycling cursor may hand out
    // the same row object again with new values.
    while ((hr = cursor->NextRow(row.Put())) == S_OK) {
        LONG oid = -1;
        row->get_OID(&oid);
        std::string line = "oid " + std::to_string(oid);
        for (LONG i = 0; i < count; ++i) {
            Variant v;
            row->get_Value(i, v.Put());
            line += " | " + Describe(v);
        }
        rows.push_back(line);
    }
    // S_FALSE is the regular end of a cursor. Without this check a read that failed halfway would
    // pass for a shorter table.
    EXPECT_EQ(hr, S_FALSE) << LastError();
    return rows;
}

// Writes the file on the first call and gives the same path afterwards, so the tests that use it
// must only read it. The directory is declared first and so outlives the path, up to the end of
// the process.
const std::string& OddPath() {
    static TempDir dir;
    static const std::string odd = [] {
        std::string p = dir.Path() + "/odd.gpkg";
        WriteOddValues(p);
        return p;
    }();
    return odd;
}

class ScanBatches : public testing::TestWithParam<const char*> {};

// No filter at all gives the whole-table scan; the condition 1 = 1 is true for every row but makes
// the search a query. Both must then agree in count, order and content.
TEST_P(ScanBatches, AWholeScanGivesTheRowsAQueryGives) {
    const std::string& odd = OddPath();
    const std::string name = GetParam();
    // These two tables are in the file written above, all the others in the sample.
    const bool ofOdd = name == "odd" || name == "times";
    ComPtr<IWorkspace> ws;
    ASSERT_EQ(KwOpenWorkspace((ofOdd ? odd : SamplePath()).c_str(), ws.Put()), S_OK);
    ComPtr<ITable> table = OpenTable(ws.Get(), name.c_str());
    ASSERT_TRUE(table);
    // Both modes are run because a recycling cursor may refill the values of its row, while the
    // other one has to build new rows.
    for (const bool recycling : {true, false}) {
        SCOPED_TRACE(recycling ? "recycling" : "new rows");
        const std::vector<std::string> scan = Read(table.Get(), nullptr, recycling);
        const std::vector<std::string> query = Read(table.Get(), Filter(u"1 = 1").Get(), recycling);
        // The sizes must match before the loop, which uses the index of one list in the other.
        ASSERT_EQ(scan.size(), query.size());
        for (size_t i = 0; i < scan.size(); ++i) EXPECT_EQ(scan[i], query[i]);
        // Two readings that both come back empty would agree, so rows are demanded of every table
        // but the one meant to be empty.
        if (name != gpkg_fixture::kEmpty) {
            EXPECT_FALSE(scan.empty());
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Tables, ScanBatches,
                         testing::Values("odd", "times", gpkg_fixture::kPoints,
                                         gpkg_fixture::kLines, gpkg_fixture::kPolygons,
                                         gpkg_fixture::kMultiPolygons, gpkg_fixture::kMultiLines,
                                         gpkg_fixture::kMultiPoints, gpkg_fixture::kTable,
                                         gpkg_fixture::kProjected, gpkg_fixture::kEmpty,
                                         gpkg_fixture::kNonAscii),
                         [](const testing::TestParamInfo<const char*>& info) {
                             // GoogleTest allows only letters, digits and underscores in these
                             // names, so the index is used instead of the table name: "odd"
                             // becomes t0 and "times" t1.
                             return "t" + std::to_string(info.index);
                         });

// A date-time stored with a zone offset is read as its instant in UTC, marked so; one without a
// zone keeps its clock time.
TEST(ScanBatchesOfZonedDates, ADateTimeWithAnOffsetIsItsInstantInUtc) {
    ComPtr<IWorkspace> ws;
    ASSERT_EQ(KwOpenWorkspace(OddPath().c_str(), ws.Put()), S_OK);
    ComPtr<ITable> table = OpenTable(ws.Get(), "odd");
    ASSERT_TRUE(table);
    const std::vector<std::string> rows = Read(table.Get(), nullptr, true);
    // The loop below reads the first five rows without a further check.
    ASSERT_GE(rows.size(), 5u);
    // Offsets are taken off the clock time: 03:04:05+02:00 becomes 01:04:05, and
    // 03:04:59.999-05:30 becomes 08:34:59.999. The last two texts end in the separator that Read
    // puts between fields, which proves that no Z follows the milliseconds.
    const char* expected[] = {"date 2020-01-02 03:04:05.678Z", "date 2020-01-02 01:04:05.000Z",
                              "date 2020-01-02 08:34:59.999Z", "date 1969-12-31 23:59:59.500 |",
                              "date 1899-12-30 00:00:00.000 |"};
    for (size_t i = 0; i < std::size(expected); ++i)
        EXPECT_NE(rows[i].find(expected[i]), std::string::npos) << rows[i];
}

// Real data: every layer of the natural-earth data set.
TEST(ScanBatchesOfRealData, EveryLayerGivesTheRowsAQueryGives) {
    ComPtr<IWorkspace> ws;
    ASSERT_EQ(KwOpenWorkspace(TestPath("data/natural-earth.gpkg").c_str(), ws.Put()), S_OK);
    for (const char* name : {"countries", "states_provinces", "lakes", "populated_places", "rivers",
                             "populated_places_50m", "rivers_50m", "airports", "ports",
                             "ports_webmercator", "country_codes"}) {
        SCOPED_TRACE(name);
        ComPtr<ITable> table = OpenTable(ws.Get(), name);
        ASSERT_TRUE(table);
        const std::vector<std::string> scan = Read(table.Get(), nullptr, true);
        const std::vector<std::string> query = Read(table.Get(), Filter(u"1 = 1").Get(), true);
        ASSERT_EQ(scan.size(), query.size());
        EXPECT_FALSE(scan.empty());
        // ASSERT stops at the first row that differs, so a large layer does not print a message
        // for each of its rows.
        for (size_t i = 0; i < scan.size(); ++i) ASSERT_EQ(scan[i], query[i]);
    }
}

// Fields left out of a scan are not read; the window of a scan ends it early.
TEST(ScanBatchesOfAWindow, SubFieldsAndARowLimitGiveWhatAQueryGives) {
    ComPtr<IWorkspace> ws = OpenSample();
    ComPtr<ITable> places = OpenTable(ws.Get(), gpkg_fixture::kPoints);
    // An empty where clause leaves the search a scan. Both sides must show the two named fields
    // with values and the others as "empty".
    EXPECT_EQ(Read(places.Get(), Filter(u"", u"name, geom").Get(), true),
              Read(places.Get(), Filter(u"1 = 1", u"name, geom").Get(), true));
    ComPtr<IQueryFilter> window = Filter();
    ComPtr<IQueryFilterWindow> w = window.As<IQueryFilterWindow>();
    ASSERT_TRUE(w);
    // This window is expected to cut the scan down to its first two rows.
    w->SetWindow(0, 2);
    const std::vector<std::string> all = Read(places.Get(), nullptr, true);
    // With two rows or fewer the window would cut nothing off, and the range taken from the list
    // below could run past its end.
    ASSERT_GT(all.size(), 2u);
    EXPECT_EQ(Read(places.Get(), window.Get(), true),
              std::vector<std::string>(all.begin(), all.begin() + 2));
}

}  // namespace

namespace {

// GDAL's batches of a table's own layer come empty once a transaction was rolled back.
TEST(ScanBatchesAfterARollback, AScanStillReadsEveryRow) {
    // The transactions run on a copy, so the sample that other tests open stays untouched. The
    // directory is declared before the workspace and is therefore destroyed after it.
    TempDir dir;
    const std::string path = dir.Path() + "/rolled-back.gpkg";
    std::filesystem::copy_file(SamplePath(), path);
    ComPtr<IWorkspace> ws;
    ASSERT_EQ(KwOpenWorkspace(path.c_str(), ws.Put()), S_OK);
    for (const char* name : {gpkg_fixture::kPoints, gpkg_fixture::kLines}) {
        SCOPED_TRACE(name);
        ComPtr<ITable> table = OpenTable(ws.Get(), name);
        const std::vector<std::string> before = Read(table.Get(), nullptr, true);
        ComPtr<ITransactions> transactions = ws.As<ITransactions>();
        ASSERT_TRUE(transactions);
        // Nothing is changed inside the transaction: the rollback alone is what the next scan has
        // to cope with. In the second round even the first reading comes after a rollback, that of
        // the first table.
        ASSERT_EQ(transactions->StartTransaction(), S_OK);
        ASSERT_EQ(transactions->AbortTransaction(), S_OK);
        // An empty list before and after would compare as equal and hide the very case tested
        // here.
        EXPECT_FALSE(before.empty());
        EXPECT_EQ(Read(table.Get(), nullptr, true), before);
    }
}

}  // namespace

namespace {

// A date before the year 100 has no platform date: it comes as null, not as another date.
TEST(ScanBatchesOfDates, ADateThePlatformCannotHoldComesAsNull) {
    ComPtr<IWorkspace> ws;
    ASSERT_EQ(KwOpenWorkspace(OddPath().c_str(), ws.Put()), S_OK);
    ComPtr<ITable> table = OpenTable(ws.Get(), "odd");
    // The empty clause reads the row by a scan, the second one by a query, and both must give
    // null.
    for (const char16_t* where : {u"", u"label = 'line'"}) {
        const std::vector<std::string> rows = Read(table.Get(), Filter(where).Get(), true);
        size_t lines = 0;
        for (const std::string& row : rows) {
            if (row.find("text 'line'") == std::string::npos) continue;
            ++lines;
            // The first null after the geometry is the date-time, which was never set. The second
            // is the date 0050-03-04, which lies before the year 100.
            EXPECT_NE(row.find("LINESTRING (0 0,1 1) | null | null |"), std::string::npos) << row;
        }
        // Exactly one hit shows that the check in the loop did run.
        EXPECT_EQ(lines, 1u);
    }
}

}  // namespace
