// One feature of a published table in GML form: the values of a row with the row's fields.
#pragma once

#include "com/types.h"
#include "core/feature_value_list.h"
#include "gdb/cursor.h"

struct IGMLFeature : IUnknown {
    KW_IID("1EBA63FB-BDA0-4489-B5B1-2BF4BEB13EB3");
    // Replaces the held values and fields with copies of the row's values and its fields.
    virtual HRESULT PutRow(IRecord* row) = 0;
    // The held value list with a reference (null when none is held).
    virtual HRESULT get_Values(IFeatureValueList** values) = 0;
    // The folder in which raster values are exported.
    virtual HRESULT put_RasterTempDir(BSTR folder) = 0;
};
inline constexpr IID IID_IGMLFeature = IGMLFeature::kIid;
