// The module handles, the module lock count and the entry point, run from the shared object's
// constructor and destructor.
#include "module/module_state.h"

#include "core/locale.h"

HMODULE ModuleHandle = nullptr;
HMODULE ResourceModule = nullptr;
std::atomic<LONG> ModuleLockCount{0};

BOOL DllMain(HMODULE module, DWORD reason, void*) {
    if (reason == DLL_PROCESS_ATTACH) {
        DisableThreadLibraryCalls(module);
        ModuleHandle = module;
        HMODULE localized = VORNLocale::LoadLocalizedRes(module);
        ResourceModule = localized ? localized : module;
    } else if (reason == DLL_PROCESS_DETACH) {
        if (ResourceModule && ResourceModule != ModuleHandle) FreeLibrary(ResourceModule);
        ResourceModule = ModuleHandle;
    }
    return TRUE;
}

namespace {

__attribute__((constructor)) void OnLibraryLoad() {
    DllMain(KwModuleFromAddress(reinterpret_cast<const void*>(&OnLibraryLoad)), DLL_PROCESS_ATTACH,
            nullptr);
}

__attribute__((destructor)) void OnLibraryUnload() {
    DllMain(ModuleHandle, DLL_PROCESS_DETACH, nullptr);
}

}  // namespace
