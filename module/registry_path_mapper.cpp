/*
 * Puts an installation's own subkey into registry paths under one fixed prefix, then calls the
 * registry API with the result. The three Mapped functions share one pattern: MapRegistryPath
 * yields the path to use and says whether it changed. Only a changed path that failed under
 * HKEY_LOCAL_MACHINE gets a second attempt, and the second result replaces the first.
 */
#include "module/registry_path_mapper.h"

#include "core/sxs.h"

namespace {

char16_t Lower(char16_t c) {
    return c >= u'A' && c <= u'Z' ? char16_t(c - u'A' + u'a') : c;
}

// Whether text starts with the key path prefix, compared without case, ending at a key boundary.
bool StartsWithKey(std::u16string_view text, std::u16string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i)
        if (Lower(text[i]) != Lower(prefix[i])) return false;
    // The character after the prefix decides: SOFTWARE\VORN\A matches, SOFTWARE\VORNA does not.
    return text.size() == prefix.size() || text[prefix.size()] == u'\\';
}

}  // namespace

bool MapRegistryPath(const OLECHAR* path, std::u16string* out) {
    out->assign(path ? path : u"");
    // p views the buffer of out, so out must stay untouched until the last substr below has been
    // copied. Each false return leaves the unmapped path in out, ready for use.
    const std::u16string_view p(*out);
    const std::u16string_view prefix =
        !p.empty() && p[0] == u'\\' ? u"\\SOFTWARE\\VORN" : u"SOFTWARE\\VORN";
    if (!StartsWithKey(p, prefix)) return false;
    VORNSxS::Installation installation;
    if (!VORNSxS::GetCurrentInstallation(&installation)) return false;
    std::u16string redirected(p.substr(0, prefix.size()));
    redirected += u'\\';
    // With product P and version 1, SOFTWARE\VORN\Sub becomes SOFTWARE\VORN\P1\Sub.
    redirected += installation.product + installation.version;
    // A path already beneath the installation's key is left alone, so mapping twice does not nest
    // it twice.
    if (StartsWithKey(p, redirected)) return false;
    redirected += p.substr(prefix.size());
    *out = std::move(redirected);
    return true;
}

LONG MappedCreateKey(HKEY root, const OLECHAR* path, HKEY* out) {
    std::u16string mapped;
    const bool redirected = MapRegistryPath(path, &mapped);
    LONG r = RegCreateKeyExW(root, mapped.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                             KEY_READ | KEY_WRITE, nullptr, out, nullptr);
    if (r != ERROR_SUCCESS && redirected && root == HKEY_LOCAL_MACHINE)
        r = RegCreateKeyExW(HKEY_CURRENT_USER, mapped.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                            KEY_READ | KEY_WRITE, nullptr, out, nullptr);
    return r;
}

LONG MappedOpenKey(HKEY root, const OLECHAR* path, DWORD access, HKEY* out) {
    std::u16string mapped;
    const bool redirected = MapRegistryPath(path, &mapped);
    LONG r = RegOpenKeyExW(root, mapped.c_str(), 0, access, out);
    if (r != ERROR_SUCCESS && redirected && root == HKEY_LOCAL_MACHINE)
        r = RegOpenKeyExW(HKEY_CURRENT_USER, mapped.c_str(), 0, access, out);
    return r;
}

LONG MappedDeleteKey(HKEY root, const OLECHAR* path) {
    std::u16string mapped;
    const bool redirected = MapRegistryPath(path, &mapped);
    LONG r = RegDeleteKeyW(root, mapped.c_str());
    if (r != ERROR_SUCCESS && redirected && root == HKEY_LOCAL_MACHINE)
        r = RegDeleteKeyW(HKEY_CURRENT_USER, mapped.c_str());
    return r;
}
