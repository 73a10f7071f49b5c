/*
 * Moves whole files between disk and memory and turns file bytes into UTF-16 text. Reading and
 * writing use C stdio and map errno to storage HRESULTs; decoding is a separate step on bytes
 * already in memory. DecodeText depends on IsValidUtf8 to choose between UTF-8 and the single-byte
 * fallback.
 */
#include "xml/file_io.h"

#include <cerrno>
#include <cstdio>
#include <memory>

#include "com/bstr.h"

namespace kwxml {

namespace {
// Ignores the result of fclose, which is why WriteFileBytes closes its file itself.
struct FileCloser {
    void operator()(FILE* f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<FILE, FileCloser>;

HRESULT OpenError(int err) {
    return err == ENOENT || err == ENOTDIR ? STG_E_FILENOTFOUND
           : err == EACCES || err == EPERM ? STG_E_ACCESSDENIED
                                           : STG_E_READFAULT;
}
}  // namespace

HRESULT ReadFileBytes(const std::string& path, std::string& out, size_t maxBytes) {
    out.clear();
    if (path.empty()) return E_INVALIDARG;
    FilePtr f(std::fopen(path.c_str(), "rb"));
    if (!f) return OpenError(errno);
    char buf[65536];
    for (;;) {
        size_t n = std::fread(buf, 1, sizeof buf, f.get());
        // Checked before appending, so out does not grow past maxBytes; a file of exactly that
        // size is accepted.
        if (out.size() + n > maxBytes) return E_OUTOFMEMORY;
        out.append(buf, n);
        // A short read means end of file or an error; ferror tells them apart after the loop.
        if (n < sizeof buf) break;
    }
    return std::ferror(f.get()) ? STG_E_READFAULT : S_OK;
}

HRESULT WriteFileBytes(const std::string& path, std::string_view prefix, std::string_view bytes) {
    if (path.empty()) return E_INVALIDARG;
    FilePtr f(std::fopen(path.c_str(), "wb"));
    if (!f) return errno == EACCES || errno == EPERM ? STG_E_ACCESSDENIED : STG_E_WRITEFAULT;
    if ((!prefix.empty() &&
         std::fwrite(prefix.data(), 1, prefix.size(), f.get()) != prefix.size()) ||
        (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), f.get()) != bytes.size()))
        return STG_E_WRITEFAULT;
    // Buffered bytes may reach the disk only at this point, so a failed close is a failed write.
    // release() prevents a second close.
    if (std::fclose(f.release()) != 0) return STG_E_WRITEFAULT;
    return S_OK;
}

bool IsValidUtf8(std::string_view s) {
    size_t i = 0, n = s.size();
    while (i < n) {
        auto c = uint8_t(s[i]);
        if (c < 0x80) {
            ++i;
            continue;
        }
        int len = (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
        // 0xC0 and 0xC1 could start only overlong forms, and bytes above 0xF4 lie past U+10FFFF.
        if (len == 0 || i + size_t(len) > n || c == 0xC0 || c == 0xC1 || c > 0xF4) return false;
        for (int k = 1; k < len; ++k)
            if ((uint8_t(s[i + size_t(k)]) & 0xC0) != 0x80) return false;
        i += size_t(len);
    }
    return true;
}

std::u16string DecodeText(std::string_view b) {
    auto u8 = [&](size_t k) { return uint8_t(b[k]); };
    if (b.size() >= 3 && u8(0) == 0xEF && u8(1) == 0xBB && u8(2) == 0xBF)
        return Utf8ToUtf16(b.substr(3));
    if (b.size() >= 2 && ((u8(0) == 0xFF && u8(1) == 0xFE) || (u8(0) == 0xFE && u8(1) == 0xFF))) {
        bool little = u8(0) == 0xFF;
        std::u16string out;
        out.reserve(b.size() / 2);
        // A lone last byte is dropped. FF FE 41 00 gives one unit, 0x0041.
        for (size_t k = 2; k + 1 < b.size(); k += 2)
            out.push_back(little ? char16_t(u8(k) | (u8(k + 1) << 8))
                                 : char16_t((u8(k) << 8) | u8(k + 1)));
        return out;
    }
    // Tested before the fallback, which accepts any bytes at all.
    if (IsValidUtf8(b)) return Utf8ToUtf16(b);
    // Windows-1252, the superset of ISO-8859-1 that such files are written in in practice: its
    // 0x80-0x9F are printable characters where ISO-8859-1 has unused control codes.
    static constexpr char16_t kC1[32] = {
        0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
        0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
        0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};
    std::u16string out(b.size(), u'\0');
    for (size_t k = 0; k < b.size(); ++k) {
        uint8_t c = u8(k);
        out[k] = c >= 0x80 && c < 0xA0 ? kC1[c - 0x80] : char16_t(c);
    }
    return out;
}

}  // namespace kwxml
