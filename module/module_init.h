// The library's lazy initialisation: the class-id hash and the list of singleton entries, built
// once by the first DllGetClassObject or DllCanUnloadNow.
#pragma once

#include <atomic>
#include <vector>

#include "module/class_id_hash.h"
#include "module/object_map.h"

struct ModuleInitState {
    std::atomic<int> initialised{0};
    std::atomic<bool> useHash{true};
    std::atomic<ClassIdHash*> hash{nullptr};  // owned; null until built and after unload
    std::vector<ObjectMapEntry*> singletons;  // complete once initialised is 1
};

ModuleInitState& InitState();

void EnsureModuleInitialized();

// The class entry of clsid (category entries never match), or null.
ObjectMapEntry* FindClassEntry(REFCLSID clsid);
