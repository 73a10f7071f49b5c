// Writes the sample data set (a GeoPackage) to the path given:
//   ostrel-sample-data PATH            a few thousand features
//   ostrel-sample-data --large PATH    1,000,000 points and 100,000 lines, for benchmarks
// It shares the writer of the test fixtures, so tests and the sample describe the same layers.
#include <cstdio>
#include <cstring>
#include <string>

#include "../tests/support/gpkg_fixture.cpp"

namespace {

constexpr const char* kUsage =
    "usage: ostrel-sample-data [--large] PATH.gpkg\n"
    "\n"
    "Writes the sample GeoPackage that `make serve` serves: points, lines and polygons in\n"
    "several layers and coordinate systems, with every field type.\n"
    "\n"
    "options:\n"
    "  --large   1,000,000 points, 100,000 lines and 10,000 polygons, for the benchmarks\n"
    "            (default: 3,000, 1,000 and 300)\n"
    "  --help    this text\n"
    "\n"
    "exit codes: 0 written, 1 cannot be written, 2 usage\n";

int Usage(const char* problem) {
    std::fprintf(stderr, "ostrel-sample-data: %s; see `ostrel-sample-data --help`\n", problem);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    bool large = false;
    const char* path = nullptr;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--help" || a == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (a == "--large") {
            large = true;
        } else if (a == "--") {
            if (i + 1 < argc && !path) path = argv[++i];
        } else if (a.size() > 1 && a[0] == '-') {
            return Usage(("unknown option " + a).c_str());
        } else if (path) {
            return Usage("one PATH only");
        } else {
            path = argv[i];
        }
    }
    if (!path) return Usage("PATH.gpkg is missing");
    gpkg_fixture::Options options;
    options.extraPoints = large ? 1000000 : 3000;
    options.extraLines = large ? 100000 : 1000;
    options.extraPolygons = large ? 10000 : 300;
    std::string error;
    if (!gpkg_fixture::WriteSample(path, options, &error)) {
        std::fprintf(stderr, "ostrel-sample-data: %s\n", error.c_str());
        return 1;
    }
    std::printf("%s\n", path);
    return 0;
}
