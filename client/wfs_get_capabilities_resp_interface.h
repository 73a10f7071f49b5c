// What the client keeps of a remote WFS_Capabilities document.
#pragma once

#include "client/wfs_feature_type_description_interface.h"
#include "com/bstr.h"
#include "com/types.h"

struct IWFSGetCapabilitiesResp : IUnknown {
    KW_IID("02AE8179-2F00-4178-85F5-E78CBE18967F");
    // Sections as XML text (1.1.0 and 2.0.0 documents); null when the document has none.
    virtual HRESULT get_ServiceIdentification(BSTR* xml) = 0;
    virtual HRESULT get_ServiceProvider(BSTR* xml) = 0;
    // Always null: nothing keeps it.
    virtual HRESULT get_OperationsMetadata(BSTR* xml) = 0;
    // A new enumerator over the feature types in document order.
    virtual HRESULT get_FeatureTypes(IEnumWFSFeatureTypeDescriptions** types) = 0;
    virtual HRESULT get_ServesGMLObjectTypeList(BSTR* xml) = 0;
    virtual HRESULT get_SupportsGMLObjectTypeList(BSTR* xml) = 0;
    virtual HRESULT get_FilterCapabilities(BSTR* xml) = 0;
    // 1 when the service swaps swappable srsNames to latitude first (the default), else 0.
    virtual HRESULT get_LatLongAxisOrder(LONG* order) = 0;
    // The DefaultMaxFeatures constraint; -1 when the document has none.
    virtual HRESULT get_DefaultMaxFeatures(LONG* count) = 0;
};
inline constexpr IID IID_IWFSGetCapabilitiesResp = IWFSGetCapabilitiesResp::kIid;
