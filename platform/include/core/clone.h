// Copying of platform objects: property sets, geometries and spatial references answer it.
#pragma once

#include "com/types.h"

struct IClone : IUnknown {
    KW_IID("9BFF8AEB-E415-11D0-943C-080009EEBECB");
    // A new object holding a deep copy of this one.
    virtual HRESULT Clone(IClone** out) = 0;
    // Makes this object a deep copy of source (same class only, else E_INVALIDARG).
    virtual HRESULT Assign(IClone* source) = 0;
    // Whether other holds the same content.
    virtual HRESULT IsEqual(IClone* other, VARIANT_BOOL* equal) = 0;
    // Whether other is this very object.
    virtual HRESULT IsIdentical(IClone* other, VARIANT_BOOL* identical) = 0;
};
inline constexpr IID IID_IClone = IClone::kIid;
