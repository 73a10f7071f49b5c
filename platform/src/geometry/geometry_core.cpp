/*
 * Provides what the geometry classes share: bounds, comparison, projection, longitude normalising,
 * and making and reading points. The base methods get a geometry's positions as a flat list from
 * CollectCoords and write changes back through StoreCoords in the same order and number.
 * ProjectGeometryCore checks the two spatial references, gets a cached transformation and changes
 * the coordinates, with envelopes first looked up in a per-thread list of recent results.
 */
#include "geometry/geometry_core.h"

#include "geometry/envelope_geometry.h"
#include "geometry/point_geometry.h"
#include "geometry/projection.h"

#include <cpl_error.h>

#include <utility>
#include <vector>

namespace geometry_impl {

GeometryCore* CoreOf(IUnknown* geometry) {
    void* core = nullptr;
    // A foreign object does not answer to this internal interface id and so yields null.
    if (!geometry || FAILED(geometry->QueryInterface(kIidGeometryCore, &core)) || !core)
        return nullptr;
    // The core lives as long as the caller's own reference.
    geometry->Release();
    return static_cast<GeometryCore*>(core);
}

Box GeometryCore::Bounds() const {
    std::vector<Coord> coords;
    CollectCoords(coords);
    // With no coordinates, or just ones with a NaN x or y, the box stays empty.
    Box b;
    for (const Coord& c : coords) b.Add(c, zAware_);
    return b;
}

bool GeometryCore::EqualsCore(const GeometryCore& other) const {
    if (TypeCode() != other.TypeCode() || zAware_ != other.zAware_) return false;
    if (!ogr_bridge::SameSpatialReference(sr_.Get(), other.sr_.Get())) return false;
    std::vector<Coord> a, b;
    CollectCoords(a);
    other.CollectCoords(b);
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        // Exact comparison without tolerance. A NaN Z matches a NaN Z, as both mean no height,
        // while a NaN x or y makes the geometries unequal.
        if (a[i].x != b[i].x || a[i].y != b[i].y) return false;
        if (zAware_ && a[i].z != b[i].z && !(std::isnan(a[i].z) && std::isnan(b[i].z)))
            return false;
    }
    return true;
}

bool GeometryCore::TransformCore(OGRCoordinateTransformation& ct) {
    std::vector<Coord> coords;
    CollectCoords(coords);
    if (coords.empty()) return true;
    size_t n = coords.size();
    std::vector<double> x(n), y(n), z(n);
    for (size_t i = 0; i < n; ++i) {
        x[i] = coords[i].x;
        y[i] = coords[i].y;
        // The transformation gets 0 for a missing Z; the loop below then leaves that coordinate's
        // NaN in place.
        z[i] = std::isnan(coords[i].z) ? 0.0 : coords[i].z;
    }
    std::vector<int> ok(n, 0);
    // A position outside the target's domain is an answer (the call fails), not a log line.
    CPLPushErrorHandler(CPLQuietErrorHandler);
    int done = ct.Transform(static_cast<int>(n), x.data(), y.data(), zAware_ ? z.data() : nullptr,
                            nullptr, ok.data());
    CPLPopErrorHandler();
    if (!done) return false;
    for (size_t i = 0; i < n; ++i) {
        // One bad position fails the whole geometry. The loop changes the local copy, so returning
        // here leaves the geometry as it was.
        if (!ok[i] || !std::isfinite(x[i]) || !std::isfinite(y[i])) return false;
        coords[i].x = x[i];
        coords[i].y = y[i];
        if (zAware_ && !std::isnan(coords[i].z)) coords[i].z = z[i];
    }
    StoreCoords(coords.data());
    return true;
}

namespace {

// Boxes projected lately on this thread. A capabilities document projects every layer's extent
// on every request, and densifying a box's edges through PROJ costs far more than finding the
// answer here; the result depends only on the two systems and the box.
struct ProjectedBox {
    SrsDefinitionPtr from, to;  // kept alive so the keys stay unique
    double in[4], out[4];
};
constexpr size_t kProjectedBoxes = 32;

bool TransformEnvelope(EnvelopeGeometry& e, const SrsDefinitionPtr& from,
                       const SrsDefinitionPtr& to, OGRCoordinateTransformation& ct) {
    thread_local std::vector<ProjectedBox> recent;
    // A copy, so a hit replaces the four sides and keeps the Z limits.
    Box b = e.GetBox();
    const double in[4] = {b.xmin, b.ymin, b.xmax, b.ymax};
    for (size_t i = 0; i < recent.size(); ++i) {
        const ProjectedBox& r = recent[i];
        if (r.from->key != from->key || r.to->key != to->key || r.in[0] != in[0] ||
            r.in[1] != in[1] || r.in[2] != in[2] || r.in[3] != in[3])
            continue;
        b.xmin = r.out[0], b.ymin = r.out[1], b.xmax = r.out[2], b.ymax = r.out[3];
        e.SetBox(b);
        // Moves the hit to the front, where it is found first next time and is farthest from the
        // end, where entries are dropped.
        if (i > 0) std::swap(recent[i], recent[0]);
        return true;
    }
    if (!e.TransformCore(ct)) return false;
    const Box& o = e.GetBox();
    // At 32 entries the last one goes before the new one is inserted in front.
    if (recent.size() >= kProjectedBoxes) recent.pop_back();
    recent.insert(
        recent.begin(),
        ProjectedBox{from, to, {in[0], in[1], in[2], in[3]}, {o.xmin, o.ymin, o.xmax, o.ymax}});
    return true;
}

}  // namespace

