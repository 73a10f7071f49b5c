/*
 * Compares two points exactly, without a tolerance, and reads or writes X and Y in one call.
 */
#include "geometry/point_geometry.h"

namespace geometry_impl {

bool PointGeometry::EqualsCore(const GeometryCore& other) const {
    auto* o = dynamic_cast<const PointGeometry*>(&other);
    if (!o || !GeometryCore::EqualsCore(other)) return false;
    // NaN never equals NaN, so without this step two empty points would compare as different.
    if (IsEmptyCore() || o->IsEmptyCore()) return IsEmptyCore() == o->IsEmptyCore();
    return c_.x == o->c_.x && c_.y == o->c_.y && (!zAware_ || c_.z == o->c_.z);
}

HRESULT PointGeometry::QueryCoords(double* x, double* y) {
    if (!x || !y) return E_POINTER;
    *x = c_.x;
    *y = c_.y;
    return S_OK;
}

HRESULT PointGeometry::PutCoords(double x, double y) {
    c_.x = x;
    c_.y = y;
    return S_OK;
}

KW_PLATFORM_CLASS(PointGeometry, CLSID_PointGeometry, u"Ostrel.Platform.PointGeometry");

}  // namespace geometry_impl
