// The platform spatial reference: an immutable definition shared by every reference of one
// coordinate system, plus the resolution and tolerance settings of this object.
#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "com/kw_object.h"
#include "core/clone.h"
#include "geometry/spatial_reference.h"

#include <ogr_spatialref.h>

namespace geometry_impl {

// One coordinate system. srs is guarded by mutex: OGR objects keep lazy state even in const
// calls, and one definition serves every thread.
struct SrsDefinition {
    LONG code = 0;         // EPSG code, 0 when none
    bool unknown = false;  // no coordinate system at all
    bool geographic = false;
    bool latitudeFirst = false;  // EPSG axis order has latitude or northing first
    std::string name;
    std::string wkt;
    std::string key;  // "EPSG:n", the WKT, or "" for the unknown system
    mutable std::mutex mutex;
    std::unique_ptr<OGRSpatialReference> srs;  // null for the unknown system
    // The EPSG code PROJ finds for a definition without one, looked up once (it is slow).
    mutable std::once_flag identifyOnce;
    mutable LONG identifiedCode = 0;
};
using SrsDefinitionPtr = std::shared_ptr<const SrsDefinition>;

// The shared definition of an EPSG code; null when PROJ does not know the code.
SrsDefinitionPtr EpsgDefinition(LONG code);
// The EPSG code PROJ matches a definition without authority to with good confidence, or 0
// (a shapefile's .prj names WGS 84 "GCS_WGS_1984"). Slow: once per definition.
LONG FindEpsgMatch(const OGRSpatialReference& srs);
// A definition for an OGR spatial reference (EPSG ones come from the shared cache; one PROJ
// identifies, by AutoIdentifyEPSG or else FindEpsgMatch, is that code's).
SrsDefinitionPtr DefinitionFromOgr(const OGRSpatialReference& srs);
// The definition of "no coordinate system".
SrsDefinitionPtr UnknownDefinition();
// Whether two definitions describe the same coordinate system.
bool SameDefinition(const SrsDefinition& a, const SrsDefinition& b);

class SpatialReference final
    : public KwObject<ISpatialReference, IClone, ISpatialReferenceResolution,
                      ISpatialReferenceTolerance, ISpatialReferenceMTolerance,
                      IUnknownCoordinateSystem> {
  public:
    SpatialReference();
    explicit SpatialReference(SrsDefinitionPtr def);
    static ComPtr<ISpatialReference> Create(SrsDefinitionPtr def);
    // The platform object behind an interface, or null for a foreign one.
    static SpatialReference* From(ISpatialReference* sr);

    const SrsDefinition& Definition() const { return *def_; }
    const SrsDefinitionPtr& DefinitionPtr() const { return def_; }

    // ISpatialReference
    HRESULT get_Name(BSTR* out) override;
    HRESULT get_Alias(BSTR* out) override;
    HRESULT get_Abbreviation(BSTR* out) override;
    HRESULT get_Remarks(BSTR* out) override;
    HRESULT get_FactoryCode(LONG* out) override;
    HRESULT get_IsGeographic(VARIANT_BOOL* out) override;
    HRESULT get_Wkt(BSTR* out) override;
    // IClone
    HRESULT Clone(IClone** out) override;
    HRESULT Assign(IClone* source) override;
    HRESULT IsEqual(IClone* other, VARIANT_BOOL* equal) override;
    HRESULT IsIdentical(IClone* other, VARIANT_BOOL* identical) override;
    // ISpatialReferenceResolution
    HRESULT ConstructFromHorizon() override { return S_OK; }
    HRESULT get_XYResolution(VARIANT_BOOL standardUnits, double* out) override;
    HRESULT put_XYResolution(VARIANT_BOOL standardUnits, double value) override;
    HRESULT SetDefaultXYResolution(VARIANT_BOOL standardUnits) override;
    // ISpatialReferenceTolerance
    HRESULT SetDefaultXYTolerance() override;
    HRESULT get_XYTolerance(double* out) override;
    HRESULT put_XYTolerance(double value) override;
    HRESULT SetDefaultZTolerance() override;
    HRESULT get_ZTolerance(double* out) override;
    HRESULT put_ZTolerance(double value) override;
    // ISpatialReferenceMTolerance
    HRESULT SetDefaultMTolerance() override;
    HRESULT get_MTolerance(double* out) override;
    HRESULT put_MTolerance(double value) override;

  protected:
    void* FindInterface(REFIID iid) override;

  private:
    double DefaultXYResolution() const;
    SrsDefinitionPtr def_;
    double xyResolution_;
    double xyTolerance_;
    double zTolerance_ = 0.001;
    double mTolerance_ = 0.001;
};

class SpatialReferenceFactory final : public KwObject<ISpatialReferenceFactory> {
  public:
    HRESULT CreateSpatialReference(LONG factoryCode, ISpatialReference** out) override;
};

}  // namespace geometry_impl
