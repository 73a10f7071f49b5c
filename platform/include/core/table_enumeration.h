// TableEnumeration: a list of table (dataset) objects filled through ITableCollection and read
// through the dataset enumeration IEnumDataset.
#pragma once

#include "com/types.h"

struct ITableCollection : IUnknown {
    KW_IID("FDAFAD91-67FE-11D4-8155-00C04F686238");
    // Appends item (not null), holding a reference.
    virtual HRESULT Add(IUnknown* item) = 0;
    virtual HRESULT get_Count(LONG* count) = 0;
    virtual HRESULT RemoveAll() = 0;
};
inline constexpr IID IID_ITableCollection = ITableCollection::kIid;

struct IEnumDataset : IUnknown {
    KW_IID("EF237A51-CB69-11D2-9F26-00C04F6BC69E");
    // S_OK and the next item with a new reference; at the end S_FALSE and null.
    virtual HRESULT Next(IUnknown** item) = 0;
    virtual HRESULT Reset() = 0;
};
inline constexpr IID IID_IEnumDataset = IEnumDataset::kIid;
inline constexpr CLSID CLSID_TableEnumeration = KwGuid("27301BE1-6800-11D4-8155-00C04F686238");
