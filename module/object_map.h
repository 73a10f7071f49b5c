// The object map: the library's COM classes with their class ids and class factories.
#pragma once

#include "com/catreg.h"
#include "com/factory.h"
#include "com/types.h"

struct ObjectMapEntry {
    const CLSID* clsid;          // null only in the terminating entry
    const OLECHAR* className;    // ProgID = "vornGeoDatabaseDistributed." + className
    IClassFactory* factory;      // one reference, made at load
    const CATID* categories[5];  // implemented categories, null when unused
    BOOL singleton;              // the factory answers ISingleton
    const CLSID* errorLookupClass;
    INT threadingModel;  // 0 Apartment, 1 Free, 2 Both
    BOOL categoryEntry;  // describes a component category, not a class
};

constexpr int kObjectMapClassCount = 28;

// The 28 classes in map order, then one all-zero entry.
extern ObjectMapEntry ObjectMap[kObjectMapClassCount + 1];

// Fills in the factories (at load) and releases them from the last entry to the first (at unload).
void CreateObjectMapFactories();
void ReleaseObjectMapFactories();

// Whether the entry of clsid has its real class; false for an entry still pending and for a class
// id the map does not hold.
bool ObjectMapClassIsBuilt(REFCLSID clsid);
