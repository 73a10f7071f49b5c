/*
 * Builds ZIP archives through the COM object and reads them back with GDAL's virtual file system,
 * so the content is checked by other means than the writer's own interface. The archiver has an
 * order of calls: CreateArchive, any number of AddFile, then CloseArchive, after which adding and
 * closing are refused.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "com/errorinfo.h"
#include "com/factory.h"
#include "core/bstring.h"
#include "core/zip_archiver.h"
#include "support/temp_registry.h"

#include <cpl_vsi.h>

namespace {

std::string ReadInside(const std::string& archive, const std::string& name) {
    // The /vsizip/ prefix makes GDAL open the named entry inside the archive.
    const std::string path = "/vsizip/" + archive + "/" + name;
    VSILFILE* f = VSIFOpenL(path.c_str(), "rb");
    if (!f) return "<missing>";
    std::string bytes;
    char buf[4096];
    size_t n;
    while ((n = VSIFReadL(buf, 1, sizeof buf, f)) > 0) bytes.append(buf, n);
    VSIFCloseL(f);
    return bytes;
}

// Files go in under their own names with their bytes; a file that is not there fails the add
// without spoiling the archive.
TEST(ZipArchiver, ArchivesFilesUnderTheirNames) {
    TempDir dir;
    const std::string a = dir.Path() + "/roads.xml", b = dir.Path() + "/Städte.txt";
    // 70000 bytes take many of the 4096-byte reads above. The mixed line ends and the non-ASCII
    // bytes would show any text conversion.
    const std::string textA(70000, 'x'), textB = "caf\xc3\xa9\n\r\n";
    std::ofstream(a, std::ios::binary) << textA;
    std::ofstream(b, std::ios::binary) << textB;
    ComPtr<IZipArchiver> zip;
    ASSERT_EQ(KwCreateInstance(CLSID_ZipArchiver, zip), S_OK);
    ASSERT_EQ(zip.As<IZipArchiverSettings>()->put_CompressionLevel(-1), S_OK);
    // The level goes up to 9, and -1 stands for the default, as in zlib.
    EXPECT_EQ(zip.As<IZipArchiverSettings>()->put_CompressionLevel(10), E_INVALIDARG);
    const std::string archive = dir.Path() + "/out.zip";
    ASSERT_EQ(zip->CreateArchive(BString::FromUtf8(archive).Get()), S_OK);
    EXPECT_EQ(zip->AddFile(BString::FromUtf8(a).Get()), S_OK);
    EXPECT_EQ(zip->AddFile(BString::FromUtf8(b).Get()), S_OK);
    EXPECT_EQ(zip->AddFile(BString::FromUtf8(dir.Path() + "/nothing.txt").Get()), E_FAIL);
    ASSERT_EQ(zip->CloseArchive(), S_OK);
    EXPECT_EQ(ReadInside(archive, "roads.xml"), textA);
    EXPECT_EQ(ReadInside(archive, "Städte.txt"), textB);
    // Nothing is open any more, so both calls report the wrong state instead of E_FAIL.
    EXPECT_EQ(zip->CloseArchive(), E_UNEXPECTED);
    EXPECT_EQ(zip->AddFile(BString::FromUtf8(a).Get()), E_UNEXPECTED);
}

TEST(ZipArchiver, AnArchiveThatCannotBeWrittenSaysWhy) {
    TempDir dir;
    const std::string file = dir.Path() + "/a.txt";
    std::ofstream(file) << "a";
    ComPtr<IZipArchiver> zip;
    ASSERT_EQ(KwCreateInstance(CLSID_ZipArchiver, zip), S_OK);
    HRESULT hr = zip->CreateArchive(BString(u"/no/such/folder/out.zip").Get());
    // The failure may show up only when something is written or the archive is closed, so the
    // first failing step of the three counts.
    if (SUCCEEDED(hr)) hr = zip->AddFile(BString::FromUtf8(file).Get());
    if (SUCCEEDED(hr)) hr = zip->CloseArchive();
    EXPECT_EQ(hr, E_FAIL);
    ComPtr<IErrorInfo> info;
    // GetErrorInfo hands over the error object set on this thread by the failing call.
    ASSERT_EQ(GetErrorInfo(0, info.Put()), S_OK);
    BString text;
    info->GetDescription(text.Put());
    EXPECT_NE(text.Utf8().find("archive"), std::string::npos) << text.Utf8();
}

}  // namespace
