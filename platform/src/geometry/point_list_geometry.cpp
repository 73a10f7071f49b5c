/*
 * Resolves insertion positions for the collections, measures paths and closes rings. A ring in a
 * polygon works with its owner: Changed() tells the polygon that its classification is stale, and
 * get_IsExterior asks for a current one before it reads the flag.
 */
#include "geometry/point_list_geometry.h"

#include "geometry/part_geometry.h"

namespace geometry_impl {

namespace {
// A "missing" argument: absent, empty, or the VT_ERROR placeholder of an omitted argument.
bool IsMissing(const VARIANT* v) {
    return !v || v->vt == VT_EMPTY || (v->vt == VT_ERROR && v->scode == DISP_E_PARAMNOTFOUND);
}
// Takes the three signed integer types below; any other type is refused, not converted.
bool ReadIndex(const VARIANT* v, LONG* out) {
    switch (v->vt) {
        case VT_I4:
            *out = v->lVal;
            return true;
        case VT_I2:
            *out = v->iVal;
            return true;
        case VT_INT:
            *out = v->intVal;
            return true;
        default:
            return false;
    }
}
}  // namespace

// At most one of before and after may be given; neither means the end. With count 3, before = 3
// and after = 2 both give 3, while after = 3 fails.
bool InsertionIndex(const VARIANT* before, const VARIANT* after, size_t count, size_t* index) {
    LONG i;
    if (!IsMissing(before)) {
        if (!IsMissing(after) || !ReadIndex(before, &i) || i < 0 || static_cast<size_t>(i) > count)
            return false;
        *index = static_cast<size_t>(i);
        return true;
    }
    if (!IsMissing(after)) {
        if (!ReadIndex(after, &i) || i < 0 || static_cast<size_t>(i) >= count) return false;
        *index = static_cast<size_t>(i) + 1;
        return true;
    }
    *index = count;
    return true;
}

// Planar length, Z ignored; fewer than two points give 0.
double PathLength(const std::vector<Coord>& pts) {
    double length = 0;
    for (size_t i = 1; i < pts.size(); ++i)
        length += std::hypot(pts[i].x - pts[i - 1].x, pts[i].y - pts[i - 1].y);
    return length;
}

HRESULT RingGeometry::get_IsExterior(VARIANT_BOOL* out) {
    if (!out) return E_POINTER;
    // Owners() brings exterior_ of this ring up to date when the classification is stale.
    if (owner_) owner_->Owners();
    *out = exterior_ ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
}

HRESULT RingGeometry::Close() {
    CloseCore();
    return S_OK;
}

void RingGeometry::CloseCore() {
    if (pts_.empty()) return;
    const Coord& a = pts_.front();
    const Coord& b = pts_.back();
    // A lone point equals itself, so the size is tested too; it becomes two points. Z does not
    // count for closure.
    if (pts_.size() == 1 || a.x != b.x || a.y != b.y) {
        pts_.push_back(a);
        Changed();
    }
}

void RingGeometry::Changed() {
    if (owner_) owner_->RingChanged();
}

KW_PLATFORM_CLASS(MultipointGeometry, CLSID_MultipointGeometry,
                  u"Ostrel.Platform.MultipointGeometry");
KW_PLATFORM_CLASS(PathGeometry, CLSID_PathGeometry, u"Ostrel.Platform.PathGeometry");
KW_PLATFORM_CLASS(RingGeometry, CLSID_RingGeometry, u"Ostrel.Platform.RingGeometry");

}  // namespace geometry_impl
