// The service's own interface.
#pragma once

#include "com/bstr.h"
#include "com/types.h"
#include "com/variant.h"

struct IOstrel : IUnknown {
    KW_IID("CA2B76EB-FFE1-46D7-9E13-99A7184AB450");
    // Kept for the table's layout; answers E_UNEXPECTED.
    virtual HRESULT Reserved3(BSTR a, BSTR b, VARIANT* c) = 0;
    // Sets one service property (a text; a null value stays null).
    virtual HRESULT SetProperty(BSTR name, BSTR value) = 0;
};

inline constexpr IID IID_IOstrel = IOstrel::kIid;
