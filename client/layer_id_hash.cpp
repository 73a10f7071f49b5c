/*
 * Implements a chained hash table from integer layer ids to COM objects, with a prime number of
 * buckets. Init sizes the table, and a Position of bucket and node walks it for both callers and
 * Clear. The table holds one reference for each non-null value: CopyFrom adds them and Clear
 * releases them.
 */
#include "client/layer_id_hash.h"

#include <cmath>
#include <limits>
#include <utility>

namespace DataExtractionUtil {

// Must stay in ascending order, because Init takes the first entry that is large enough.
const uint32_t LayerIdToFSGraphicFeatureClassHash::kPrimes[kPrimeCount] = {
    3,        7,         11,        23,        47,        97,        193,      383,
    769,      1531,      3067,      6143,      12281,     24571,     49157,    98299,
    196613,   393209,    786433,    1572869,   3145721,   6291449,   12582917, 25165813,
    50331653, 100663291, 201326611, 402653189, 805306357, 1610612741};

LayerIdToFSGraphicFeatureClassHash::LayerIdToFSGraphicFeatureClassHash() {
    Init(0, kDefaultLoadFactor);
}

LayerIdToFSGraphicFeatureClassHash::~LayerIdToFSGraphicFeatureClassHash() {
    Clear();
    delete[] buckets;
}

// CopyFrom overwrites the bucket pointer without freeing it, so it belongs on a newly made object
// such as this one.
LayerIdToFSGraphicFeatureClassHash::LayerIdToFSGraphicFeatureClassHash(
    const LayerIdToFSGraphicFeatureClassHash& other) {
    CopyFrom(other);
}

LayerIdToFSGraphicFeatureClassHash& LayerIdToFSGraphicFeatureClassHash::operator=(
    const LayerIdToFSGraphicFeatureClassHash& other) {
    if (this == &other) return *this;
    // Built aside first, so a failed copy leaves this table as it was.
    LayerIdToFSGraphicFeatureClassHash copy(other);
    // After the swaps the local copy owns the old buckets, and its destructor releases their
    // values and nodes.
    std::swap(primeIndex, copy.primeIndex);
    std::swap(bucketCount, copy.bucketCount);
    std::swap(count, copy.count);
    std::swap(buckets, copy.buckets);
    std::swap(flag, copy.flag);
    std::swap(threshold, copy.threshold);
    std::swap(loadFactor, copy.loadFactor);
    return *this;
}

// Sizes an empty table for n entries at load factor f. For n = 100 and f = 0.75, needed is 133,
// the first prime not below it is 193, and the threshold is 144.75 cut to 144. A factor of 0 or
// NaN gives 3 buckets and a threshold of 0.
void LayerIdToFSGraphicFeatureClassHash::Init(uint32_t n, double f) {
    if (buckets) {
        Clear();
        delete[] buckets;
        buckets = nullptr;
    }
    primeIndex = 0;
    bucketCount = 0;
    count = 0;
    flag = 1;
    threshold = 0;
    loadFactor = f;

    // Kept as a double: a tiny load factor would overflow any integer type.
    double needed = (f == 0 || std::isnan(f)) ? 0.0 : std::trunc(n / f);
    // Preset to the largest prime, which stands if no entry reaches needed.
    primeIndex = kPrimeCount - 1;
    for (uint32_t i = 0; i < kPrimeCount; ++i) {
        if (kPrimes[i] >= needed) {
            primeIndex = i;
            break;
        }
    }
    bucketCount = kPrimes[primeIndex];
    double limit = bucketCount * f;
    // NaN and out-of-range limits are settled first, since converting them to int32_t would be
    // undefined.
    if (std::isnan(limit))
        threshold = 0;
    else if (limit >= static_cast<double>(std::numeric_limits<int32_t>::max()))
        threshold = std::numeric_limits<int32_t>::max();
    else if (limit <= static_cast<double>(std::numeric_limits<int32_t>::min()))
        threshold = std::numeric_limits<int32_t>::min();
    else
        threshold = static_cast<int32_t>(limit);
    buckets = new Node*[bucketCount]();
}

LayerIdToFSGraphicFeatureClassHash::Position LayerIdToFSGraphicFeatureClassHash::FirstFrom(
    uint32_t bucket) const {
    for (uint32_t b = bucket; b < bucketCount; ++b)
        if (buckets[b]) return {static_cast<int32_t>(b), buckets[b]};
    // A null node marks the end; NextEntry tests the node, not the bucket.
    return {-1, nullptr};
}

LayerIdToFSGraphicFeatureClassHash::Position LayerIdToFSGraphicFeatureClassHash::FirstPosition()
    const {
    return FirstFrom(0);
}

// Returns the entry at position and then moves on, so position already points at the following
// entry. The value comes without an added reference.
bool LayerIdToFSGraphicFeatureClassHash::NextEntry(Position& position, int32_t* key,
                                                   IUnknown** value) const {
    if (!position.node) return false;
    if (key) *key = position.node->key;
    if (value) *value = position.node->value;
    if (position.node->next)
        position.node = position.node->next;
    else
        position = FirstFrom(static_cast<uint32_t>(position.bucket) + 1);
    return true;
}

void LayerIdToFSGraphicFeatureClassHash::Clear() {
    // Values are released here too, so clearing a table leaks no reference.
    Position position = FirstPosition();
    IUnknown* value = nullptr;
    while (NextEntry(position, nullptr, &value))
        if (value) value->Release();
    // Nodes are freed in a second pass, as the walk above still follows their next pointers. The
    // bucket array itself stays for reuse.
    for (uint32_t b = 0; b < bucketCount; ++b) {
        Node* node = buckets[b];
        while (node) {
            Node* next = node->next;
            delete node;
            node = next;
        }
        buckets[b] = nullptr;
    }
    count = 0;
}

void LayerIdToFSGraphicFeatureClassHash::CopyFrom(const LayerIdToFSGraphicFeatureClassHash& other) {
    primeIndex = other.primeIndex;
    bucketCount = other.bucketCount;
    count = other.count;
    flag = other.flag;
    threshold = other.threshold;
    loadFactor = other.loadFactor;
    buckets = new Node*[bucketCount]();
    for (uint32_t b = 0; b < bucketCount; ++b) {
        // Appending through the tail pointer keeps each chain in its original order, and equal
        // bucket counts let nodes stay in the same bucket without rehashing.
        Node** tail = &buckets[b];
        for (const Node* from = other.buckets ? other.buckets[b] : nullptr; from;
             from = from->next) {
            *tail = new Node{from->key, from->value, nullptr};
            if (from->value) from->value->AddRef();
            tail = &(*tail)->next;
        }
    }
}

}  // namespace DataExtractionUtil
