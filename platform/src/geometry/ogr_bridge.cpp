/*
 * Converts geometries, extents and spatial references between OGR objects and the platform's own.
 * Reading goes through FromOgr, which dispatches on the flattened OGR type and copies coordinates
 * into platform objects; writing goes through GeometryToOgr, which finds the GeometryCore behind
 * the interface and rebuilds OGR objects from its lists. A missing Z is NaN on the platform side
 * and becomes 0 in a 3D OGR curve or point. Polygons carry a list of owners parallel to their
 * rings, which ties holes to exteriors in both directions.
 */
#include "geometry/ogr_bridge.h"

#include "geometry/envelope_geometry.h"
#include "geometry/part_geometry.h"
#include "geometry/point_geometry.h"
#include "geometry/projection.h"

namespace ogr_bridge {

using namespace geometry_impl;

namespace {

Coord PointOf(const OGRSimpleCurve& curve, int i, bool z) {
    // Platform coordinates mark a missing Z with NaN, where OGR would answer 0.
    return {curve.getX(i), curve.getY(i), z ? curve.getZ(i) : kNaN};
}

void ReadCurve(const OGRSimpleCurve& curve, bool z, std::vector<Coord>& out) {
    int n = curve.getNumPoints();
    out.reserve(out.size() + static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) out.push_back(PointOf(curve, i, z));
}

template <class T>
ComPtr<T> Make(ISpatialReference* sr, bool z) {
    auto obj = ComPtr<T>::Adopt(new T());
    obj->SetSpatialRef(sr);
    obj->SetZAware(z);
    return obj;
}

void AddPath(PolylineGeometry& line, const OGRSimpleCurve& curve, bool z) {
    auto path = ComPtr<PathGeometry>::Adopt(new PathGeometry());
    path->SetZAware(z);
    ReadCurve(curve, z, path->Points());
    line.AdoptPart(std::move(path));
}

// Adds the rings of one OGR polygon and one owners entry for each ring added, so owners stays
// parallel to polygon.Parts(): -1 for an exterior, else the index of the hole's exterior in
// Parts(). Two polygons, the first with one hole, give -1, 0, -1.
void AddPolygon(PolygonGeometry& polygon, const OGRPolygon& source, bool z,
                std::vector<int>& owners) {
    int exterior = -1;
    for (int i = 0; i < source.getNumInteriorRings() + 1; ++i) {
        const OGRLinearRing* ring =
            i == 0 ? source.getExteriorRing() : source.getInteriorRing(i - 1);
        if (!ring || ring->IsEmpty()) continue;
        auto r = ComPtr<RingGeometry>::Adopt(new RingGeometry());
        r->SetZAware(z);
        ReadCurve(*ring, z, r->Points());
        r->CloseCore();
        // Taken from the parts list, not from i, since empty rings are skipped and earlier
        // polygons may have added rings.
        int index = static_cast<int>(polygon.Parts().size());
        polygon.AdoptPart(std::move(r));
        if (exterior < 0) {
            exterior = index;
            owners.push_back(-1);
        } else {
            owners.push_back(exterior);
        }
    }
}

// Builds a platform geometry from copied coordinates, or returns null for a type without a
// counterpart, such as a mixed geometry collection. Single and multi forms of lines and polygons
// end in the same platform class.
ComPtr<IGeometry> FromOgr(const OGRGeometry& g, ISpatialReference* sr) {
    bool z = g.Is3D() != 0;
    switch (wkbFlatten(g.getGeometryType())) {
        case wkbPoint:
            return ComPtr<IGeometry>(static_cast<IPoint*>(PointFromOgr(*g.toPoint(), sr).Get()));
        case wkbMultiPoint: {
            auto mp = Make<MultipointGeometry>(sr, z);
            for (const OGRPoint* op : *g.toMultiPoint())
                if (!op->IsEmpty())
                    mp->Points().push_back({op->getX(), op->getY(), z ? op->getZ() : kNaN});
            return ComPtr<IGeometry>(static_cast<IMultipoint*>(mp.Get()));
        }
        case wkbLineString: {
            auto line = Make<PolylineGeometry>(sr, z);
            // An empty line gives a polyline without paths, not one with an empty path.
            if (!g.IsEmpty()) AddPath(*line, *g.toLineString(), z);
            return ComPtr<IGeometry>(static_cast<IPolyline*>(line.Get()));
        }
        case wkbMultiLineString: {
            auto line = Make<PolylineGeometry>(sr, z);
            for (const OGRLineString* part : *g.toMultiLineString())
                if (!part->IsEmpty()) AddPath(*line, *part, z);
            return ComPtr<IGeometry>(static_cast<IPolyline*>(line.Get()));
        }
        case wkbPolygon:
        case wkbTriangle: {
            auto polygon = Make<PolygonGeometry>(sr, z);
            std::vector<int> owners;
            AddPolygon(*polygon, *g.toPolygon(), z, owners);
            // Set after the rings are adopted, so that the list has one entry for each part.
            polygon->SetOwners(std::move(owners));
            return ComPtr<IGeometry>(static_cast<IPolygon*>(polygon.Get()));
        }
        case wkbMultiPolygon: {
            auto polygon = Make<PolygonGeometry>(sr, z);
            std::vector<int> owners;
            for (const OGRPolygon* part : *g.toMultiPolygon())
                AddPolygon(*polygon, *part, z, owners);
            polygon->SetOwners(std::move(owners));
            return ComPtr<IGeometry>(static_cast<IPolygon*>(polygon.Get()));
        }
        case wkbPolyhedralSurface:
        case wkbTIN: {
            // forceToMultiPolygon takes over the geometry it is given, so it gets a clone of the
            // const source.
            OGRGeometryUniquePtr multi(OGRGeometryFactory::forceToMultiPolygon(g.clone()));
            if (!multi || wkbFlatten(multi->getGeometryType()) != wkbMultiPolygon) return nullptr;
            return FromOgr(*multi, sr);
        }
        default:
            break;
    }
    if (g.hasCurveGeometry()) {
        OGRGeometryUniquePtr linear(g.getLinearGeometry());
        // The second test ends the recursion: a result that still has curves is not tried again. A
        // circular string, for example, comes back as a line string and is handled above.
        if (linear && !linear->hasCurveGeometry()) return FromOgr(*linear, sr);
    }
    return nullptr;
}

void FillCurve(OGRSimpleCurve& curve, const std::vector<Coord>& pts, bool z) {
    // FALSE skips zeroing the new points, which the loop sets anyway.
    curve.setNumPoints(static_cast<int>(pts.size()), FALSE);
    for (size_t i = 0; i < pts.size(); ++i) {
        const Coord& c = pts[i];
        if (z)
            curve.setPoint(static_cast<int>(i), c.x, c.y, std::isnan(c.z) ? 0.0 : c.z);
        else
            curve.setPoint(static_cast<int>(i), c.x, c.y);
    }
}

OGRLinearRing* MakeRing(const std::vector<Coord>& pts, bool z) {
    auto* ring = new OGRLinearRing();
    FillCurve(*ring, pts, z);
    // OGR expects the first point repeated at the end; this adds it where it is missing.
    ring->closeRings();
    return ring;
}

OGRPoint* MakeOgrPoint(const Coord& c, bool z) {
    // A NaN x or y means an empty point, which OGR expresses as a point without coordinates.
    if (std::isnan(c.x) || std::isnan(c.y)) return new OGRPoint();
    if (z) return new OGRPoint(c.x, c.y, std::isnan(c.z) ? 0.0 : c.z);
    return new OGRPoint(c.x, c.y);
}

}  // namespace

ComPtr<PointGeometry> PointFromOgr(const OGRPoint& source, ISpatialReference* sr) {
    auto p = ComPtr<PointGeometry>::Adopt(new PointGeometry());
    RefillPoint(source, sr, *p);
    return p;
}

void RefillPoint(const OGRPoint& source, ISpatialReference* sr, PointGeometry& point) {
    const bool z = source.Is3D() != 0;
    if (point.SpatialRef() != sr) point.SetSpatialRef(sr);
    point.SetZAware(z);
    // The point may be reused, so a measure left from earlier content is cleared.
    point.put_M(kNaN);
    if (source.IsEmpty())
        point.ClearCore();
    else
        point.Set({source.getX(), source.getY(), z ? source.getZ() : kNaN});
}

HRESULT GeometryFromOgr(const OGRGeometry& geometry, ISpatialReference* sr, IGeometry** out) {
    if (!out) return E_POINTER;
    *out = FromOgr(geometry, sr).Detach();
    return *out ? S_OK : E_INVALIDARG;
}

// Overwrites an existing platform point instead of allocating a new one. False means existing was
// not changed, because the source is no point or existing is foreign, of another type or shared.
bool RefillPointFromOgr(const OGRGeometry& geometry, ISpatialReference* sr, IUnknown* existing) {
    if (wkbFlatten(geometry.getGeometryType()) != wkbPoint) return false;
    GeometryCore* core = CoreOf(existing);
    if (!core || core->TypeCode() != geometryPoint) return false;
    auto* point = static_cast<PointGeometry*>(core);
    // CoreOf has given back its own reference, so a count of 1 means the caller's is the sole one
    // and no other holder sees the point change.
    if (point->RefCount() != 1) return false;
    const bool z = geometry.Is3D() != FALSE;
    if (point->SpatialRef() != sr) point->SetSpatialRef(sr);
    if (point->ZAware() != z) point->SetZAware(z);
    const auto& op = *geometry.toPoint();
    if (op.IsEmpty())
        point->Reset({kNaN, kNaN, kNaN});
    else
        point->Reset({op.getX(), op.getY(), z ? op.getZ() : kNaN});
    return true;
}

// Builds a new OGR geometry from a platform one, or returns null for a foreign object or an
// unlisted type. The type code chooses the static_cast, so it must match the class. The result
// carries no spatial reference.
OGRGeometryUniquePtr GeometryToOgr(IGeometry* geometry) {
    GeometryCore* core = CoreOf(geometry);
    if (!core) return nullptr;
    bool z = core->ZAware();
    switch (core->TypeCode()) {
        case geometryPoint:
            return OGRGeometryUniquePtr(MakeOgrPoint(static_cast<PointGeometry*>(core)->Get(), z));
        case geometryMultipoint: {
            auto mp = std::make_unique<OGRMultiPoint>();
            for (const Coord& c : static_cast<MultipointGeometry*>(core)->Points())
                mp->addGeometryDirectly(MakeOgrPoint(c, z));
            return OGRGeometryUniquePtr(mp.release());
        }
        case geometryPath: {
            auto ls = std::make_unique<OGRLineString>();
            FillCurve(*ls, static_cast<PathGeometry*>(core)->Points(), z);
            return OGRGeometryUniquePtr(ls.release());
        }
        case geometryRing: {
            auto poly = std::make_unique<OGRPolygon>();
            poly->addRingDirectly(MakeRing(static_cast<RingGeometry*>(core)->Points(), z));
            return OGRGeometryUniquePtr(poly.release());
        }
        case geometryPolyline: {
            const auto& parts = static_cast<PolylineGeometry*>(core)->Parts();
            // One path gives a line string; none or several give a multi line string, so an empty
            // polyline becomes an empty collection.
            if (parts.size() == 1) {
                auto ls = std::make_unique<OGRLineString>();
                FillCurve(*ls, parts[0]->Points(), z);
                return OGRGeometryUniquePtr(ls.release());
            }
            auto mls = std::make_unique<OGRMultiLineString>();
            for (const auto& p : parts) {
                auto* ls = new OGRLineString();
                FillCurve(*ls, p->Points(), z);
                mls->addGeometryDirectly(ls);
            }
            return OGRGeometryUniquePtr(mls.release());
        }
        case geometryPolygon: {
            auto* polygon = static_cast<PolygonGeometry*>(core);
            const auto& owners = polygon->Owners();
            const auto& rings = polygon->Parts();
            std::vector<std::unique_ptr<OGRPolygon>> polys;
            // Maps a ring's index to its polygon's index in polys; -1 marks holes and empty rings.
            std::vector<int> polyOf(rings.size(), -1);
            for (size_t i = 0; i < rings.size(); ++i) {
                if (owners[i] >= 0 || rings[i]->Points().empty()) continue;
                polyOf[i] = static_cast<int>(polys.size());
                polys.push_back(std::make_unique<OGRPolygon>());
                polys.back()->addRingDirectly(MakeRing(rings[i]->Points(), z));
            }
            // A second pass, because a hole needs its owner's polygon to exist. With owners -1, 0,
            // -1, ring 1 goes into polys[0]. A hole whose exterior was empty is dropped.
            for (size_t i = 0; i < rings.size(); ++i) {
                if (owners[i] < 0 || rings[i]->Points().empty()) continue;
                int p = polyOf[owners[i]];
                if (p >= 0) polys[p]->addRingDirectly(MakeRing(rings[i]->Points(), z));
            }
            if (polys.size() == 1) return OGRGeometryUniquePtr(polys[0].release());
            auto mp = std::make_unique<OGRMultiPolygon>();
            // Set explicitly, so that a collection without members is 3D too.
            if (z) mp->set3D(TRUE);
            for (auto& p : polys) mp->addGeometryDirectly(p.release());
            return OGRGeometryUniquePtr(mp.release());
        }
        case geometryEnvelope: {
            const Box& b = static_cast<EnvelopeGeometry*>(core)->GetBox();
            auto poly = std::make_unique<OGRPolygon>();
            if (b.IsEmpty()) return OGRGeometryUniquePtr(poly.release());
            // Five points, clockwise from the lower left, with the first repeated to close the
            // ring. The Z limits are not carried over.
            std::vector<Coord> pts{{b.xmin, b.ymin, kNaN},
                                   {b.xmin, b.ymax, kNaN},
                                   {b.xmax, b.ymax, kNaN},
                                   {b.xmax, b.ymin, kNaN},
                                   {b.xmin, b.ymin, kNaN}};
            poly->addRingDirectly(MakeRing(pts, false));
            return OGRGeometryUniquePtr(poly.release());
        }
        default:
            return nullptr;
    }
}

// A null srs gives a reference with the unknown definition, not an error.
HRESULT SpatialReferenceFromOgr(const OGRSpatialReference* srs, ISpatialReference** out) {
    if (!out) return E_POINTER;
    *out = SpatialReference::Create(srs ? DefinitionFromOgr(*srs) : UnknownDefinition()).Detach();
    return S_OK;
}

OgrSrsPtr SpatialReferenceToOgr(ISpatialReference* sr) {
    SpatialReference* own = SpatialReference::From(sr);
    if (!own || own->Definition().unknown || !own->Definition().srs) return nullptr;
    const SrsDefinition& def = own->Definition();
    // The clone is made under the definition's mutex; the caller then owns an independent copy.
    std::lock_guard lock(def.mutex);
    OgrSrsPtr copy(def.srs->Clone());
    // Coordinates go as x then y, that is longitude before latitude, whatever axis order the
    // authority defines.
    copy->SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
    return copy;
}

HRESULT SpatialReferenceFromEpsg(LONG code, ISpatialReference** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    SrsDefinitionPtr def = EpsgDefinition(code);
    if (!def) return E_INVALIDARG;
    *out = SpatialReference::Create(std::move(def)).Detach();
    return S_OK;
}

// Two nulls are the same; a null and a reference are not. Platform objects are compared by
// definition. If one is foreign, a positive factory code on a must equal that of b, and without
// one the two must be the same object.
bool SameSpatialReference(ISpatialReference* a, ISpatialReference* b) {
    if (!a || !b) return a == b;
    SpatialReference* pa = SpatialReference::From(a);
    SpatialReference* pb = SpatialReference::From(b);
    if (pa && pb) return SameDefinition(pa->Definition(), pb->Definition());
    LONG ca = 0, cb = 0;
    a->get_FactoryCode(&ca);
    b->get_FactoryCode(&cb);
    return ca > 0 ? ca == cb : a == b;
}

OgrTransformPtr CreateTransformation(ISpatialReference* from, ISpatialReference* to) {
    SpatialReference* pf = SpatialReference::From(from);
    SpatialReference* pt = SpatialReference::From(to);
    // Definitions are needed on both sides, so a foreign reference yields null.
    if (!pf || !pt) return nullptr;
    return NewTransformation(pf->Definition(), pt->Definition());
}

// The caller must pass a ct that leads from the geometry's own system to target, as neither is
// compared here. The reference changes after the coordinates, so a failed transformation leaves
// the old one in place.
HRESULT ProjectGeometry(IGeometry* geometry, OGRCoordinateTransformation& ct,
                        ISpatialReference* target) {
    GeometryCore* core = CoreOf(geometry);
    if (!core) return E_INVALIDARG;
    if (!core->TransformCore(ct)) return E_FAIL;
    core->SetSpatialRef(target);
    return S_OK;
}

HRESULT EnvelopeFromOgr(const OGREnvelope& extent, ISpatialReference* sr, IEnvelope** out) {
    if (!out) return E_POINTER;
    auto* e = new EnvelopeGeometry();
    // An extent that was never given a value leaves the box at NaN and the envelope empty.
    if (extent.IsInit()) {
        Box b;
        b.xmin = extent.MinX;
        b.ymin = extent.MinY;
        b.xmax = extent.MaxX;
        b.ymax = extent.MaxY;
        e->SetBox(b);
    }
    e->SetSpatialRef(sr);
    *out = e;
    return S_OK;
}

}  // namespace ogr_bridge
