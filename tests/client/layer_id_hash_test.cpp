// The exported layer-id hash table: sizing, iteration order and reference ownership.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "client/layer_id_hash.h"

namespace {

using DataExtractionUtil::LayerIdToFSGraphicFeatureClassHash;
using Node = LayerIdToFSGraphicFeatureClassHash::Node;

// Counts its references; never deleted by Release.
class Counted final : public IUnknown {
  public:
    HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    ULONG AddRef() override { return ++refs; }
    ULONG Release() override { return --refs; }
    int refs = 1;  // the one the table owns
};

// Puts key -> value at the head of bucket's chain, as an insertion would.
void Put(LayerIdToFSGraphicFeatureClassHash& table, uint32_t bucket, int32_t key, IUnknown* value) {
    // The old head is read into the new node before the slot is overwritten, so the chain stays
    // linked. The caller picks the bucket, and nothing is hashed, resized or checked for
    // duplicates. The value's reference passes to the table without AddRef, which matches Counted
    // starting at 1.
    table.buckets[bucket] = new Node{key, value, table.buckets[bucket]};
    ++table.count;
}

std::vector<int32_t> Keys(const LayerIdToFSGraphicFeatureClassHash& table) {
    std::vector<int32_t> keys;
    // The position is the whole state of the walk: NextEntry moves it on and returns false once
    // the entries run out.
    auto position = table.FirstPosition();
    int32_t key = 0;
    IUnknown* value = nullptr;
    while (table.NextEntry(position, &key, &value)) keys.push_back(key);
    // At the end the position must be back at "no bucket, no node", also for an empty table.
    EXPECT_EQ(position.bucket, -1);
    EXPECT_EQ(position.node, nullptr);
    return keys;
}

TEST(LayerIdHash, NewTableHasThreeEmptyBuckets) {
    LayerIdToFSGraphicFeatureClassHash table;
    EXPECT_EQ(table.primeIndex, 0u);
    EXPECT_EQ(table.bucketCount, 3u);
    EXPECT_EQ(table.count, 0u);
    EXPECT_EQ(table.flag, 1);
    // The product is cut to an integer, not rounded.
    EXPECT_EQ(table.threshold, 2);  // 3 x 0.667 = 2.001
    EXPECT_DOUBLE_EQ(table.loadFactor, 0.667);
    ASSERT_NE(table.buckets, nullptr);
    for (uint32_t b = 0; b < 3; ++b) EXPECT_EQ(table.buckets[b], nullptr);
    EXPECT_TRUE(Keys(table).empty());
}

TEST(LayerIdHash, InitSizesByTheFirstPrimeAtLeastSizeOverLoadFactor) {
    const struct {
        uint32_t n;
        double f;
        uint32_t primeIndex, bucketCount;
        int32_t threshold;
    } cases[] = {
        {0, 0.667, 0, 3, 2},                   // needed 0
        {2, 0.667, 0, 3, 2},                   // 2 / 0.667 = 2.998 -> 2
        {3, 0.667, 1, 7, 4},                   // 4.497 -> 4; 7 x 0.667 = 4.669
        {10, 0.5, 3, 23, 11},                  // 20 -> 23; 11.5
        {23, 1.0, 3, 23, 23},                  // a prime equal to needed is taken
        {24, 1.0, 4, 47, 47},                  // 24 -> 47
        {1, 0.001, 9, 1531, 1},                // 1000 -> 1531; 1.531
        {100, 0.0, 0, 3, 0},                   // no load factor: needed 0
        {1000000, 0.5, 20, 3145721, 1572860},  // 2000000 -> 3145721; 1572860.5
    };
    for (const auto& c : cases) {
        LayerIdToFSGraphicFeatureClassHash table;
        // The table already has its three buckets from construction, so Init has to replace them.
        // For n = 3 and f = 0.667 it needs 4, takes the prime 7 and sets the threshold to 4, where
        // rounding 4.669 would give 5.
        table.Init(c.n, c.f);
        EXPECT_EQ(table.primeIndex, c.primeIndex) << c.n << " " << c.f;
        EXPECT_EQ(table.bucketCount, c.bucketCount) << c.n << " " << c.f;
        EXPECT_EQ(table.threshold, c.threshold) << c.n << " " << c.f;
        EXPECT_EQ(table.count, 0u);
        EXPECT_EQ(table.flag, 1);
        // Reading the last slot checks that the array has its full length and was cleared.
        EXPECT_EQ(table.buckets[c.bucketCount - 1], nullptr);
    }
    LayerIdToFSGraphicFeatureClassHash table;
    // NaN has to end up like a load factor of 0, with the smallest table, although it is stored as
    // given.
    table.Init(100, std::numeric_limits<double>::quiet_NaN());
    EXPECT_EQ(table.bucketCount, 3u);
    EXPECT_TRUE(std::isnan(table.loadFactor));
}

TEST(LayerIdHash, IteratesInBucketThenChainOrder) {
    LayerIdToFSGraphicFeatureClassHash table;
    Put(table, 2, 20, nullptr);
    Put(table, 0, 1, nullptr);
    Put(table, 0, 2, nullptr);  // head of bucket 0
    // Bucket 0 comes first, newest entry before older, so 2 precedes 1. The 20 was put in first
    // but sits in bucket 2 and comes last.
    EXPECT_EQ(Keys(table), (std::vector<int32_t>{2, 1, 20}));
}

TEST(LayerIdHash, DestructionAndClearReleaseEachValueOnceAndSkipNulls) {
    // Declared outside the block so that the counts can still be read after the table is gone.
    Counted a, b;
    {
        LayerIdToFSGraphicFeatureClassHash table;
        Put(table, 0, 1, &a);
        Put(table, 0, 2, nullptr);
        Put(table, 2, 3, &b);
    }
    EXPECT_EQ(a.refs, 0);
    EXPECT_EQ(b.refs, 0);

    Counted c;
    LayerIdToFSGraphicFeatureClassHash table;
    Put(table, 1, 7, &c);
    // Clear leaves a usable table with its bucket array in place, not a null pointer.
    table.Clear();
    EXPECT_EQ(c.refs, 0);
    EXPECT_EQ(table.count, 0u);
    EXPECT_EQ(table.bucketCount, 3u);
    EXPECT_EQ(table.buckets[1], nullptr);
}

TEST(LayerIdHash, CopiesOwnTheirNodesAndReferences) {
    Counted a, b;
    {
        LayerIdToFSGraphicFeatureClassHash source;
        // Gives seven buckets; the three of a new table would not include bucket 5 used below.
        source.Init(3, 0.667);
        Put(source, 5, 50, &a);
        Put(source, 5, 51, nullptr);
        Put(source, 1, 10, &b);
        {
            LayerIdToFSGraphicFeatureClassHash copy;
            Counted old;
            Put(copy, 0, 99, &old);
            copy = source;
            EXPECT_EQ(old.refs, 0);  // what the target held is released
            // Separate arrays are needed because each table frees its own nodes.
            EXPECT_NE(copy.buckets, source.buckets);
            EXPECT_EQ(copy.bucketCount, 7u);
            EXPECT_EQ(copy.primeIndex, 1u);
            EXPECT_EQ(copy.threshold, 4);
            EXPECT_EQ(copy.count, 3u);
            // Bucket 5 must keep 51 ahead of 50; a copy that pushed nodes at the head would
            // reverse the chain.
            EXPECT_EQ(Keys(copy), (std::vector<int32_t>{10, 51, 50}));
            // One reference for the source and one for the copy.
            EXPECT_EQ(a.refs, 2);
            EXPECT_EQ(b.refs, 2);

            LayerIdToFSGraphicFeatureClassHash constructed(copy);
            // Self-assignment must not release the nodes before reading them.
            copy = copy;
            EXPECT_EQ(Keys(copy), Keys(constructed));
            // Source, copy and constructed hold one reference each, and the self-assignment added
            // none.
            EXPECT_EQ(a.refs, 3);
        }
        // Both copies are gone, and the source still has its own reference and its entries.
        EXPECT_EQ(a.refs, 1);
        EXPECT_EQ(b.refs, 1);
        EXPECT_EQ(Keys(source), (std::vector<int32_t>{10, 51, 50}));
    }
    EXPECT_EQ(a.refs, 0);
    EXPECT_EQ(b.refs, 0);
}

}  // namespace
