// Geometries made of one list of positions: MultipointGeometry, PathGeometry, RingGeometry.
#pragma once

#include "geometry/geometry_core.h"

namespace geometry_impl {

// Resolves the before/after arguments of an add into an insertion index in [0, count]; false
// for an index outside or a value of another type.
bool InsertionIndex(const VARIANT* before, const VARIANT* after, size_t count, size_t* index);

double PathLength(const std::vector<Coord>& pts);

// The positions of a point-list geometry, reachable without knowing its class.
struct PointStore {
    std::vector<Coord> pts_;
};

template <class Kind, LONG Type>
class PointListGeometry : public GeometryObject<Kind, IPointCollection>, public PointStore {
  public:
    using KindType = Kind;
    std::vector<Coord>& Points() { return pts_; }
    const std::vector<Coord>& Points() const { return pts_; }

    LONG TypeCode() const override { return Type; }
    bool IsEmptyCore() const override { return pts_.empty(); }
    void ClearCore() override {
        pts_.clear();
        Changed();
    }
    void CollectCoords(std::vector<Coord>& out) const override {
        out.insert(out.end(), pts_.begin(), pts_.end());
    }
    void StoreCoords(const Coord* coords) override {
        std::copy(coords, coords + pts_.size(), pts_.begin());
    }

    // IPointCollection
    HRESULT get_PointCount(LONG* out) override {
        if (!out) return E_POINTER;
        *out = static_cast<LONG>(pts_.size());
        return S_OK;
    }
    HRESULT get_Point(LONG index, IPoint** out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        if (index < 0 || static_cast<size_t>(index) >= pts_.size()) return E_INVALIDARG;
        *out = MakePoint(pts_[index], this->sr_.Get(), this->zAware_).Detach();
        return S_OK;
    }
    HRESULT AddPoint(IPoint* point, VARIANT* before, VARIANT* after) override {
        Coord c;
        if (!point) return E_POINTER;
        if (!ReadPoint(point, &c)) return E_INVALIDARG;
        size_t at;
        if (!InsertionIndex(before, after, pts_.size(), &at)) return E_INVALIDARG;
        pts_.insert(pts_.begin() + static_cast<std::ptrdiff_t>(at), c);
        Changed();
        return S_OK;
    }
    HRESULT UpdatePoint(LONG index, IPoint* point) override {
        Coord c;
        if (!point) return E_POINTER;
        if (index < 0 || static_cast<size_t>(index) >= pts_.size() || !ReadPoint(point, &c))
            return E_INVALIDARG;
        pts_[index] = c;
        Changed();
        return S_OK;
    }
    HRESULT RemovePoints(LONG index, LONG count) override {
        if (index < 0 || count < 0 || static_cast<size_t>(index) + count > pts_.size())
            return E_INVALIDARG;
        pts_.erase(pts_.begin() + index, pts_.begin() + index + count);
        Changed();
        return S_OK;
    }
    HRESULT QueryPoint(LONG index, IPoint* out) override {
        if (!out) return E_POINTER;
        if (index < 0 || static_cast<size_t>(index) >= pts_.size()) return E_INVALIDARG;
        const Coord& c = pts_[index];
        out->PutCoords(c.x, c.y);
        out->put_Z(c.z);
        return S_OK;
    }

  protected:
    void AssignList(const PointListGeometry& o) {
        this->CopyStateFrom(o);
        pts_ = o.pts_;
    }
    // Hook for a ring inside a polygon: the polygon must classify again.
    virtual void Changed() {}
};

class MultipointGeometry final : public PointListGeometry<IMultipoint, geometryMultipoint> {
  public:
    KW_GEOMETRY_CLONE(MultipointGeometry)
    void AssignFrom(const MultipointGeometry& o) { AssignList(o); }
};

template <class Kind, LONG Type>
class PathLike : public PointListGeometry<Kind, Type> {
  public:
    HRESULT get_Length(double* out) override {
        if (!out) return E_POINTER;
        *out = PathLength(this->pts_);
        return S_OK;
    }
    HRESULT get_IsClosed(VARIANT_BOOL* out) override {
        if (!out) return E_POINTER;
        const auto& p = this->pts_;
        bool closed = p.size() >= 2 && p.front().x == p.back().x && p.front().y == p.back().y;
        *out = closed ? VARIANT_TRUE : VARIANT_FALSE;
        return S_OK;
    }
};

class PathGeometry final : public PathLike<IPath, geometryPath> {
  public:
    KW_GEOMETRY_CLONE(PathGeometry)
    void AssignFrom(const PathGeometry& o) { AssignList(o); }
};

class PolygonGeometry;

class RingGeometry final : public PathLike<IRing, geometryRing> {
  public:
    KW_GEOMETRY_CLONE(RingGeometry)
    void AssignFrom(const RingGeometry& o) {
        AssignList(o);
        exterior_ = true;
    }
    HRESULT get_IsExterior(VARIANT_BOOL* out) override;
    HRESULT Close() override;
    // Appends the first point when the ring is open (at least one point).
    void CloseCore();

    // Set by the polygon that owns the ring.
    void SetExterior(bool e) { exterior_ = e; }
    void SetOwner(PolygonGeometry* owner) { owner_ = owner; }

  protected:
    void Changed() override;

  private:
    bool exterior_ = true;
    PolygonGeometry* owner_ = nullptr;  // not owned: the polygon clears it before it lets go
};

}  // namespace geometry_impl
