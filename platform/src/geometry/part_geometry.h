// Geometries made of parts: PolylineGeometry (paths) and PolygonGeometry (rings, with their
// classification into exterior and interior rings).
#pragma once

#include <unordered_map>

#include "geometry/point_list_geometry.h"

namespace geometry_impl {

// Holds the parts and does the collection work for both kinds; Part is the concrete part class and
// More the extra interfaces. Subclasses react through the protected hooks, such as PartsChanged
// after the list changes. Code that edits the list through Parts() bypasses the hooks and the
// passing on of the spatial reference, so it has to see to both itself.
template <class Kind, LONG Type, class Part, class... More>
class PartsGeometry : public GeometryObject<Kind, IGeometryCollection, More...> {
  public:
    std::vector<ComPtr<Part>>& Parts() { return parts_; }
    const std::vector<ComPtr<Part>>& Parts() const { return parts_; }

    LONG TypeCode() const override { return Type; }
    // Parts without points do not count: two empty paths still make an empty geometry.
    bool IsEmptyCore() const override {
        for (const auto& p : parts_)
            if (!p->Points().empty()) return false;
        return true;
    }
    void ClearCore() override {
        ReleaseParts();
        PartsChanged();
    }
    void CollectCoords(std::vector<Coord>& out) const override {
        for (const auto& p : parts_) p->CollectCoords(out);
    }
    // The array holds the points of the parts back to back, in the order CollectCoords walks them:
    // with parts of 3 and 5 points the second reads from coords[3]. Its length is not checked.
    void StoreCoords(const Coord* coords) override {
        for (auto& p : parts_) {
            p->StoreCoords(coords);
            coords += p->Points().size();
        }
    }
    void OnSpatialReference() override {
        for (auto& p : parts_) p->SetSpatialRef(this->sr_.Get());
    }
    void OnZAware() override {}

    // Adds a part that the caller made for this geometry.
    void AdoptPart(ComPtr<Part> part) {
        // The part itself goes in, not a copy, and PreparePart is not run, so an open ring stays
        // open.
        part->SetSpatialRef(this->sr_.Get());
        Attach(*part);
        parts_.push_back(std::move(part));
        PartsChanged();
    }

    // IGeometryCollection
    HRESULT get_GeometryCount(LONG* out) override {
        if (!out) return E_POINTER;
        *out = static_cast<LONG>(parts_.size());
        return S_OK;
    }
    HRESULT get_Geometry(LONG index, IGeometry** out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        if (index < 0 || static_cast<size_t>(index) >= parts_.size()) return E_INVALIDARG;
        // A polygon classifies its rings here, so the ring handed out already carries its exterior
        // flag.
        BeforeHandOut();
        Part* p = parts_[index].Get();
        p->AddRef();
        *out = static_cast<IGeometry*>(static_cast<typename Part::KindType*>(p));
        return S_OK;
    }
    // Stores a copy, so later edits to the caller's part do not reach this geometry. Paths and
    // rings are accepted whichever the collection holds: a path added to a polygon becomes a ring.
    HRESULT AddGeometry(IGeometry* part, VARIANT* before, VARIANT* after) override {
        if (!part) return E_POINTER;
        GeometryCore* core = CoreOf(part);
        auto* source = dynamic_cast<PointStore*>(core);
        if (!source || (core->TypeCode() != geometryPath && core->TypeCode() != geometryRing))
            return E_INVALIDARG;
        size_t at;
        // Checked before the copy is made, so a bad position leaves the list untouched.
        if (!InsertionIndex(before, after, parts_.size(), &at)) return E_INVALIDARG;
        auto copy = ComPtr<Part>::Adopt(new Part());
        copy->Points() = source->pts_;
        copy->SetZAware(core->ZAware());
        // In a polygon this closes the copy; the caller's own part stays as it is.
        PreparePart(*copy);
        copy->SetSpatialRef(this->sr_.Get());
        Attach(*copy);
        parts_.insert(parts_.begin() + static_cast<std::ptrdiff_t>(at), std::move(copy));
        PartsChanged();
        return S_OK;
    }
    HRESULT RemoveGeometries(LONG index, LONG count) override {
        // The sum is taken in size_t, so a large index and count cannot overflow a signed sum and
        // pass the test.
        if (index < 0 || count < 0 || static_cast<size_t>(index) + count > parts_.size())
            return E_INVALIDARG;
        // A caller may still hold a removed ring; once detached, it no longer reports its changes
        // to this polygon.
        for (LONG i = index; i < index + count; ++i) Detach(*parts_[i]);
        parts_.erase(parts_.begin() + index, parts_.begin() + index + count);
        PartsChanged();
        return S_OK;
    }
    // For callers that edited parts directly; a polygon then classifies its rings again when next
    // asked.
    HRESULT GeometriesChanged() override {
        PartsChanged();
        return S_OK;
    }

