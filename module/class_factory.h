// Class factories of the object map: ClassFactory<T> for the plain classes,
// SingletonClassFactory<T> (one instance per thread) for WFSNameManager, and the factory of an
// entry whose class is not built yet. T is a ComClass with a constructor taking the optional outer
// unknown.
#pragma once

#include <atomic>
#include <new>

#include "com/factory.h"
#include "com/types.h"
#include "core/sync.h"
#include "module/module_state.h"
#include "module/thread_instance_table.h"

struct ISingleton : IUnknown {
    KW_IID("932AB930-A190-11D1-8467-0000F875B9C6");
    // Releases the calling thread's instance when nobody else holds it.
    virtual HRESULT ReleaseThreadInstance() = 0;
};
inline constexpr IID IID_ISingleton = ISingleton::kIid;

// The parts every factory shares: its own count and LockServer.
class ClassFactoryBase : public IClassFactory {
  public:
    ClassFactoryBase() = default;
    ClassFactoryBase(const ClassFactoryBase&) = delete;
    ClassFactoryBase& operator=(const ClassFactoryBase&) = delete;
    virtual ~ClassFactoryBase() = default;

    HRESULT QueryInterface(REFIID iid, void** out) override {
        if (!out) return E_POINTER;
        if (iid == IID_IUnknown || iid == IID_IClassFactory) {
            *out = static_cast<IClassFactory*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ULONG(++ref_); }
    ULONG Release() override {
        LONG n = --ref_;
        if (n == 0) delete this;
        return ULONG(n);
    }
    HRESULT LockServer(BOOL lock) override {
        if (lock)
            ++ModuleLockCount;
        else
            --ModuleLockCount;
        return S_OK;
    }

  private:
    std::atomic<LONG> ref_{1};
};

// Constructs a T; the construction exceptions become HRESULTs.
template <class T>
HRESULT KwConstructObject(IUnknown* outer, T** out) {
    *out = nullptr;
    try {
        *out = new T(outer);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    } catch (...) {
        return E_FAIL;
    }
    return S_OK;
}

template <class T>
class ClassFactory : public ClassFactoryBase {
  public:
    HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        if (outer && iid != IID_IUnknown) return CLASS_E_NOAGGREGATION;
        T* object;
        HRESULT hr = KwConstructObject(outer, &object);
        if (FAILED(hr)) return hr;
        if (outer) {
            // The construction reference becomes the outer object's reference.
            *out = object->InnerUnknown();
            return S_OK;
        }
        auto* first = object->FirstInterface();
        hr = first->QueryInterface(iid, out);
        if (FAILED(hr)) {
            delete object;  // at once, without FinalRelease
            return hr;
        }
        first->Release();
        return hr;
    }
};

template <class T>
class SingletonClassFactory : public ClassFactory<T>, public ISingleton {
  public:
    ~SingletonClassFactory() override {
        ReleaseThreadInstance();
        // Other threads' instances stay as they are; only the table goes.
        KwAutoLock lock(cs_);
        instances_.Clear();
    }

    HRESULT QueryInterface(REFIID iid, void** out) override {
        if (out && iid == IID_ISingleton) {
            *out = static_cast<ISingleton*>(this);
            AddRef();
            return S_OK;
        }
        return ClassFactory<T>::QueryInterface(iid, out);
    }
    ULONG AddRef() override { return ClassFactory<T>::AddRef(); }
    ULONG Release() override { return ClassFactory<T>::Release(); }

    HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        if (outer) return CLASS_E_NOAGGREGATION;
        T* failed = nullptr;
        ULONG references = 1;  // held on failed: the construction reference, maybe the caller's
        HRESULT hr;
        {
            KwAutoLock lock(cs_);
            const uint32_t thread = GetCurrentThreadId();
            if (Record* r = instances_.Find(thread))
                return r->instance->FirstInterface()->QueryInterface(iid, out);
            T* object;
            hr = KwConstructObject(nullptr, &object);
            if (FAILED(hr)) return hr;
            Record record{object, object->RefCount()};
            hr = object->FirstInterface()->QueryInterface(iid, out);
            if (SUCCEEDED(hr)) {
                try {
                    instances_.Insert(thread, record);
                    return hr;
                } catch (const std::bad_alloc&) {
                    *out = nullptr;
                    references = 2;
                    hr = E_OUTOFMEMORY;
                }
            }
            failed = object;
        }
        // Released only once the critical section is left.
        while (references-- > 0) failed->FirstInterface()->Release();
        return hr;
    }

    HRESULT ReleaseThreadInstance() override {
        Record removed{};
        {
            KwAutoLock lock(cs_);
            const uint32_t thread = GetCurrentThreadId();
            Record* r = instances_.Find(thread);
            if (!r || r->instance->RefCount() != r->snapshot ||
                !instances_.Remove(thread, &removed))
                removed = Record{};
        }
        if (removed.instance) removed.instance->FirstInterface()->Release();
        return S_OK;
    }

  private:
    struct Record {
        T* instance;
        LONG snapshot;  // the count right after construction: only the factory holds it
    };
    ThreadInstanceTable<Record> instances_;
    KwCriticalSection cs_;
};

// The factory of an object-map entry whose class is not built yet.
class PendingClassFactory final : public ClassFactoryBase {
  public:
    HRESULT CreateInstance(IUnknown*, REFIID, void** out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        return CLASS_E_CLASSNOTAVAILABLE;
    }
};

// A new factory of T: the singleton kind when the object-map entry says so.
template <class T>
IClassFactory* KwNewClassFactory(bool singleton) {
    if (singleton) return static_cast<ClassFactory<T>*>(new SingletonClassFactory<T>());
    return new ClassFactory<T>();
}

// Switches the object-map entry of class Name (module/object_map.cpp) to the C++ class Type. Put
// it once in the class's own source file, at global scope (inside a namespace it would define
// another function and the entry would stay pending).
#define KW_OBJECT_MAP_CLASS_AS(Name, Type)                                                \
    __attribute__((visibility("hidden"))) IClassFactory* KwMakeClassFactory_##Name(bool); \
    IClassFactory* KwMakeClassFactory_##Name(bool singleton) {                            \
        return KwNewClassFactory<Type>(singleton);                                        \
    }
#define KW_OBJECT_MAP_CLASS(Name) KW_OBJECT_MAP_CLASS_AS(Name, Name)
