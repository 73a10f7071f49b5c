// The registry store: keys, values, persistence and case-insensitive names.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "com/registry.h"
#include "support/temp_registry.h"

namespace {

// The size is in bytes and counts the terminator: "abc" is stored as (3 + 1) * 2 = 8 bytes, which
// the query test relies on.
LONG SetText(HKEY key, const char16_t* name, const std::u16string& text) {
    return RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                          DWORD((text.size() + 1) * sizeof(char16_t)));
}

// Opens the key or creates it, with missing parents, and leaves closing it to the caller. A
// failure is recorded but does not stop the test, since the ASSERT macros cannot be used in a
// function that returns a value.
HKEY Create(const char16_t* path) {
    HKEY key = nullptr;
    DWORD disposition = 0;
    EXPECT_EQ(RegCreateKeyExW(HKEY_CLASSES_ROOT, path, 0, nullptr, 0, KEY_WRITE, nullptr, &key,
                              &disposition),
              ERROR_SUCCESS);
    return key;
}

// The framework builds a new fixture for each test, so each one starts with its own TempRegistry
// and no keys carry over.
class RegistryTest : public ::testing::Test {
  protected:
    TempRegistry registry_;
};

TEST_F(RegistryTest, KeysAndValuesSurviveAReload) {
    HKEY key = Create(u"Alpha\\Beta");
    ASSERT_EQ(SetText(key, nullptr, u"default"), ERROR_SUCCESS);
    // The quote, backslash, line break and non-ASCII letter are the characters most likely to be
    // damaged by a line-based text file.
    ASSERT_EQ(SetText(key, u"Named", u"quote \" back\\slash\nnew line \u00E9"), ERROR_SUCCESS);
    RegCloseKey(key);
    // A key without values must be written to the file too, or it would be lost on the reload.
    RegCloseKey(Create(u"Alpha\\Empty"));
    // Point the store elsewhere and back: everything is read from the file again.
    {
        // While this one is the store, keys of the fixture's file must not show through from
        // memory.
        TempRegistry other;
        EXPECT_FALSE(KwRegistryKeyExists(u"HKEY_CLASSES_ROOT\\Alpha"));
    }
    KwRegistrySetFilePath(registry_.Path());
    std::u16string v;
    // The empty name reads the default value, which was written above with a null name.
    ASSERT_TRUE(KwRegistryGetString(u"HKEY_CLASSES_ROOT\\Alpha\\Beta", u"", &v));
    EXPECT_EQ(v, u"default");
    ASSERT_TRUE(KwRegistryGetString(u"HKEY_CLASSES_ROOT\\Alpha\\Beta", u"Named", &v));
    EXPECT_EQ(v, u"quote \" back\\slash\nnew line \u00E9");
    EXPECT_TRUE(KwRegistryKeyExists(u"HKEY_CLASSES_ROOT\\Alpha\\Empty"));
    EXPECT_EQ(KwRegistrySubkeys(u"HKEY_CLASSES_ROOT\\Alpha"),
              (std::vector<std::u16string>{u"Beta", u"Empty"}));
}

TEST_F(RegistryTest, NamesCompareWithoutCaseAndKeepTheirSpelling) {
    HKEY key = Create(u"MixedCase\\Child");
    SetText(key, u"ValueName", u"v1");
    RegCloseKey(key);
    HKEY again = nullptr;
    DWORD disposition = 0;
    // The path differs from the existing one only in case, so it must open that key and report it
    // as existing instead of making a second one.
    ASSERT_EQ(RegCreateKeyExW(HKEY_CLASSES_ROOT, u"MIXEDCASE\\child", 0, nullptr, 0, KEY_WRITE,
                              nullptr, &again, &disposition),
              ERROR_SUCCESS);
    EXPECT_EQ(disposition, REG_OPENED_EXISTING_KEY);
    SetText(again, u"VALUENAME", u"v2");
    RegCloseKey(again);
    std::u16string v;
    ASSERT_TRUE(KwRegistryGetString(u"hkey_classes_root\\mixedcase\\CHILD", u"valuename", &v));
    EXPECT_EQ(v, u"v2");
    // The spelling from the first creation stays, although the key was later opened as "child".
    EXPECT_EQ(KwRegistrySubkeys(u"HKEY_CLASSES_ROOT\\mixedcase"),
              std::vector<std::u16string>{u"Child"});
}

