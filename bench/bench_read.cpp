// Reading every row of a layer (all values and the geometry) through the platform's search
// cursor against OGR straight on the same file, in turns, in one run. Prints the rows per second
// of each (the best of its rounds) and last `ratio platform/ogr R`.
//
//   bench_read DATA.gpkg [LAYER] [--rounds N]
//
// bench/read.sh runs it on the --large sample data.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "com/factory.h"
#include "core/bstring.h"
#include "core/variant.h"
#include "gdb/gdb.h"
#include "geometry/point.h"

// After the platform headers, which define TRUE and FALSE as constants, not macros.
#include <gdal_priv.h>
#include <ogrsf_frmts.h>

namespace {

using Clock = std::chrono::steady_clock;

// What a read saw, so the two ways can be checked to have read the same.
struct Sums {
    // A read that fails before its first row returns these zeros, which main tells apart from a
    // good read by the row count.
    uint64_t rows = 0, values = 0, points = 0;
    // Whole numbers are summed in a double, which stays exact up to 2^53, so this sum can be
    // compared for equality.
    double integers = 0, coords = 0;
    double other = 0;  // the rest of the values, read but not compared
    double seconds = 0;
    double RowsPerSecond() const { return seconds > 0 ? double(rows) / seconds : 0; }
};

// Counts and integer sums must match exactly, while coordinate sums may differ by one millionth of
// the first read's sum: 5000 allows 0.005, and a sum of 0 allows nothing. The field `other` is
// left out because the two readers add different measures to it, such as a date's year on one side
// and its serial day number on the other.
bool SameRead(const Sums& a, const Sums& b) {
    return a.rows == b.rows && a.values == b.values && a.points == b.points &&
           a.integers == b.integers && std::fabs(a.coords - b.coords) <= 1e-6 * std::fabs(a.coords);
}

// The clock starts before the dataset is opened, so opening and layer lookup count towards the
// time. The early returns leave `seconds` at 0, which RowsPerSecond turns into a rate of 0.
Sums ReadWithOgr(const std::string& path, const std::string& layerName) {
    Sums s;
    Clock::time_point t0 = Clock::now();
    GDALDatasetUniquePtr ds(
        GDALDataset::Open(path.c_str(), GDAL_OF_VECTOR | GDAL_OF_READONLY, nullptr, nullptr));
    if (!ds) return s;
    OGRLayer* layer = ds->GetLayerByName(layerName.c_str());
    if (!layer) return s;
    OGRFeatureDefn* defn = layer->GetLayerDefn();
    const int fields = defn->GetFieldCount();
    for (auto& feature : *layer) {
        ++s.rows;
        ++s.values;  // the object id, which the platform gives as a field
        s.integers += double(feature->GetFID());
        for (int i = 0; i < fields; ++i) {
            // Nulls are not counted here, and the platform read likewise passes over variants of a
            // type it does not list. A row with an id and five fields, two of them null, adds 4 to
            // `values`.
            if (!feature->IsFieldSetAndNotNull(i)) continue;
            ++s.values;
            switch (defn->GetFieldDefn(i)->GetType()) {
                case OFTInteger:
                    s.integers += feature->GetFieldAsInteger(i);
                    break;
                case OFTInteger64:
                    // The platform publishes 64-bit integer fields as doubles.
                    s.other += double(feature->GetFieldAsInteger64(i));
                    break;
                case OFTReal:
                    s.other += feature->GetFieldAsDouble(i);
                    break;
                case OFTDate:
                case OFTDateTime: {
                    int y, mo, d, h, mi, tz;
                    float sec;
                    feature->GetFieldAsDateTime(i, &y, &mo, &d, &h, &mi, &sec, &tz);
                    s.other += y;
                    break;
                }
                // Only the size is added, but the call still has to fetch the blob from the
                // feature.
                case OFTBinary: {
                    int size = 0;
                    s.other += feature->GetFieldAsBinary(i, &size) ? size : 0;
                    break;
                }
                // This length is in bytes, whereas the platform read adds UTF-16 units, so the two
                // totals part on non-ASCII text.
                default:
                    s.other += double(std::strlen(feature->GetFieldAsString(i)));
                    break;
            }
        }
        const OGRGeometry* g = feature->GetGeometryRef();
        // Flattening the type drops its Z and M flags, so points with heights are counted too.
        // Other geometries add nothing.
        if (g && wkbFlatten(g->getGeometryType()) == wkbPoint && !g->IsEmpty()) {
            ++s.points;
            s.coords += g->toPoint()->getX() + g->toPoint()->getY();
        }
    }
    // Taken while the dataset is still open, so closing it is not timed.
    s.seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    return s;
}

// Mirrors ReadWithOgr step by step, with opening inside the timed span and zero sums on failure,
// so that SameRead can compare the two results.
Sums ReadWithPlatform(const std::string& path, const std::string& layerName) {
    Sums s;
    Clock::time_point t0 = Clock::now();
    ComPtr<IWorkspace> ws;
    if (FAILED(KwOpenWorkspace(path.c_str(), ws.Put()))) return s;
    ComPtr<ITable> table;
    BString name = BString::FromUtf8(layerName);
    if (FAILED(ws.As<IFeatureWorkspace>()->OpenTable(name.Get(), table.Put()))) return s;
    ComPtr<IFields> fields;
    table->get_Fields(fields.Put());
    LONG count = 0;
    fields->get_FieldCount(&count);
    ComPtr<ICursor> cursor;
    if (FAILED(table->Search(nullptr, VARIANT_TRUE, cursor.Put()))) return s;
    Variant v;
    for (;;) {
        ComPtr<IRow> row;
        // A failure ends the loop just as the end of the rows does. A read cut short this way then
        // shows up as a row count that differs from OGR's.
        if (cursor->NextRow(row.Put()) != S_OK) break;
        ++s.rows;
        for (LONG i = 0; i < count; ++i) {
            // One variant serves every column, so the string or object it holds from the previous
            // one must be released before it is overwritten.
            VariantClear(&v);
            row->get_Value(i, &v);
            switch (v.vt) {
                case VT_I2:
                    s.integers += v.iVal, ++s.values;
                    break;
                case VT_I4:
                    s.integers += v.lVal, ++s.values;
                    break;
                case VT_R4:
                    s.other += v.fltVal, ++s.values;
                    break;
                case VT_R8:
                    s.other += v.dblVal, ++s.values;
                    break;
                case VT_DATE:
                    s.other += v.date, ++s.values;
                    break;
                case VT_BSTR:
                    s.other += SysStringLen(v.bstrVal), ++s.values;
                    break;
                // Points and blobs both arrive as objects, and asking for IPoint separates them. A
                // point goes to `points` and not to `values`, because OGR keeps the geometry apart
                // from the fields.
                case VT_UNKNOWN: {
                    ComPtr<IPoint> point;
                    double x = 0, y = 0;
                    if (v.punkVal &&
                        SUCCEEDED(v.punkVal->QueryInterface(IidOf<IPoint>(), point.PutVoid())) &&
                        SUCCEEDED(point->QueryCoords(&x, &y))) {
                        ++s.points;
                        s.coords += x + y;
                    } else {
                        ++s.values;  // a blob
                    }
                    break;
                }
                default:
                    break;
            }
        }
    }
    s.seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    return s;
}

}  // namespace

