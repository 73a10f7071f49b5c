// The parsed DescribeFeatureType request of the classic engine.
#pragma once

#include "com/bstr.h"
#include "com/types.h"
#include "core/string_list.h"

struct IWFSDescribeFeatureType : IUnknown {
    KW_IID("77FF9E5A-A737-4BB8-9C3D-92603D9E0A53");
    // A copy of the output format: the request's, else the default of its version.
    virtual HRESULT get_OutputFormat(BSTR* outputFormat) = 0;
    // The requested type names without namespace prefix, in request order.
    virtual HRESULT get_TypeNames(IStringList** typeNames) = 0;
};
inline constexpr IID IID_IWFSDescribeFeatureType = IWFSDescribeFeatureType::kIid;
