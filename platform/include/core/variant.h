// Variant: owns one VARIANT and clears it when it goes.
#pragma once

#include <string_view>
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
    explicit Variant(int64_t v) {
        VariantInit(this);
        vt = VT_I8;
        llVal = v;
    }
    explicit Variant(std::u16string_view text) {
        VariantInit(this);
        vt = VT_BSTR;
        bstrVal = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
    }
    // Holds a new reference on p (VT_UNKNOWN; null stays a null unknown).
    explicit Variant(IUnknown* p) {
        VariantInit(this);
        vt = VT_UNKNOWN;
        punkVal = p;
        if (p) p->AddRef();
    }
    static Variant Date(DATE d) {
        Variant v;
        v.vt = VT_DATE;
        v.date = d;
        return v;
    }
    static Variant Null() {
        Variant v;
        v.vt = VT_NULL;
        return v;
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
    bool IsEmpty() const { return vt == VT_EMPTY; }
    bool IsNull() const { return vt == VT_NULL; }
    // The text of a VT_BSTR value; empty for any other type.
    std::u16string_view TextView() const {
        return vt == VT_BSTR ? BstrView(bstrVal) : std::u16string_view();
    }
    // Converts in place (VariantChangeType); on failure the value stays as it was.
    HRESULT ChangeType(VARTYPE type) {
        VARIANT r;
        VariantInit(&r);
        HRESULT hr = VariantChangeType(&r, this, 0, type);
        if (FAILED(hr)) {
            VariantClear(&r);
            return hr;
        }
        VariantClear(this);
        *static_cast<VARIANT*>(this) = r;
        return S_OK;
    }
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
