// IClassID: the library's interface that tells an object's class id and ProgID.
#pragma once

#include "com/bstr.h"
#include "com/types.h"

struct IClassID : IUnknown {
    KW_IID("9F9650F1-5F49-4041-BA0F-D10BAFF1D7BC");
    virtual HRESULT GetCLSID(CLSID* out) = 0;
    // The ProgID registered for the class id, as a new BSTR.
    virtual HRESULT GetProgID(BSTR* out) = 0;
};
inline constexpr IID IID_IClassID = IClassID::kIid;
