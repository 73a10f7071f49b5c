// DllGetClassObject, DllCanUnloadNow and the lazy initialisation behind them.
#include <atomic>

#include "module/class_factory.h"
#include "module/exports.h"
#include "module/module_init.h"
#include "module/module_state.h"

void EnsureModuleInitialized() {
    // Must come before the lock is touched: the flag is set during unload after the lock and the
    // lazy state have been destroyed.
    if (ModuleTerminated()) return;
    KwAutoLock lock(ModuleLock());
    ModuleInitState& s = InitState();
    // Another thread may have finished the work while this one waited for the lock; building again
    // would leak the hash and list the singletons twice.
    if (s.initialised.load(std::memory_order_acquire)) return;
    uint32_t count = 0, singletons = 0;
    for (const ObjectMapEntry* e = ObjectMap; e->clsid; ++e) {
        ++count;
        if (e->singleton) ++singletons;
    }
    s.singletons.reserve(singletons);
    ClassIdHash* hash = nullptr;
    // Up to five entries are searched linearly by FindClassEntry instead; this map's 28 get a hash
    // of 64 slots.
    if (count > 5)
        hash = new ClassIdHash(count, 2.0);
    else
        s.useHash = false;
    for (ObjectMapEntry* e = ObjectMap; e->clsid; ++e) {
        if (e->singleton) s.singletons.push_back(e);
        if (hash && !e->categoryEntry) hash->Insert(e);
    }
    s.hash = hash;
    std::atomic_thread_fence(std::memory_order_seq_cst);
    // Stored last, with release order: a thread that reads 1 with acquire also sees the finished
    // hash and singleton list, and can use both without the lock.
    s.initialised.store(1, std::memory_order_release);
}

// Needs EnsureModuleInitialized to have run: before that useHash is true and hash is null, so
// every id looks unknown.
ObjectMapEntry* FindClassEntry(REFCLSID clsid) {
    ModuleInitState& s = InitState();
    if (s.useHash) {
        const ClassIdHash* hash = s.hash.load(std::memory_order_acquire);
        return hash ? hash->Find(clsid) : nullptr;
    }
    for (ObjectMapEntry* e = ObjectMap; e->clsid; ++e)
        if (!e->categoryEntry && *e->clsid == clsid) return e;
    return nullptr;
}

HRESULT DllGetClassObject(REFCLSID clsid, REFIID iid, void** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (!InitState().initialised.load(std::memory_order_acquire)) EnsureModuleInitialized();
    // Tested after the initialisation step, which returns without building anything once the
    // library is terminated.
    if (ModuleTerminated()) return CLASS_E_CLASSNOTAVAILABLE;
    ObjectMapEntry* e = FindClassEntry(clsid);
    if (!e || !e->factory) return CLASS_E_CLASSNOTAVAILABLE;
    return e->factory->QueryInterface(iid, out);
}

HRESULT DllCanUnloadNow() {
    if (ModuleTerminated()) return S_OK;
    ModuleInitState& s = InitState();
    if (!s.initialised.load(std::memory_order_acquire)) EnsureModuleInitialized();
    // Singletons let go of their thread instance before the count is read, so an object freed here
    // no longer keeps the library loaded.
    for (ObjectMapEntry* e : s.singletons) {
        ComPtr<ISingleton> singleton;
        if (e->factory &&
            SUCCEEDED(e->factory->QueryInterface(IID_ISingleton, singleton.PutVoid())))
            singleton->ReleaseThreadInstance();
    }
    return ModuleLockCount.load() > 0 ? S_FALSE : S_OK;
}

HRESULT DllRegisterServer() {
    return S_OK;
}

HRESULT DllUnregisterServer() {
    return S_OK;
}
