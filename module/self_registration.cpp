// vornDllRegisterServer and vornDllUnregisterServer: the registry entries of every class of the
// object map, under HKEY_CLASSES_ROOT.
#include <string>

#include "com/bstr.h"
#include "com/catreg.h"
#include "com/factory.h"
#include "com/module.h"
#include "com/registry.h"
#include "module/com_class.h"
#include "module/exports.h"
#include "module/module_state.h"
#include "module/object_map.h"
#include "module/registry_path_mapper.h"

namespace {

// RegisterClass adds this category to every class it registers, besides those listed in the
// class's map entry.
constexpr CATID kCategoryImplemented = KwGuid("40FC6ED5-2438-11CF-A3DB-080036F12502");
constexpr const OLECHAR* kTypeLib = u"{A7C74158-1062-4664-B404-8694D490FCD1}";
constexpr DWORD kMaxKeyName = 260;
constexpr DWORD kMaxPath = 4096;  // a longer library path is refused, never cut

// An open key, closed when it goes.
class Key {
  public:
    Key() = default;
    Key(const Key&) = delete;
    Key& operator=(const Key&) = delete;
    ~Key() { Close(); }
    // Closes a key still held before the handle is overwritten, so a reused Key does not leak.
    HKEY* Put() {
        Close();
        return &h_;
    }
    HKEY Get() const { return h_; }
    void Close() {
        if (h_) RegCloseKey(h_);
        h_ = nullptr;
    }

  private:
    HKEY h_ = nullptr;
};

// A null name sets the key's default value. The size is in bytes and counts the terminating null:
// "Both" is stored as (4 + 1) * 2 = 10 bytes.
bool SetText(HKEY key, const OLECHAR* name, const std::u16string& text) {
    return RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                          DWORD((text.size() + 1) * sizeof(OLECHAR))) == ERROR_SUCCESS;
}

// Creates parent\path and sets its default value.
bool CreateWithDefault(HKEY parent, const std::u16string& path, const std::u16string& value,
                       Key& key) {
    // The key stays open in the caller's Key so that subkeys can be created under it. When only
    // the value fails, the result is false but the new key remains.
    return MappedCreateKey(parent, path.c_str(), key.Put()) == ERROR_SUCCESS &&
           SetText(key.Get(), nullptr, value);
}

bool CreateWithDefault(HKEY parent, const std::u16string& path, const std::u16string& value) {
    Key key;
    return CreateWithDefault(parent, path, value, key);
}

// Deletes depth first, because RegDeleteKeyW refuses a key that still has subkeys. A key that
// cannot be opened, including one that does not exist, gives false.
bool DeleteKeyTree(HKEY root, const std::u16string& path) {
    Key key;
    if (MappedOpenKey(root, path.c_str(), KEY_ALL_ACCESS, key.Put()) != ERROR_SUCCESS) return false;
    for (;;) {
        OLECHAR name[kMaxKeyName + 1];
        DWORD chars = kMaxKeyName + 1;
        // Index 0 is asked for on every pass, since each deletion moves the remaining subkeys
        // down; a rising index would skip some.
        if (RegEnumKeyExW(key.Get(), 0, name, &chars, nullptr, nullptr, nullptr, nullptr) !=
            ERROR_SUCCESS)
            break;
        // Stopping here prevents an endless loop on a child that cannot be deleted. The child then
        // makes the deletion of this key fail too, so the caller sees false.
        if (!DeleteKeyTree(key.Get(), std::u16string(name, chars))) break;
    }
    key.Close();
    return MappedDeleteKey(root, path.c_str()) == ERROR_SUCCESS;
}

// Failure is reported through hr, and callers test both hr and the pointer before using the
// manager.
ComPtr<ICatRegister> CategoriesManager(HRESULT* hr) {
    ComPtr<ICatRegister> manager;
    *hr = KwCreateInstance(CLSID_StdComponentCategoriesMgr, nullptr, CLSCTX_SERVER,
                           IidOf<ICatRegister>(), manager.PutVoid());
    return manager;
}

HRESULT ImplementedCategory(REFCLSID clsid, const CATID& category, bool add) {
    HRESULT hr;
    ComPtr<ICatRegister> manager = CategoriesManager(&hr);
    if (FAILED(hr)) return hr;
    if (!manager) return E_FAIL;
    // The category manager takes a non-const array, so it gets a local copy and not the map's
    // constant.
    CATID id = category;
    return add ? manager->RegisterClassImplCategories(clsid, 1, &id)
               : manager->UnRegisterClassImplCategories(clsid, 1, &id);
}

