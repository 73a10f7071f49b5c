// PointGeometry: one position with optional Z and M; empty while X or Y is NaN.
#pragma once

#include "geometry/geometry_core.h"

namespace geometry_impl {

// The shared state comes from GeometryObject; this class adds the coordinates and M. Setters take
// any value: writing NaN to X or Y empties the point, and a new point stays empty until both are
// set.
class PointGeometry final : public GeometryObject<IPoint> {
  public:
    KW_GEOMETRY_CLONE(PointGeometry)
    void AssignFrom(const PointGeometry& o) {
        CopyStateFrom(o);
        c_ = o.c_;
        m_ = o.m_;
    }
    const Coord& Get() const { return c_; }
    // Keeps M, unlike Reset.
    void Set(const Coord& c) { c_ = c; }
    // As a new point of these coordinates would be (no M).
    void Reset(const Coord& c) {
        c_ = c;
        m_ = kNaN;
    }

    LONG TypeCode() const override { return geometryPoint; }
    bool IsEmptyCore() const override { return std::isnan(c_.x) || std::isnan(c_.y); }
    void ClearCore() override { c_ = {kNaN, kNaN, kNaN}; }
    void CollectCoords(std::vector<Coord>& out) const override {
        if (!IsEmptyCore()) out.push_back(c_);
    }
    void StoreCoords(const Coord* coords) override {
        // CollectCoords gives nothing for an empty point, so coords may hold no element to read;
        // an empty point also stays empty.
        if (!IsEmptyCore()) c_ = coords[0];
    }
    bool EqualsCore(const GeometryCore& other) const override;

    HRESULT QueryCoords(double* x, double* y) override;
    HRESULT PutCoords(double x, double y) override;
    HRESULT get_X(double* out) override { return Read(c_.x, out); }
    HRESULT put_X(double value) override { return Write(c_.x, value); }
    HRESULT get_Y(double* out) override { return Read(c_.y, out); }
    HRESULT put_Y(double value) override { return Write(c_.y, value); }
    // An unset Z or M reads as NaN with S_OK, so callers have to test the value.
    HRESULT get_Z(double* out) override { return Read(c_.z, out); }
    HRESULT put_Z(double value) override { return Write(c_.z, value); }
    HRESULT get_M(double* out) override { return Read(m_, out); }
    HRESULT put_M(double value) override { return Write(m_, value); }

  private:
    static HRESULT Read(double v, double* out) {
        if (!out) return E_POINTER;
        *out = v;
        return S_OK;
    }
    static HRESULT Write(double& slot, double v) {
        slot = v;
        return S_OK;
    }
    // NaN rather than 0, since (0, 0) is a valid position.
    Coord c_{kNaN, kNaN, kNaN};
    double m_ = kNaN;
};

}  // namespace geometry_impl
