/*
 * Keeps one-dimensional arrays in a header and a separate zeroed block of elements, with the
 * element type in the header deciding how each element is sized, copied and freed. Copying an
 * array, reading an element and storing one go through the same copy helper, so texts are
 * duplicated and interfaces gain a reference. Destroying, storing and shrinking release what
 * elements own. An access lock count bars destroying and resizing while a caller holds the raw
 * data pointer.
 */
#include <cstdlib>
#include <cstring>

#include "com/variant.h"

namespace {
constexpr uint16_t FADF_HAVEVARTYPE = 0x80;

// Zero means the type is not supported, and SafeArrayCreateVector then refuses it. A type added
// here that owns memory also needs its case in OwnsElements, FreeElement and CopyElement.
ULONG ElementSize(VARTYPE vt) {
    switch (vt) {
        case VT_I1:
        case VT_UI1:
            return 1;
        case VT_I2:
        case VT_UI2:
        case VT_BOOL:
            return 2;
        case VT_I4:
        case VT_UI4:
        case VT_INT:
        case VT_UINT:
        case VT_R4:
        case VT_ERROR:
            return 4;
        case VT_I8:
        case VT_UI8:
        case VT_R8:
        case VT_DATE:
            return 8;
        case VT_BSTR:
            return sizeof(BSTR);
        case VT_UNKNOWN:
        case VT_DISPATCH:
            return sizeof(IUnknown*);
        case VT_VARIANT:
            return sizeof(VARIANT);
        default:
            return 0;
    }
}

void* ElementAt(SAFEARRAY* a, ULONG i) {
    return static_cast<char*>(a->pvData) + size_t(i) * a->cbElements;
}

void FreeElement(VARTYPE vt, void* p);

// Whether elements of vt own something to free; byte arrays of a response are large and own
// nothing.
bool OwnsElements(VARTYPE vt) {
    return vt == VT_BSTR || vt == VT_UNKNOWN || vt == VT_DISPATCH || vt == VT_VARIANT;
}

// Frees the elements from first up to end.
void FreeElements(SAFEARRAY* a, ULONG first, ULONG end) {
    if (!OwnsElements(a->vt)) return;
    for (ULONG i = first; i < end; ++i) FreeElement(a->vt, ElementAt(a, i));
}

// Leaves the slot empty after freeing, so freeing the same slot again does no harm.
void FreeElement(VARTYPE vt, void* p) {
    switch (vt) {
        case VT_BSTR:
            SysFreeString(*static_cast<BSTR*>(p));
            *static_cast<BSTR*>(p) = nullptr;
            break;
        case VT_UNKNOWN:
        case VT_DISPATCH:
            if (auto* u = *static_cast<IUnknown**>(p)) u->Release();
            *static_cast<IUnknown**>(p) = nullptr;
            break;
        case VT_VARIANT:
            VariantClear(static_cast<VARIANT*>(p));
            break;
        default:
            break;
    }
}

// Overwrites the target without freeing it, so the target must own nothing on entry; what it holds
// afterwards belongs to the caller.
HRESULT CopyElement(VARTYPE vt, const void* from, void* to, ULONG size) {
    switch (vt) {
        case VT_BSTR: {
            BSTR s = *static_cast<const BSTR*>(from);
            // Copied by byte length rather than up to a null, so texts with nulls inside or an odd
            // number of bytes survive.
            BSTR c =
                s ? SysAllocStringByteLen(reinterpret_cast<const char*>(s), SysStringByteLen(s))
                  : nullptr;
            if (s && !c) return E_OUTOFMEMORY;
            *static_cast<BSTR*>(to) = c;
            return S_OK;
        }
        case VT_UNKNOWN:
        case VT_DISPATCH: {
            IUnknown* u = *static_cast<IUnknown* const*>(from);
            if (u) u->AddRef();
            *static_cast<IUnknown**>(to) = u;
            return S_OK;
        }
        case VT_VARIANT:
            VariantInit(static_cast<VARIANT*>(to));
            return VariantCopy(static_cast<VARIANT*>(to), static_cast<const VARIANT*>(from));
        default:
            std::memcpy(to, from, size);
            return S_OK;
    }
}

HRESULT Offset(SAFEARRAY* a, LONG* index, ULONG* out) {
    if (!a || !index) return E_INVALIDARG;
    // In 64 bits, because index 2147483647 with lower bound -1 gives 2147483648, too large for a
    // LONG. With lower bound 3, index 5 becomes offset 2.
    int64_t i = int64_t(*index) - a->rgsabound[0].lLbound;
    if (i < 0 || i >= int64_t(a->rgsabound[0].cElements)) return DISP_E_BADINDEX;
    *out = ULONG(i);
    return S_OK;
}
}  // namespace

