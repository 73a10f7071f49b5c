// The platform's collection of error descriptions that a COM error info may carry; the exception
// report asks the thread's error info for it.
#pragma once

#include "com/bstr.h"
#include "com/types.h"

namespace intake {

struct IErrorCollection : IUnknown {
    KW_IID("66353C17-DF5D-11D3-9FA0-00C04F6BDF0C");
    virtual HRESULT get_Count(LONG* count) = 0;
    // The description of item index (from 0).
    virtual HRESULT get_Item(LONG index, BSTR* description) = 0;
};

}  // namespace intake
