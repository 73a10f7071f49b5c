/*
 * Loads a library by path and calls one of its exports, which takes no arguments and returns an
 * HRESULT. Both commands go through RunExport and differ only in the export name and the command
 * word used in the messages. Bad arguments give kExitUsage, a failed load, lookup or call gives
 * kExitFailure, and a success prints to stdout and gives 0.
 */
#include "register_command.h"

#include <cstdio>
#include <filesystem>

#include "com/module.h"
#include "com/registry.h"
#include "com/types.h"
#include "help_text.h"
#include "host_settings.h"

namespace {

using RegistrationExport = HRESULT (*)();

int RunExport(const std::vector<std::string>& args, const char* command, const char* exportName) {
    // A lone "-" is taken as a file name, since only longer arguments starting with a dash count
    // as options.
    if (args.size() != 1 || (args[0].size() > 1 && args[0][0] == '-')) {
        if (args.size() == 1)
            std::fprintf(stderr, "ostrel %s: unknown option %s; %s\n", command, args[0].c_str(),
                         HelpHint(command).c_str());
        else
            std::fprintf(stderr, "usage: ostrel %s LIB; %s\n", command, HelpHint(command).c_str());
        return kExitUsage;
    }
    // A bare file name would send dlopen searching the library path instead of this folder.
    std::error_code ec;
    const std::filesystem::path absolute = std::filesystem::absolute(args[0], ec);
    // Run from /opt, `./a/../x.so` becomes /opt/x.so by text alone; when absolute() fails, the
    // argument is used as typed.
    const std::string path = ec ? args[0] : absolute.lexically_normal().string();
    HMODULE lib = KwLoadLibrary(path);
    if (!lib) {
        std::fprintf(stderr, "ostrel %s: cannot load %s\n", command, path.c_str());
        return kExitFailure;
    }
    auto fn = reinterpret_cast<RegistrationExport>(KwGetProcAddress(lib, exportName));
    if (!fn) {
        std::fprintf(stderr, "ostrel %s: %s has no %s\n", command, path.c_str(), exportName);
        return kExitFailure;
    }
    const HRESULT hr = fn();
    // The library stays loaded: its objects and exit handlers may still run.
    if (FAILED(hr)) {
        std::fprintf(stderr, "ostrel %s: %s failed with 0x%08X (registry %s)\n", command,
                     exportName, unsigned(hr), KwRegistryFilePath().c_str());
        return kExitFailure;
    }
    std::printf("%s: %s done (registry %s)\n", path.c_str(), command, KwRegistryFilePath().c_str());
    return 0;
}

}  // namespace

int RunRegisterCommand(const std::vector<std::string>& args) {
    return RunExport(args, "register", "vornDllRegisterServer");
}

int RunUnregisterCommand(const std::vector<std::string>& args) {
    return RunExport(args, "unregister", "vornDllUnregisterServer");
}
