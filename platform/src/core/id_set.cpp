// IdSet: object ids in the order first added, with set operations.
#include "core/id_set.h"

#include <algorithm>
#include <unordered_set>
#include <vector>

#include "com/kw_object.h"

namespace {

// members_ answers whether an id is present, order_ keeps the sequence; both must hold the same
// ids, so each change touches both. Reset and Next walk order_ by the index next_.
class IdSet final : public KwObject<IIdSet, IIdSetOperations> {
  public:
    HRESULT Add(LONG id) override {
        // insert tests and adds in one step; a duplicate keeps its old place and gives S_FALSE.
        if (!members_.insert(id).second) return S_FALSE;
        order_.push_back(id);
        return S_OK;
    }
    HRESULT Remove(LONG id) override {
        if (members_.erase(id) == 0) return S_FALSE;
        // The id was in members_, so find cannot miss. The search is linear in the size of the
        // set.
        auto it = std::find(order_.begin(), order_.end(), id);
        size_t at = size_t(it - order_.begin());
        order_.erase(it);
        // With 5, 7, 9 and next_ at 2, removing 5 moves 9 to index 1; without the step back Next
        // would skip it.
        if (at < next_) --next_;  // a running enumeration keeps its place
        return S_OK;
    }
    HRESULT RemoveAll() override {
        members_.clear();
        order_.clear();
        next_ = 0;
        return S_OK;
    }
    HRESULT Find(LONG id, VARIANT_BOOL* found) override {
        if (!found) return E_POINTER;
        *found = members_.count(id) ? VARIANT_TRUE : VARIANT_FALSE;
        return S_OK;
    }
    HRESULT get_Count(LONG* count) override {
        if (!count) return E_POINTER;
        *count = static_cast<LONG>(order_.size());
        return S_OK;
    }
    HRESULT Reset() override {
        next_ = 0;
        return S_OK;
    }
    HRESULT Next(LONG* id) override {
        if (!id) return E_POINTER;
        // The end is told by S_FALSE, not by -1, which can also be a stored id.
        if (next_ >= order_.size()) {
            *id = -1;
            return S_FALSE;
        }
        *id = order_[next_++];
        return S_OK;
    }

    HRESULT Union(IIdSet* other, IIdSet** result) override {
        return Combine(other, result, [](bool inThis, bool inOther) { return inThis || inOther; });
    }
    HRESULT Difference(IIdSet* other, IIdSet** result) override {
        return Combine(other, result, [](bool inThis, bool inOther) { return inThis && !inOther; });
    }
    HRESULT Intersect(IIdSet* other, IIdSet** result) override {
        return Combine(other, result, [](bool inThis, bool inOther) { return inThis && inOther; });
    }

  private:
    // The other set's ids in its order, read without moving its enumeration when it is ours.
    static HRESULT IdsOf(IIdSet* other, std::vector<LONG>* ids) {
        ids->clear();
        // A null set counts as empty, so Union with null copies this set.
        if (!other) return S_OK;
        if (auto* o = dynamic_cast<IdSet*>(other)) {
            *ids = o->order_;
            return S_OK;
        }
        // A foreign set can be read only through its own enumeration, which is restarted here and
        // left at its end.
        HRESULT hr = other->Reset();
        if (FAILED(hr)) return hr;
        LONG id;
        while ((hr = other->Next(&id)) == S_OK) ids->push_back(id);
        return FAILED(hr) ? hr : S_OK;
    }

    // Ids of this set come first in their order, then those only in the other. For 1, 2 and 2, 3,
    // Union gives 1, 2, 3, Difference 1 and Intersect 2.
    template <class Keep>
    HRESULT Combine(IIdSet* other, IIdSet** result, Keep keep) {
        if (!result) return E_POINTER;
        *result = nullptr;
        std::vector<LONG> otherIds;
        HRESULT hr = IdsOf(other, &otherIds);
        if (FAILED(hr)) return hr;
        std::unordered_set<LONG> otherSet(otherIds.begin(), otherIds.end());
        auto* r = new (std::nothrow) IdSet();
        if (!r) return E_OUTOFMEMORY;
        for (LONG id : order_)
            if (keep(true, otherSet.count(id) != 0)) r->Add(id);
        // A foreign set might yield an id twice; Add drops the repeat.
        for (LONG id : otherIds)
            if (!members_.count(id) && keep(false, true)) r->Add(id);
        *result = r;
        return S_OK;
    }

    std::unordered_set<LONG> members_;
    std::vector<LONG> order_;
    // Index in order_ of the id that Next hands out next; it equals the size once the walk has
    // ended.
    size_t next_ = 0;
};

KW_PLATFORM_CLASS(IdSet, CLSID_IdSet, u"Ostrel.Platform.IdSet");

}  // namespace
