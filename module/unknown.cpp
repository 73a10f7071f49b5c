/*
 * Implements the lifetime, the basic interface queries and the error reporting shared by the
 * library's objects. A query returns the inner unknown or a new tear-off, and in both cases adds
 * one reference to this object. Releasing the last reference runs FinalRelease and then deletes
 * the object, which also lowers the module's lock count.
 */
#include "module/unknown.h"

#include <new>
#include <string>

#include "com/errorinfo.h"
#include "core/bstring.h"
#include "module/module_state.h"
#include "module/tear_offs.h"

namespace {
HRESULT OutOfMemory(void** out) {
    *out = nullptr;
    return E_OUTOFMEMORY;
}
}  // namespace

Unknown::Unknown(IUnknown* outer) : controlling_(outer ? outer : &inner_) {
    ++ModuleLockCount;
}

Unknown::~Unknown() {
    --ModuleLockCount;
}

HRESULT Unknown::InternalQueryInterface(REFIID iid, void** out) {
    if (!out) return E_POINTER;
    if (iid == IID_IUnknown) {
        *out = &inner_;
        InternalAddRef();
        return S_OK;
    }
    if (iid == IID_ISupportErrorInfo) {
        // Without an error source the object does not claim to support error info.
        if (!GetErrorSource()) {
            *out = nullptr;
            return E_NOINTERFACE;
        }
        auto* tearOff = new (std::nothrow) ErrorInfoImpl(this);
        if (!tearOff) return OutOfMemory(out);
        // The reference is added only once the allocation has succeeded; the tear-off's last
        // Release returns it.
        InternalAddRef();
        *out = static_cast<ISupportErrorInfo*>(tearOff);
        return S_OK;
    }
    if (iid == IID_IClassID) {
        auto* tearOff = new (std::nothrow) ClassIDImpl(this);
        if (!tearOff) return OutOfMemory(out);
        InternalAddRef();
        *out = static_cast<IClassID*>(tearOff);
        return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
}

ULONG Unknown::InternalAddRef() {
    return ULONG(++ref_);
}

ULONG Unknown::InternalRelease() {
    LONG n = --ref_;
    if (n == 0) {
        // Runs before the delete, while the derived object is still whole and its override can be
        // reached.
        FinalRelease();
        delete this;
    }
    return ULONG(n);
}

HRESULT UnknownErrorBase::ReportError(HRESULT hr, unsigned messageId, const OLECHAR* text,
                                      REFIID iid) {
    const OLECHAR* source = GetErrorSource();
    ComPtr<ICreateErrorInfo> info;
    // Trouble in building the error info never replaces the caller's hr.
    if (FAILED(CreateErrorInfo(info.Put())) || !info) return hr;
    info->SetGUID(iid);
    info->SetHelpFile(GetHelpFile());
    info->SetHelpContext(0);
    std::u16string loaded;
    if (!text) {
        loaded = KwLoadString(ResourceModule, messageId);
        if (loaded.empty()) return hr;
        // loaded is declared outside this block so that text stays valid for SetDescription.
        text = loaded.c_str();
    }
    info->SetDescription(text);
    info->SetSource(source);
    ComPtr<IErrorInfo> errorInfo;
    if (SUCCEEDED(info.As(errorInfo))) SetErrorInfo(0, errorInfo.Get());
    return hr;
}
