/*
 * Translates the loosely typed context properties and flags into a GmlOptions. Each entry is
 * looked up by name and copied only when it is present with a usable type, so the caller's struct
 * has to hold the defaults beforehand. Either source may be null and is then skipped.
 */
#include "gml/gml_options.h"

#include "core/bstring.h"
#include "core/variant.h"
#include "gml/gml_utils.h"
#include "xml/xml_constants.h"

namespace gml_impl {
namespace {

// The names as BSTRs made once: the writers ask for them once per geometry.
const BString& Name(int which) {
    // The order is the index that ReadOptions passes to Name, so a new entry belongs at the end.
    static const BString kNames[] = {BString(c_ctx_geometryFormat),
                                     BString(GMLUtils::c_output_format_property),
                                     BString(c_ctx_defaultAxisOrder),
                                     BString(c_ctx_requestSRSFormat), BString(c_ctx_spatialRef)};
    return kNames[which];
}

bool GetLong(IPropertySet* context, const BString& name, LONG* value) {
    Variant v;
    // Any result but S_OK, S_FALSE included, counts as absent and leaves *value untouched.
    if (context->GetProperty(name.Get(), &v) != S_OK) return false;
    // Smaller integers are widened to LONG; a number held as text or floating point is treated as
    // absent.
    switch (v.vt) {
        case VT_I4:
            *value = v.lVal;
            return true;
        case VT_I2:
            *value = v.iVal;
            return true;
        case VT_UI1:
            *value = v.bVal;
            return true;
        default:
            return false;
    }
}

bool GetFlag(IXMLFlags* flags, const OLECHAR* name, bool* value) {
    VARIANT_BOOL b = VARIANT_FALSE;
    if (flags->Get(name, &b) != S_OK) return false;
    *value = b != VARIANT_FALSE;
    return true;
}

}  // namespace

void ReadOptions(IPropertySet* context, IXMLFlags* flags, bool readSpatialRef, GmlOptions* out) {
    if (context) {
        LONG v = 0;
        // Every present value other than the GML 2 one selects GML 3.
        if (GetLong(context, Name(0), &v)) out->gml3 = v != gmlGeometryFormatGml2;
        if (GetLong(context, Name(1), &v)) {
            out->gml32 = v == wfsOutputFormatGml321 || v == wfsOutputFormatGml321Sf0;
            // Set for either answer, so a gml32 of false that was asked for differs from the
            // default.
            out->gml32Known = true;
        }
        if (GetLong(context, Name(2), &v)) out->defaultAxisOrder = v;
        if (GetLong(context, Name(3), &v)) out->requestSrsFormat = v;
        if (readSpatialRef) {
            Variant sr;
            // The variant type is checked before punkVal, since the union holds a pointer only for
            // these two types.
            if (context->GetProperty(Name(4).Get(), &sr) == S_OK &&
                (sr.vt == VT_UNKNOWN || sr.vt == VT_DISPATCH) && sr.punkVal)
                sr.punkVal->QueryInterface(IidOf<ISpatialReference>(), out->defaultSr.PutVoid());
        }
    }
    if (flags) {
        // Results are ignored on purpose: an absent flag keeps its default.
        GetFlag(flags, c_flag_determineAO, &out->determineAO);
        GetFlag(flags, c_flag_be10Compliant, &out->compliant);
        GetFlag(flags, c_gml_serialize_singlePart, &out->singlePart);
        GetFlag(flags, c_bstr_xml_serialize_NoSpatialReference, &out->noSpatialReference);
        GetFlag(flags, c_gml_serialize_swapAxisIsKnown, &out->swapKnown);
        GetFlag(flags, c_gml_serialize_swapAxis, &out->swapValue);
    }
}

}  // namespace gml_impl
