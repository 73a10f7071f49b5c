// FeatureValueList: the values of one feature, one VARIANT per field, in field order.
#pragma once

#include "com/variant.h"

struct IFeatureValueList : IUnknown {
    KW_IID("7FC39E06-D6F0-456D-B3F4-2AD431CC7ECF");
    virtual HRESULT get_Count(LONG* count) = 0;
    // A copy of the value at index (from 0) into *value (cleared first); DISP_E_BADINDEX outside.
    virtual HRESULT get_Item(LONG index, VARIANT* value) = 0;
    // Appends a copy of value.
    virtual HRESULT Add(const VARIANT& value) = 0;
    // Replaces the value at index with a copy of value; DISP_E_BADINDEX outside.
    virtual HRESULT put_Item(LONG index, const VARIANT& value) = 0;
};
inline constexpr IID IID_IFeatureValueList = IFeatureValueList::kIid;
inline constexpr CLSID CLSID_FeatureValueList = KwGuid("6C2DE02A-1B28-4680-B65F-5F2F58BF1FFA");
