// The library's exported chained hash table from a layer id to a counted reference of the
// layer's graphic feature class. The layout and the sizing are fixed for outside callers.
#pragma once

#include <cstdint>

#include "com/types.h"

namespace DataExtractionUtil {

class __attribute__((visibility("default"))) LayerIdToFSGraphicFeatureClassHash {
  public:
    struct Node {
        int32_t key;
        IUnknown* value;  // one reference owned by the table; may be null
        Node* next;
    };
    // (bucket index, node); the end is (-1, null).
    struct Position {
        int32_t bucket;
        Node* node;
    };

    static constexpr uint32_t kPrimeCount = 30;
    static const uint32_t kPrimes[kPrimeCount];
    static constexpr double kDefaultLoadFactor = 0.667;

    LayerIdToFSGraphicFeatureClassHash();
    ~LayerIdToFSGraphicFeatureClassHash();
    // Copies take their own nodes and value references, so source and copy can both be
    // destroyed.
    LayerIdToFSGraphicFeatureClassHash(const LayerIdToFSGraphicFeatureClassHash& other);
    LayerIdToFSGraphicFeatureClassHash& operator=(const LayerIdToFSGraphicFeatureClassHash& other);

    // Empties the table (releasing its values) and sizes it for n entries at load factor f.
    void Init(uint32_t n, double f);
    // The head of the first non-empty bucket, or the end.
    Position FirstPosition() const;
    // Hands out the entry at position and steps on; false at the end.
    bool NextEntry(Position& position, int32_t* key, IUnknown** value) const;
    // Releases every value and deletes every node; the bucket array stays.
    void Clear();

    uint32_t primeIndex = 0;
    uint32_t bucketCount = 0;
    uint32_t count = 0;
    Node** buckets = nullptr;
    uint8_t flag = 0;
    int32_t threshold = 0;
    double loadFactor = 0;

  private:
    Position FirstFrom(uint32_t bucket) const;
    void CopyFrom(const LayerIdToFSGraphicFeatureClassHash& other);
};

}  // namespace DataExtractionUtil
