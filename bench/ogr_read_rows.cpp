// The raw OGR side of the GetFeature benchmarks: reads the first N rows of a layer with every
// attribute and the geometry's coordinates, as a writer over OGR would, and prints
// "rows R seconds S".
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <ogrsf_frmts.h>

// Times one pass over a layer, from opening the dataset to the last row. Numbers and coordinates
// go into one sum and the lengths of other values into a second total, and both are printed, so
// the values read have a visible use. Driver registration comes before the clock starts and is
// left out of the time.
int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: ogr_read_rows DATA LAYER ROWS\n");
        return 2;
    }
    GDALAllRegister();
    const long wanted = std::atol(argv[3]);
    const auto start = std::chrono::steady_clock::now();
    GDALDatasetUniquePtr ds(GDALDataset::Open(argv[1], GDAL_OF_VECTOR | GDAL_OF_READONLY));
    OGRLayer* layer = ds ? ds->GetLayerByName(argv[2]) : nullptr;
    if (!layer) {
        std::fprintf(stderr, "ogr_read_rows: no layer %s in %s\n", argv[2], argv[1]);
        return 1;
    }
    long rows = 0;
    double sum = 0;
    size_t textBytes = 0;
    // Each reset frees the previous feature, so one row is held at a time.
    for (OGRFeatureUniquePtr f(layer->GetNextFeature()); f && rows < wanted;
         f.reset(layer->GetNextFeature())) {
        ++rows;
        sum += static_cast<double>(f->GetFID());
        for (int i = 0; i < f->GetFieldCount(); ++i) {
            if (!f->IsFieldSetAndNotNull(i)) continue;
            switch (f->GetFieldDefnRef(i)->GetType()) {
                case OFTInteger:
                case OFTInteger64:
                    sum += static_cast<double>(f->GetFieldAsInteger64(i));
                    break;
                case OFTReal:
                    sum += f->GetFieldAsDouble(i);
                    break;
                default:
                    // Dates, lists and other types go through OGR's conversion to text, and that
                    // cost is part of the time.
                    textBytes += std::strlen(f->GetFieldAsString(i));
            }
        }
        if (const OGRGeometry* g = f->GetGeometryRef()) {
            // Flattening drops the Z and M variants, so a 3D point also takes this branch.
            if (wkbFlatten(g->getGeometryType()) == wkbPoint) {
                const OGRPoint* p = g->toPoint();
                sum += p->getX() + p->getY();
            } else {
                OGREnvelope e;
                g->getEnvelope(&e);
                sum += e.MinX;
            }
        }
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("rows %ld seconds %.6f checksum %.3f text %zu\n", rows, seconds, sum, textBytes);
    return 0;
}
