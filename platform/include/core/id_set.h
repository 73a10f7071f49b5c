// IdSet: a set of object ids (32-bit), enumerated in the order they were first added.
#pragma once

#include "com/types.h"

struct IIdSet : IUnknown {
    KW_IID("E6986F6C-31AD-44C3-A81D-FEFFB7C011BB");
    // S_FALSE when id was there already.
    virtual HRESULT Add(LONG id) = 0;
    // S_FALSE when id was not there.
    virtual HRESULT Remove(LONG id) = 0;
    virtual HRESULT RemoveAll() = 0;
    virtual HRESULT Find(LONG id, VARIANT_BOOL* found) = 0;
    virtual HRESULT get_Count(LONG* count) = 0;
    // Enumeration: Reset, then Next gives S_OK and one id per call; at the end S_FALSE and -1.
    virtual HRESULT Reset() = 0;
    virtual HRESULT Next(LONG* id) = 0;
};
inline constexpr IID IID_IIdSet = IIdSet::kIid;

// Set operations; each result is a new set, the operands stay as they were.
struct IIdSetOperations : IUnknown {
    KW_IID("ED3C0C61-0C11-49E1-9D71-F3D2CAFF085F");
    virtual HRESULT Union(IIdSet* other, IIdSet** result) = 0;
    // The ids of this set that are not in other (a null other counts as empty).
    virtual HRESULT Difference(IIdSet* other, IIdSet** result) = 0;
    virtual HRESULT Intersect(IIdSet* other, IIdSet** result) = 0;
};
inline constexpr IID IID_IIdSetOperations = IIdSetOperations::kIid;
inline constexpr CLSID CLSID_IdSet = KwGuid("D79BDAF0-CAA8-11D2-B2BE-0000F878229E");
