// vornDllRegisterServer and vornDllUnregisterServer against a temporary registry.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "com/registry.h"
#include "module/class_ids.h"
#include "module/exports.h"
#include "module/module_state.h"
#include "module/object_map.h"
#include "module/registry_path_mapper.h"
#include "support/temp_registry.h"

namespace {

// Runs the module's self-registration against a temporary registry and compares the keys found
// there with ObjectMap. vornDllRegisterServer writes the keys and vornDllUnregisterServer removes
// them; SetDefault plants keys beforehand, Value reads single values back, and FileText lets whole
// states of the store be compared. The fixture holds a TempRegistry, so each of its tests starts
// with a registry of its own. The last tests cover the mapper that moves paths under the maker's
// key below the installation.
const std::u16string kRoot = u"HKEY_CLASSES_ROOT\\";

// Reads the key's default value when no name is given. A failed read gives a marker text, so an
// absent value differs from an empty one and is easy to spot in the test output.
std::u16string Value(const std::u16string& key, const std::u16string& name = u"") {
    std::u16string v;
    return KwRegistryGetString(kRoot + key, name, &v) ? v : u"<missing>";
}

// A file that cannot be opened gives an empty string and no failure.
std::string FileText(const std::string& path) {
    std::ifstream f(path);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// Creates the key together with its missing parents and sets its default value. It returns void
// because ASSERT_EQ can only be used in such a function.
void SetDefault(const std::u16string& path, const std::u16string& value) {
    HKEY key;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr,
                              &key, nullptr),
              ERROR_SUCCESS);
    // The size is in bytes and includes the closing null: u"kept" takes (4 + 1) x 2 = 10.
    RegSetValueExW(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                   DWORD((value.size() + 1) * sizeof(char16_t)));
    RegCloseKey(key);
}

class SelfRegistrationTest : public ::testing::Test {
  protected:
    TempRegistry registry_;
};

TEST_F(SelfRegistrationTest, EveryClassIsRegistered) {
    ASSERT_EQ(vornDllRegisterServer(), S_OK);
    const std::u16string library = Utf8ToUtf16(KwModuleFilePath(ModuleHandle));
    // Without this check an empty path would match an empty InprocServer32 value in the loop.
    ASSERT_FALSE(library.empty());
    for (const ObjectMapEntry* e = ObjectMap; e->clsid; ++e) {
        const std::u16string name = e->className;
        SCOPED_TRACE(Utf16ToUtf8(name));
        const std::u16string progId = u"vornGeoDatabaseDistributed." + name;
        const std::u16string versioned = progId + u".1";
        const std::u16string id = GuidToU16String(*e->clsid);
        const std::u16string cls = u"CLSID\\" + id;
        EXPECT_EQ(Value(cls), progId);
        EXPECT_EQ(Value(cls + u"\\InprocServer32"), library);
        EXPECT_EQ(Value(cls + u"\\InprocServer32", u"ThreadingModel"), u"Apartment");
        // The ProgID key names the form with version and VersionIndependentProgID the one without.
        // CurVer, checked below, leads from the second to the first.
        EXPECT_EQ(Value(cls + u"\\ProgID"), versioned);
        EXPECT_EQ(Value(cls + u"\\VersionIndependentProgID"), progId);
        EXPECT_EQ(Value(cls + u"\\TypeLib"), u"{A7C74158-1062-4664-B404-8694D490FCD1}");
        EXPECT_TRUE(KwRegistryKeyExists(
            kRoot + cls + u"\\Implemented Categories\\{40FC6ED5-2438-11CF-A3DB-080036F12502}"));
        EXPECT_EQ(Value(progId), progId);
        EXPECT_EQ(Value(progId + u"\\CLSID"), id);
        EXPECT_EQ(Value(progId + u"\\CurVer"), versioned);
        EXPECT_EQ(Value(versioned), progId);
        EXPECT_EQ(Value(versioned + u"\\CLSID"), id);
        EXPECT_FALSE(KwRegistryKeyExists(kRoot + cls + u"\\ExtendedErrors"));
    }
    // The loop takes its expected values from the map itself. These literal ids also catch a wrong
    // id in the map, which the loop would accept.
    EXPECT_EQ(Value(u"vornGeoDatabaseDistributed.OGCFilter\\CLSID"),
              u"{6E935A83-03BC-45BE-8C53-28D438AAC412}");
    EXPECT_EQ(Value(u"CLSID\\{E3743059-D297-4C6A-9A4A-30BDF5035F2D}\\ProgID"),
              u"vornGeoDatabaseDistributed.Ostrel.1");
    CLSID found{};
    EXPECT_EQ(CLSIDFromProgID(u"vornGeoDatabaseDistributed.WFSNameManager", &found), S_OK);
    EXPECT_EQ(found, CLSID_WFSNameManager);
}

