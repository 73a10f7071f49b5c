// EnvelopeGeometry: an axis-parallel rectangle with an optional Z range.
#pragma once

#include "geometry/geometry_core.h"

namespace geometry_impl {

// Holds one Box and answers for it in two ways: COM callers get sides, corners and sizes, and the
// shared GeometryCore code gets overrides for bounds, comparison and projection. The box counts as
// empty while any of its four x and y sides is NaN; the Z limits play no part in that.
class EnvelopeGeometry final : public GeometryObject<IEnvelope> {
  public:
    KW_GEOMETRY_CLONE(EnvelopeGeometry)
    void AssignFrom(const EnvelopeGeometry& o) {
        // Copies the spatial reference and Z flag without the OnSpatialReference and OnZAware
        // callbacks.
        CopyStateFrom(o);
        box_ = o.box_;
    }
    const Box& GetBox() const { return box_; }
    void SetBox(const Box& b) { box_ = b; }

    LONG TypeCode() const override { return geometryEnvelope; }
    bool IsEmptyCore() const override { return box_.IsEmpty(); }
    void ClearCore() override { box_ = Box(); }
    void CollectCoords(std::vector<Coord>& out) const override;
    void StoreCoords(const Coord* coords) override;
    // Returns the stored box as it is, Z limits included even when the Z flag is off; the base
    // version adds Z only for aware geometries.
    Box Bounds() const override { return box_; }
    bool EqualsCore(const GeometryCore& other) const override;
    bool TransformCore(OGRCoordinateTransformation& ct) override;

    HRESULT get_Width(double* out) override;
    HRESULT put_Width(double value) override;
    HRESULT get_Height(double* out) override;
    HRESULT put_Height(double value) override;
    HRESULT get_Depth(double* out) override;
    HRESULT put_Depth(double value) override;
    // The point is a copy without Z; changing it does not move the envelope.
    HRESULT get_LowerLeft(IPoint** out) override { return Corner(box_.xmin, box_.ymin, out); }
    // PutCorner writes through these two addresses, so each setter picks its corner by the sides
    // it passes.
    HRESULT put_LowerLeft(IPoint* p) override { return PutCorner(p, &box_.xmin, &box_.ymin); }
    HRESULT get_LowerRight(IPoint** out) override { return Corner(box_.xmax, box_.ymin, out); }
    HRESULT put_LowerRight(IPoint* p) override { return PutCorner(p, &box_.xmax, &box_.ymin); }
    HRESULT get_UpperRight(IPoint** out) override { return Corner(box_.xmax, box_.ymax, out); }
    HRESULT put_UpperRight(IPoint* p) override { return PutCorner(p, &box_.xmax, &box_.ymax); }
    HRESULT get_UpperLeft(IPoint** out) override { return Corner(box_.xmin, box_.ymax, out); }
    HRESULT put_UpperLeft(IPoint* p) override { return PutCorner(p, &box_.xmin, &box_.ymax); }
    HRESULT get_XMin(double* out) override { return Read(box_.xmin, out); }
    // The single-side setters store the value without sorting or filling in the others. After
    // put_XMin(1) on a new envelope the other three sides are still NaN, so it stays empty.
    HRESULT put_XMin(double v) override { return Write(box_.xmin, v); }
    HRESULT get_YMin(double* out) override { return Read(box_.ymin, out); }
    HRESULT put_YMin(double v) override { return Write(box_.ymin, v); }
    HRESULT get_XMax(double* out) override { return Read(box_.xmax, out); }
    HRESULT put_XMax(double v) override { return Write(box_.xmax, v); }
    HRESULT get_YMax(double* out) override { return Read(box_.ymax, out); }
    HRESULT put_YMax(double v) override { return Write(box_.ymax, v); }
    HRESULT get_ZMin(double* out) override { return Read(box_.zmin, out); }
    HRESULT put_ZMin(double v) override { return Write(box_.zmin, v); }
    HRESULT get_ZMax(double* out) override { return Read(box_.zmax, out); }
    HRESULT put_ZMax(double v) override { return Write(box_.zmax, v); }
    HRESULT QueryCoords(double* xmin, double* ymin, double* xmax, double* ymax) override;
    HRESULT PutCoords(double xmin, double ymin, double xmax, double ymax) override;
    HRESULT Union(IEnvelope* other) override;
    HRESULT Intersect(IEnvelope* other) override;
    HRESULT Expand(double dx, double dy, VARIANT_BOOL asRatio) override;
    HRESULT Offset(double dx, double dy) override;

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
    HRESULT Corner(double x, double y, IPoint** out);
    HRESULT PutCorner(IPoint* p, double* x, double* y);
    // Starts with NaN in all six values, which is an empty box without Z.
    Box box_;
};

// The box of any envelope, platform or foreign.
bool ReadEnvelope(IEnvelope* e, Box* out);

}  // namespace geometry_impl
