// Writes small GeoPackages for tests (and the sample data set of tools/ostrel-sample-data): GDAL
// and the standard library only, so the generator can share it.
#pragma once

#include <string>

namespace gpkg_fixture {

struct Options {
    // Generated features added to the hand-made ones: points, lines and polygons on a grid.
    int extraPoints = 0;
    int extraLines = 0;
    int extraPolygons = 0;
};

// The layers written, by name.
inline constexpr const char* kPoints = "places";          // Point, EPSG:4326, every field type
inline constexpr const char* kLines = "roads";            // LineString, EPSG:4326
inline constexpr const char* kPolygons = "parcels";       // Polygon with holes, EPSG:4326
inline constexpr const char* kMultiPolygons = "regions";  // MultiPolygon, EPSG:4326
inline constexpr const char* kMultiLines = "rivers";      // MultiLineString, EPSG:4326
inline constexpr const char* kMultiPoints = "stations";   // MultiPoint, EPSG:4326
inline constexpr const char* kTable = "owners";           // no geometry
inline constexpr const char* kProjected = "utm_sites";    // Point, EPSG:32633
inline constexpr const char* kEmpty = "empty_layer";      // Point, EPSG:4326, no features
inline constexpr const char* kNonAscii = "Städte";        // Point, EPSG:4326, field "Größe"

// Writes the GeoPackage at path (replacing a file there). False with a message on failure.
bool WriteSample(const std::string& path, const Options& options, std::string* error);
inline bool WriteSample(const std::string& path, std::string* error = nullptr) {
    return WriteSample(path, Options{}, error);
}

}  // namespace gpkg_fixture
