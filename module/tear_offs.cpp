/*
 * Forwards interface queries and class id requests from small helper objects to the object that
 * made them. Each helper counts its own references, while queries go to the owner's inner unknown,
 * so asking again for the same interface yields another helper. The last Release gives back the
 * one owner reference held for the helper.
 */
#include "module/tear_offs.h"

#include "com/factory.h"

HRESULT ErrorInfoImpl::QueryInterface(REFIID iid, void** out) {
    return owner_->InternalQueryInterface(iid, out);
}

ULONG ErrorInfoImpl::AddRef() {
    return ULONG(++ref_);
}

ULONG ErrorInfoImpl::Release() {
    LONG n = --ref_;
    if (n == 0) {
        // The owner may be destroyed by this call, so nothing may use owner_ afterwards.
        owner_->InternalRelease();
        delete this;
    }
    return ULONG(n);
}

HRESULT ErrorInfoImpl::InterfaceSupportsErrorInfo(REFIID) {
    return S_OK;
}

HRESULT ClassIDImpl::QueryInterface(REFIID iid, void** out) {
    return owner_->InternalQueryInterface(iid, out);
}

ULONG ClassIDImpl::AddRef() {
    return ULONG(++ref_);
}

ULONG ClassIDImpl::Release() {
    LONG n = --ref_;
    if (n == 0) {
        owner_->InternalRelease();
        delete this;
    }
    return ULONG(n);
}

HRESULT ClassIDImpl::GetCLSID(CLSID* out) {
    return owner_->GetClassID(out);
}

HRESULT ClassIDImpl::GetProgID(BSTR* out) {
    if (!out) return E_POINTER;
    CLSID clsid{};
    if (FAILED(owner_->GetClassID(&clsid))) return E_FAIL;
    LPOLESTR progId = nullptr;
    HRESULT hr = ProgIDFromCLSID(clsid, &progId);
    if (FAILED(hr)) return hr;
    *out = SysAllocString(progId);
    CoTaskMemFree(progId);
    // SysAllocString signals a failed allocation with null.
    return *out ? S_OK : E_OUTOFMEMORY;
}
