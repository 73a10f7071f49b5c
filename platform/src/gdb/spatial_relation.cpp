#include "gdb/spatial_relation.h"

#include <dlfcn.h>

#include "gdb/gdb_types.h"

#include <ogr_geometry.h>

namespace gdb {

namespace {

// GEOS comes with GDAL; its relate-by-pattern call is looked up at run time from the library GDAL
// already loaded, as OGR does not expose it.
using RelatePatternFn = char (*)(GEOSContextHandle_t, const GEOSGeom, const GEOSGeom, const char*);
using DestroyFn = void (*)(GEOSContextHandle_t, GEOSGeom);

struct GeosApi {
    RelatePatternFn relatePattern = nullptr;
    DestroyFn destroy = nullptr;
    GeosApi() {
        Bind(RTLD_DEFAULT);
        if (!relatePattern || !destroy) {
            // Kept open for the life of the process, like GDAL's own link to it.
            if (void* lib = dlopen("libgeos_c.so.1", RTLD_NOW | RTLD_LOCAL)) Bind(lib);
        }
    }
    void Bind(void* lib) {
        relatePattern = reinterpret_cast<RelatePatternFn>(dlsym(lib, "GEOSRelatePattern_r"));
        destroy = reinterpret_cast<DestroyFn>(dlsym(lib, "GEOSGeom_destroy_r"));
    }
};

const GeosApi& Geos() {
    static const GeosApi api;
    return api;
}

bool RelatePattern(const OGRGeometry& a, const OGRGeometry& b, const std::string& pattern,
                   bool* result, std::string* error) {
    const GeosApi& api = Geos();
    if (!api.relatePattern || !api.destroy) {
        *error = "Spatial relations by pattern need GEOS, which is not available.";
        return false;
    }
    GEOSContextHandle_t ctx = OGRGeometry::createGEOSContext();
    GEOSGeom ga = a.exportToGEOS(ctx);
    GEOSGeom gb = b.exportToGEOS(ctx);
    bool ok = false;
    if (ga && gb) {
        const char r = api.relatePattern(ctx, ga, gb, pattern.c_str());
        if (r == 0 || r == 1) {
            *result = r == 1;
            ok = true;
        }
    }
    if (!ok) *error = "GEOS could not relate the geometries.";
    if (ga) api.destroy(ctx, ga);
    if (gb) api.destroy(ctx, gb);
    OGRGeometry::freeGEOSContext(ctx);
    return ok;
}

}  // namespace

bool ValidRelationPattern(const std::string& pattern) {
    if (pattern.size() != 9) return false;
    for (char c : pattern) {
        switch (c) {
            case 'T':
            case 't':
            case 'F':
            case 'f':
            case '*':
            case '0':
            case '1':
            case '2':
                break;
            default:
                return false;
        }
    }
    return true;
}

bool RelationNeedsIntersection(LONG relation, const std::string& pattern) {
    if (relation != spatialRelRelation)
        return relation >= spatialRelIntersects && relation <= spatialRelWithin;
    // A pattern that asks for a non-empty meeting of interiors or boundaries implies that the
    // geometries intersect, and so do their boxes.
    static constexpr int kMeeting[] = {0, 1, 3, 4};
    for (int i : kMeeting) {
        const char c = pattern.size() == 9 ? pattern[static_cast<size_t>(i)] : '*';
        if (c == 'T' || c == 't' || c == '0' || c == '1' || c == '2') return true;
    }
    return false;
}

bool TestRelation(LONG relation, const std::string& pattern, const OGRGeometry& feature,
                  const OGRGeometry& filter, bool* result, std::string* error) {
    switch (relation) {
        case spatialRelEnvelopeIntersects:
        case spatialRelIndexIntersects: {
            OGREnvelope a, b;
            feature.getEnvelope(&a);
            filter.getEnvelope(&b);
            *result = a.Intersects(b);
            return true;
        }
        case spatialRelIntersects:
            *result = feature.Intersects(&filter);
            return true;
        case spatialRelTouches:
            *result = feature.Touches(&filter);
            return true;
        case spatialRelOverlaps:
            *result = feature.Overlaps(&filter);
            return true;
        case spatialRelCrosses:
            *result = feature.Crosses(&filter);
            return true;
        case spatialRelContains:
            *result = feature.Contains(&filter);
            return true;
        case spatialRelWithin:
            *result = feature.Within(&filter);
            return true;
        case spatialRelRelation: {
            if (!ValidRelationPattern(pattern)) {
                *error = "The spatial relation pattern '" + pattern + "' is not a DE-9IM pattern.";
                return false;
            }
            std::string upper = pattern;
            for (char& c : upper)
                if (c == 't' || c == 'f') c = static_cast<char>(c - 32);
            return RelatePattern(feature, filter, upper, result, error);
        }
        default:
            *error = "Unknown spatial relation code " + std::to_string(relation) + ".";
            return false;
    }
}

}  // namespace gdb
