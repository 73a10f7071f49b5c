// srsName texts <-> spatial references.
#include <string>

#include "geometry/ogr_bridge.h"
#include "geometry/spatial_reference_impl.h"
#include "gml/axis_order_rule.h"
#include "gml/gml_utils.h"

#include <cpl_conv.h>

namespace GMLUtils {
namespace {

// The prefix must be given in lower case, because only the text is folded. Code units of 128 and
// above are compared as they are.
bool StartsWithNoCase(std::u16string_view text, std::u16string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i) {
        char16_t a = text[i], b = prefix[i];
        if (a < 128) a = static_cast<char16_t>(std::tolower(static_cast<int>(a)));
        if (a != b) return false;
    }
    return true;
}

// A positive decimal code of at most 9 digits (EPSG codes have 4 to 6), nothing else.
bool ParseCode(std::u16string_view digits, LONG* code) {
    // Nine digits reach 999999999 at most, below the 2147483647 a 32-bit LONG can hold, so the sum
    // built below can't overflow.
    if (digits.empty() || digits.size() > 9) return false;
    LONG v = 0;
    for (char16_t c : digits) {
        if (c < u'0' || c > u'9') return false;
        v = v * 10 + (c - u'0');
    }
    // "0" and "000" fail here, while leading zeros before a real code pass: "004326" gives 4326.
    // The output is written only on success.
    if (v <= 0) return false;
    *code = v;
    return true;
}

// The EPSG code PROJ finds with good confidence for a definition without one, or 0.
LONG FindCode(const geometry_impl::SrsDefinition& def) {
    if (def.unknown || !def.srs) return 0;
    std::unique_ptr<OGRSpatialReference> copy;
    {
        // The lock covers only the clone. The match then works on a private copy, so the search
        // doesn't hold up other users of the definition.
        std::lock_guard lock(def.mutex);
        copy.reset(def.srs->Clone());
    }
    return geometry_impl::FindEpsgMatch(*copy);
}

// The search runs once per definition and its result is kept, a 0 for "no match" included. Threads
// that arrive meanwhile wait in call_once and then read the same value.
LONG IdentifyCode(const geometry_impl::SrsDefinition& def) {
    std::call_once(def.identifyOnce, [&def] { def.identifiedCode = FindCode(def); });
    return def.identifiedCode;
}

}  // namespace

// Either output may be null, and both stay untouched when the name is not recognised.
bool ParseSrsName(std::u16string_view name, LONG* code, LONG* format) {
    struct Form {
        std::u16string_view prefix;
        LONG format;
    };
    static constexpr Form kForms[] = {
        {u"epsg:", gmlSrsFormatEpsg},
        {u"urn:ogc:def:crs:epsg::", gmlSrsFormatUrn},
        {u"http://www.opengis.net/def/crs/epsg/0/", gmlSrsFormatUrn},
        {u"http://www.opengis.net/gml/srs/epsg.xml#", gmlSrsFormatEpsg},
    };
    LONG c = 0;
    for (const Form& f : kForms) {
        // A matching prefix with a bad code doesn't end the search: the remaining forms and the
        // versioned one below still get their turn.
        if (StartsWithNoCase(name, f.prefix) && ParseCode(name.substr(f.prefix.size()), &c)) {
            if (code) *code = c;
            if (format) *format = f.format;
            return true;
        }
    }
    // "urn:ogc:def:crs:EPSG:<version>:n" with a version of digits and dots, such as 6.9.
    constexpr std::u16string_view kVersioned = u"urn:ogc:def:crs:epsg:";
    if (StartsWithNoCase(name, kVersioned)) {
        std::u16string_view rest = name.substr(kVersioned.size());
        size_t colon = rest.find(u':');
        // A colon at position 0 means an empty version. The table above has already tried that
        // form, so its code was bad.
        if (colon == std::u16string_view::npos || colon == 0) return false;
        for (char16_t ch : rest.substr(0, colon))
            if (!(ch == u'.' || (ch >= u'0' && ch <= u'9'))) return false;
        // For "urn:ogc:def:crs:EPSG:6.9:4326" the rest is "6.9:4326", the colon is at 3 and the
        // code is 4326. Another colon after the version makes ParseCode fail.
        if (!ParseCode(rest.substr(colon + 1), &c)) return false;
        if (code) *code = c;
        if (format) *format = gmlSrsFormatUrn;
        return true;
    }
    return false;
}

// Parsing goes through AxisOrder::ParseSrsName, not the ParseSrsName above, and only the code of
// its result is used here.
HRESULT MapSRSNameToSR(const OLECHAR* srsName, ISpatialReference** sr) {
    if (!sr) return E_POINTER;
    *sr = nullptr;
    if (!srsName) return E_INVALIDARG;
    // CRS84 names WGS 84 as well; its axis order is the rule's business, not the system's.
    const AxisOrder::SrsNameParts parts = AxisOrder::ParseSrsName(srsName);
    if (parts.form == AxisOrder::SrsForm::Unknown || parts.form == AxisOrder::SrsForm::None)
        return E_INVALIDARG;
    return ogr_bridge::SpatialReferenceFromEpsg(parts.code, sr);
}

HRESULT MapSRToSRSName(ISpatialReference* sr, LONG format, BSTR* srsName,
                       VARIANT_BOOL* substituted) {
    if (!sr || !srsName) return E_POINTER;
    *srsName = nullptr;
    if (substituted) *substituted = VARIANT_FALSE;
    if (format != gmlSrsFormatEpsg && format != gmlSrsFormatUrn) return E_INVALIDARG;
    LONG code = 0;
    // A failing call is reported as E_FAIL, whereas a code of 0 or less is a valid answer that
    // leads to the substitution below.
    if (FAILED(sr->get_FactoryCode(&code))) return E_FAIL;
    bool substitute = false;
    if (code <= 0) {
        auto* own = geometry_impl::SpatialReference::From(sr);
        // An unknown system must not be published under a guessed code. It is recognised by its
        // definition if it is the platform's own object, otherwise by the interface it offers.
        if (own && own->Definition().unknown) return E_INVALIDARG;
        ComPtr<IUnknownCoordinateSystem> unknown;
        if (SUCCEEDED(sr->QueryInterface(IidOf<IUnknownCoordinateSystem>(), unknown.PutVoid())))
            return E_INVALIDARG;
        code = own ? IdentifyCode(own->Definition()) : 0;
        // No EPSG equivalent: publish in WGS 84, which every client knows and PROJ reaches.
        if (code <= 0) code = 4326;
        // Set for an identified code as well as for the 4326 fallback, so the caller learns of any
        // code the system did not carry itself.
        substitute = true;
    }
    // Code 4326 becomes "EPSG:4326" or "urn:ogc:def:crs:EPSG::4326".
    std::u16string text = format == gmlSrsFormatEpsg ? u"EPSG:" : u"urn:ogc:def:crs:EPSG::";
    AppendUtf8ToUtf16(std::to_string(code), text);
    *srsName = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
    if (substituted) *substituted = substitute ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
}

}  // namespace GMLUtils
