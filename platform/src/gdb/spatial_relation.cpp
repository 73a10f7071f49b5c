/*
 * Decides whether a feature's geometry stands in a given relation to a filter geometry.
 * TestRelation answers for one pair through OGR's own predicates, or through a GEOS pattern call
 * for spatialRelRelation. RelationTest serves many features against one filter: its constructor
 * prepares the filter, Test reuses that form, and whatever cannot be prepared goes back to
 * TestRelation. Both paths share one table of GEOS functions looked up at run time. A false return
 * means that no answer was reached, while a relation that does not hold is a true return with
 * *result false.
 */
#include "gdb/spatial_relation.h"

#include <dlfcn.h>

#include <utility>

#include "gdb/gdb_types.h"

#include <ogr_geometry.h>

namespace gdb {

namespace {

// GEOS comes with GDAL; its relate-by-pattern call is looked up at run time from the library GDAL
// already loaded, as OGR does not expose it.
// So are its prepared geometries.
using RelatePatternFn = char (*)(GEOSContextHandle_t, const GEOSGeom, const GEOSGeom, const char*);
using DestroyFn = void (*)(GEOSContextHandle_t, GEOSGeom);
using PrepareFn = const void* (*)(GEOSContextHandle_t, const GEOSGeom);
using PreparedDestroyFn = void (*)(GEOSContextHandle_t, const void*);
using PreparedTestFn = char (*)(GEOSContextHandle_t, const void*, const GEOSGeom);

// A pointer stays null when the library lacks its function, so callers test the ones they need
// before calling.
struct GeosApi {
    RelatePatternFn relatePattern = nullptr;
    DestroyFn destroy = nullptr;
    PrepareFn prepare = nullptr;
    PreparedDestroyFn preparedDestroy = nullptr;
    // By relation code, with the filter as the first operand: Contains(feature, filter) is
    // Within(filter, feature) and the other way round; the rest are symmetric.
    PreparedTestFn intersects = nullptr, touches = nullptr, overlaps = nullptr, crosses = nullptr,
                   contains = nullptr, within = nullptr;
    GeosApi() {
        Bind(RTLD_DEFAULT);
        // Only these two pointers decide whether the library is opened. The second Bind then
        // replaces the whole table, so that calls from two lookups are not mixed.
        if (!relatePattern || !destroy) {
            // Kept open for the life of the process, like GDAL's own link to it.
            if (void* lib = dlopen("libgeos_c.so.1", RTLD_NOW | RTLD_LOCAL)) Bind(lib);
        }
    }
    template <typename Fn>
    static Fn Find(void* lib, const char* name) {
        // dlsym gives null for an unknown name. The cast checks nothing, so Fn must match the C
        // signature exactly.
        return reinterpret_cast<Fn>(dlsym(lib, name));
    }
    void Bind(void* lib) {
        relatePattern = Find<RelatePatternFn>(lib, "GEOSRelatePattern_r");
        destroy = Find<DestroyFn>(lib, "GEOSGeom_destroy_r");
        prepare = Find<PrepareFn>(lib, "GEOSPrepare_r");
        preparedDestroy = Find<PreparedDestroyFn>(lib, "GEOSPreparedGeom_destroy_r");
        intersects = Find<PreparedTestFn>(lib, "GEOSPreparedIntersects_r");
        touches = Find<PreparedTestFn>(lib, "GEOSPreparedTouches_r");
        overlaps = Find<PreparedTestFn>(lib, "GEOSPreparedOverlaps_r");
        crosses = Find<PreparedTestFn>(lib, "GEOSPreparedCrosses_r");
        contains = Find<PreparedTestFn>(lib, "GEOSPreparedWithin_r");
        within = Find<PreparedTestFn>(lib, "GEOSPreparedContains_r");
    }
    // Null means that the relation has no prepared test, either because its code is not listed
    // here (the envelope and pattern codes) or because the lookup failed.
    PreparedTestFn PreparedTest(LONG relation) const {
        switch (relation) {
            case spatialRelIntersects:
                return intersects;
            case spatialRelTouches:
                return touches;
            case spatialRelOverlaps:
                return overlaps;
            case spatialRelCrosses:
                return crosses;
            case spatialRelContains:
                return contains;
            case spatialRelWithin:
                return within;
            default:
                return nullptr;
        }
    }
};

// The table is filled on the first call, once even with several threads, and is only read
// afterwards.
const GeosApi& Geos() {
    static const GeosApi api;
    return api;
}

// Expects a checked pattern in upper case. *result is written only on success, and *error only on
// failure.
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
        // GEOS predicates return 2 when an exception occurred inside, so anything but 0 or 1
        // counts as failure.
        if (r == 0 || r == 1) {
            *result = r == 1;
            ok = true;
        }
    }
    if (!ok) *error = "GEOS could not relate the geometries.";
    // The geometries belong to this context and must go before it is freed; a failed export left
    // null and is skipped.
    if (ga) api.destroy(ctx, ga);
    if (gb) api.destroy(ctx, gb);
    OGRGeometry::freeGEOSContext(ctx);
    return ok;
}

}  // namespace

