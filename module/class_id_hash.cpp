/*
 * Places class entries by the low bits of their class id and probes forward past occupied slots,
 * wrapping once to the front; Insert and Find walk the same path, so a lookup meets whatever an
 * insertion put there.
 */
#include "module/class_id_hash.h"

#include <cmath>

ClassIdHash::ClassIdHash(uint32_t count, double loadFactor) {
    if (loadFactor < 1.0) loadFactor = 1.0;
    const auto target = static_cast<uint32_t>(count * loadFactor);
    // 28 entries at factor 2.0 give a target of 56, hence 6 bits and 64 slots; Start's mask works
    // only with a power of two.
    const int bits = target > 1 ? int(std::ceil(std::log2(double(target)))) : 0;
    slotCount_ = static_cast<uint32_t>(std::lround(std::pow(2.0, bits)));
    if (slotCount_ < 16) slotCount_ = 16;
    slots_ = std::make_unique<ObjectMapEntry*[]>(slotCount_);  // value-initialised: all empty
}

void ClassIdHash::Insert(ObjectMapEntry* entry) {
    const uint32_t start = Start(*entry->clsid);
    for (uint32_t i = start; i < slotCount_; ++i) {
        if (!slots_[i]) {
            slots_[i] = entry;
            return;
        }
    }
    for (uint32_t i = 0; i < start; ++i) {
        if (!slots_[i]) {
            slots_[i] = entry;
            return;
        }
    }
}

ObjectMapEntry* ClassIdHash::Find(REFCLSID clsid) const {
    const uint32_t start = Start(clsid);
    for (uint32_t i = start; i < slotCount_; ++i) {
        // Entries are not removed, so an empty slot proves the id absent.
        if (!slots_[i]) return nullptr;
        if (*slots_[i]->clsid == clsid) return slots_[i];
    }
    for (uint32_t i = 0; i < start; ++i) {
        if (!slots_[i]) return nullptr;
        if (*slots_[i]->clsid == clsid) return slots_[i];
    }
    return nullptr;
}
