// VariantList: an ordered list of VARIANT values (deep copies).
#pragma once

#include "com/variant.h"

struct IVariantList : IUnknown {
    KW_IID("3A10189D-0377-4DDF-8C05-A2672AF6A403");
    virtual HRESULT get_Count(LONG* count) = 0;
    // A copy of the value at index (from 0) into *value (cleared first); DISP_E_BADINDEX outside.
    virtual HRESULT get_Item(LONG index, VARIANT* value) = 0;
    virtual HRESULT put_Item(LONG index, const VARIANT& value) = 0;
    virtual HRESULT Remove(LONG index) = 0;
    virtual HRESULT RemoveAll() = 0;
    // Appends a copy of value.
    virtual HRESULT Add(const VARIANT& value) = 0;
};
inline constexpr IID IID_IVariantList = IVariantList::kIid;
inline constexpr CLSID CLSID_VariantList = KwGuid("762F0474-ECA2-475B-99F4-26678D79436E");
