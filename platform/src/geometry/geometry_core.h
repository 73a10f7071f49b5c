// The common part of the platform geometry classes: spatial reference, Z flag, coordinates for
// projection and bounds, and the IGeometry, IZAware and IClone answers built on them.
#pragma once

#include <cmath>
#include <limits>
#include <vector>

#include "com/kw_object.h"
#include "core/clone.h"
#include "geometry/all.h"

class OGRCoordinateTransformation;

namespace geometry_impl {

struct Coord {
    double x, y, z;
    friend bool operator==(const Coord&, const Coord&) = default;
};

inline constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// An axis-parallel box; empty while xmin is NaN.
struct Box {
    double xmin = kNaN, ymin = kNaN, xmax = kNaN, ymax = kNaN;
    double zmin = kNaN, zmax = kNaN;
    bool IsEmpty() const {
        return std::isnan(xmin) || std::isnan(ymin) || std::isnan(xmax) || std::isnan(ymax);
    }
    void Add(const Coord& c, bool withZ) {
        if (std::isnan(c.x) || std::isnan(c.y)) return;
        if (IsEmpty()) {
            xmin = xmax = c.x;
            ymin = ymax = c.y;
        } else {
            xmin = std::min(xmin, c.x);
            xmax = std::max(xmax, c.x);
            ymin = std::min(ymin, c.y);
            ymax = std::max(ymax, c.y);
        }
        if (withZ && !std::isnan(c.z)) {
            zmin = std::isnan(zmin) ? c.z : std::min(zmin, c.z);
            zmax = std::isnan(zmax) ? c.z : std::max(zmax, c.z);
        }
    }
};

// The platform-internal view of every geometry class.
class GeometryCore {
  public:
    virtual ~GeometryCore() = default;
    virtual LONG TypeCode() const = 0;
    virtual bool IsEmptyCore() const = 0;
    virtual void ClearCore() = 0;
    // All coordinates in a fixed order, and their replacement in the same order and number.
    virtual void CollectCoords(std::vector<Coord>& out) const = 0;
    virtual void StoreCoords(const Coord* coords) = 0;
    virtual Box Bounds() const;
    // Same class and content (coordinates, Z flag, spatial reference).
    virtual bool EqualsCore(const GeometryCore& other) const;
    // Transforms the coordinates in place; false, with nothing changed, when one fails.
    virtual bool TransformCore(OGRCoordinateTransformation& ct);
    // Called after the spatial reference changed (collections hand it to their parts).
    virtual void OnSpatialReference() {}
    virtual void OnZAware() {}

    ISpatialReference* SpatialRef() const { return sr_.Get(); }
    void SetSpatialRef(ISpatialReference* sr) {
        sr_ = ComPtr<ISpatialReference>(sr);
        OnSpatialReference();
    }
    bool ZAware() const { return zAware_; }
    void SetZAware(bool z) {
        zAware_ = z;
        OnZAware();
    }

  protected:
    void CopyStateFrom(const GeometryCore& o) {
        sr_ = o.sr_;
        zAware_ = o.zAware_;
    }
    ComPtr<ISpatialReference> sr_;
    bool zAware_ = false;
};

// The platform geometry behind an interface, or null for a foreign object.
GeometryCore* CoreOf(IUnknown* geometry);
// What a platform geometry answers to give CoreOf its GeometryCore (a cross-cast from an
// interface costs a type-name search on every call).
inline constexpr IID kIidGeometryCore = KwGuid("0D6C2E8B-5B1F-4C39-9F0E-7A41C2D3B9E4");

// Shared implementations for GeometryObject.
HRESULT ProjectGeometryCore(GeometryCore& g, ISpatialReference* target);
HRESULT EnvelopeOfCore(const GeometryCore& g, IEnvelope** out);
HRESULT QueryEnvelopeCore(const GeometryCore& g, IEnvelope* out);
void GeoNormalizeCore(GeometryCore& g, double fromLongitude);
// A new point in sr (may be null) with the given coordinates.
ComPtr<IPoint> MakePoint(const Coord& c, ISpatialReference* sr, bool zAware);
// Reads the coordinates of a platform or foreign point; false when p is null or empty.
bool ReadPoint(IPoint* p, Coord* out);

template <class Kind, class... More>
class GeometryObject : public KwObject<Kind, IZAware, IClone, More...>, public GeometryCore {
    using Base = KwObject<Kind, IZAware, IClone, More...>;

