// The class-id lookup of DllGetClassObject: open addressing with linear probing over a power-of-two
// slot array, never grown (sized for the map once).
#pragma once

#include <cstdint>
#include <memory>

#include "com/types.h"
#include "module/object_map.h"

class ClassIdHash {
  public:
    // Room for count entries at the given load factor (at least 1.0): the next power of two of
    // count x factor, at least 16 slots.
    ClassIdHash(uint32_t count, double loadFactor);

    void Insert(ObjectMapEntry* entry);
    ObjectMapEntry* Find(REFCLSID clsid) const;
    uint32_t SlotCount() const { return slotCount_; }

  private:
    uint32_t Start(REFCLSID clsid) const { return clsid.Data1 & (slotCount_ - 1); }

    std::unique_ptr<ObjectMapEntry*[]> slots_;
    uint32_t slotCount_;
};
