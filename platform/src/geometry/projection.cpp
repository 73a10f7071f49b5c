/*
 * Builds OGR coordinate transformations between two definitions, working on private clones taken
 * under each definition's mutex. CachedTransformation searches a per-thread list and turns to
 * NewTransformation on a miss. The list owns what it holds, so callers borrow the pointer and must
 * not free it.
 */
#include "geometry/projection.h"

#include <cpl_error.h>

namespace geometry_impl {

ogr_bridge::OgrTransformPtr NewTransformation(const SrsDefinition& from, const SrsDefinition& to) {
    if (from.unknown || to.unknown || !from.srs || !to.srs) return nullptr;
    // The transformation copies both definitions, so the locks are needed only while it is made.
    std::unique_ptr<OGRSpatialReference> source, target;
    {
        // One lock at a time: from and to may be the same definition, and its mutex cannot be
        // locked twice by one thread.
        std::lock_guard lock(from.mutex);
        source.reset(from.srs->Clone());
    }
    {
        std::lock_guard lock(to.mutex);
        target.reset(to.srs->Clone());
    }
    source->SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
    target->SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
    CPLPushErrorHandler(CPLQuietErrorHandler);
    OGRCoordinateTransformation* ct = OGRCreateCoordinateTransformation(source.get(), target.get());
    CPLPopErrorHandler();
    return ogr_bridge::OgrTransformPtr(ct);
}

namespace {
struct CacheEntry {
    SrsDefinitionPtr from, to;  // kept alive so the keys stay unique
    ogr_bridge::OgrTransformPtr ct;
};
constexpr size_t kCacheSize = 16;
}  // namespace

OGRCoordinateTransformation* CachedTransformation(const SrsDefinitionPtr& from,
                                                  const SrsDefinitionPtr& to) {
    thread_local std::vector<CacheEntry> cache;
    for (size_t i = 0; i < cache.size(); ++i) {
        CacheEntry& e = cache[i];
        if (e.from->key == from->key && e.to->key == to->key) {
            // A hit trades places with the front entry, which keeps it away from the end where
            // entries are dropped.
            if (i > 0) std::swap(cache[i], cache[0]);
            return cache[0].ct.get();
        }
    }
    auto ct = NewTransformation(*from, *to);
    if (!ct) return nullptr;
    // This frees the last entry's transformation, so a pointer returned earlier may be used only
    // until a later miss on this thread.
    if (cache.size() >= kCacheSize) cache.pop_back();
    cache.insert(cache.begin(), CacheEntry{from, to, std::move(ct)});
    return cache.front().ct.get();
}

}  // namespace geometry_impl
