// PropertySet: named VARIANT values, names compared without case, kept in the order first set.
// The class also answers IClone (core/clone.h); a clone deep-copies every value.
#pragma once

#include "com/bstr.h"
#include "com/variant.h"
#include "core/bstring.h"

struct IPropertySet : IUnknown {
    KW_IID("F0BA6ABC-8E9F-11D0-B4AB-0000F8037368");
    virtual HRESULT get_Count(LONG* count) = 0;
    // A copy of the value into *value (cleared first). A name that is not set leaves *value
    // VT_EMPTY and answers S_FALSE.
    virtual HRESULT GetProperty(BSTR name, VARIANT* value) = 0;
    // Name and value copy of the index-th property (from 0, in order of first setting);
    // DISP_E_BADINDEX outside. Either out may be null.
    virtual HRESULT GetPropertyAt(LONG index, BSTR* name, VARIANT* value) = 0;
    // S_FALSE when the name was not set.
    virtual HRESULT RemoveProperty(BSTR name) = 0;
    // Stores a deep copy of value under name, replacing an earlier value of that name (which
    // keeps its place and its first spelling).
    virtual HRESULT SetProperty(BSTR name, const VARIANT& value) = 0;
    virtual HRESULT RemoveAll() = 0;

    // Conveniences for literal names.
    HRESULT GetProperty(const OLECHAR* name, VARIANT* value) {
        BString n(name);
        return GetProperty(n.Get(), value);
    }
    HRESULT SetProperty(const OLECHAR* name, const VARIANT& value) {
        BString n(name);
        return SetProperty(n.Get(), value);
    }
};
inline constexpr IID IID_IPropertySet = IPropertySet::kIid;
inline constexpr CLSID CLSID_PropertySet = KwGuid("588E5A11-D09B-11D1-AA7C-00C04FA33A15");