int main(int argc, char** argv) {
    std::string path, layer = "places";
    int rounds = 5;
    // Arguments other than the option are taken by position: the first is the path and a later one
    // replaces the default layer.
    for (int i = 1, positional = 0; i < argc; ++i) {
        if (std::strcmp(argv[i], "--rounds") == 0 && i + 1 < argc)
            rounds = std::max(1, std::atoi(argv[++i]));
        else if (positional++ == 0)
            path = argv[i];
        else
            layer = argv[i];
    }
    if (path.empty()) {
        std::fprintf(stderr, "usage: bench_read DATA.gpkg [LAYER] [--rounds N]\n");
        return 2;
    }
    // Drivers must be registered before ReadWithOgr can open anything.
    GDALAllRegister();
    Sums bestOgr, bestPlatform;
    for (int r = 0; r < rounds; ++r) {
        Sums ogr = ReadWithOgr(path, layer);
        Sums platform = ReadWithPlatform(path, layer);
        // Two failed reads would agree with each other at zero, so an empty OGR read is rejected
        // separately.
        if (ogr.rows == 0 || !SameRead(ogr, platform)) {
            std::fprintf(stderr,
                         "bench_read: the two reads differ: ogr %llu rows %llu values %llu points, "
                         "platform %llu rows %llu values %llu points\n",
                         (unsigned long long)ogr.rows, (unsigned long long)ogr.values,
                         (unsigned long long)ogr.points, (unsigned long long)platform.rows,
                         (unsigned long long)platform.values, (unsigned long long)platform.points);
            return 1;
        }
        std::printf("round %d: ogr %.0f rows/s, platform %.0f rows/s\n", r + 1, ogr.RowsPerSecond(),
                    platform.RowsPerSecond());
        // Each side keeps its own best round. With OGR at 100 then 120 rows/s and the platform at
        // 90 then 80, the final ratio is 90 / 120 = 0.75.
        if (ogr.RowsPerSecond() > bestOgr.RowsPerSecond()) bestOgr = ogr;
        if (platform.RowsPerSecond() > bestPlatform.RowsPerSecond()) bestPlatform = platform;
    }
    // OGR's counts stand for both sides, since each round had to pass SameRead to get here.
    std::printf("%s: %llu rows, %llu values, %llu points\n", layer.c_str(),
                (unsigned long long)bestOgr.rows, (unsigned long long)bestOgr.values,
                (unsigned long long)bestOgr.points);
    std::printf("ogr      %.0f rows/s\n", bestOgr.RowsPerSecond());
    std::printf("platform %.0f rows/s\n", bestPlatform.RowsPerSecond());
    // Above 1 means the platform read rows faster than OGR.
    std::printf("ratio platform/ogr %.2f\n",
                bestPlatform.RowsPerSecond() / bestOgr.RowsPerSecond());
    return 0;
}
