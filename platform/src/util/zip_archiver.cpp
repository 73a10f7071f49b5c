// ZipArchiver over libzip: the files are read when the archive is closed, so they must stay
// until CloseArchive returns.
#include "core/zip_archiver.h"

#include <zip.h>

#include <cstdio>
#include <string>
#include <vector>

#include "com/errorinfo.h"
#include "com/kw_object.h"
#include "core/bstring.h"

namespace {

// Packs files from disk into one zip archive, flat and without their directories. CreateArchive
// must come first, then AddFile for each file, then CloseArchive, which does the actual
// compressing and writing; AddFile and CloseArchive return E_UNEXPECTED when no archive is open.
// Failures reported by libzip also leave a readable message in the COM error info.
class ZipArchiver final : public KwObject<IZipArchiver, IZipArchiverSettings> {
  public:
    HRESULT CreateArchive(BSTR path) override {
        // An archive still open from an earlier call is dropped without being written.
        Discard();
        const std::string target = BstrToUtf8(path);
        if (target.empty()) return E_INVALIDARG;
        int error = 0;
        // ZIP_TRUNCATE ignores the contents of an existing archive, so the new one starts empty.
        archive_ = zip_open(target.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
        if (!archive_) return Fail("The archive '" + target + "' cannot be created.");
        return S_OK;
    }

    HRESULT CloseArchive() override {
        if (!archive_) return E_UNEXPECTED;
        zip_t* archive = archive_;
        // Cleared before closing, so whatever the outcome the object is ready for a new
        // CreateArchive.
        archive_ = nullptr;
        if (zip_close(archive) != 0) {
            // A failed zip_close leaves the handle allocated, so it must be discarded; the error
            // text belongs to the handle and is copied first.
            std::string text = zip_strerror(archive);
            zip_discard(archive);
            return Fail("The archive cannot be written: " + text);
        }
        return S_OK;
    }

    HRESULT AddFile(BSTR path) override {
        if (!archive_) return E_UNEXPECTED;
        const std::string file = BstrToUtf8(path);
        const size_t slash = file.find_last_of('/');
        // "/data/out/roads.shp" is stored as "roads.shp". A path ending in a slash leaves no name
        // and is refused.
        const std::string name = slash == std::string::npos ? file : file.substr(slash + 1);
        if (name.empty()) return E_INVALIDARG;
        // The file is read only when the archive closes: a missing one must fail here.
        std::FILE* probe = std::fopen(file.c_str(), "rb");
        if (!probe) return Fail("The file '" + file + "' cannot be read.");
        std::fclose(probe);
        // Start 0 and length -1 mean the whole file.
        zip_source_t* source = zip_source_file(archive_, file.c_str(), 0, -1);
        if (!source) return Fail("The file '" + file + "' cannot be read.");
        const zip_int64_t index =
            zip_file_add(archive_, name.c_str(), source, ZIP_FL_OVERWRITE | ZIP_FL_ENC_UTF_8);
        if (index < 0) {
            // libzip takes over the source only when the add succeeds; otherwise it must be freed
            // here.
            zip_source_free(source);
            return Fail("The file '" + name + "' cannot be added to the archive.");
        }
        if (level_ >= 0)
            zip_set_file_compression(archive_, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE,
                                     static_cast<zip_uint32_t>(level_));
        return S_OK;
    }

    // Applies to files added afterwards, not to those already in the archive. With -1, the initial
    // value, libzip's default compression is kept.
    HRESULT put_CompressionLevel(LONG level) override {
        if (level < -1 || level > 9) return E_INVALIDARG;
        level_ = level;
        return S_OK;
    }

  protected:
    // An archive never closed is discarded, so nothing is written for it.
    ~ZipArchiver() override { Discard(); }

  private:
    void Discard() {
        if (archive_) zip_discard(archive_);
        archive_ = nullptr;
    }
    // Returns E_FAIL even when the error object cannot be created; only the message is lost then.
    static HRESULT Fail(const std::string& text) {
        ComPtr<ICreateErrorInfo> create;
        if (SUCCEEDED(CreateErrorInfo(create.Put()))) {
            BString description = BString::FromUtf8(text);
            create->SetGUID(IID_IZipArchiver);
            create->SetSource(u"ZipArchiver");
            create->SetDescription(description.Get() ? description.Get() : u"");
            ComPtr<IErrorInfo> info = create.As<IErrorInfo>();
            SetErrorInfo(0, info.Get());
        }
        return E_FAIL;
    }

    zip_t* archive_ = nullptr;
    LONG level_ = -1;
};

}  // namespace

KW_PLATFORM_CLASS(ZipArchiver, CLSID_ZipArchiver, u"vornPlatform.ZipArchiver");