// For such an entry categories[0] is the category being described and className is its
// description; without a first category there is nothing to register.
HRESULT CategoryEntry(const ObjectMapEntry& e, bool add) {
    if (!e.categories[0]) return E_FAIL;
    HRESULT hr;
    ComPtr<ICatRegister> manager = CategoriesManager(&hr);
    if (FAILED(hr)) return hr;
    if (!manager) return E_FAIL;
    if (!add) {
        CATID id = *e.categories[0];
        return manager->UnRegisterCategories(1, &id);
    }
    CATEGORYINFO info{};
    info.catid = *e.categories[0];
    info.lcid = 0x409;
    // szDescription holds 128 characters, so a name of 200 is cut to 127 and the null goes to
    // index 127.
    const size_t n = std::min<size_t>(KwStrLen(e.className), 127);
    std::copy(e.className, e.className + n, info.szDescription);
    info.szDescription[n] = 0;
    return manager->RegisterCategories(1, &info);
}

// Removes what an earlier registration of clsid wrote, under whatever ProgID prefix it used. name
// is a ProgID or a class name; its class part is the text after its first '.'.
bool RemoveRegistration(std::u16string_view name, REFCLSID clsid) {
    // Both callers' forms give the same class part: "New.Foo" and plain "Foo" yield "Foo".
    const size_t dot = name.find(u'.');
    const std::u16string classPart(dot == name.npos ? name : name.substr(dot + 1));
    LPOLESTR registered = nullptr;
    // A class without a registered ProgID counts as already removed. The lookup goes through the
    // class's CLSID key, so it has to come before the deletions below.
    if (FAILED(ProgIDFromCLSID(clsid, &registered)) || !registered) return true;
    const std::u16string progId(registered);
    CoTaskMemFree(registered);
    const size_t prefixEnd = progId.find(u'.');
    if (prefixEnd == progId.npos) return true;
    // RegisterClass stores the versioned name as ProgID, so "Old.Foo.1" with class part "Foo"
    // gives "Old.Foo"; the ".1" key is deleted separately.
    const std::u16string oldProgId = progId.substr(0, prefixEnd) + u"." + classPart;
    Key classes;
    if (MappedOpenKey(HKEY_CLASSES_ROOT, u"CLSID", KEY_ALL_ACCESS, classes.Put()) != ERROR_SUCCESS)
        return false;
    return DeleteKeyTree(classes.Get(), GuidToU16String(clsid)) &&
           DeleteKeyTree(HKEY_CLASSES_ROOT, oldProgId) &&
           DeleteKeyTree(HKEY_CLASSES_ROOT, oldProgId + u".1");
}

// The library file: the path must fit whole, a cut one would name another file.
bool ModulePath(std::u16string* out) {
    std::u16string buf(kMaxPath, u'\0');
    const DWORD n = GetModuleFileNameW(ModuleHandle, buf.data(), kMaxPath);
    // GetModuleFileNameW returns 0 on failure and the full buffer size when the path was cut, so
    // only a smaller count is a whole path.
    if (n == 0 || n >= kMaxPath) return false;
    buf.resize(n);
    *out = std::move(buf);
    return true;
}

const OLECHAR* ThreadingModelText(INT model) {
    switch (model) {
        case 0:
            return u"Apartment";
        case 1:
            return u"Free";
        case 2:
            return u"Both";
        default:
            return nullptr;
    }
}