TEST_F(RegistryTest, QueryEnumerateAndDelete) {
    HKEY key = Create(u"Parent\\Child");
    SetText(key, nullptr, u"abc");
    RegCloseKey(key);
    HKEY parent = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_CLASSES_ROOT, u"Parent", 0, KEY_READ, &parent), ERROR_SUCCESS);
    char16_t name[8];
    // On input this is the room in units, on output the length without the terminator, here 5.
    // That is why it is set again before each call.
    DWORD chars = 8;
    ASSERT_EQ(RegEnumKeyExW(parent, 0, name, &chars, nullptr, nullptr, nullptr, nullptr),
              ERROR_SUCCESS);
    EXPECT_EQ(std::u16string(name, chars), u"Child");
    chars = 8;
    EXPECT_EQ(RegEnumKeyExW(parent, 1, name, &chars, nullptr, nullptr, nullptr, nullptr),
              ERROR_NO_MORE_ITEMS);
    // "Child" needs 6 units with its terminator, so room for 3 must be reported as too little.
    chars = 3;
    EXPECT_EQ(RegEnumKeyExW(parent, 0, name, &chars, nullptr, nullptr, nullptr, nullptr),
              ERROR_MORE_DATA);

    HKEY child = nullptr;
    ASSERT_EQ(RegOpenKeyExW(parent, u"Child", 0, KEY_READ, &child), ERROR_SUCCESS);
    DWORD size = 0, type = 0;
    // Without a data buffer the call only reports the type and the size: 8 bytes for "abc" and its
    // terminator.
    ASSERT_EQ(RegQueryValueExW(child, nullptr, nullptr, &type, nullptr, &size), ERROR_SUCCESS);
    EXPECT_EQ(size, 8u);
    EXPECT_EQ(type, REG_SZ);
    char16_t buf[4];
    // Half the size needed. The failing call still stores the needed 8 in size, so the next call
    // can pass the variable on unchanged.
    size = 4;
    EXPECT_EQ(
        RegQueryValueExW(child, nullptr, nullptr, nullptr, reinterpret_cast<BYTE*>(buf), &size),
        ERROR_MORE_DATA);
    EXPECT_EQ(size, 8u);
    ASSERT_EQ(
        RegQueryValueExW(child, nullptr, nullptr, nullptr, reinterpret_cast<BYTE*>(buf), &size),
        ERROR_SUCCESS);
    EXPECT_EQ(std::u16string(buf), u"abc");
    EXPECT_EQ(RegQueryValueExW(child, u"absent", nullptr, nullptr, nullptr, &size),
              ERROR_FILE_NOT_FOUND);
    RegCloseKey(child);

    EXPECT_EQ(RegDeleteKeyW(HKEY_CLASSES_ROOT, u"Parent"), ERROR_ACCESS_DENIED);  // has a subkey
    // The child is deleted through the parent's handle, and only then can the parent itself go. A
    // second delete of the same child reports that it is not found.
    EXPECT_EQ(RegDeleteKeyW(parent, u"Child"), ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteKeyW(parent, u"Child"), ERROR_FILE_NOT_FOUND);
    RegCloseKey(parent);
    EXPECT_EQ(RegDeleteKeyW(HKEY_CLASSES_ROOT, u"Parent"), ERROR_SUCCESS);
    EXPECT_FALSE(KwRegistryKeyExists(u"HKEY_CLASSES_ROOT\\Parent"));
    EXPECT_EQ(RegOpenKeyExW(HKEY_CLASSES_ROOT, u"Parent", 0, KEY_READ, &parent),
              ERROR_FILE_NOT_FOUND);
}

TEST_F(RegistryTest, ChangesByAnotherWriterAreSeen) {
    RegCloseKey(Create(u"Mine"));
    // Another process rewrites the file; the next call reads it.
    {
        // Truncating drops the key made above, so the store has to replace what it holds in memory
        // and not merge the two. The inner scope closes the stream, which flushes the text before
        // the next registry call. In this format "@" names the default value.
        std::ofstream f(registry_.Path(), std::ios::trunc);
        f << "; written elsewhere\n[HKEY_CLASSES_ROOT\\Theirs]\n@=\"value\"\n";
    }
    std::u16string v;
    EXPECT_TRUE(KwRegistryGetString(u"HKEY_CLASSES_ROOT\\Theirs", u"", &v));
    EXPECT_EQ(v, u"value");
    EXPECT_FALSE(KwRegistryKeyExists(u"HKEY_CLASSES_ROOT\\Mine"));
}

}  // namespace

namespace {

// Reads the file directly, past the store's memory, to show what is really on disk. The stream
// buffer iterators keep white space; a file that cannot be opened gives an empty string.
std::string ReadFile(const std::string& path) {
    std::ifstream f(path);
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

TEST_F(RegistryTest, BatchWritesTheFileOnceAtTheEnd) {
    RegCloseKey(Create(u"Before"));
    // The text on disk before the batch, compared below to show that nothing has been written in
    // between.
    const std::string before = ReadFile(registry_.Path());
    {
        KwRegistryBatch outer;
        {
            // The end of a nested batch must not write the file, since the outer one is still
            // open.
            KwRegistryBatch inner;
            HKEY key = Create(u"Batched\\Key");
            SetText(key, nullptr, u"v");
            RegCloseKey(key);
        }
        // Seen in this process at once, on disk only when the outermost batch ends.
        EXPECT_TRUE(KwRegistryKeyExists(u"HKEY_CLASSES_ROOT\\Batched\\Key"));
        EXPECT_EQ(ReadFile(registry_.Path()), before);
        // Commit writes while the batch object is still in scope, so the file can be checked
        // before the destructor runs.
        EXPECT_EQ(outer.Commit(), ERROR_SUCCESS);
        EXPECT_NE(ReadFile(registry_.Path()).find("Batched\\Key"), std::string::npos);
    }
    // A reload from the file still has it.
    KwRegistrySetFilePath(registry_.Path());
    EXPECT_TRUE(KwRegistryKeyExists(u"HKEY_CLASSES_ROOT\\Batched\\Key"));
}

}  // namespace
