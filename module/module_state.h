// Process-wide state of the library: its module handles and the count of live objects plus
// server locks that decides whether it may be unloaded.
#pragma once

#include <atomic>

#include "com/module.h"
#include "com/types.h"
#include "core/sync.h"

// The library's own module; set when the process attaches.
extern HMODULE ModuleHandle;
// The module whose string table supplies every numbered message: the localized resource module,
// or the library itself when there is none.
extern HMODULE ResourceModule;
// Live objects plus outstanding IClassFactory::LockServer(TRUE) calls.
extern std::atomic<LONG> ModuleLockCount;

// Set during unload; from then on no class factory is handed out.
bool ModuleTerminated();

// Serialises EnsureModuleInitialized.
KwCriticalSection& ModuleLock();

// The entry point, called when the shared object is loaded and unloaded.
BOOL DllMain(HMODULE module, DWORD reason, void* reserved);
