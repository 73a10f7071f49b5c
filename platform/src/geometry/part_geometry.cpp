/*
 * Measures polylines and polygons, and caches which rings of a polygon lie inside which. Owners()
 * is the way in: it reuses the last classification or runs ClassifyRings, and ApplyOwners then
 * spreads the result to the rings' exterior flags and to the tables behind the ring bags. Area,
 * ring count and bags go through it first. A GeometryBag has its own list, so adding to or
 * removing from a bag leaves the polygon's rings alone.
 */
#include "geometry/part_geometry.h"

namespace geometry_impl {

HRESULT PolylineGeometry::get_Length(double* out) {
    if (!out) return E_POINTER;
    double length = 0;
    for (const auto& p : parts_) length += PathLength(p->Points());
    *out = length;
    return S_OK;
}

// AssignParts ends by dropping the classification, so the source's owners are set after it. Parts
// are copied in order, so the indices still fit.
void PolygonGeometry::AssignFrom(const PolygonGeometry& o) {
    AssignParts(o);
    if (o.classified_) SetOwners(o.owners_);
}

const std::vector<int>& PolygonGeometry::Owners() {
    // The size test also catches a part count changed through Parts(), which sends no notice.
    if (!classified_ || owners_.size() != parts_.size()) {
        std::vector<const std::vector<Coord>*> rings;
        rings.reserve(parts_.size());
        for (const auto& r : parts_) rings.push_back(&r->Points());
        owners_ = ClassifyRings(rings);
        classified_ = true;
        ApplyOwners();
    }
    return owners_;
}

// A list of the wrong length is ignored and leaves the classification as it was.
void PolygonGeometry::SetOwners(std::vector<int> owners) {
    if (owners.size() != parts_.size()) return;
    owners_ = std::move(owners);
    classified_ = true;
    ApplyOwners();
}

// Owners {-1, 0, 0} give ring 0 the exterior flag and interiors_[0] = {1, 2}. An owner index
// beyond the parts goes into no list.
void PolygonGeometry::ApplyOwners() {
    interiors_.assign(parts_.size(), {});
    indexOf_.clear();
    for (size_t i = 0; i < parts_.size(); ++i) {
        parts_[i]->SetExterior(owners_[i] < 0);
        indexOf_.emplace(parts_[i].Get(), static_cast<int>(i));
        if (owners_[i] >= 0 && static_cast<size_t>(owners_[i]) < parts_.size())
            interiors_[owners_[i]].push_back(static_cast<int>(i));
    }
}

namespace {
// Sums over the edges, starting with the one from the last point to the first, which adds 0 in a
// closed ring. Clockwise comes out positive: (0,0), (0,1), (1,1), (1,0) gives 1.
double SignedArea(const std::vector<Coord>& r) {
    double a = 0;
    size_t n = r.size();
    for (size_t i = 0, j = n - 1; i < n; j = i++) a += (r[j].x + r[i].x) * (r[j].y - r[i].y);
    return a / 2;
}
}  // namespace

HRESULT PolygonGeometry::get_Area(double* out) {
    if (!out) return E_POINTER;
    const auto& owners = Owners();
    double area = 0;
    for (size_t i = 0; i < parts_.size(); ++i) {
        // The owner decides the sign, not the ring's direction: a 10 by 10 exterior ring with a 2
        // by 2 interior ring gives 100 - 4 = 96.
        double a = std::abs(SignedArea(parts_[i]->Points()));
        area += owners[i] < 0 ? a : -a;
    }
    *out = area;
    return S_OK;
}

HRESULT PolygonGeometry::get_Length(double* out) {
    if (!out) return E_POINTER;
    double length = 0;
    for (const auto& r : parts_) length += PathLength(r->Points());
    *out = length;
    return S_OK;
}

HRESULT PolygonGeometry::get_ExteriorRingCount(LONG* out) {
    if (!out) return E_POINTER;
    const auto& owners = Owners();
    *out = static_cast<LONG>(std::count(owners.begin(), owners.end(), -1));
    return S_OK;
}

HRESULT PolygonGeometry::get_ExteriorRingBag(IUnknown** out) {
    if (!out) return E_POINTER;
    const auto& owners = Owners();
    auto bag = ComPtr<GeometryBag>::Adopt(new GeometryBag());
    for (size_t i = 0; i < parts_.size(); ++i)
        if (owners[i] < 0) bag->Add(ComPtr<IGeometry>(static_cast<IRing*>(parts_[i].Get())));
    *out = static_cast<IEnumGeometry*>(bag.Detach());
    return S_OK;
}

HRESULT PolygonGeometry::get_InteriorRingBag(IRing* exterior, IUnknown** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (!exterior) return E_POINTER;
    const auto& owners = Owners();
    // A foreign implementation of IRing casts to null, which is not in the map; nor is a ring of
    // another polygon. Both end in E_INVALIDARG, as does an interior ring.
    auto* ring = dynamic_cast<RingGeometry*>(exterior);
    auto found = indexOf_.find(ring);
    int index = found == indexOf_.end() ? -1 : found->second;
    if (index < 0 || owners[index] >= 0) return E_INVALIDARG;
    auto bag = ComPtr<GeometryBag>::Adopt(new GeometryBag());
    for (int i : interiors_[index])
        bag->Add(ComPtr<IGeometry>(static_cast<IRing*>(parts_[i].Get())));
    *out = static_cast<IEnumGeometry*>(bag.Detach());
    return S_OK;
}

HRESULT GeometryBag::Next(IGeometry** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    // Removal can leave next_ beyond the end, hence >=.
    if (next_ >= items_.size()) return S_FALSE;
    return items_[next_++].CopyTo(out);
}

HRESULT GeometryBag::Reset() {
    next_ = 0;
    return S_OK;
}

HRESULT GeometryBag::get_Count(LONG* out) {
    if (!out) return E_POINTER;
    *out = static_cast<LONG>(items_.size());
    return S_OK;
}

HRESULT GeometryBag::get_Geometry(LONG index, IGeometry** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (index < 0 || static_cast<size_t>(index) >= items_.size()) return E_INVALIDARG;
    return items_[index].CopyTo(out);
}

HRESULT GeometryBag::AddGeometry(IGeometry* part, VARIANT* before, VARIANT* after) {
    if (!part) return E_POINTER;
    size_t at;
    if (!InsertionIndex(before, after, items_.size(), &at)) return E_INVALIDARG;
    // The bag keeps the given object itself, where PartsGeometry stores a copy.
    items_.insert(items_.begin() + static_cast<std::ptrdiff_t>(at), ComPtr<IGeometry>(part));
    return S_OK;
}

HRESULT GeometryBag::RemoveGeometries(LONG index, LONG count) {
    if (index < 0 || count < 0 || static_cast<size_t>(index) + count > items_.size())
        return E_INVALIDARG;
    items_.erase(items_.begin() + index, items_.begin() + index + count);
    return S_OK;
}

KW_PLATFORM_CLASS(PolylineGeometry, CLSID_PolylineGeometry, u"Ostrel.Platform.PolylineGeometry");
KW_PLATFORM_CLASS(PolygonGeometry, CLSID_PolygonGeometry, u"Ostrel.Platform.PolygonGeometry");

}  // namespace geometry_impl
