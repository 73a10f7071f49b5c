/*
 * Answers Windows-style module calls through the dynamic loader, with a dlopen handle serving as
 * the HMODULE. A module is found from an address inside it or loaded by path; its handle then
 * leads to its file path, its exported functions and its texts, which come from a function the
 * module itself exports. The calls that fill a caller's buffer cut the text to fit and end it with
 * a null.
 */
#include "com/module.h"

#include <dlfcn.h>
#include <link.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <string>

#include "com/bstr.h"
#include "core/locale.h"

// RTLD_NOLOAD loads nothing, yet a handle it returns counts as one more reference, which
// FreeLibrary gives back.
HMODULE KwModuleFromAddress(const void* addr) {
    Dl_info info{};
    if (!dladdr(addr, &info) || !info.dli_fname) return nullptr;
    // The main program answers with an empty name; dlopen(nullptr) names it.
    void* h = dlopen(info.dli_fname[0] ? info.dli_fname : nullptr, RTLD_NOW | RTLD_NOLOAD);
    // An object that is not loaded under its reported name is taken to be the main program.
    if (!h && info.dli_fname[0]) h = dlopen(nullptr, RTLD_NOW | RTLD_NOLOAD);
    return h;
}

std::string KwModuleFilePath(HMODULE module) {
    if (!module) return {};
    link_map* lm = nullptr;
    if (dlinfo(module, RTLD_DI_LINKMAP, &lm) != 0 || !lm) return {};
    std::string name = lm->l_name ? lm->l_name : "";
    // The loader keeps an empty name for the main program, so its path comes from /proc instead.
    if (name.empty()) {
        char buf[PATH_MAX];
        ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
        if (n <= 0) return {};
        name.assign(buf, size_t(n));
    }
    char real[PATH_MAX];
    if (::realpath(name.c_str(), real)) return real;
    return name;
}

DWORD GetModuleFileNameW(HMODULE module, OLECHAR* buf, DWORD size) {
    if (!buf || size == 0) return 0;
    std::u16string path = Utf8ToUtf16(KwModuleFilePath(module));
    if (path.empty()) return 0;
    // As on Windows: a path that does not fit is cut, and the result is size, so a caller can
    // tell a cut path from a whole one.
    const bool fits = path.size() < size_t(size);
    // With size 5, a path of 5 characters leaves no room for the null: 4 are copied and 5 is
    // returned.
    const DWORD n = fits ? DWORD(path.size()) : size - 1;
    std::copy(path.begin(), path.begin() + n, buf);
    buf[n] = 0;
    return fits ? n : size;
}

std::u16string KwLoadString(HMODULE module, UINT id) {
    // glibc takes a null handle in dlsym as a search of the global scope, so null must stop here.
    if (!module) return {};
    auto fn = reinterpret_cast<KwResourceStringFunction>(dlsym(module, "KwResourceString"));
    if (!fn) return {};
    const char16_t* s = fn(id);
    return s ? std::u16string(s) : std::u16string();
}

int LoadStringW(HMODULE module, UINT id, OLECHAR* buf, int size) {
    if (!buf || size <= 0) return 0;
    std::u16string s = KwLoadString(module, id);
    // With size 4, "hello" gives "hel" and the result 3; unlike GetModuleFileNameW, the result
    // does not show the cut.
    size_t n = s.size() < size_t(size - 1) ? s.size() : size_t(size - 1);
    std::copy(s.begin(), s.begin() + long(n), buf);
    buf[n] = 0;
    return int(n);
}

BOOL DisableThreadLibraryCalls(HMODULE) {
    return TRUE;
}  // no thread notifications here at all

BOOL FreeLibrary(HMODULE module) {
    return module && dlclose(module) == 0 ? TRUE : FALSE;
}

HMODULE KwLoadLibrary(const std::string& path) {
    return dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
}

void* KwGetProcAddress(HMODULE module, const char* name) {
    return module ? dlsym(module, name) : nullptr;
}

namespace VORNLocale {
HMODULE LoadLocalizedRes(HMODULE) {
    return nullptr;
}
}  // namespace VORNLocale
