/*
 * Implements an axis-parallel box behind IEnvelope; its sides live in one Box, where NaN means
 * unset. The shared geometry code sees the box as two corner points through CollectCoords and
 * StoreCoords, while projection has its own override because two corners do not bound a
 * reprojected rectangle. Union and Intersect first turn the other envelope into a Box with
 * ReadEnvelope and use its numbers as they stand, without comparing spatial references.
 */
#include "geometry/envelope_geometry.h"

#include <algorithm>

#include <cpl_error.h>
#include <ogr_spatialref.h>

namespace geometry_impl {

// Copies the box straight from a platform envelope and asks a foreign one through its interface.
// False means e is null or gave no coordinates, and *out is then left unwritten.
bool ReadEnvelope(IEnvelope* e, Box* out) {
    if (!e) return false;
    if (auto* own = dynamic_cast<EnvelopeGeometry*>(e)) {
        *out = own->GetBox();
    } else {
        Box b;
        if (FAILED(e->QueryCoords(&b.xmin, &b.ymin, &b.xmax, &b.ymax))) return false;
        // Z is optional, so these results are ignored: b starts with NaN, which means no Z range.
        e->get_ZMin(&b.zmin);
        e->get_ZMax(&b.zmax);
        *out = b;
    }
    return true;
}

void EnvelopeGeometry::CollectCoords(std::vector<Coord>& out) const {
    if (box_.IsEmpty()) return;
    out.push_back({box_.xmin, box_.ymin, box_.zmin});
    out.push_back({box_.xmax, box_.ymax, box_.zmax});
}

// Expects the two corners CollectCoords gave, and reads nothing for an empty box. Sorting keeps
// min <= max when a mapping swaps them: x values 10 and -5 become xmin -5 and xmax 10.
void EnvelopeGeometry::StoreCoords(const Coord* coords) {
    if (box_.IsEmpty()) return;
    box_.xmin = std::min(coords[0].x, coords[1].x);
    box_.xmax = std::max(coords[0].x, coords[1].x);
    box_.ymin = std::min(coords[0].y, coords[1].y);
    box_.ymax = std::max(coords[0].y, coords[1].y);
}

bool EnvelopeGeometry::EqualsCore(const GeometryCore& other) const {
    auto* o = dynamic_cast<const EnvelopeGeometry*>(&other);
    if (!o || !GeometryCore::EqualsCore(other)) return false;
    // CollectCoords gives nothing for an empty box, so the base comparison has not seen its Z
    // limits; this check covers that case.
    if (!zAware_) return true;
    auto same = [](double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); };
    return same(box_.zmin, o->box_.zmin) && same(box_.zmax, o->box_.zmax);
}

bool EnvelopeGeometry::TransformCore(OGRCoordinateTransformation& ct) {
    if (box_.IsEmpty()) return true;
    double xmin, ymin, xmax, ymax;
    // Edges are densified, so a box that bends under the projection is still covered.
    CPLPushErrorHandler(CPLQuietErrorHandler);
    // 21 is the number of extra points per edge. The results go to locals, so a failure below
    // leaves box_ unchanged.
    int done = ct.TransformBounds(box_.xmin, box_.ymin, box_.xmax, box_.ymax, &xmin, &ymin, &xmax,
                                  &ymax, 21);
    CPLPopErrorHandler();
    if (!done) return false;
    if (!std::isfinite(xmin) || !std::isfinite(ymin) || !std::isfinite(xmax) ||
        !std::isfinite(ymax))
        return false;
    box_.xmin = xmin;
    box_.ymin = ymin;
    box_.xmax = xmax;
    box_.ymax = ymax;
    return true;
}

HRESULT EnvelopeGeometry::get_Width(double* out) {
    // An empty box gives NaN with S_OK, not an error.
    return Read(box_.xmax - box_.xmin, out);
}
HRESULT EnvelopeGeometry::get_Height(double* out) {
    return Read(box_.ymax - box_.ymin, out);
}
HRESULT EnvelopeGeometry::get_Depth(double* out) {
    return Read(box_.zmax - box_.zmin, out);
}

// Size changes keep the centre.
HRESULT EnvelopeGeometry::put_Width(double value) {
    // An empty box has no centre to keep. Setting width 4 on 0..10 gives centre 5 and sides 3..7.
    if (box_.IsEmpty() || value < 0) return E_INVALIDARG;
    double c = (box_.xmin + box_.xmax) / 2;
    box_.xmin = c - value / 2;
    box_.xmax = c + value / 2;
    return S_OK;
}
HRESULT EnvelopeGeometry::put_Height(double value) {
    if (box_.IsEmpty() || value < 0) return E_INVALIDARG;
    double c = (box_.ymin + box_.ymax) / 2;
    box_.ymin = c - value / 2;
    box_.ymax = c + value / 2;
    return S_OK;
}
HRESULT EnvelopeGeometry::put_Depth(double value) {
    // Tests the Z limits themselves, since a box can have its four sides set and no Z.
    if (std::isnan(box_.zmin) || std::isnan(box_.zmax) || value < 0) return E_INVALIDARG;
    double c = (box_.zmin + box_.zmax) / 2;
    box_.zmin = c - value / 2;
    box_.zmax = c + value / 2;
    return S_OK;
}

