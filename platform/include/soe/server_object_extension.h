// The life-cycle interfaces a server-object extension answers to its host.
#pragma once

#include "com/types.h"
#include "core/property_set.h"

// The host hands its server-object helper over as a plain unknown; the extension asks it for the
// helper interface it needs.
struct IServerObjectExtension : IUnknown {
    KW_IID("DE9A3831-3861-43DA-A35F-2E82900DB74E");
    virtual HRESULT AttachHelper(IUnknown* helper) = 0;
    virtual HRESULT DetachHelper() = 0;
};

struct IObjectConstruct : IUnknown {
    KW_IID("30FA4757-A2F3-4D11-B944-059AAD5C3991");
    // Called once, after AttachHelper, with the extension's configuration (texts).
    virtual HRESULT Construct(IPropertySet* configuration) = 0;
};

struct IObjectActivate : IUnknown {
    KW_IID("E3B78022-143E-4E61-9099-ED319EC061E7");
    virtual HRESULT Activate() = 0;
    virtual HRESULT Deactivate() = 0;
};

inline constexpr IID IID_IServerObjectExtension = IServerObjectExtension::kIid;
inline constexpr IID IID_IObjectConstruct = IObjectConstruct::kIid;
inline constexpr IID IID_IObjectActivate = IObjectActivate::kIid;