TEST_F(SelfRegistrationTest, RegisteringTwiceEqualsOnce) {
    ASSERT_EQ(vornDllRegisterServer(), S_OK);
    const std::string once = FileText(registry_.Path());
    ASSERT_EQ(vornDllRegisterServer(), S_OK);
    // The whole text is compared, so a key that is added, lost or moved by the second run shows
    // up.
    EXPECT_EQ(FileText(registry_.Path()), once);
}

TEST_F(SelfRegistrationTest, OldProgIdPrefixIsRemoved) {
    const std::u16string id = GuidToU16String(CLSID_OGCFilter);
    // Sets up a registration under another prefix: the class key names the old ProgID, and both
    // forms of that ProgID lead back to the class.
    SetDefault(u"CLSID\\" + id + u"\\ProgID", u"oldMaker.OGCFilter.1");
    SetDefault(u"CLSID\\" + id + u"\\Stale", u"left over");
    SetDefault(u"oldMaker.OGCFilter\\CLSID", id);
    SetDefault(u"oldMaker.OGCFilter.1\\CLSID", id);
    // Shares the prefix but belongs to no class of the module, so the cleanup must not go by the
    // prefix alone.
    SetDefault(u"oldMaker.Unrelated", u"kept");
    ASSERT_EQ(vornDllRegisterServer(), S_OK);
    EXPECT_FALSE(KwRegistryKeyExists(kRoot + u"oldMaker.OGCFilter"));
    EXPECT_FALSE(KwRegistryKeyExists(kRoot + u"oldMaker.OGCFilter.1"));
    // The class key is cleared before it is written again; overwriting the known values alone
    // would leave this subkey behind.
    EXPECT_FALSE(KwRegistryKeyExists(kRoot + u"CLSID\\" + id + u"\\Stale"));
    EXPECT_EQ(Value(u"CLSID\\" + id + u"\\ProgID"), u"vornGeoDatabaseDistributed.OGCFilter.1");
    EXPECT_EQ(Value(u"oldMaker.Unrelated"), u"kept");
}

TEST_F(SelfRegistrationTest, UnregistrationRemovesEverything) {
    SetDefault(u"SomeoneElse\\CLSID", u"{00000000-0000-0000-0000-000000000001}");
    const std::string before = FileText(registry_.Path());
    ASSERT_EQ(vornDllRegisterServer(), S_OK);
    ASSERT_EQ(vornDllUnregisterServer(), S_OK);
    for (const ObjectMapEntry* e = ObjectMap; e->clsid; ++e) {
        const std::u16string progId = u"vornGeoDatabaseDistributed." + std::u16string(e->className);
        EXPECT_FALSE(KwRegistryKeyExists(kRoot + u"CLSID\\" + GuidToU16String(*e->clsid)));
        EXPECT_FALSE(KwRegistryKeyExists(kRoot + progId));
        EXPECT_FALSE(KwRegistryKeyExists(kRoot + progId + u".1"));
    }
    // The key planted before registration has to survive with its value.
    EXPECT_EQ(Value(u"SomeoneElse\\CLSID"), u"{00000000-0000-0000-0000-000000000001}");
    // Unregistering again finds nothing to do.
    EXPECT_EQ(vornDllUnregisterServer(), S_OK);
}

TEST_F(SelfRegistrationTest, UnregisteringAnEmptyRegistryChangesNothing) {
    EXPECT_EQ(vornDllUnregisterServer(), S_OK);
    EXPECT_TRUE(KwRegistrySubkeys(u"HKEY_CLASSES_ROOT").empty());
    // This export reports success but writes nothing, as the next check shows; the keys come from
    // vornDllRegisterServer.
    EXPECT_EQ(DllRegisterServer(), S_OK);
    EXPECT_TRUE(KwRegistrySubkeys(u"HKEY_CLASSES_ROOT").empty());
}