HRESULT ProjectGeometryCore(GeometryCore& g, ISpatialReference* target) {
    if (!target) return E_POINTER;
    SpatialReference* to = SpatialReference::From(target);
    SpatialReference* from = SpatialReference::From(g.SpatialRef());
    if (!to) return E_INVALIDARG;
    if (!from) return E_FAIL;  // nothing to project from
    // Nothing to compute: the two systems are the same or there are no coordinates, so just the
    // reference changes.
    if (SameDefinition(from->Definition(), to->Definition()) || g.IsEmptyCore()) {
        g.SetSpatialRef(target);
        return S_OK;
    }
    OGRCoordinateTransformation* ct =
        CachedTransformation(from->DefinitionPtr(), to->DefinitionPtr());
    if (!ct) return E_FAIL;
    auto* envelope = dynamic_cast<EnvelopeGeometry*>(&g);
    if (envelope ? !TransformEnvelope(*envelope, from->DefinitionPtr(), to->DefinitionPtr(), *ct)
                 : !g.TransformCore(*ct))
        return E_FAIL;
    // Set last, so a failure above leaves the old coordinates together with the old reference.
    g.SetSpatialRef(target);
    return S_OK;
}

HRESULT QueryEnvelopeCore(const GeometryCore& g, IEnvelope* out) {
    if (!out) return E_POINTER;
    Box b = g.Bounds();
    if (auto* own = dynamic_cast<EnvelopeGeometry*>(out)) {
        own->SetBox(b);
        own->SetSpatialRef(g.SpatialRef());
        return S_OK;
    }
    // A foreign envelope is told to become empty instead of being handed NaN sides.
    if (b.IsEmpty()) return out->SetEmpty();
    out->putref_SpatialReference(g.SpatialRef());
    return out->PutCoords(b.xmin, b.ymin, b.xmax, b.ymax);
}

HRESULT EnvelopeOfCore(const GeometryCore& g, IEnvelope** out) {
    if (!out) return E_POINTER;
    auto* e = new EnvelopeGeometry();
    e->SetBox(g.Bounds());
    e->SetSpatialRef(g.SpatialRef());
    e->SetZAware(g.ZAware());
    *out = e;
    return S_OK;
}

void GeoNormalizeCore(GeometryCore& g, double fromLongitude) {
    SpatialReference* sr = SpatialReference::From(g.SpatialRef());
    if (!sr || !sr->Definition().geographic) return;
    std::vector<Coord> coords;
    g.CollectCoords(coords);
    for (Coord& c : coords) {
        if (!std::isfinite(c.x)) continue;
        // Maps x into the 360 degrees starting at fromLongitude: from -180, 190 gives 370,
        // remainder 10 and then -170. fmod keeps the sign, so -190 gives -10, is raised to 350 and
        // ends at 170.
        double shifted = std::fmod(c.x - fromLongitude, 360.0);
        if (shifted < 0) shifted += 360.0;
        c.x = fromLongitude + shifted;
    }
    if (!coords.empty()) g.StoreCoords(coords.data());
}

ComPtr<IPoint> MakePoint(const Coord& c, ISpatialReference* sr, bool zAware) {
    auto* p = new PointGeometry();
    p->Set(c);
    p->SetSpatialRef(sr);
    p->SetZAware(zAware);
    return ComPtr<IPoint>::Adopt(p);
}

bool ReadPoint(IPoint* p, Coord* out) {
    if (!p) return false;
    if (auto* own = dynamic_cast<PointGeometry*>(p)) {
        *out = own->Get();
    } else {
        Coord c{kNaN, kNaN, kNaN};
        if (FAILED(p->QueryCoords(&c.x, &c.y))) return false;
        p->get_Z(&c.z);
        *out = c;
    }
    // *out is written even when the point is empty; the result tells whether it may be used.
    return !std::isnan(out->x) && !std::isnan(out->y);
}

}  // namespace geometry_impl
