// Writes the sample data set (a GeoPackage) to the path given:
//   ostrel-sample-data PATH            a few thousand features
//   ostrel-sample-data --large PATH    1,000,000 points and 100,000 lines, for benchmarks
// It shares the writer of the test fixtures, so tests and the sample describe the same layers.
#include <cstdio>
#include <cstring>
#include <string>

#include "../tests/support/gpkg_fixture.cpp"

int main(int argc, char** argv) {
    bool large = false;
    const char* path = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--large") == 0)
            large = true;
        else if (!path)
            path = argv[i];
    }
    if (!path) {
        std::fprintf(stderr, "usage: ostrel-sample-data [--large] PATH.gpkg\n");
        return 2;
    }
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
