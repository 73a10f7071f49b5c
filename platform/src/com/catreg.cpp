// Component categories manager over the registry: "Implemented Categories" under a class key and
// "Component Categories\{catid}" with one description per locale.
#include "com/catreg.h"

#include <cstdio>

#include "com/bstr.h"
#include "com/kw_object.h"
#include "com/registry.h"

namespace {

// Opens the key if it exists and creates it otherwise; on success the caller must close the
// handle.
LONG CreateKey(const std::u16string& path, HKEY* out) {
    return RegCreateKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                           KEY_READ | KEY_WRITE, nullptr, out, nullptr);
}

// Adds or removes one subkey per category under the class's key named by kind. The work is not
// undone on failure: categories handled before the failing one stay added or removed.
HRESULT ClassCategories(REFCLSID clsid, ULONG count, CATID* ids, const char16_t* kind, bool add) {
    if (count && !ids) return E_INVALIDARG;
    std::u16string base = u"CLSID\\" + GuidToU16String(clsid) + u"\\" + kind;
    for (ULONG i = 0; i < count; ++i) {
        std::u16string path = base + u"\\" + GuidToU16String(ids[i]);
        if (add) {
            HKEY k;
            if (CreateKey(path, &k) != ERROR_SUCCESS) return E_FAIL;
            RegCloseKey(k);
        } else {
            LONG r = RegDeleteKeyW(HKEY_CLASSES_ROOT, path.c_str());
            // A key that is already gone counts as removed, so unregistering twice succeeds.
            if (r != ERROR_SUCCESS && r != ERROR_FILE_NOT_FOUND) return E_FAIL;
        }
    }
    // The kind key goes only once its last category has gone, so categories registered by others
    // keep it in place. The outcome of this tidying does not change the result.
    if (!add && KwRegistrySubkeys(u"HKEY_CLASSES_ROOT\\" + base).empty())
        RegDeleteKeyW(HKEY_CLASSES_ROOT, base.c_str());
    return S_OK;
}

// Keeps no state of its own: each call works directly on the registry, and the four class methods
// differ only in the key name and direction they pass to ClassCategories.
class CategoriesManager final : public KwObject<ICatRegister> {
  public:
    // Each description is a value named after its locale, so registering the same category for a
    // second locale adds a value beside the first, and repeating a locale replaces its text.
    HRESULT RegisterCategories(ULONG count, CATEGORYINFO* infos) override {
        if (count && !infos) return E_INVALIDARG;
        for (ULONG i = 0; i < count; ++i) {
            HKEY k;
            if (CreateKey(u"Component Categories\\" + GuidToU16String(infos[i].catid), &k) !=
                ERROR_SUCCESS)
                return E_FAIL;
            char name[16];
            // The locale is written in hex without padding: 1033 becomes "409". Eight digits and
            // the terminator fit the buffer.
            std::snprintf(name, sizeof name, "%x", unsigned(infos[i].lcid));
            std::u16string desc(infos[i].szDescription, KwStrLen(infos[i].szDescription));
            // The size is in bytes and includes the terminating zero, so "abc" is stored as 8
            // bytes.
            LONG r = RegSetValueExW(k, Utf8ToUtf16(name).c_str(), 0, REG_SZ,
                                    reinterpret_cast<const BYTE*>(desc.c_str()),
                                    DWORD((desc.size() + 1) * sizeof(char16_t)));
            // Closed before the result is checked, so a failed write does not leak the handle.
            RegCloseKey(k);
            if (r != ERROR_SUCCESS) return E_FAIL;
        }
        return S_OK;
    }
    HRESULT UnRegisterCategories(ULONG count, CATID* ids) override {
        if (count && !ids) return E_INVALIDARG;
        for (ULONG i = 0; i < count; ++i) {
            LONG r = RegDeleteKeyW(HKEY_CLASSES_ROOT,
                                   (u"Component Categories\\" + GuidToU16String(ids[i])).c_str());
            if (r != ERROR_SUCCESS && r != ERROR_FILE_NOT_FOUND) return E_FAIL;
        }
        return S_OK;
    }
    HRESULT RegisterClassImplCategories(REFCLSID c, ULONG n, CATID* ids) override {
        return ClassCategories(c, n, ids, u"Implemented Categories", true);
    }
    HRESULT UnRegisterClassImplCategories(REFCLSID c, ULONG n, CATID* ids) override {
        return ClassCategories(c, n, ids, u"Implemented Categories", false);
    }
    HRESULT RegisterClassReqCategories(REFCLSID c, ULONG n, CATID* ids) override {
        return ClassCategories(c, n, ids, u"Required Categories", true);
    }
    HRESULT UnRegisterClassReqCategories(REFCLSID c, ULONG n, CATID* ids) override {
        return ClassCategories(c, n, ids, u"Required Categories", false);
    }
};

KW_PLATFORM_CLASS(CategoriesManager, CLSID_StdComponentCategoriesMgr, u"StdComponentCategoriesMgr");

}  // namespace
