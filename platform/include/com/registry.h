// The registry: a small hierarchical store of keys and string values, kept in a UTF-8 text file
// named by the environment variable OSTREL_REGISTRY (default: $XDG_STATE_HOME/ostrel/registry,
// else ~/.local/state/ostrel/registry). Key names compare without case, as on Windows.
#pragma once

#include <string>
#include <vector>

#include "com/types.h"

struct KwRegKey;
using HKEY = KwRegKey*;

HKEY KwPredefinedKey(int which);
#define HKEY_CLASSES_ROOT (KwPredefinedKey(0))
#define HKEY_CURRENT_USER (KwPredefinedKey(1))
#define HKEY_LOCAL_MACHINE (KwPredefinedKey(2))

constexpr LONG ERROR_SUCCESS = 0;
constexpr LONG ERROR_FILE_NOT_FOUND = 2;
constexpr LONG ERROR_ACCESS_DENIED = 5;
constexpr LONG ERROR_INVALID_HANDLE = 6;
constexpr LONG ERROR_WRITE_FAULT = 29;
constexpr LONG ERROR_INVALID_PARAMETER = 87;
constexpr LONG ERROR_MORE_DATA = 234;
constexpr LONG ERROR_NO_MORE_ITEMS = 259;

constexpr DWORD REG_NONE = 0;
constexpr DWORD REG_SZ = 1;
constexpr DWORD REG_OPTION_NON_VOLATILE = 0;
constexpr DWORD KEY_READ = 0x20019;
constexpr DWORD KEY_WRITE = 0x20006;
constexpr DWORD KEY_ALL_ACCESS = 0xF003F;
constexpr DWORD REG_CREATED_NEW_KEY = 1;
constexpr DWORD REG_OPENED_EXISTING_KEY = 2;

// Creates (or opens) root\subKey and every missing key on the way.
LONG RegCreateKeyExW(HKEY root, LPCOLESTR subKey, DWORD reserved, LPOLESTR className, DWORD options,
                     DWORD access, void* security, HKEY* out, DWORD* disposition);
LONG RegOpenKeyExW(HKEY root, LPCOLESTR subKey, DWORD options, DWORD access, HKEY* out);
LONG RegCloseKey(HKEY key);
// Values are REG_SZ only; data is the UTF-16 text with its terminating zero, size in bytes. A
// null or empty name is the key's default value.
LONG RegSetValueExW(HKEY key, LPCOLESTR name, DWORD reserved, DWORD type, const BYTE* data,
                    DWORD size);
// size in: buffer bytes; out: bytes needed (with the zero). ERROR_MORE_DATA when short.
LONG RegQueryValueExW(HKEY key, LPCOLESTR name, DWORD* reserved, DWORD* type, BYTE* data,
                      DWORD* size);
// The name of subkey number index (in name order); chars in: buffer size, out: name length.
LONG RegEnumKeyExW(HKEY key, DWORD index, LPOLESTR name, DWORD* chars, DWORD* reserved,
                   LPOLESTR className, DWORD* classChars, void* lastWrite);
// Deletes root\subKey, which must have no subkeys (ERROR_ACCESS_DENIED otherwise).
LONG RegDeleteKeyW(HKEY root, LPCOLESTR subKey);
LONG RegDeleteValueW(HKEY key, LPCOLESTR name);

// Conveniences over the same store, for the platform and tests. Paths are like
// "HKEY_CLASSES_ROOT\CLSID\{...}"; an empty value name is the default value.
bool KwRegistryGetString(const std::u16string& keyPath, const std::u16string& valueName,
                         std::u16string* out);
bool KwRegistryKeyExists(const std::u16string& keyPath);
std::vector<std::u16string> KwRegistrySubkeys(const std::u16string& keyPath);
// The file behind the store, and a way for a test to point it elsewhere (empty: the environment
// default again).
std::string KwRegistryFilePath();
void KwRegistrySetFilePath(const std::string& path);

// Many changes as one: while an object lives, the store holds the cross-process write lock and
// writes its file once, when the outermost batch ends, instead of after every change. Other
// processes see the changes together at that point.
class KwRegistryBatch {
  public:
    KwRegistryBatch();
    ~KwRegistryBatch();
    KwRegistryBatch(const KwRegistryBatch&) = delete;
    KwRegistryBatch& operator=(const KwRegistryBatch&) = delete;
    // Ends the batch now; ERROR_WRITE_FAULT when the file could not be written.
    LONG Commit();

  private:
    bool done_ = false;
};
