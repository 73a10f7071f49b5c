/*
 * Turns EPSG codes and OGR objects into shared, immutable definitions and wraps them in
 * SpatialReference objects that add their own resolution and tolerances. A code goes through
 * EpsgDefinition, whose process-wide cache gives all threads the same definition. An OGR object
 * goes through DefinitionFromOgr, which tries to find an EPSG code for it before it builds a
 * definition of its own. Cloning or assigning a SpatialReference shares the definition pointer and
 * copies the settings, while equality looks at the definition alone.
 */
#include "geometry/spatial_reference_impl.h"

#include <map>

#include "core/bstring.h"
#include "geometry/clsids.h"

#include <cpl_conv.h>

namespace geometry_impl {
namespace {

// Codes asked for are kept, known or not, up to a bound: request texts choose the codes, so the
// cache must not grow without end.
constexpr size_t kMaxCachedCodes = 4096;

// Gives an empty string when the export fails. OGR allocates the text, so it is released with
// CPLFree on both paths.
std::string ExportWkt(const OGRSpatialReference& srs) {
    char* text = nullptr;
    std::string wkt;
    if (srs.exportToWkt(&text) == OGRERR_NONE && text) wkt = text;
    CPLFree(text);
    return wkt;
}

// Takes ownership of srs and reads all it needs from it before the move at the end. No lock is
// taken, because no other thread can see the definition yet. With a code such as 4326 the key is
// "EPSG:4326"; with code 0 the WKT serves as the key, so two definitions with equal text still
// match in caches that compare keys.
std::shared_ptr<SrsDefinition> MakeDefinition(std::unique_ptr<OGRSpatialReference> srs, LONG code) {
    auto def = std::make_shared<SrsDefinition>();
    srs->SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
    def->code = code;
    def->geographic = srs->IsGeographic() != 0;
    def->latitudeFirst = srs->EPSGTreatsAsLatLong() || srs->EPSGTreatsAsNorthingEasting();
    if (const char* n = srs->GetName()) def->name = n;
    def->wkt = ExportWkt(*srs);
    def->key = code > 0 ? "EPSG:" + std::to_string(code) : def->wkt;
    def->srs = std::move(srs);
    return def;
}

// Zero and negative codes are refused before PROJ is asked. The quiet handler keeps the lookup of
// a code PROJ does not know from printing an error, and it must be popped again on every path.
SrsDefinitionPtr LoadEpsg(LONG code) {
    if (code <= 0) return nullptr;
    auto srs = std::make_unique<OGRSpatialReference>();
    CPLPushErrorHandler(CPLQuietErrorHandler);
    OGRErr err = srs->importFromEPSG(code);
    CPLPopErrorHandler();
    if (err != OGRERR_NONE) return nullptr;
    return MakeDefinition(std::move(srs), code);
}

}  // namespace

SrsDefinitionPtr EpsgDefinition(LONG code) {
    static std::mutex mutex;
    static std::map<LONG, SrsDefinitionPtr> cache;
    {
        std::lock_guard lock(mutex);
        auto it = cache.find(code);
        if (it != cache.end()) return it->second;
    }
    // The load runs without the lock, so a slow lookup does not hold up threads asking for other
    // codes. Two threads may therefore load the same code at once: emplace keeps the first result,
    // and the later thread drops its own and returns the kept one, so callers share one definition
    // per code.
    SrsDefinitionPtr def = LoadEpsg(code);
    std::lock_guard lock(mutex);
    auto [it, inserted] = cache.emplace(code, def);
    if (!inserted) return it->second;
    // The sweep starts with the 4097th entry and erases the codes stored with a null definition.
    // That can include the one just added, which is why the local def is returned and not the
    // iterator.
    if (cache.size() > kMaxCachedCodes) {
        // Forget unknown codes first; known ones are few in practice.
        for (auto i = cache.begin(); i != cache.end();)
            i = i->second ? std::next(i) : cache.erase(i);
    }
    return def;
}

LONG FindEpsgMatch(const OGRSpatialReference& srs) {
    int count = 0;
    int* confidence = nullptr;
    CPLPushErrorHandler(CPLQuietErrorHandler);
    OGRSpatialReferenceH* matches = srs.FindMatches(nullptr, &count, &confidence);
    CPLPopErrorHandler();
    LONG code = 0;
    for (int i = 0; i < count && code == 0; ++i) {
        // The first EPSG match at 70 or more wins; matches from other authorities are passed over.
        // With confidences 90, 70 and 50, the first two are looked at and the third ends the loop.
        if (confidence[i] < 70) break;  // sorted by confidence
        auto* m = OGRSpatialReference::FromHandle(matches[i]);
        const char* authority = m->GetAuthorityName(nullptr);
        const char* text = m->GetAuthorityCode(nullptr);
        if (authority && text && EQUAL(authority, "EPSG")) code = atoi(text);
    }
    OSRFreeSRSArray(matches);
    CPLFree(confidence);
    return code;
}

// Goes from the cheapest and surest source of a code to the slowest: the authority the object
// already carries, then AutoIdentifyEPSG, then FindEpsgMatch. A code that EpsgDefinition cannot
// load does not end the search; the next step is tried. When all fail, the result is a new
// definition with code 0 that is not cached.
SrsDefinitionPtr DefinitionFromOgr(const OGRSpatialReference& source) {
    const char* authority = source.GetAuthorityName(nullptr);
    const char* codeText = source.GetAuthorityCode(nullptr);
    if (authority && codeText && EQUAL(authority, "EPSG")) {
        if (SrsDefinitionPtr def = EpsgDefinition(atoi(codeText))) return def;
    }
    // AutoIdentifyEPSG writes the authority it finds into the object, so it works on a clone and
    // leaves the caller's source unchanged.
    auto srs = std::unique_ptr<OGRSpatialReference>(source.Clone());
    CPLPushErrorHandler(CPLQuietErrorHandler);
    OGRErr identified = srs->AutoIdentifyEPSG();
    CPLPopErrorHandler();
    if (identified == OGRERR_NONE) {
        authority = srs->GetAuthorityName(nullptr);
        codeText = srs->GetAuthorityCode(nullptr);
        if (authority && codeText && EQUAL(authority, "EPSG")) {
            if (SrsDefinitionPtr def = EpsgDefinition(atoi(codeText))) return def;
        }
    }
    // Published under the code PROJ matches, on both engines, as the features are written.
    if (const LONG match = FindEpsgMatch(*srs); match > 0)
        if (SrsDefinitionPtr def = EpsgDefinition(match)) return def;
    return MakeDefinition(std::move(srs), 0);
}

SrsDefinitionPtr UnknownDefinition() {
    // Built once, on first use, and then shared. Its srs stays null, so code that needs the OGR
    // object must check for that or for the unknown flag first.
    static const SrsDefinitionPtr def = [] {
        auto d = std::make_shared<SrsDefinition>();
        d->unknown = true;
        d->name = "Unknown";
        return d;
    }();
    return def;
}

// Settles the cheap cases first: same object, unknown, codes, then equal text. A definition with a
// code never equals one without, even if OGR would call them the same. OGR's own comparison runs
// only when neither has a code and the texts differ.
bool SameDefinition(const SrsDefinition& a, const SrsDefinition& b) {
    if (&a == &b) return true;
    if (a.unknown || b.unknown) return a.unknown == b.unknown;
    if (a.code > 0 || b.code > 0) return a.code == b.code;
    if (a.wkt == b.wkt) return true;
    std::unique_ptr<OGRSpatialReference> copy;
    {
        // Cloning a under its lock and then comparing under b's means the two mutexes are never
        // held together, so threads comparing the same pair in opposite order cannot deadlock.
        std::lock_guard lock(a.mutex);
        copy.reset(a.srs->Clone());
    }
    std::lock_guard lock(b.mutex);
    return copy->IsSame(b.srs.get()) != 0;
}

SpatialReference::SpatialReference() : SpatialReference(UnknownDefinition()) {}

// The tolerance starts at ten times the resolution: 1e-8 for a geographic system, 1e-3 for others,
// the unknown one included. def must not be null, as DefaultXYResolution reads it here.
SpatialReference::SpatialReference(SrsDefinitionPtr def) : def_(std::move(def)) {
    xyResolution_ = DefaultXYResolution();
    xyTolerance_ = xyResolution_ * 10;
}

ComPtr<ISpatialReference> SpatialReference::Create(SrsDefinitionPtr def) {
    return ComPtr<ISpatialReference>::Adopt(new SpatialReference(std::move(def)));
}

SpatialReference* SpatialReference::From(ISpatialReference* sr) {
    return dynamic_cast<SpatialReference*>(sr);
}

// The class implements IUnknownCoordinateSystem for every object, but the interface is handed out
// only while the definition is the unknown one, so callers can test for it by asking. Assign can
// change the answer for an existing object.
void* SpatialReference::FindInterface(REFIID iid) {
    if (iid == IidOf<IUnknownCoordinateSystem>() && !def_->unknown) return nullptr;
    return KwObject::FindInterface(iid);
}

double SpatialReference::DefaultXYResolution() const {
    return def_->geographic ? 1e-9 : 1e-4;
}

namespace {
HRESULT CopyText(const std::string& text, BSTR* out) {
    if (!out) return E_POINTER;
    *out = SysAllocStringUtf8(text);
    return S_OK;
}
}  // namespace

HRESULT SpatialReference::get_Name(BSTR* out) {
    return CopyText(def_->name, out);
}
HRESULT SpatialReference::get_Alias(BSTR* out) {
    return CopyText(std::string(), out);
}
HRESULT SpatialReference::get_Abbreviation(BSTR* out) {
    return CopyText(std::string(), out);
}
HRESULT SpatialReference::get_Remarks(BSTR* out) {
    return CopyText(std::string(), out);
}
HRESULT SpatialReference::get_Wkt(BSTR* out) {
    return CopyText(def_->wkt, out);
}

HRESULT SpatialReference::get_FactoryCode(LONG* out) {
    if (!out) return E_POINTER;
    *out = def_->code;
    return S_OK;
}

HRESULT SpatialReference::get_IsGeographic(VARIANT_BOOL* out) {
    if (!out) return E_POINTER;
    *out = def_->geographic ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
}

HRESULT SpatialReference::Clone(IClone** out) {
    if (!out) return E_POINTER;
    auto* copy = new SpatialReference(def_);
    copy->xyResolution_ = xyResolution_;
    copy->xyTolerance_ = xyTolerance_;
    copy->zTolerance_ = zTolerance_;
    copy->mTolerance_ = mTolerance_;
    *out = static_cast<IClone*>(copy);
    return S_OK;
}

// A null source or an object of another class fails the cast and leaves this object unchanged.
HRESULT SpatialReference::Assign(IClone* source) {
    auto* other = dynamic_cast<SpatialReference*>(source);
    if (!other) return E_INVALIDARG;
    if (other == this) return S_OK;
    def_ = other->def_;
    xyResolution_ = other->xyResolution_;
    xyTolerance_ = other->xyTolerance_;
    zTolerance_ = other->zTolerance_;
    mTolerance_ = other->mTolerance_;
    return S_OK;
}

// Resolution and tolerances play no part. A null or foreign object gives VARIANT_FALSE with S_OK,
// not an error.
HRESULT SpatialReference::IsEqual(IClone* other, VARIANT_BOOL* equal) {
    if (!equal) return E_POINTER;
    auto* o = dynamic_cast<SpatialReference*>(other);
    *equal = o && SameDefinition(*def_, *o->def_) ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
}

HRESULT SpatialReference::IsIdentical(IClone* other, VARIANT_BOOL* identical) {
    if (!identical) return E_POINTER;
    *identical = dynamic_cast<SpatialReference*>(other) == this ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
}

HRESULT SpatialReference::get_XYResolution(VARIANT_BOOL, double* out) {
    if (!out) return E_POINTER;
    *out = xyResolution_;
    return S_OK;
}
HRESULT SpatialReference::put_XYResolution(VARIANT_BOOL, double value) {
    // Written as a negated test so that NaN is refused along with zero and negative values; the
    // tolerance setters do the same. The tolerance does not follow a new resolution until
    // SetDefaultXYTolerance is called.
    if (!(value > 0)) return E_INVALIDARG;
    xyResolution_ = value;
    return S_OK;
}
HRESULT SpatialReference::SetDefaultXYResolution(VARIANT_BOOL) {
    xyResolution_ = DefaultXYResolution();
    return S_OK;
}
HRESULT SpatialReference::SetDefaultXYTolerance() {
    // Derived from the current resolution, not the default one: after put_XYResolution with 0.5
    // the tolerance becomes 5.
    xyTolerance_ = xyResolution_ * 10;
    return S_OK;
}
HRESULT SpatialReference::get_XYTolerance(double* out) {
    if (!out) return E_POINTER;
    *out = xyTolerance_;
    return S_OK;
}
HRESULT SpatialReference::put_XYTolerance(double value) {
    if (!(value > 0)) return E_INVALIDARG;
    xyTolerance_ = value;
    return S_OK;
}
HRESULT SpatialReference::SetDefaultZTolerance() {
    zTolerance_ = 0.001;
    return S_OK;
}
HRESULT SpatialReference::get_ZTolerance(double* out) {
    if (!out) return E_POINTER;
    *out = zTolerance_;
    return S_OK;
}
HRESULT SpatialReference::put_ZTolerance(double value) {
    if (!(value > 0)) return E_INVALIDARG;
    zTolerance_ = value;
    return S_OK;
}
HRESULT SpatialReference::SetDefaultMTolerance() {
    mTolerance_ = 0.001;
    return S_OK;
}
HRESULT SpatialReference::get_MTolerance(double* out) {
    if (!out) return E_POINTER;
    *out = mTolerance_;
    return S_OK;
}
HRESULT SpatialReference::put_MTolerance(double value) {
    if (!(value > 0)) return E_INVALIDARG;
    mTolerance_ = value;
    return S_OK;
}

// A code that cannot be loaded gives E_INVALIDARG with *out already null. On success Detach passes
// the reference to the caller, who must release it.
HRESULT SpatialReferenceFactory::CreateSpatialReference(LONG factoryCode, ISpatialReference** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    SrsDefinitionPtr def = EpsgDefinition(factoryCode);
    if (!def) return E_INVALIDARG;
    *out = SpatialReference::Create(std::move(def)).Detach();
    return S_OK;
}

KW_PLATFORM_CLASS(SpatialReferenceFactory, CLSID_SpatialReferenceFactory,
                  u"Ostrel.Platform.SpatialReferenceFactory");

}  // namespace geometry_impl
