// InterfaceArray: an ordered array of object references (null entries allowed).
#pragma once

#include "com/types.h"

struct IInterfaceArray : IUnknown {
    KW_IID("AAFB54D9-AAF8-11D2-87F3-0000F8751720");
    virtual HRESULT get_Count(LONG* count) = 0;
    // The element at index (from 0) with a new reference; DISP_E_BADINDEX outside.
    virtual HRESULT get_Element(LONG index, IUnknown** item) = 0;
    virtual HRESULT Replace(LONG index, IUnknown* item) = 0;
    virtual HRESULT Remove(LONG index) = 0;
    virtual HRESULT RemoveAll() = 0;
    // Appends item, holding a reference.
    virtual HRESULT Add(IUnknown* item) = 0;
    virtual HRESULT Insert(LONG index, IUnknown* item) = 0;
};
inline constexpr IID IID_IInterfaceArray = IInterfaceArray::kIid;
inline constexpr CLSID CLSID_InterfaceArray = KwGuid("8F2B6061-AB00-11D2-87F4-0000F8751720");
