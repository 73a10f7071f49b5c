// TableEnumeration: tables collected by a caller and handed out one by one.
#include "core/table_enumeration.h"

#include <vector>

#include "com/kw_object.h"

namespace {

// One object is both the collection and its enumerator, so the position next_ is shared by
// everyone who holds it.
class TableEnumeration final : public KwObject<ITableCollection, IEnumDataset> {
  public:
    HRESULT Add(IUnknown* item) override {
        if (!item) return E_POINTER;
        items_.emplace_back(item);
        return S_OK;
    }
    HRESULT get_Count(LONG* count) override {
        if (!count) return E_POINTER;
        *count = static_cast<LONG>(items_.size());
        return S_OK;
    }
    HRESULT RemoveAll() override {
        items_.clear();
        // With the old position kept, tables added after this would be passed over.
        next_ = 0;
        return S_OK;
    }
    HRESULT Next(IUnknown** item) override {
        if (!item) return E_POINTER;
        *item = nullptr;
        // The end is not final: next_ stays at the count, so a table added later is given by the
        // following call.
        if (next_ >= items_.size()) return S_FALSE;
        return items_[next_++].CopyTo(item);
    }
    HRESULT Reset() override {
        next_ = 0;
        return S_OK;
    }

  private:
    std::vector<ComPtr<IUnknown>> items_;
    size_t next_ = 0;
};

KW_PLATFORM_CLASS(TableEnumeration, CLSID_TableEnumeration, u"Ostrel.Platform.TableEnumeration");

}  // namespace
