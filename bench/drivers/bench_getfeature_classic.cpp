// Whole-request benchmark of the classic GetFeature: the service object is constructed once as
// `ostrel serve` constructs it, then a WFS 2.0.0 GetFeature of 100,000 points is timed (the
// response goes to a file), and the same rows, values and geometry, are read straight through
// OGR. Last, the resident memory of a 1,000,000-point GetFeature streamed to a file.
//   bench_getfeature_classic DATA.gpkg   (DATA from `ostrel-sample-data --large`)
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "before_start.h"
#include "host_config.h"
#include "output_cleaner.h"
#include "server_helper.h"
#include "service_object.h"

// After the platform's headers: GDAL's define TRUE and FALSE as macros.
#include <ogrsf_frmts.h>

namespace {

constexpr const char* kLayer = "places";
constexpr int kRows = 100000;

double Seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// The resident-set high-water mark of the process in KiB, and its reset.
long PeakResidentKiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
    return -1;
}
void ResetPeakResident() {
    std::ofstream("/proc/self/clear_refs") << "5";
}

// Runs one GetFeature; false with a message when the answer is no feature collection.
bool GetFeature(ServiceObject& service, const std::string& url, const std::string& query,
                uintmax_t* bytes) {
    HostRequest request;
    request.method = 1;
    request.url = url;
    request.query = query;
    HostResponse response = service.Handle(request, "");
    std::string head;
    if (!response.filePath.empty()) {
        std::error_code ec;
        *bytes = std::filesystem::file_size(response.filePath, ec);
        std::ifstream in(response.filePath, std::ios::binary);
        head.resize(400);
        in.read(head.data(), std::streamsize(head.size()));
        head.resize(size_t(in.gcount()));
        std::filesystem::remove(response.filePath, ec);
    } else {
        *bytes = response.body.size();
        head = response.body.substr(0, 400);
    }
    if (response.status != 200 || head.find("FeatureCollection") == std::string::npos) {
        std::fprintf(stderr, "GetFeature failed (status %d): %s\n", response.status, head.c_str());
        return false;
    }
    return true;
}

// Reads the first rows of the layer as a client of OGR would: every value and the geometry.
double ReadThroughOgr(const std::string& path, int rows, double* checksum) {
    auto start = std::chrono::steady_clock::now();
    GDALDatasetUniquePtr ds(GDALDataset::Open(path.c_str(), GDAL_OF_VECTOR | GDAL_OF_READONLY));
    if (!ds) return -1;
    OGRLayer* layer = ds->GetLayerByName(kLayer);
    if (!layer) return -1;
    layer->SetAttributeFilter(nullptr);
    layer->ResetReading();
    double sum = 0;
    int n = 0;
    for (auto& feature : *layer) {
        if (n++ == rows) break;
        const int fields = feature->GetFieldCount();
        for (int i = 0; i < fields; ++i) {
            if (!feature->IsFieldSetAndNotNull(i)) continue;
            switch (feature->GetFieldDefnRef(i)->GetType()) {
                case OFTInteger:
                case OFTInteger64:
                    sum += double(feature->GetFieldAsInteger64(i));
                    break;
                case OFTReal:
                    sum += feature->GetFieldAsDouble(i);
                    break;
                default:
                    sum += double(std::strlen(feature->GetFieldAsString(i)));
                    break;
            }
        }
        if (const OGRGeometry* g = feature->GetGeometryRef())
            if (wkbFlatten(g->getGeometryType()) == wkbPoint)
                sum += g->toPoint()->getX() + g->toPoint()->getY();
    }
    *checksum = sum;
    return Seconds(start);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_getfeature_classic DATA.gpkg\n");
        return 2;
    }
    const std::string data = argv[1];
    GDALAllRegister();
    HostConfig config = DefaultHostConfig(data);
    config.logLevel = 1;
    std::string error, temporary;
    if (!PrepareOutputFolder(&config.outputDir, &temporary, &error) ||
        !RunBeforeStart(config, &error)) {
        std::fprintf(stderr, "the service cannot start: %s\n", error.c_str());
        return 1;
    }
    std::unique_ptr<ServiceObject> service =
        ServiceObject::Create(config, DefaultHelperFactory(), &error);
    if (!service) {
        std::fprintf(stderr, "the service cannot start: %s\n", error.c_str());
        return 1;
    }
    const std::string url = "http://127.0.0.1:8080/wfs";
    const std::string query =
        "SERVICE=WFS&VERSION=2.0.0&REQUEST=GetFeature&TYPENAMES=" + std::string(kLayer) +
        "&COUNT=" + std::to_string(kRows);
    uintmax_t bytes = 0;
    // One small request first, so that the timed one finds the data source open as a running
    // server does.
    if (!GetFeature(*service, url, query.substr(0, query.rfind('=') + 1) + "1", &bytes)) return 1;

    // Both sides find the file in the page cache: a running server's data are read often.
    double checksum = 0;
    if (ReadThroughOgr(data, kRows, &checksum) < 0) {
        std::fprintf(stderr, "OGR cannot read %s\n", data.c_str());
        return 1;
    }

    ResetPeakResident();
    auto start = std::chrono::steady_clock::now();
    if (!GetFeature(*service, url, query, &bytes)) return 1;
    const double wfsSeconds = Seconds(start);
    const long wfsPeak = PeakResidentKiB();

    const double ogrSeconds = ReadThroughOgr(data, kRows, &checksum);
    if (ogrSeconds < 0) {
        std::fprintf(stderr, "OGR cannot read %s\n", data.c_str());
        return 1;
    }

    ResetPeakResident();
    uintmax_t bigBytes = 0;
    const std::string all =
        "SERVICE=WFS&VERSION=2.0.0&REQUEST=GetFeature&TYPENAMES=" + std::string(kLayer) +
        "&COUNT=1000000";
    auto bigStart = std::chrono::steady_clock::now();
    if (!GetFeature(*service, url, all, &bigBytes)) return 1;
    const double bigSeconds = Seconds(bigStart);
    const long bigPeak = PeakResidentKiB();

    service.reset();
    ReleaseServiceThreadState();
    if (!temporary.empty()) {
        std::error_code ec;
        std::filesystem::remove_all(temporary, ec);
    }

    std::printf("GetFeature 2.0.0, %d points: %.3f s, %.0f rows/s, %.1f MB written\n", kRows,
                wfsSeconds, kRows / wfsSeconds, double(bytes) / 1e6);
    std::printf("OGR read of the same rows:      %.3f s, %.0f rows/s (checksum %.6g)\n", ogrSeconds,
                kRows / ogrSeconds, checksum);
    std::printf("peak resident memory of the GetFeature: %.1f MiB\n", wfsPeak / 1024.0);
    std::printf(
        "GetFeature 2.0.0, 1,000,000 points to a file: %.3f s, %.1f MB, resident %.1f MiB\n",
        bigSeconds, double(bigBytes) / 1e6, bigPeak / 1024.0);
    std::printf("ratio ogr/ostrel %.2f\n", ogrSeconds / wfsSeconds);
    return 0;
}