bool ValidRelationPattern(const std::string& pattern) {
    // One character for each cell of the 3 by 3 intersection matrix, as in T*F**F***.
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

// For named relations this is a range check, so it depends on their codes running from
// spatialRelIntersects to spatialRelWithin without a gap.
bool RelationNeedsIntersection(LONG relation, const std::string& pattern) {
    if (relation != spatialRelRelation)
        return relation >= spatialRelIntersects && relation <= spatialRelWithin;
    // A pattern that asks for a non-empty meeting of interiors or boundaries implies that the
    // geometries intersect, and so do their boxes.
    static constexpr int kMeeting[] = {0, 1, 3, 4};
    // The cells run row by row, so these four are interior and boundary against interior and
    // boundary. T******** gives true at index 0. FF*FF**** gives false, as it describes geometries
    // that do not meet and a box prefilter would drop the very rows it wants. A pattern of another
    // length reads as all '*' and gives false too.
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
            // Only the bounding boxes are compared, so the result can be true for shapes that do
            // not touch.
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
            // Validation admits both cases; GEOS gets the capitals. In ASCII a small letter lies
            // 32 above its capital, so 't' (116) becomes 'T' (84).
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

// Keeps a reference to the filter, which must outlive this object. If a needed function is missing
// or a GEOS step fails, prepared_ stays null and Test takes the unprepared path.
RelationTest::RelationTest(LONG relation, std::string pattern, const OGRGeometry& filter)
    : relation_(relation), pattern_(std::move(pattern)), filter_(filter) {
    const GeosApi& api = Geos();
    if (!api.PreparedTest(relation_) || !api.prepare || !api.preparedDestroy || !api.destroy)
        return;
    auto ctx = OGRGeometry::createGEOSContext();
    context_ = ctx;
    auto g = filter_.exportToGEOS(ctx);
    geosFilter_ = g;
    if (g) prepared_ = api.prepare(ctx, g);
}

// The prepared form refers to the GEOS filter, so it goes first, then the filter, then the context
// both were made in. The null checks cover a constructor that stopped early.
RelationTest::~RelationTest() {
    const GeosApi& api = Geos();
    auto ctx = static_cast<GEOSContextHandle_t>(context_);
    if (prepared_) api.preparedDestroy(ctx, prepared_);
    if (geosFilter_) api.destroy(ctx, static_cast<GEOSGeom>(geosFilter_));
    if (ctx) OGRGeometry::freeGEOSContext(ctx);
}

bool RelationTest::Test(const OGRGeometry& feature, bool* result, std::string* error) {
    if (!prepared_) return TestRelation(relation_, pattern_, feature, filter_, result, error);
    const GeosApi& api = Geos();
    auto ctx = static_cast<GEOSContextHandle_t>(context_);
    GEOSGeom g = feature.exportToGEOS(ctx);
    // A feature that cannot be exported is tried through OGR alone; later features still use the
    // prepared filter.
    if (!g) return TestRelation(relation_, pattern_, feature, filter_, result, error);
    // The looked-up test cannot be null here, as prepared_ is set only after the constructor found
    // it for the same relation_.
    const char r = api.PreparedTest(relation_)(ctx, prepared_, g);
    api.destroy(ctx, g);
    if (r != 0 && r != 1) {
        *error = "GEOS could not relate the geometries.";
        return false;
    }
    *result = r == 1;
    return true;
}

}  // namespace gdb