  protected:
    ~PartsGeometry() override { ReleaseParts(); }
    void ReleaseParts() {
        for (auto& p : parts_) Detach(*p);
        parts_.clear();
    }
    // Parts are copied rather than shared, since a ring can report to one polygon only.
    void AssignParts(const PartsGeometry& o) {
        ReleaseParts();
        this->CopyStateFrom(o);
        for (const auto& p : o.parts_) {
            auto copy = ComPtr<Part>::Adopt(new Part());
            copy->AssignFrom(*p);
            Attach(*copy);
            parts_.push_back(std::move(copy));
        }
        PartsChanged();
    }
    // Hooks that do nothing for polylines. AddGeometry runs PreparePart on the new part before
    // Attach, and PartsChanged once the list is final.
    virtual void PreparePart(Part&) {}
    virtual void Attach(Part&) {}
    virtual void Detach(Part&) {}
    virtual void PartsChanged() {}
    virtual void BeforeHandOut() {}
    std::vector<ComPtr<Part>> parts_;
};

class PolylineGeometry final : public PartsGeometry<IPolyline, geometryPolyline, PathGeometry> {
  public:
    KW_GEOMETRY_CLONE(PolylineGeometry)
    void AssignFrom(const PolylineGeometry& o) { AssignParts(o); }
    HRESULT get_Length(double* out) override;
};

class PolygonGeometry final
    : public PartsGeometry<IPolygon, geometryPolygon, RingGeometry, IPolygonRings> {
  public:
    KW_GEOMETRY_CLONE(PolygonGeometry)
    void AssignFrom(const PolygonGeometry& o);

    // IPolygon
    HRESULT get_Area(double* out) override;
    HRESULT get_Length(double* out) override;
    // IPolygonRings
    HRESULT get_ExteriorRingCount(LONG* out) override;
    HRESULT get_ExteriorRingBag(IUnknown** out) override;
    HRESULT get_InteriorRingBag(IRing* exterior, IUnknown** out) override;

    // The owning exterior ring of every ring (-1 for exterior rings), classifying first when
    // the rings changed since.
    const std::vector<int>& Owners();
    // Sets the classification directly (from a source that already knows it).
    void SetOwners(std::vector<int> owners);
    // Only marks the classification stale; the next Owners() redoes it, so many edits in a row
    // cost one pass.
    void RingChanged() { classified_ = false; }

  private:
    void PreparePart(RingGeometry& r) override { r.CloseCore(); }
    // The ring uses this link twice: its Changed() voids the classification here, and its
    // get_IsExterior calls Owners() to refresh the flag first.
    void Attach(RingGeometry& r) override { r.SetOwner(this); }
    void Detach(RingGeometry& r) override { r.SetOwner(nullptr); }
    void PartsChanged() override { classified_ = false; }
    void BeforeHandOut() override { Owners(); }
    void ApplyOwners();

    // Meaningful only while classified_ is true, like the two tables below; read it through
    // Owners().
    std::vector<int> owners_;
    // With the classification: the interior rings of each ring, and each ring's index, so the
    // bags of a polygon with many rings cost in proportion to their size.
    std::vector<std::vector<int>> interiors_;
    // Keys serve for lookup by identity and are not followed; ApplyOwners rebuilds the map with
    // each classification.
    std::unordered_map<const RingGeometry*, int> indexOf_;
    bool classified_ = false;
};

// Rings by nesting: the owner of each ring (index of the innermost exterior ring around it) or
// -1 for an exterior ring.
std::vector<int> ClassifyRings(const std::vector<const std::vector<Coord>*>& rings);

// A bag of geometries handed out by a polygon: IEnumGeometry and IGeometryCollection.
class GeometryBag final : public KwObject<IEnumGeometry, IGeometryCollection> {
  public:
    void Add(ComPtr<IGeometry> g) { items_.push_back(std::move(g)); }
    HRESULT Next(IGeometry** out) override;
    HRESULT Reset() override;
    HRESULT get_Count(LONG* out) override;
    HRESULT get_GeometryCount(LONG* out) override { return get_Count(out); }
    HRESULT get_Geometry(LONG index, IGeometry** out) override;
    HRESULT AddGeometry(IGeometry* part, VARIANT* before, VARIANT* after) override;
    HRESULT RemoveGeometries(LONG index, LONG count) override;
    // Nothing is derived from the items, so there is nothing to refresh.
    HRESULT GeometriesChanged() override { return S_OK; }

  private:
    std::vector<ComPtr<IGeometry>> items_;
    // Position of Next(); get_Geometry neither uses nor moves it.
    size_t next_ = 0;
};

}  // namespace geometry_impl
