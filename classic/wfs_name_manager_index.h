// NameIndex: the registry's text-keyed hash index. 17 buckets that never grow; each chain kept in
// order of hash value, then key, so walking the index gives one stable order for the same keys.
#pragma once

#include <algorithm>
#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "core/hash_proc.h"

template <class Value>
class NameIndex {
  public:
    static constexpr size_t kBuckets = 17;

    // Stores value under key; true when the key was there (its value is then replaced).
    bool Insert(std::u16string_view key, Value value) {
        const ULONG hash = HashProc(key);
        auto& chain = buckets_[hash % kBuckets];
        auto it = LowerBound(chain, hash, key);
        if (it != chain.end() && it->hash == hash && it->key == key) {
            it->value = std::move(value);
            return true;
        }
        chain.insert(it, Node{hash, std::u16string(key), std::move(value)});
        return false;
    }

    // The value of key, or null.
    const Value* Find(std::u16string_view key) const {
        const ULONG hash = HashProc(key);
        const auto& chain = buckets_[hash % kBuckets];
        auto it = LowerBound(chain, hash, key);
        if (it != chain.end() && it->hash == hash && it->key == key) return &it->value;
        return nullptr;
    }

    bool Contains(std::u16string_view key) const { return Find(key) != nullptr; }

    bool Remove(std::u16string_view key) {
        const ULONG hash = HashProc(key);
        auto& chain = buckets_[hash % kBuckets];
        auto it = LowerBound(chain, hash, key);
        if (it == chain.end() || it->hash != hash || it->key != key) return false;
        chain.erase(it);
        return true;
    }

    // Calls f(key, value) for every node, bucket 0 to 16, each chain in its order.
    template <class F>
    void Walk(F&& f) const {
        for (const auto& chain : buckets_)
            for (const auto& node : chain) f(node.key, node.value);
    }

  private:
    struct Node {
        ULONG hash;
        std::u16string key;
        Value value;
    };
    using Chain = std::vector<Node>;

    template <class C>
    static auto LowerBound(C& chain, ULONG hash, std::u16string_view key) {
        return std::lower_bound(chain.begin(), chain.end(), 0, [&](const Node& n, int) {
            return n.hash < hash || (n.hash == hash && std::u16string_view(n.key) < key);
        });
    }

    std::array<Chain, kBuckets> buckets_;
};
