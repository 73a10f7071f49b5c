// The parsed GetCapabilities request of the classic engine.
#pragma once

#include "com/bstr.h"
#include "com/types.h"
#include "core/string_list.h"

struct IWFSGetCapabilities : IUnknown {
    KW_IID("C532620D-7D4C-4E16-97AB-4BB78B85EAF0");
    // The accepted versions in request order: the version attribute alone when the request has
    // one, else the AcceptVersions items.
    virtual HRESULT get_AcceptVersions(IStringList** versions) = 0;
    virtual HRESULT get_Sections(IStringList** sections) = 0;
    virtual HRESULT get_AcceptFormats(IStringList** formats) = 0;
    // The object's own text (the caller must not free it); null when absent.
    virtual HRESULT get_UpdateSequence(BSTR* updateSequence) = 0;
    // The object's own text (the caller must not free it).
    virtual HRESULT get_Service(BSTR* service) = 0;
};
inline constexpr IID IID_IWFSGetCapabilities = IWFSGetCapabilities::kIid;