SAFEARRAY* SafeArrayCreate(VARTYPE vt, UINT dims, SAFEARRAYBOUND* bounds) {
    if (dims != 1 || !bounds) return nullptr;
    return SafeArrayCreateVector(vt, bounds[0].lLbound, bounds[0].cElements);
}

SAFEARRAY* SafeArrayCreateVector(VARTYPE vt, LONG lowerBound, ULONG count) {
    ULONG size = ElementSize(vt);
    if (size == 0) return nullptr;
    auto* a = static_cast<SAFEARRAY*>(std::calloc(1, sizeof(SAFEARRAY)));
    if (!a) return nullptr;
    a->cDims = 1;
    a->fFeatures = FADF_HAVEVARTYPE;
    a->cbElements = size;
    a->vt = vt;
    a->rgsabound[0].cElements = count;
    a->rgsabound[0].lLbound = lowerBound;
    // Zeroed memory makes each new text or interface null and each new VARIANT empty, so an array
    // can be destroyed before it is filled. An empty array still gets one slot, since calloc of 0
    // may return null and look like a failure.
    a->pvData = std::calloc(count ? count : 1, size);
    if (!a->pvData) {
        std::free(a);
        return nullptr;
    }
    return a;
}

HRESULT SafeArrayDestroy(SAFEARRAY* a) {
    if (!a) return S_OK;
    // A refused destroy frees nothing, so the caller still owns the array.
    if (a->cLocks) return DISP_E_ARRAYISLOCKED;
    FreeElements(a, 0, a->rgsabound[0].cElements);
    std::free(a->pvData);
    std::free(a);
    return S_OK;
}

HRESULT SafeArrayCopy(SAFEARRAY* a, SAFEARRAY** out) {
    if (!out) return E_INVALIDARG;
    *out = nullptr;
    if (!a) return S_OK;
    SAFEARRAY* c = SafeArrayCreateVector(a->vt, a->rgsabound[0].lLbound, a->rgsabound[0].cElements);
    if (!c) return E_OUTOFMEMORY;
    for (ULONG i = 0; i < a->rgsabound[0].cElements; ++i) {
        HRESULT hr = CopyElement(a->vt, ElementAt(a, i), ElementAt(c, i), a->cbElements);
        if (FAILED(hr)) {
            // The elements not reached yet are still zero, so this frees just the copies made so
            // far.
            SafeArrayDestroy(c);
            return hr;
        }
    }
    *out = c;
    return S_OK;
}

HRESULT SafeArrayAccessData(SAFEARRAY* a, void** data) {
    if (!a || !data) return E_INVALIDARG;
    // Locks nest: each access needs its own SafeArrayUnaccessData before the array can be
    // destroyed or resized.
    ++a->cLocks;
    *data = a->pvData;
    return S_OK;
}

HRESULT SafeArrayUnaccessData(SAFEARRAY* a) {
    if (!a) return E_INVALIDARG;
    if (a->cLocks == 0) return E_UNEXPECTED;
    --a->cLocks;
    return S_OK;
}

