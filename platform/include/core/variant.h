// Variant: owns one VARIANT and clears it when it goes.
#pragma once

#include <utility>

#include "com/variant.h"

class Variant : public VARIANT {
public:
    Variant() { VariantInit(this); }
    Variant(const VARIANT& v) {
        VariantInit(this);
        VariantCopy(this, &v);
    }
    Variant(const Variant& v) : Variant(static_cast<const VARIANT&>(v)) {}
    Variant(Variant&& o) noexcept {
        *static_cast<VARIANT*>(this) = o;
        VariantInit(&o);
    }
    explicit Variant(LONG v) {
        VariantInit(this);
        vt = VT_I4;
        lVal = v;
    }
    explicit Variant(double v) {
        VariantInit(this);
        vt = VT_R8;
        dblVal = v;
    }
    explicit Variant(bool v) {
        VariantInit(this);
        vt = VT_BOOL;
        boolVal = v ? VARIANT_TRUE : VARIANT_FALSE;
    }
    explicit Variant(const OLECHAR* text) {
        VariantInit(this);
        vt = VT_BSTR;
        bstrVal = SysAllocString(text ? text : u"");
    }
    ~Variant() { VariantClear(this); }
    Variant& operator=(const Variant& o) {
        if (this != &o) VariantCopy(this, &o);
        return *this;
    }
    Variant& operator=(Variant&& o) noexcept {
        if (this != &o) {
            VariantClear(this);
            *static_cast<VARIANT*>(this) = o;
            VariantInit(&o);
        }
        return *this;
    }
    void Clear() { VariantClear(this); }
    // Clears and gives the VARIANT for an out argument.
    VARIANT* Put() {
        VariantClear(this);
        return this;
    }
    // Hands the value over to a caller-owned VARIANT, leaving this one empty.
    void Detach(VARIANT* out) {
        *out = *this;
        VariantInit(this);
    }
};
