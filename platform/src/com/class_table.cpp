// Object creation: the platform's own class table first, then the libraries the registry names.
#include <dlfcn.h>

#include <map>
#include <mutex>
#include <string>
#include <unordered_map>

#include "com/bstr.h"
#include "com/factory.h"
#include "com/kw_object.h"
#include "com/module.h"
#include "com/registry.h"

namespace {

// An empty progId means the class was registered without one; ProgIDFromCLSID then treats it as
// not found.
struct PlatformClass {
    std::u16string progId;
    KwCreateFunction create;
};

// One mutex guards both maps. Library handles stay here and are not unloaded, because objects and
// factories made by a library run its code for as long as they live.
struct ClassTable {
    std::mutex mu;
    std::unordered_map<GUID, PlatformClass> classes;
    std::map<std::string, HMODULE> libraries;  // loaded once, kept for the process
};

ClassTable& Table() {
    static ClassTable* t =
        new ClassTable();  // outlives every static destructor that may create objects
    return *t;
}

// Wraps a bare creation function for callers that ask for a class object. LockServer keeps no
// count and just succeeds.
class PlatformFactory final : public KwObject<IClassFactory> {
  public:
    explicit PlatformFactory(KwCreateFunction create) : create_(create) {}
    HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** out) override {
        if (!out) return E_POINTER;
        return create_(outer, iid, out);
    }
    HRESULT LockServer(BOOL) override { return S_OK; }

  private:
    KwCreateFunction create_;
};

using DllGetClassObjectFn = HRESULT (*)(REFCLSID, REFIID, void**);

// Copies the function out so that the caller runs it after the lock is released. A constructor may
// create further objects, which would take this non-recursive mutex again.
bool PlatformCreateFunction(REFCLSID clsid, KwCreateFunction* out) {
    ClassTable& t = Table();
    std::lock_guard<std::mutex> g(t.mu);
    auto it = t.classes.find(clsid);
    if (it == t.classes.end()) return false;
    *out = it->second.create;
    return true;
}

// Finds the library through the class's InprocServer32 key, loads it on first use and asks its
// DllGetClassObject for the class object.
HRESULT LibraryClassObject(REFCLSID clsid, REFIID iid, void** out) {
    std::u16string path;
    if (!KwRegistryGetString(
            u"HKEY_CLASSES_ROOT\\CLSID\\" + GuidToU16String(clsid) + u"\\InprocServer32", u"",
            &path) ||
        path.empty())
        return REGDB_E_CLASSNOTREG;
    std::string file = Utf16ToUtf8(path);
    HMODULE lib = nullptr;
    {
        ClassTable& t = Table();
        std::lock_guard<std::mutex> g(t.mu);
        auto it = t.libraries.find(file);
        if (it != t.libraries.end()) {
            lib = it->second;
        } else {
            lib = KwLoadLibrary(file);
            // A failed load is not recorded, so a later call tries again.
            if (!lib) return CO_E_DLLNOTFOUND;
            t.libraries[file] = lib;
        }
    }
    // The lock has been released by now, so the library's own code can create platform objects
    // from inside this call.
    auto fn = reinterpret_cast<DllGetClassObjectFn>(KwGetProcAddress(lib, "DllGetClassObject"));
    if (!fn) return CO_E_ERRORINDLL;
    return fn(clsid, iid, out);
}

}  // namespace

// Registering a clsid again replaces its earlier entry.
void KwRegisterPlatformClass(REFCLSID clsid, const char16_t* progId, KwCreateFunction create) {
    ClassTable& t = Table();
    std::lock_guard<std::mutex> g(t.mu);
    t.classes[clsid] = PlatformClass{progId ? progId : u"", create};
}

HRESULT KwGetClassObject(REFCLSID clsid, REFIID iid, void** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    KwCreateFunction create;
    if (PlatformCreateFunction(clsid, &create)) {
        auto* f = new (std::nothrow) PlatformFactory(create);
        if (!f) return E_OUTOFMEMORY;
        // QueryInterface takes the caller's reference and Release drops the one held here, so a
        // refused interface leaves no factory behind.
        HRESULT hr = f->QueryInterface(iid, out);
        f->Release();
        return hr;
    }
    return LibraryClassObject(clsid, iid, out);
}

// Platform classes are created directly, without a factory, and take precedence over a registry
// entry for the same clsid. The context argument is ignored.
HRESULT KwCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD, REFIID iid, void** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    KwCreateFunction create;
    if (PlatformCreateFunction(clsid, &create)) return create(outer, iid, out);
    ComPtr<IClassFactory> factory;
    HRESULT hr = LibraryClassObject(clsid, IID_IClassFactory, factory.PutVoid());
    if (FAILED(hr)) return hr;
    return factory->CreateInstance(outer, iid, out);
}

// Unlike creation, the name lookups ask the registry first and fall back to the class table. The
// returned text comes from CoTaskMemAlloc, and the caller frees it with CoTaskMemFree.
HRESULT ProgIDFromCLSID(REFCLSID clsid, LPOLESTR* out) {
    if (!out) return E_INVALIDARG;
    *out = nullptr;
    std::u16string progId;
    if (!KwRegistryGetString(u"HKEY_CLASSES_ROOT\\CLSID\\" + GuidToU16String(clsid) + u"\\ProgID",
                             u"", &progId)) {
        ClassTable& t = Table();
        std::lock_guard<std::mutex> g(t.mu);
        auto it = t.classes.find(clsid);
        if (it == t.classes.end() || it->second.progId.empty()) return REGDB_E_CLASSNOTREG;
        progId = it->second.progId;
    }
    auto* p = static_cast<OLECHAR*>(CoTaskMemAlloc((progId.size() + 1) * sizeof(OLECHAR)));
    if (!p) return E_OUTOFMEMORY;
    std::copy(progId.begin(), progId.end(), p);
    p[progId.size()] = 0;
    *out = p;
    return S_OK;
}

HRESULT CLSIDFromProgID(LPCOLESTR progId, CLSID* out) {
    if (!progId || !out) return E_INVALIDARG;
    std::u16string text;
    // A registry entry settles the answer: if its text is not a GUID the call fails, and the class
    // table is not searched.
    if (KwRegistryGetString(u"HKEY_CLASSES_ROOT\\" + std::u16string(progId) + u"\\CLSID", u"",
                            &text))
        return GuidFromString(std::u16string_view(text), out) ? S_OK : CO_E_CLASSSTRING;
    ClassTable& t = Table();
    std::lock_guard<std::mutex> g(t.mu);
    // The table is keyed by clsid, so a name needs a scan. The comparison is exact, including
    // case.
    for (auto& [clsid, cls] : t.classes) {
        if (cls.progId == progId) {
            *out = clsid;
            return S_OK;
        }
    }
    return CO_E_CLASSSTRING;
}