bool RegisterClass(const OLECHAR* name, REFCLSID clsid, INT threadingModel) {
    const std::u16string progId = std::u16string(kProgIdPrefix) + u"." + name;
    const std::u16string versioned = progId + u".1";
    // The result is not checked: if old keys remain, the creations below open them and overwrite
    // their default values.
    RemoveRegistration(progId, clsid);
    // A GUID in text form takes 38 characters plus the null, so 40 is enough.
    OLECHAR text[40];
    if (StringFromGUID2(clsid, text, 40) == 0) return false;
    const std::u16string clsidText(text);
    const std::u16string classPath = u"CLSID\\" + clsidText;
    const OLECHAR* model = ThreadingModelText(threadingModel);
    std::u16string path;
    // Both checks come before the first key is created, so an unknown threading model or an
    // overlong path leaves no half-written class.
    if (!model || !ModulePath(&path)) return false;
    {
        Key cls, inproc;
        if (!CreateWithDefault(HKEY_CLASSES_ROOT, classPath, progId, cls) ||
            !CreateWithDefault(cls.Get(), u"InprocServer32", path, inproc) ||
            !SetText(inproc.Get(), u"ThreadingModel", model))
            return false;
    }
    {
        // Each block closes its keys at the brace, on early returns as well.
        Key key;
        if (!CreateWithDefault(HKEY_CLASSES_ROOT, progId, progId, key) ||
            !CreateWithDefault(key.Get(), u"CLSID", clsidText) ||
            !CreateWithDefault(key.Get(), u"CurVer", versioned))
            return false;
    }
    {
        Key key;
        if (!CreateWithDefault(HKEY_CLASSES_ROOT, versioned, progId, key) ||
            !CreateWithDefault(key.Get(), u"CLSID", clsidText))
            return false;
    }
    {
        Key cls;
        // Reopens the class key made above to link it back to both ProgIDs. The ProgID value
        // written here is what RemoveRegistration later reads to find the old names.
        if (MappedCreateKey(HKEY_CLASSES_ROOT, classPath.c_str(), cls.Put()) != ERROR_SUCCESS ||
            !CreateWithDefault(cls.Get(), u"VersionIndependentProgID", progId) ||
            !CreateWithDefault(cls.Get(), u"ProgID", versioned) ||
            !CreateWithDefault(cls.Get(), u"TypeLib", kTypeLib))
            return false;
    }
    return SUCCEEDED(ImplementedCategory(clsid, kCategoryImplemented, true));
}

bool RegisterExtendedErrors(REFCLSID clsid, REFCLSID lookup) {
    Key errors;
    if (MappedCreateKey(HKEY_CLASSES_ROOT,
                        (u"CLSID\\" + GuidToU16String(clsid) + u"\\ExtendedErrors").c_str(),
                        errors.Put()) != ERROR_SUCCESS)
        return false;
    // This text stands in when the lookup class has no registered ProgID.
    std::u16string value = u"Error Lookup Service";
    LPOLESTR progId = nullptr;
    if (SUCCEEDED(ProgIDFromCLSID(lookup, &progId)) && progId) value = progId;
    // CoTaskMemFree accepts null, so the failed lookup needs no separate path.
    CoTaskMemFree(progId);
    return CreateWithDefault(errors.Get(), GuidToU16String(lookup), value);
}

}  // namespace

HRESULT vornDllRegisterServer() {
    KwRegistryBatch batch;  // one write of the store instead of hundreds
    HRESULT hr = S_OK;
    // The first failure ends the walk, as hr is part of the condition; the terminating entry ends
    // it by its null className.
    for (const ObjectMapEntry* e = ObjectMap; e->className && SUCCEEDED(hr); ++e) {
        if (e->categoryEntry) {
            hr = CategoryEntry(*e, true);
            continue;
        }
        if (!RegisterClass(e->className, *e->clsid, e->threadingModel)) {
            hr = SELFREG_E_CLASS;
            continue;
        }
        for (const CATID* category : e->categories) {
            if (category && FAILED(ImplementedCategory(*e->clsid, *category, true))) {
                hr = E_FAIL;
                // Leaves only the category loop; the failed hr then skips the extended errors and
                // stops the outer loop.
                break;
            }
        }
        if (SUCCEEDED(hr) && e->errorLookupClass &&
            !RegisterExtendedErrors(*e->clsid, *e->errorLookupClass))
            hr = E_FAIL;
    }
    // The batch is committed even after a failed entry. A commit error is reported only when
    // nothing failed earlier, so the first cause is kept.
    if (batch.Commit() != ERROR_SUCCESS && SUCCEEDED(hr)) hr = SELFREG_E_CLASS;
    return hr;
}

HRESULT vornDllUnregisterServer() {
    KwRegistryBatch batch;
    HRESULT hr = S_OK;
    for (const ObjectMapEntry* e = ObjectMap; e->className && SUCCEEDED(hr); ++e) {
        if (e->categoryEntry) {
            hr = CategoryEntry(*e, false);
            continue;
        }
        // Categories are withdrawn first, because their registration sits beneath the CLSID key
        // that RemoveRegistration deletes.
        for (const CATID* category : e->categories) {
            if (category && FAILED(ImplementedCategory(*e->clsid, *category, false))) {
                hr = E_FAIL;
                break;
            }
        }
        if (SUCCEEDED(hr) && !RemoveRegistration(e->className, *e->clsid)) hr = SELFREG_E_CLASS;
    }
    if (batch.Commit() != ERROR_SUCCESS && SUCCEEDED(hr)) hr = SELFREG_E_CLASS;
    return hr;
}
