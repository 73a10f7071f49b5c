// Object creation: class factories, KwCreateInstance and ProgIDs.
#pragma once

#include "com/bstr.h"
#include "com/types.h"

struct IClassFactory : IUnknown {
    KW_IID("00000001-0000-0000-C000-000000000046");
    virtual HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** out) = 0;
    virtual HRESULT LockServer(BOOL lock) = 0;
};
inline constexpr IID IID_IClassFactory = IClassFactory::kIid;

constexpr DWORD CLSCTX_INPROC_SERVER = 0x1;
constexpr DWORD CLSCTX_INPROC_HANDLER = 0x2;
constexpr DWORD CLSCTX_LOCAL_SERVER = 0x4;
constexpr DWORD CLSCTX_REMOTE_SERVER = 0x10;
constexpr DWORD CLSCTX_ALL = 0x17;
constexpr DWORD CLSCTX_SERVER = 0x15;

// Creates an object of class clsid: first from the platform's own class table, then from the
// library that the registry names under CLSID\{clsid}\InprocServer32 (loaded once, its
// DllGetClassObject asked for the factory).
HRESULT KwCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID iid, void** out);
template <class T>
HRESULT KwCreateInstance(REFCLSID clsid, T** out) {
    return KwCreateInstance(clsid, nullptr, CLSCTX_ALL, IidOf<T>(), reinterpret_cast<void**>(out));
}
template <class T>
HRESULT KwCreateInstance(REFCLSID clsid, ComPtr<T>& out) {
    return KwCreateInstance(clsid, nullptr, CLSCTX_ALL, IidOf<T>(), out.PutVoid());
}
// The class factory of clsid, found the same way.
HRESULT KwGetClassObject(REFCLSID clsid, REFIID iid, void** out);

// The ProgID the registry holds for clsid (CLSID\{clsid}\ProgID); the caller frees it with
// CoTaskMemFree. REGDB_E_CLASSNOTREG when there is none.
HRESULT ProgIDFromCLSID(REFCLSID clsid, LPOLESTR* out);
// The class id registered for a ProgID (ProgID\CLSID), platform classes included.
HRESULT CLSIDFromProgID(LPCOLESTR progId, CLSID* out);

// A factory function of a platform class, for the platform's class table.
using KwCreateFunction = HRESULT (*)(IUnknown* outer, REFIID iid, void** out);
// Adds a platform class to the class table (done by the platform's own static registrars).
void KwRegisterPlatformClass(REFCLSID clsid, const char16_t* progId, KwCreateFunction create);
