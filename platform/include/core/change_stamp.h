// IChangeStamp: lets a reader that keeps what it read from an object know whether the object
// changed since. Property sets, XML flags and the XML writer (its output and the namespaces in
// scope) answer it.
#pragma once

#include "com/types.h"

struct IChangeStamp : IUnknown {
    KW_IID("6A7CAE36-14FB-4E3F-AFDB-5ECA6160B62D");
    // A number that differs from every earlier answer once the object has changed.
    virtual HRESULT get_ChangeStamp(ULONG* stamp) = 0;
};
inline constexpr IID IID_IChangeStamp = IChangeStamp::kIid;