HRESULT EnvelopeGeometry::Corner(double x, double y, IPoint** out) {
    if (!out) return E_POINTER;
    *out = MakePoint({x, y, kNaN}, sr_.Get(), false).Detach();
    return S_OK;
}

HRESULT EnvelopeGeometry::PutCorner(IPoint* p, double* x, double* y) {
    Coord c;
    if (!p) return E_POINTER;
    if (!ReadPoint(p, &c)) return E_INVALIDARG;
    // Must be read before the writes below take effect on the box. Putting (3, 4) as lower left
    // into a new envelope then also sets xmax to 3 and ymax to 4.
    bool wasEmpty = box_.IsEmpty();
    *x = c.x;
    *y = c.y;
    // The first corner put into an empty envelope makes it that single position.
    if (wasEmpty) {
        if (std::isnan(box_.xmin)) box_.xmin = c.x;
        if (std::isnan(box_.xmax)) box_.xmax = c.x;
        if (std::isnan(box_.ymin)) box_.ymin = c.y;
        if (std::isnan(box_.ymax)) box_.ymax = c.y;
    }
    if (zAware_ && !std::isnan(c.z)) {
        box_.zmin = std::isnan(box_.zmin) ? c.z : std::min(box_.zmin, c.z);
        box_.zmax = std::isnan(box_.zmax) ? c.z : std::max(box_.zmax, c.z);
    }
    return S_OK;
}

HRESULT EnvelopeGeometry::QueryCoords(double* xmin, double* ymin, double* xmax, double* ymax) {
    if (!xmin || !ymin || !xmax || !ymax) return E_POINTER;
    *xmin = box_.xmin;
    *ymin = box_.ymin;
    *xmax = box_.xmax;
    *ymax = box_.ymax;
    return S_OK;
}

HRESULT EnvelopeGeometry::PutCoords(double xmin, double ymin, double xmax, double ymax) {
    box_.xmin = std::min(xmin, xmax);
    box_.xmax = std::max(xmin, xmax);
    box_.ymin = std::min(ymin, ymax);
    box_.ymax = std::max(ymin, ymax);
    return S_OK;
}

HRESULT EnvelopeGeometry::Union(IEnvelope* other) {
    Box o;
    if (!other) return E_POINTER;
    if (!ReadEnvelope(other, &o)) return E_INVALIDARG;
    if (o.IsEmpty()) return S_OK;
    if (box_.IsEmpty()) {
        box_ = o;
        return S_OK;
    }
    box_.xmin = std::min(box_.xmin, o.xmin);
    box_.ymin = std::min(box_.ymin, o.ymin);
    box_.xmax = std::max(box_.xmax, o.xmax);
    box_.ymax = std::max(box_.ymax, o.ymax);
    // Each Z limit is merged by itself, as either box may lack it; a known value replaces NaN.
    if (!std::isnan(o.zmin))
        box_.zmin = std::isnan(box_.zmin) ? o.zmin : std::min(box_.zmin, o.zmin);
    if (!std::isnan(o.zmax))
        box_.zmax = std::isnan(box_.zmax) ? o.zmax : std::max(box_.zmax, o.zmax);
    return S_OK;
}

HRESULT EnvelopeGeometry::Intersect(IEnvelope* other) {
    Box o;
    if (!other) return E_POINTER;
    if (!ReadEnvelope(other, &o)) return E_INVALIDARG;
    if (box_.IsEmpty()) return S_OK;
    // Strict comparisons, so touching boxes still intersect: 0..10 and 10..20 leave a zero-width
    // box at 10.
    if (o.IsEmpty() || o.xmin > box_.xmax || o.xmax < box_.xmin || o.ymin > box_.ymax ||
        o.ymax < box_.ymin) {
        box_ = Box();
        return S_OK;
    }
    box_.xmin = std::max(box_.xmin, o.xmin);
    box_.ymin = std::max(box_.ymin, o.ymin);
    box_.xmax = std::min(box_.xmax, o.xmax);
    box_.ymax = std::min(box_.ymax, o.ymax);
    return S_OK;
}

HRESULT EnvelopeGeometry::Expand(double dx, double dy, VARIANT_BOOL asRatio) {
    if (box_.IsEmpty()) return S_OK;
    // A ratio is the factor for the whole size, split over both sides: width 10 with ratio 1.5
    // moves each side by 2.5 and gives 15. Without it, dx and dy are added on each side.
    if (asRatio != VARIANT_FALSE) {
        dx = (box_.xmax - box_.xmin) * (dx - 1) / 2;
        dy = (box_.ymax - box_.ymin) * (dy - 1) / 2;
    }
    Box b = box_;
    b.xmin -= dx;
    b.xmax += dx;
    b.ymin -= dy;
    b.ymax += dy;
    if (b.xmin > b.xmax || b.ymin > b.ymax) return E_INVALIDARG;  // shrunk past nothing
    box_ = b;
    return S_OK;
}

HRESULT EnvelopeGeometry::Offset(double dx, double dy) {
    // No empty check is needed, as NaN plus an offset stays NaN.
    box_.xmin += dx;
    box_.xmax += dx;
    box_.ymin += dy;
    box_.ymax += dy;
    return S_OK;
}

KW_PLATFORM_CLASS(EnvelopeGeometry, CLSID_EnvelopeGeometry, u"Ostrel.Platform.EnvelopeGeometry");

}  // namespace geometry_impl
