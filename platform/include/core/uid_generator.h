// UidGenerator: one unique id, made fresh by Generate and read as text in registry form
// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" (upper-case hexadecimal). A new object holds the null
// id until Generate.
#pragma once

#include "com/bstr.h"
#include "com/variant.h"

struct IUid : IUnknown {
    KW_IID("1714D59B-FB22-11D1-94A2-080009EEBECB");
    virtual HRESULT get_Guid(GUID* out) = 0;      // 3
    virtual HRESULT put_Guid(REFGUID value) = 0;  // 4
    // Takes the id from its registry-form text (braces optional); E_INVALIDARG otherwise.
    virtual HRESULT FromString(BSTR text) = 0;                     // 5
    virtual HRESULT Equals(IUid* other, VARIANT_BOOL* equal) = 0;  // 6
    // A VT_BSTR VARIANT holding the registry-form text.
    virtual HRESULT get_Value(VARIANT* value) = 0;  // 7
    // A VT_BSTR VARIANT in registry form; anything else E_INVALIDARG.
    virtual HRESULT put_Value(const VARIANT& value) = 0;  // 8
    // Replaces the held id with a new random one.
    virtual HRESULT Generate() = 0;  // 9
};
inline constexpr IID IID_IUid = IUid::kIid;
inline constexpr CLSID CLSID_UidGenerator = KwGuid("78FF7FA1-FB2F-11D1-94A2-080009EEBECB");
