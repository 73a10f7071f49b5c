// Configuration callbacks the host makes on an extension class before and while a service
// configuration is set up. Both interface ids give one table.
#pragma once

#include "com/types.h"
#include "core/property_set.h"

struct IServerObjectConfigurationManager : IUnknown {
    KW_IID("181F5A7E-25C9-4FBF-9166-75D638ACC930");
    virtual HRESULT ConfigurationCallback3(IUnknown* context, IPropertySet* configuration) = 0;
    virtual HRESULT ConfigurationCallback4() = 0;
    virtual HRESULT ConfigurationCallback5(IUnknown* context, IPropertySet* configuration) = 0;
    virtual HRESULT ConfigurationCallback6(IUnknown* context, IPropertySet* configuration) = 0;
    virtual HRESULT ConfigurationCallback7(IUnknown* context, IPropertySet* configuration) = 0;
};

struct IServerObjectConfigurationManager2 : IServerObjectConfigurationManager {
    KW_IID("3130F209-598D-4269-B404-DF6B13804742");
    // serverObjectConfiguration holds the extension's own set under its ProgID and the service's
    // set under the service kind's name.
    virtual HRESULT BeforeStart(IUnknown* context, IPropertySet* serverObjectConfiguration) = 0;
    virtual HRESULT ConfigurationCallback9(IUnknown* context, IPropertySet* configuration) = 0;
};

inline constexpr IID IID_IServerObjectConfigurationManager =
    IServerObjectConfigurationManager::kIid;
inline constexpr IID IID_IServerObjectConfigurationManager2 =
    IServerObjectConfigurationManager2::kIid;
