// VARIANT and one-dimensional SAFEARRAY with the VT_ types the system uses.
#pragma once

#include "com/bstr.h"
#include "com/types.h"

using VARTYPE = uint16_t;
using DATE = double;  // days since 1899-12-30 00:00, fraction = time of day

enum VARENUM : VARTYPE {
    VT_EMPTY = 0,
    VT_NULL = 1,
    VT_I2 = 2,
    VT_I4 = 3,
    VT_R4 = 4,
    VT_R8 = 5,
    VT_CY = 6,
    VT_DATE = 7,
    VT_BSTR = 8,
    VT_DISPATCH = 9,
    VT_ERROR = 10,
    VT_BOOL = 11,
    VT_VARIANT = 12,
    VT_UNKNOWN = 13,
    VT_DECIMAL = 14,
    VT_I1 = 16,
    VT_UI1 = 17,
    VT_UI2 = 18,
    VT_UI4 = 19,
    VT_I8 = 20,
    VT_UI8 = 21,
    VT_INT = 22,
    VT_UINT = 23,
    VT_ARRAY = 0x2000,
    VT_BYREF = 0x4000,
    VT_TYPEMASK = 0x0FFF,
};

struct SAFEARRAY;
struct VARIANT;

// A VT_DATE read from a value written with a zone offset holds that instant in UTC and is marked
// so in wReserved1, for writers to add the "Z" that keeps the instant; a value without a zone
// keeps its clock time, unmarked.
constexpr unsigned short kDateUtcMark = 0x5a55;
inline bool DateIsUtc(const VARIANT& v);

struct VARIANT {
    VARTYPE vt;
    WORD wReserved1;
    WORD wReserved2;
    WORD wReserved3;
    union {
        int64_t llVal;
        uint64_t ullVal;
        LONG lVal;
        BYTE bVal;
        int16_t iVal;
        float fltVal;
        double dblVal;
        VARIANT_BOOL boolVal;
        SCODE scode;
        DATE date;
        BSTR bstrVal;
        IUnknown* punkVal;
        IUnknown* pdispVal;  // no IDispatch here: dispatch values are plain unknowns
        SAFEARRAY* parray;
        int8_t cVal;
        uint16_t uiVal;
        ULONG ulVal;
        INT intVal;
        UINT uintVal;
        VARIANT* pvarVal;
        void* byref;
    };
};

inline bool DateIsUtc(const VARIANT& v) {
    return v.vt == VT_DATE && v.wReserved1 == kDateUtcMark;
}
using VARIANTARG = VARIANT;

// Inline: rows hand out and clear many values each.
inline void VariantInit(VARIANT* v) {
    if (v) *v = VARIANT{};  // VT_EMPTY, all zero
}
// Frees what the value owns and leaves it VT_EMPTY; inline for the values that own nothing.
HRESULT KwVariantClearOwned(VARIANT* v);
inline HRESULT VariantClear(VARIANT* v) {
    if (v && v->vt <= VT_DATE) {
        *v = VARIANT{};
        return S_OK;
    }
    return KwVariantClearOwned(v);
}
// Deep copy: BSTRs and arrays are duplicated, interfaces get a reference.
HRESULT VariantCopy(VARIANT* dest, const VARIANT* src);
constexpr uint16_t VARIANT_NOVALUEPROP = 0x1;
constexpr uint16_t VARIANT_ALPHABOOL = 0x2;
// Converts src to type vt into dest (dest may be src). Locale-independent: numbers use '.', dates
// are ISO 8601 ("YYYY-MM-DDTHH:MM:SS", the date alone at midnight), booleans "true"/"false".
HRESULT VariantChangeType(VARIANT* dest, const VARIANT* src, uint16_t flags, VARTYPE vt);

struct SAFEARRAYBOUND {
    ULONG cElements;
    LONG lLbound;
};

struct SAFEARRAY {
    uint16_t cDims;
    uint16_t fFeatures;
    ULONG cbElements;
    ULONG cLocks;
    void* pvData;
    VARTYPE vt;  // element type (Windows keeps it before the header)
    SAFEARRAYBOUND rgsabound[1];
};

// One dimension only; element types I1 UI1 I2 UI2 I4 UI4 INT UINT I8 UI8 R4 R8 BOOL DATE ERROR BSTR
// VARIANT UNKNOWN DISPATCH. Elements start zeroed.
SAFEARRAY* SafeArrayCreate(VARTYPE vt, UINT dims, SAFEARRAYBOUND* bounds);
SAFEARRAY* SafeArrayCreateVector(VARTYPE vt, LONG lowerBound, ULONG count);
HRESULT SafeArrayDestroy(SAFEARRAY* a);
HRESULT SafeArrayCopy(SAFEARRAY* a, SAFEARRAY** out);
HRESULT SafeArrayAccessData(SAFEARRAY* a, void** data);
HRESULT SafeArrayUnaccessData(SAFEARRAY* a);
HRESULT SafeArrayGetLBound(SAFEARRAY* a, UINT dim, LONG* out);
HRESULT SafeArrayGetUBound(SAFEARRAY* a, UINT dim, LONG* out);
UINT SafeArrayGetDim(SAFEARRAY* a);
UINT SafeArrayGetElemsize(SAFEARRAY* a);
HRESULT SafeArrayGetVartype(SAFEARRAY* a, VARTYPE* out);
// Copies out the element (BSTRs and VARIANTs deep, interfaces with a reference).
HRESULT SafeArrayGetElement(SAFEARRAY* a, LONG* index, void* out);
// Stores a copy of the element, freeing what was there. As on Windows, value is the address of the
// element for every type but BSTR, UNKNOWN and DISPATCH, for which it is the BSTR or interface
// pointer itself (null allowed).
HRESULT SafeArrayPutElement(SAFEARRAY* a, LONG* index, void* value);
// Changes the element count of the one dimension; new elements are zeroed.
HRESULT SafeArrayRedim(SAFEARRAY* a, SAFEARRAYBOUND* bound);

// Dates: DATE <-> civil time, both in one time zone (the caller's); no time-zone conversion here.
struct KwDateTime {
    int year, month, day, hour, minute, second, millisecond;
};
bool KwDateFromParts(const KwDateTime& t, DATE* out);
bool KwDateToParts(DATE d, KwDateTime* out);