HRESULT SafeArrayGetLBound(SAFEARRAY* a, UINT dim, LONG* out) {
    if (!a || !out) return E_INVALIDARG;
    if (dim != 1) return DISP_E_BADINDEX;
    *out = a->rgsabound[0].lLbound;
    return S_OK;
}

// The bound is inclusive: lower bound 2 with 3 elements gives 4, and an empty array from 0 gives
// -1.
HRESULT SafeArrayGetUBound(SAFEARRAY* a, UINT dim, LONG* out) {
    if (!a || !out) return E_INVALIDARG;
    if (dim != 1) return DISP_E_BADINDEX;
    *out = LONG(int64_t(a->rgsabound[0].lLbound) + int64_t(a->rgsabound[0].cElements) - 1);
    return S_OK;
}

UINT SafeArrayGetDim(SAFEARRAY* a) {
    return a ? a->cDims : 0;
}
UINT SafeArrayGetElemsize(SAFEARRAY* a) {
    return a ? a->cbElements : 0;
}

HRESULT SafeArrayGetVartype(SAFEARRAY* a, VARTYPE* out) {
    if (!a || !out) return E_INVALIDARG;
    *out = a->vt;
    return S_OK;
}

HRESULT SafeArrayGetElement(SAFEARRAY* a, LONG* index, void* out) {
    ULONG i;
    HRESULT hr = Offset(a, index, &i);
    if (FAILED(hr)) return hr;
    if (!out) return E_INVALIDARG;
    // The caller gets its own copy, to be freed or released by it; whatever out held before is
    // overwritten, not freed.
    return CopyElement(a->vt, ElementAt(a, i), out, a->cbElements);
}

HRESULT SafeArrayPutElement(SAFEARRAY* a, LONG* index, void* value) {
    ULONG i;
    HRESULT hr = Offset(a, index, &i);
    if (FAILED(hr)) return hr;
    const bool pointerElement = a->vt == VT_BSTR || a->vt == VT_UNKNOWN || a->vt == VT_DISPATCH;
    // A null text or interface is a valid element and empties the slot, but other types need an
    // address to read from.
    if (!value && !pointerElement) return E_INVALIDARG;
    // Build the copy first so a failure leaves the element as it was. Texts and interfaces are
    // passed as the pointer itself, as on Windows; every other type by its address.
    alignas(VARIANT) unsigned char tmp[sizeof(VARIANT)] = {};
    if (value) {
        // For texts and interfaces the address of the local pointer is passed, because CopyElement
        // expects to find the pointer at the address it is given.
        hr = CopyElement(a->vt, pointerElement ? static_cast<const void*>(&value) : value, tmp,
                         a->cbElements);
        if (FAILED(hr)) return hr;
    }
    FreeElement(a->vt, ElementAt(a, i));
    // Moves ownership: tmp is not freed afterwards, as the element now holds its text or
    // reference.
    std::memcpy(ElementAt(a, i), tmp, a->cbElements);
    return S_OK;
}

HRESULT SafeArrayRedim(SAFEARRAY* a, SAFEARRAYBOUND* bound) {
    if (!a || !bound) return E_INVALIDARG;
    if (a->cLocks) return DISP_E_ARRAYISLOCKED;
    ULONG old = a->rgsabound[0].cElements, n = bound->cElements;
    // Does nothing when growing. Going from 5 to 3 frees elements 3 and 4 before realloc cuts them
    // off; should realloc fail, they remain as empty slots and the old count still holds.
    FreeElements(a, n, old);
    void* data = std::realloc(a->pvData, size_t(n ? n : 1) * a->cbElements);
    if (!data) return E_OUTOFMEMORY;
    a->pvData = data;
    // New slots must be zero, or a later free would follow stray pointers.
    if (n > old) std::memset(ElementAt(a, old), 0, size_t(n - old) * a->cbElements);
    a->rgsabound[0].cElements = n;
    a->rgsabound[0].lLbound = bound->lLbound;
    return S_OK;
}
