// One inserted feature of a TransactionResponse.
#pragma once

#include "com/bstr.h"
#include "com/types.h"

// Gives access to the two texts of an inserted feature, of which the feature id must be set before
// the object is serialized.
struct IWFSInsertedFeature : IUnknown {
    KW_IID("15153AAD-562A-499C-9113-6CF8123D2D4A");
    virtual HRESULT get_Handle(BSTR* handle) = 0;
    virtual HRESULT put_Handle(BSTR handle) = 0;
    virtual HRESULT get_FeatureId(BSTR* featureId) = 0;
    virtual HRESULT put_FeatureId(BSTR featureId) = 0;
};
inline constexpr IID IID_IWFSInsertedFeature = IWFSInsertedFeature::kIid;
