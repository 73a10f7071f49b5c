/*
 * Compares two VARIANTs by type and value without converting: a VT_I2 of 5 and a VT_I4 of 5
 * differ. KwVariantsEqual hands arrays to ArraysEqual, which calls it back for VARIANT elements,
 * so arrays inside arrays are compared as well.
 */
#include "core/variant_equal.h"

#include <cstring>

#include "core/clone.h"

namespace {
bool ArraysEqual(SAFEARRAY* a, SAFEARRAY* b) {
    // Also covers two null arrays; past the next line both pointers can be read.
    if (a == b) return true;
    if (!a || !b) return false;
    if (a->vt != b->vt || a->cbElements != b->cbElements || a->cDims != b->cDims) return false;
    // The lower bound counts too: the same values indexed from 0 and from 1 are different arrays.
    if (a->rgsabound[0].cElements != b->rgsabound[0].cElements ||
        a->rgsabound[0].lLbound != b->rgsabound[0].lLbound)
        return false;
    ULONG n = a->rgsabound[0].cElements;
    for (ULONG i = 0; i < n; ++i) {
        // Widened before the multiplication, so that the byte offset is not cut to 32 bits.
        const char* pa = static_cast<const char*>(a->pvData) + size_t(i) * a->cbElements;
        const char* pb = static_cast<const char*>(b->pvData) + size_t(i) * b->cbElements;
        switch (a->vt) {
            case VT_BSTR:
                if (BstrView(*reinterpret_cast<const BSTR*>(pa)) !=
                    BstrView(*reinterpret_cast<const BSTR*>(pb)))
                    return false;
                break;
            case VT_VARIANT:
                if (!KwVariantsEqual(*reinterpret_cast<const VARIANT*>(pa),
                                     *reinterpret_cast<const VARIANT*>(pb)))
                    return false;
                break;
            default:
                if (std::memcmp(pa, pb, a->cbElements) != 0) return false;
        }
    }
    return true;
}
}  // namespace

bool KwVariantsEqual(const VARIANT& a, const VARIANT& b) {
    if (a.vt != b.vt) return false;
    // Tested before the switch, because the flag is combined with the element type and VT_ARRAY |
    // VT_I4 would match no case below.
    if (a.vt & VT_ARRAY) return ArraysEqual(a.parray, b.parray);
    switch (a.vt) {
        case VT_EMPTY:
        case VT_NULL:
            return true;
        case VT_I1:
            return a.cVal == b.cVal;
        case VT_UI1:
            return a.bVal == b.bVal;
        case VT_I2:
            return a.iVal == b.iVal;
        case VT_UI2:
            return a.uiVal == b.uiVal;
        case VT_BOOL:
            // Any nonzero value is true, so 1 equals VARIANT_TRUE, which is -1.
            return (a.boolVal != 0) == (b.boolVal != 0);
        case VT_I4:
        case VT_INT:
        case VT_ERROR:
            return a.lVal == b.lVal;
        case VT_UI4:
        case VT_UINT:
            return a.ulVal == b.ulVal;
        case VT_I8:
            return a.llVal == b.llVal;
        case VT_UI8:
            return a.ullVal == b.ullVal;
        // A NaN equals nothing here, not even itself.
        case VT_R4:
            return a.fltVal == b.fltVal;
        case VT_R8:
            return a.dblVal == b.dblVal;
        case VT_DATE:
            return a.date == b.date;
        case VT_BSTR:
            return BstrView(a.bstrVal) == BstrView(b.bstrVal);
        case VT_UNKNOWN:
        case VT_DISPATCH: {
            // Identity comes first: it settles two null pointers and spares the comparison by
            // content.
            if (a.punkVal == b.punkVal || KwIsSameObject(a.punkVal, b.punkVal)) return true;
            if (!a.punkVal || !b.punkVal) return false;
            // Objects that can copy themselves compare by content.
            ComPtr<IClone> ca, cb;
            VARIANT_BOOL eq = VARIANT_FALSE;
            // A failed query or comparison means not equal; the caller sees no error.
            return SUCCEEDED(ca.QueryFrom(a.punkVal)) && SUCCEEDED(cb.QueryFrom(b.punkVal)) &&
                   SUCCEEDED(ca->IsEqual(cb.Get(), &eq)) && eq != VARIANT_FALSE;
        }
        default:
            return a.llVal == b.llVal;
    }
}
