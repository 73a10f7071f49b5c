// The attributes every classic WFS request shares: service, version and handle.
#pragma once

#include "com/bstr.h"
#include "com/types.h"

struct IWFSRequest : IUnknown {
    KW_IID("D39763E3-7DB3-4818-B7D7-A4F45F4F8E2A");
    // A copy of the service text ("WFS" unless the request said otherwise).
    virtual HRESULT get_Service(BSTR* service) = 0;
    // The wfsVersion code of the request.
    virtual HRESULT get_Version(LONG* version) = 0;
    // A copy of the handle; null when the request carries none.
    virtual HRESULT get_Handle(BSTR* handle) = 0;
};
inline constexpr IID IID_IWFSRequest = IWFSRequest::kIid;