TEST_F(SelfRegistrationTest, BrokenRegistrationFailsUnregistration) {
    ASSERT_EQ(vornDllRegisterServer(), S_OK);
    // The versioned ProgID of the first class is gone: its removal fails and stops the walk.
    ASSERT_EQ(RegDeleteKeyW(HKEY_CLASSES_ROOT, u"vornGeoDatabaseDistributed.Ostrel.1\\CLSID"),
              ERROR_SUCCESS);
    // RegDeleteKeyW refuses a key that still has subkeys, which is why the CLSID key below it had
    // to go first.
    ASSERT_EQ(RegDeleteKeyW(HKEY_CLASSES_ROOT, u"vornGeoDatabaseDistributed.Ostrel.1"),
              ERROR_SUCCESS);
    EXPECT_EQ(vornDllUnregisterServer(), SELFREG_E_CLASS);
    // WFSClient is the last entry of the map, so its surviving key shows that the walk stopped
    // before reaching it.
    EXPECT_TRUE(KwRegistryKeyExists(kRoot + u"vornGeoDatabaseDistributed.WFSClient"));
}

TEST(SelfRegistrationStoreTest, UnwritableStoreFailsRegistration) {
    TempDir dir;
    const std::string notADirectory = dir.Path() + "/file";
    std::ofstream(notADirectory) << "x";
    // The path treats a plain file as a directory, so the store cannot be created there.
    KwRegistrySetFilePath(notADirectory + "/registry");
    EXPECT_EQ(vornDllRegisterServer(), SELFREG_E_CLASS);
    KwRegistrySetFilePath("");
}

TEST(RegistryPathMapperTest, RedirectsOnlyTheMakersKey) {
    // The flag is the expected return value. The output is filled either way: an unchanged copy
    // when nothing is redirected, and empty text for a null input.
    struct Case {
        const OLECHAR* in;
        bool redirected;
        std::u16string out;
    } cases[] = {
        {nullptr, false, u""},
        {u"CLSID\\{X}", false, u"CLSID\\{X}"},
        {u"SOFTWARE\\VORN", true, u"SOFTWARE\\VORN\\Ostrel1.0"},
        {u"software\\vorn\\Settings", true, u"software\\vorn\\Ostrel1.0\\Settings"},
        {u"\\SOFTWARE\\VORN\\A", true, u"\\SOFTWARE\\VORN\\Ostrel1.0\\A"},
        {u"SOFTWARE\\VORN\\Ostrel1.0\\A", false, u"SOFTWARE\\VORN\\Ostrel1.0\\A"},
        {u"SOFTWARE\\VORNISH\\A", false, u"SOFTWARE\\VORNISH\\A"},
        {u"SOFTWARE\\Other", false, u"SOFTWARE\\Other"},
    };
    for (const Case& c : cases) {
        std::u16string out;
        // The installation's name goes in right after the maker's key and before the rest of the
        // path. Letter case is ignored when matching but kept in the output, and a leading
        // backslash is allowed. A path that already has the name is left alone, so mapping twice
        // adds it once. VORNISH does not match because the key name has to end where the maker's
        // does.
        EXPECT_EQ(MapRegistryPath(c.in, &out), c.redirected) << Utf16ToUtf8(c.out);
        EXPECT_EQ(out, c.out);
    }
}

TEST(RegistryPathMapperTest, MappedKeysLandUnderTheInstallation) {
    TempRegistry registry;
    HKEY key;
    ASSERT_EQ(MappedCreateKey(HKEY_LOCAL_MACHINE, u"SOFTWARE\\VORN\\Settings", &key),
              ERROR_SUCCESS);
    RegCloseKey(key);
    // Read without the mapper, to see where the key really landed.
    EXPECT_TRUE(KwRegistryKeyExists(u"HKEY_LOCAL_MACHINE\\SOFTWARE\\VORN\\Ostrel1.0\\Settings"));
    ASSERT_EQ(MappedOpenKey(HKEY_LOCAL_MACHINE, u"SOFTWARE\\VORN\\Settings", KEY_READ, &key),
              ERROR_SUCCESS);
    RegCloseKey(key);
    EXPECT_EQ(MappedDeleteKey(HKEY_LOCAL_MACHINE, u"SOFTWARE\\VORN\\Settings"), ERROR_SUCCESS);
    EXPECT_FALSE(KwRegistryKeyExists(u"HKEY_LOCAL_MACHINE\\SOFTWARE\\VORN\\Ostrel1.0\\Settings"));
}

}  // namespace
