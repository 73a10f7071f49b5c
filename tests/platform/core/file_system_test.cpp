/*
 * Covers path editing, whole-file helpers, generated file names, the temporary folder and the
 * string hash. The path tests work on text alone and need no such files on disk, while the file
 * and name tests work inside a TempDir of their own. Generated names are checked by taking them
 * apart again with FileSystemPath and by creating each file before asking for the next name. The
 * temporary folder test changes the process environment and puts it back at its end.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <string>

#include "core/file.h"
#include "core/file_system_path.h"
#include "core/generate_file_name.h"
#include "core/hash_proc.h"
#include "core/os_dir.h"
#include "support/temp_registry.h"

namespace {

TEST(FileSystemPath, AppendFileAndExtension) {
    FileSystemPath p(u"/srv/out");
    ASSERT_TRUE(p.AppendFile(u"_zrt_dataABC"));
    ASSERT_TRUE(p.SetExtension(u".xml"));
    EXPECT_EQ(p.GetPath().View(), u"/srv/out/_zrt_dataABC.xml");
    EXPECT_EQ(p.GetExtension().View(), u".xml");
    EXPECT_EQ(p.GetFileName().View(), u"_zrt_dataABC.xml");
    EXPECT_EQ(p.GetFolder().View(), u"/srv/out");
    // The dot is optional: "tiff" and ".tiff" give the same result, and the old extension is
    // replaced, not added to. An empty text removes it together with its dot.
    ASSERT_TRUE(p.SetExtension(u"tiff"));
    EXPECT_EQ(p.GetPath().View(), u"/srv/out/_zrt_dataABC.tiff");
    ASSERT_TRUE(p.SetExtension(u""));
    EXPECT_EQ(p.GetPath().View(), u"/srv/out/_zrt_dataABC");

    FileSystemPath slash(u"/srv/out/");
    slash.AppendFile(u"f");
    EXPECT_EQ(slash.GetPath().View(), u"/srv/out/f");
    // A leading dot belongs to the name, so ".profile" has no extension to replace and ".bak" is
    // added.
    FileSystemPath hidden(u"/d/.profile");
    hidden.SetExtension(u".bak");
    EXPECT_EQ(hidden.GetPath().View(), u"/d/.profile.bak");
    // Only the last path part is searched for a dot; otherwise "/a.b/c" would be cut inside its
    // folder name.
    FileSystemPath dotted(u"/a.b/c");
    dotted.SetExtension(u"x");
    EXPECT_EQ(dotted.GetPath().View(), u"/a.b/c.x");
}

TEST(FileSystemPath, RefusesNamesThatLeaveTheFolder) {
    // Both slash kinds are refused in a name on every platform, and a refused name must leave the
    // path as it was.
    for (const char16_t* bad : {u"", u".", u"..", u"../x", u"a/b", u"a\\b"}) {
        FileSystemPath p(u"/srv/out");
        EXPECT_FALSE(p.AppendFile(bad)) << String(bad).Utf8();
        EXPECT_EQ(p.GetPath().View(), u"/srv/out");
    }
    FileSystemPath p(u"/srv/out/f");
    EXPECT_FALSE(p.SetExtension(u"x/../../y"));
}

TEST(FileSystemPath, NativePath) {
    // Backslashes become slashes and runs of them collapse to one, but a slash at the end stays,
    // as the next case shows.
    EXPECT_EQ(FileSystemPath(u"C:\\data\\\\out\\f.xml").GetNativePath().View(),
              u"C:/data/out/f.xml");
    EXPECT_EQ(FileSystemPath(u"/a//b/").GetNativePath().View(), u"/a/b/");
    EXPECT_EQ(FileSystemPath(u"/a/b").GetNativePathUtf8(), "/a/b");
}

TEST(File, WholeFileHelpers) {
    TempDir dir;
    String path = String::FromUtf8(dir.Path() + "/f.bin");
    EXPECT_FALSE(File::Exists(path));
    // -1 marks a missing file, which keeps it apart from an empty one of size 0.
    EXPECT_EQ(File::Size(path), -1);
    ASSERT_TRUE(File::WriteAll(path, std::string("a\0b", 3)));
    EXPECT_TRUE(File::Exists(path));
    EXPECT_EQ(File::Size(path), 3);
    std::string bytes;
    ASSERT_TRUE(File::ReadAll(path, &bytes));
    EXPECT_EQ(bytes, std::string("a\0b", 3));
    // CreateNew fails on an existing file and so can be used to claim a name.
    EXPECT_FALSE(File::CreateNew(path));
    EXPECT_TRUE(File::Remove(path));
    EXPECT_TRUE(File::Remove(path));  // gone already
    EXPECT_TRUE(File::CreateNew(path));
    EXPECT_TRUE(File::IsDirectory(String::FromUtf8(dir.Path())));
    EXPECT_FALSE(File::ReadAll(String::FromUtf8(dir.Path() + "/none"), &bytes));
}

TEST(GenerateFileName, NewNamesInTheFolder) {
    TempDir dir;
    String folder = String::FromUtf8(dir.Path());
    std::set<std::u16string> seen;
    for (int i = 0; i < 50; ++i) {
        String p = GenerateFileName(folder, u"_zrt_", u".tiff");
        ASSERT_FALSE(p.IsEmpty());
        EXPECT_FALSE(File::Exists(p)) << p.Utf8();
        EXPECT_TRUE(p.StartsWith(folder.View()));
        FileSystemPath fp(p.View());
        EXPECT_EQ(fp.GetFolder().View(), folder.View());
        String name = fp.GetFileName();
        EXPECT_TRUE(name.StartsWith(u"_zrt_"));
        EXPECT_TRUE(name.EndsWith(u".tiff"));
        // The prefix "_zrt_" and the extension ".tiff" have 5 characters each, with 32 generated
        // ones between them, 42 in all.
        EXPECT_EQ(name.Length(), 5 + 32 + 5);
        EXPECT_TRUE(seen.insert(std::u16string(p.View())).second);
        ASSERT_TRUE(File::CreateNew(p));  // taken from now on
    }
    // With an empty extension no dot may be added, which leaves 3 + 32 characters.
    String bare = FileSystemPath(GenerateFileName(folder, u"wfs", u"").View()).GetFileName();
    EXPECT_EQ(bare.Length(), 3 + 32);
    EXPECT_EQ(bare.Find(u'.'), -1);
}

TEST(GenerateFileName, RefusesPathTextsInPrefixOrExtension) {
    // Prefix and extension go into the path as text, so separators in either are refused; the
    // refusal is an empty string, and so is the answer to an empty folder.
    EXPECT_TRUE(GenerateFileName(u"/tmp", u"../", u".x").IsEmpty());
    EXPECT_TRUE(GenerateFileName(u"/tmp", u"a/b", u".x").IsEmpty());
    EXPECT_TRUE(GenerateFileName(u"/tmp", u"a", u"./../x").IsEmpty());
    EXPECT_TRUE(GenerateFileName(u"/tmp", u"a", u"x\\y").IsEmpty());
    EXPECT_TRUE(GenerateFileName(u"", u"a", u".x").IsEmpty());
}

TEST(VornOSDir, TempPathHasNoTrailingSlash) {
    const char* old = std::getenv("TMPDIR");
    // The value is copied because setenv may invalidate the pointer that getenv returned.
    std::string saved = old ? old : "";
    TempDir dir;
    setenv("TMPDIR", (dir.Path() + "/").c_str(), 1);
    EXPECT_EQ(VornOSDir::GetTempPathW().Utf8(), dir.Path());
    // A folder that doesn't exist is passed over in favour of /tmp.
    setenv("TMPDIR", "/no/such/folder/anywhere", 1);
    EXPECT_EQ(VornOSDir::GetTempPathW().View(), u"/tmp");
    if (old)
        setenv("TMPDIR", saved.c_str(), 1);
    else
        unsetenv("TMPDIR");
}

TEST(HashProc, StableAndSpreadsOverBuckets) {
    EXPECT_EQ(HashProc(u"roads"), HashProc(std::u16string_view(u"roads")));
    EXPECT_NE(HashProc(u"roads"), HashProc(u"Roads"));
    // The cast makes the null a typed character pointer; it must hash like the empty text.
    EXPECT_EQ(HashProc(static_cast<const OLECHAR*>(nullptr)), HashProc(u""));
    std::set<ULONG> buckets;
    for (const char16_t* k : {u"a", u"b", u"c", u"d", u"e", u"f", u"g", u"h", u"i", u"j"})
        buckets.insert(HashProc(k) % 17);
    // Ten keys over 17 buckets will collide now and then, so the bound asks only for a reasonable
    // spread.
    EXPECT_GE(buckets.size(), 6u);
}

}  // namespace