  public:
    // IGeometry
    HRESULT get_GeometryType(LONG* out) override {
        if (!out) return E_POINTER;
        *out = TypeCode();
        return S_OK;
    }
    HRESULT get_Dimension(LONG* out) override {
        if (!out) return E_POINTER;
        LONG t = TypeCode();
        *out = t == geometryPoint || t == geometryMultipoint ? geometryDimension0
               : t == geometryPath || t == geometryPolyline  ? geometryDimension1
                                                             : geometryDimension2;
        return S_OK;
    }
    HRESULT get_SpatialReference(ISpatialReference** out) override { return sr_.CopyTo(out); }
    HRESULT putref_SpatialReference(ISpatialReference* sr) override {
        SetSpatialRef(sr);
        return S_OK;
    }
    HRESULT get_IsEmpty(VARIANT_BOOL* out) override {
        if (!out) return E_POINTER;
        *out = IsEmptyCore() ? VARIANT_TRUE : VARIANT_FALSE;
        return S_OK;
    }
    HRESULT SetEmpty() override {
        ClearCore();
        return S_OK;
    }
    HRESULT QueryEnvelope(IEnvelope* out) override { return QueryEnvelopeCore(*this, out); }
    HRESULT get_Envelope(IEnvelope** out) override { return EnvelopeOfCore(*this, out); }
    HRESULT Project(ISpatialReference* sr) override { return ProjectGeometryCore(*this, sr); }
    HRESULT SnapToSpatialReference() override { return S_OK; }
    HRESULT GeoNormalize() override {
        GeoNormalizeCore(*this, -180.0);
        return S_OK;
    }
    HRESULT GeoNormalizeFromLongitude(double longitude) override {
        GeoNormalizeCore(*this, longitude);
        return S_OK;
    }
    // IZAware
    HRESULT get_ZAware(VARIANT_BOOL* out) override {
        if (!out) return E_POINTER;
        *out = zAware_ ? VARIANT_TRUE : VARIANT_FALSE;
        return S_OK;
    }
    HRESULT put_ZAware(VARIANT_BOOL value) override {
        SetZAware(value != VARIANT_FALSE);
        return S_OK;
    }
    // IClone
    HRESULT IsEqual(IClone* other, VARIANT_BOOL* equal) override {
        if (!equal) return E_POINTER;
        GeometryCore* o = CoreOf(other);
        *equal = o && EqualsCore(*o) ? VARIANT_TRUE : VARIANT_FALSE;
        return S_OK;
    }
    HRESULT IsIdentical(IClone* other, VARIANT_BOOL* identical) override {
        if (!identical) return E_POINTER;
        *identical =
            CoreOf(other) == static_cast<GeometryCore*>(this) ? VARIANT_TRUE : VARIANT_FALSE;
        return S_OK;
    }

  protected:
    void* FindInterface(REFIID iid) override {
        if (iid == IidOf<IGeometry>()) return static_cast<IGeometry*>(static_cast<Kind*>(this));
        if (iid == kIidGeometryCore) return static_cast<GeometryCore*>(this);
        return Base::FindInterface(iid);
    }
};

// Clone and Assign for a class T with AssignFrom(const T&).
#define KW_GEOMETRY_CLONE(T)                  \
    HRESULT Clone(IClone** out) override {    \
        if (!out) return E_POINTER;           \
        auto* copy = new T();                 \
        copy->AssignFrom(*this);              \
        *out = static_cast<IClone*>(copy);    \
        return S_OK;                          \
    }                                         \
    HRESULT Assign(IClone* source) override { \
        auto* o = dynamic_cast<T*>(source);   \
        if (!o) return E_INVALIDARG;          \
        if (o != this) AssignFrom(*o);        \
        return S_OK;                          \
    }

}  // namespace geometry_impl
