// The library's exported entry points.
#pragma once

#include "com/types.h"

#define KW_EXPORT extern "C" __attribute__((visibility("default")))

// The class factory of a class of the object map.
KW_EXPORT HRESULT DllGetClassObject(REFCLSID clsid, REFIID iid, void** out);
// S_OK when no object and no server lock is alive, else S_FALSE.
KW_EXPORT HRESULT DllCanUnloadNow();
// Do nothing: registration is done by vornDllRegisterServer and vornDllUnregisterServer.
KW_EXPORT HRESULT DllRegisterServer();
KW_EXPORT HRESULT DllUnregisterServer();
// Write and remove the registry entries of every class of the object map.
KW_EXPORT HRESULT vornDllRegisterServer();
KW_EXPORT HRESULT vornDllUnregisterServer();
// The library's string table: the message of id, or null when it has none.
KW_EXPORT const char16_t* KwResourceString(unsigned id);
