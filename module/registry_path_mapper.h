// Registry access of self-registration: every key path passes the side-by-side path mapper, which
// files paths under the maker's SOFTWARE key beneath the current installation's key.
#pragma once

#include <string>

#include "com/registry.h"

// The mapped form of path (null maps to empty); true when it was redirected.
bool MapRegistryPath(const OLECHAR* path, std::u16string* out);

// RegCreateKeyExW, RegOpenKeyExW and RegDeleteKeyW over a mapped path; a redirected path that
// fails under HKEY_LOCAL_MACHINE is tried once more under HKEY_CURRENT_USER.
LONG MappedCreateKey(HKEY root, const OLECHAR* path, HKEY* out);
LONG MappedOpenKey(HKEY root, const OLECHAR* path, DWORD access, HKEY* out);
LONG MappedDeleteKey(HKEY root, const OLECHAR* path);
