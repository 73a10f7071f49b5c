// Base of the platform's own COM classes (not aggregatable): reference count, QueryInterface
// over the listed interfaces, and creation through the platform class table.
#pragma once

#include <atomic>
#include <new>

#include "com/factory.h"
#include "com/types.h"

template <class First, class... Rest>
class KwObject : public First, public Rest... {
  public:
    HRESULT QueryInterface(REFIID iid, void** out) override {
        if (!out) return E_POINTER;
        *out = FindInterface(iid);
        if (!*out) return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return ++ref_; }
    ULONG Release() override {
        ULONG n = --ref_;
        if (n == 0) delete this;
        return n;
    }
    ULONG RefCount() const { return ref_.load(); }

  protected:
    virtual ~KwObject() = default;
    // Answers the interface for iid, or null; a class extends it for base interfaces of a family.
    virtual void* FindInterface(REFIID iid) {
        if (iid == IID_IUnknown) return static_cast<IUnknown*>(static_cast<First*>(this));
        void* found = nullptr;
        Match<First>(iid, found);
        (Match<Rest>(iid, found), ...);
        return found;
    }

  private:
    template <class I>
    void Match(REFIID iid, void*& found) {
        if (!found && iid == IidOf<I>()) found = static_cast<I*>(this);
    }
    std::atomic<ULONG> ref_{1};
};

// Creates a T (default-constructed, count 1) and hands out iid.
template <class T>
HRESULT KwCreateObject(IUnknown* outer, REFIID iid, void** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (outer) return CLASS_E_NOAGGREGATION;
    T* obj = new (std::nothrow) T();
    if (!obj) return E_OUTOFMEMORY;
    HRESULT hr = obj->QueryInterface(iid, out);
    obj->Release();
    return hr;
}

// Puts a platform class into the class table when the platform library loads.
struct KwClassRegistrar {
    KwClassRegistrar(REFCLSID clsid, const char16_t* progId, KwCreateFunction create) {
        KwRegisterPlatformClass(clsid, progId, create);
    }
};
#define KW_PLATFORM_CLASS(Type, clsid, progId)          \
    static const KwClassRegistrar kw_registrar_##Type { \
        clsid, progId, &KwCreateObject<Type>            \
    }
