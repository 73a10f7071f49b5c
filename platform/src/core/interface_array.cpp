// InterfaceArray: an ordered array of object references.
#include "core/interface_array.h"

#include <vector>

#include "com/kw_object.h"

namespace {

// Positions run from 0 to count - 1. Null references are not refused on the way in, so a caller
// must expect null elements.
class InterfaceArray final : public KwObject<IInterfaceArray> {
  public:
    HRESULT get_Count(LONG* count) override {
        if (!count) return E_POINTER;
        *count = static_cast<LONG>(items_.size());
        return S_OK;
    }
    HRESULT get_Element(LONG index, IUnknown** item) override {
        if (!item) return E_POINTER;
        *item = nullptr;
        if (!Valid(index)) return DISP_E_BADINDEX;
        return items_[size_t(index)].CopyTo(item);
    }
    HRESULT Replace(LONG index, IUnknown* item) override {
        if (!Valid(index)) return DISP_E_BADINDEX;
        items_[size_t(index)] = ComPtr<IUnknown>(item);
        return S_OK;
    }
    HRESULT Remove(LONG index) override {
        if (!Valid(index)) return DISP_E_BADINDEX;
        // Later elements move down by one, so a loop removing by index should run from the end.
        items_.erase(items_.begin() + index);
        return S_OK;
    }
    HRESULT RemoveAll() override {
        items_.clear();
        return S_OK;
    }
    HRESULT Add(IUnknown* item) override {
        items_.emplace_back(item);
        return S_OK;
    }
    HRESULT Insert(LONG index, IUnknown* item) override {
        // Valid is not used here, because an index equal to the count is allowed and appends: with
        // 3 elements, 0 to 3 are accepted.
        if (index < 0 || size_t(index) > items_.size()) return DISP_E_BADINDEX;
        items_.insert(items_.begin() + index, ComPtr<IUnknown>(item));
        return S_OK;
    }

  private:
    // The sign is tested before the cast, which would turn a negative index into a huge one.
    bool Valid(LONG i) const { return i >= 0 && size_t(i) < items_.size(); }
    std::vector<ComPtr<IUnknown>> items_;
};

KW_PLATFORM_CLASS(InterfaceArray, CLSID_InterfaceArray, u"Ostrel.Platform.InterfaceArray");

}  // namespace
