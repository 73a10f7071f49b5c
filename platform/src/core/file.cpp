/*
 * Wraps file access for UTF-16 paths, which are converted to UTF-8 for each call. Failures come
 * back as false or -1, without the cause.
 */
#include "core/file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace {
fs::path Native(std::u16string_view p) {
    return fs::path(Utf16ToUtf8(p));
}
}  // namespace

namespace File {

bool Exists(std::u16string_view path) {
    std::error_code ec;
    // A dangling link is an entry too.
    return !path.empty() && fs::exists(fs::symlink_status(Native(path), ec));
}

// Follows links, unlike Exists: a link to a folder counts as a folder.
bool IsDirectory(std::u16string_view path) {
    std::error_code ec;
    return !path.empty() && fs::is_directory(Native(path), ec);
}

int64_t Size(std::u16string_view path) {
    std::error_code ec;
    auto n = fs::file_size(Native(path), ec);
    return ec ? -1 : int64_t(n);
}

// A path that does not exist counts as success, since fs::remove reports no error for it.
bool Remove(std::u16string_view path) {
    std::error_code ec;
    fs::remove(Native(path), ec);
    return !ec;
}

bool ReadAll(std::u16string_view path, std::string* bytes) {
    if (!bytes) return false;
    bytes->clear();
    FILE* f = std::fopen(Utf16ToUtf8(path).c_str(), "rb");
    if (!f) return false;
    char buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) bytes->append(buf, n);
    // fread returns 0 at the end and on an error alike; ferror tells them apart. After an error,
    // bytes keeps what was read so far.
    bool ok = !std::ferror(f);
    std::fclose(f);
    return ok;
}

bool WriteAll(std::u16string_view path, std::string_view bytes) {
    FILE* f = std::fopen(Utf16ToUtf8(path).c_str(), "wb");
    if (!f) return false;
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // fclose writes out buffered data and can fail there, so its result counts too. It stands
    // first so that the file is closed even after a failed write.
    ok = std::fclose(f) == 0 && ok;
    return ok;
}

bool CreateNew(std::u16string_view path) {
    // O_EXCL makes the test and the creation one step, so of several callers just one succeeds.
    int fd = ::open(Utf16ToUtf8(path).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    ::close(fd);
    return true;
}

}  // namespace File
