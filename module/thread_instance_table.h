// The singleton factory's table of per-thread instances: 17 buckets, each chain kept in ascending
// order of the hash value (thread id shifted right by 4).
#pragma once

#include <cstdint>
#include <utility>

template <class Value>
class ThreadInstanceTable {
  public:
    static constexpr uint32_t kBucketCount = 17;

    ThreadInstanceTable() = default;
    ThreadInstanceTable(const ThreadInstanceTable&) = delete;
    ThreadInstanceTable& operator=(const ThreadInstanceTable&) = delete;
    ~ThreadInstanceTable() { Clear(); }

    // The value stored for key, or null.
    Value* Find(uint32_t key) {
        const uint32_t hash = key >> 4;
        for (Node* n = buckets_[hash % kBucketCount]; n; n = n->next) {
            if (n->hash < hash) continue;
            if (n->hash > hash) break;
            if (n->key == key) return &n->value;
        }
        return nullptr;
    }

    // Stores value under key, replacing what was there.
    void Insert(uint32_t key, Value value) {
        const uint32_t hash = key >> 4;
        Node** link = &buckets_[hash % kBucketCount];
        while (*link && (*link)->hash <= hash) {
            if ((*link)->hash == hash && (*link)->key == key) {
                (*link)->value = std::move(value);
                return;
            }
            link = &(*link)->next;
        }
        *link = new Node{key, std::move(value), *link, hash};
    }

    // Removes key and hands its value out; false when it is not there.
    bool Remove(uint32_t key, Value* out) {
        const uint32_t hash = key >> 4;
        for (Node** link = &buckets_[hash % kBucketCount]; *link; link = &(*link)->next) {
            Node* n = *link;
            if (n->hash < hash) continue;
            if (n->hash > hash) break;
            if (n->key == key) {
                if (out) *out = std::move(n->value);
                *link = n->next;
                delete n;
                return true;
            }
        }
        return false;
    }

    // Frees every node; the values are dropped as they are.
    void Clear() {
        for (Node*& head : buckets_) {
            while (Node* n = head) {
                head = n->next;
                delete n;
            }
        }
    }

    uint32_t BucketOf(uint32_t key) const { return (key >> 4) % kBucketCount; }

  private:
    struct Node {
        uint32_t key;
        Value value;
        Node* next;
        uint32_t hash;
    };
    Node* buckets_[kBucketCount] = {};
};
