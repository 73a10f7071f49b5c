// The component categories manager.
#pragma once

#include "com/types.h"

// Declares the interface that records component categories, each described by id, locale and text,
// and ties classes to them by category id alone.
struct CATEGORYINFO {
    CATID catid;
    LCID lcid;
    // Held inline, so a zero-terminated text has room for 127 UTF-16 units.
    OLECHAR szDescription[128];
};

inline constexpr CLSID CLSID_StdComponentCategoriesMgr =
    KwGuid("0002E005-0000-0000-C000-000000000046");

struct ICatRegister : IUnknown {
    KW_IID("0002E012-0000-0000-C000-000000000046");
    virtual HRESULT RegisterCategories(ULONG count, CATEGORYINFO* infos) = 0;
    virtual HRESULT UnRegisterCategories(ULONG count, CATID* ids) = 0;
    virtual HRESULT RegisterClassImplCategories(REFCLSID clsid, ULONG count, CATID* ids) = 0;
    virtual HRESULT UnRegisterClassImplCategories(REFCLSID clsid, ULONG count, CATID* ids) = 0;
    // Required categories are what the class needs from its container; the Impl pair covers what
    // it offers.
    virtual HRESULT RegisterClassReqCategories(REFCLSID clsid, ULONG count, CATID* ids) = 0;
    virtual HRESULT UnRegisterClassReqCategories(REFCLSID clsid, ULONG count, CATID* ids) = 0;
};
