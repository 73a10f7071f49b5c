// The zipped answers: the document as one file in a GUID-named folder, zipped, streamed into
// the response and removed with its folder.
#include <cstdio>
#include <filesystem>
#include <vector>

#include "com/bstr.h"
#include "com/factory.h"
#include "core/bstring.h"
#include "core/zip_archiver.h"
#include "wfs2/engine/exporters/wfs2_exporter_base.h"

namespace {

// The archive is copied through a buffer of this size, so memory use doesn't grow with the
// archive.
constexpr size_t kCopyPiece = 64 * 1024;

// A file name from a published type name: the characters a path gives meaning to become '_'.
std::u16string SafeFileName(std::u16string_view typeName) {
    // Each replaced character becomes one '_', so "ns:Roads/2" gives "ns_Roads_2". An empty name
    // and the two directory names "." and ".." fall back to "features".
    std::u16string name(typeName);
    for (char16_t& c : name)
        if (c == u'/' || c == u'\\' || c == u':' || c < 0x20) c = u'_';
    if (name.empty() || name == u"." || name == u"..") name = u"features";
    return name;
}

}  // namespace

std::u16string WFS2ExporterBase::MakeTempFolderPath() const {
    return NewTemporaryPath(m_workFolder, u"", u"");
}

// Each stage runs only if the one before succeeded, and the response stream is first touched when
// the archive is closed. A failure before that is reported with nothing sent. Once the folder
// exists, every path reaches the removal at the end.
void WFS2ExporterBase::WriteZippedResponse(IStream* responseStream) {
    const std::u16string folder = MakeTempFolderPath();
    const std::string folder8 = Utf16ToUtf8(folder);
    std::error_code made;
    // create_directory returns false without an error when the folder already exists. That counts
    // as failure too, so a folder made by someone else is neither filled nor removed.
    if (!std::filesystem::create_directory(folder8, made) || made) {
        ReportError(u"Can't create temp folder.");
        return;
    }
    const std::u16string baseName = SafeFileName(m_typeName);
    const std::u16string textPath =
        folder + u"/" + baseName + u"." + std::u16string(FileExtension());
    const std::u16string archivePath = folder + u"/" + baseName + u".zip";
    const std::string text8 = Utf16ToUtf8(textPath);
    const std::string archive8 = Utf16ToUtf8(archivePath);

    bool ok = true;
    // The document goes into the file as the UTF-8 it declares.
    if (std::FILE* file = std::fopen(text8.c_str(), "wb")) {
        // A short write returns false, which tells WriteDocument that the bytes did not all
        // arrive.
        auto sink = [&](const char* bytes, size_t size) {
            return std::fwrite(bytes, 1, size, file) == size;
        };
        ok = WriteDocument(sink, false);
        // fclose stands before the && so that the file is closed even after a failed write. Its
        // result counts because buffered bytes may reach the disk only then.
        ok = std::fclose(file) == 0 && ok;
    } else {
        ok = false;
    }
    if (!ok) ReportError(u"The document could not be written for the archive.");

    if (ok) {
        ComPtr<IZipArchiver> archiver;
        ok = SUCCEEDED(KwCreateInstance(CLSID_ZipArchiver, archiver)) && archiver;
        if (ok) {
            // The settings are optional: an archiver without this interface still makes the
            // archive.
            if (ComPtr<IZipArchiverSettings> settings = archiver.As<IZipArchiverSettings>())
                settings->put_CompressionLevel(-1);
            BString archiveB(archivePath), textB(textPath);
            ok = SUCCEEDED(archiver->CreateArchive(archiveB.Get())) &&
                 SUCCEEDED(archiver->AddFile(textB.Get())) && SUCCEEDED(archiver->CloseArchive());
        }
        if (!ok) ReportError(u"The archive could not be made.");
    }

    if (ok) {
        if (std::FILE* archive = std::fopen(archive8.c_str(), "rb")) {
            std::vector<char> piece(kCopyPiece);
            size_t n = 0;
            while (ok && (n = std::fread(piece.data(), 1, piece.size(), archive)) > 0)
                ok = WriteToStream(responseStream, piece.data(), n);
            // fread returns 0 at the end of the file and on an error alike; ferror tells them
            // apart. If the stream refused a piece, ok is already false and no read error is
            // reported.
            if (ok && std::ferror(archive)) {
                ReportError(u"The archive could not be read.");
            }
            std::fclose(archive);
        } else {
            ReportError(u"The archive could not be read.");
        }
    }

    // Both files go first because the folder can only be removed when empty. Removing a file that
    // was never made merely fails, and the error_code overload keeps the folder's removal from
    // throwing.
    std::remove(text8.c_str());
    std::remove(archive8.c_str());
    std::error_code ec;
    std::filesystem::remove(folder8, ec);
}

// Packs the regular files directly in the folder, then deletes them and the folder. Subfolders are
// skipped, and a folder that still holds one stays, since remove doesn't delete a folder with
// content.
void ZipFolder(std::u16string_view folder, std::u16string_view archivePath) {
    ComPtr<IZipArchiver> archiver;
    if (FAILED(KwCreateInstance(CLSID_ZipArchiver, archiver)) || !archiver) return;
    BString archiveB{std::u16string(archivePath)};
    archiver->CreateArchive(archiveB.Get());
    const std::string folder8 = Utf16ToUtf8(folder);
    std::vector<std::string> files;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(folder8, ec)) {
        if (!entry.is_regular_file(ec)) continue;
        // The paths are kept so that deletion can wait until the archive is closed.
        files.push_back(entry.path().string());
        BString path = BString::FromUtf8(files.back());
        archiver->AddFile(path.Get());
    }
    // The archive reads its files when it is closed.
    archiver->CloseArchive();
    for (const std::string& file : files) std::remove(file.c_str());
    std::filesystem::remove(folder8, ec);
}
