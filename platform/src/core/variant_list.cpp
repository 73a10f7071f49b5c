// VariantList: an ordered list of VARIANT values.
#include "core/variant_list.h"

#include <vector>

#include "com/kw_object.h"
#include "core/variant.h"

namespace {

// Holds its own copies, made with VariantCopy, under zero-based indexes.
class VariantList final : public KwObject<IVariantList> {
  public:
    HRESULT get_Count(LONG* count) override {
        if (!count) return E_POINTER;
        *count = static_cast<LONG>(items_.size());
        return S_OK;
    }
    HRESULT get_Item(LONG index, VARIANT* value) override {
        if (!value) return E_POINTER;
        // value must be an initialised VARIANT, since its old content is released here; with a bad
        // index it comes back as VT_EMPTY.
        VariantClear(value);
        if (!Valid(index)) return DISP_E_BADINDEX;
        return VariantCopy(value, &items_[size_t(index)]);
    }
    HRESULT put_Item(LONG index, const VARIANT& value) override {
        if (!Valid(index)) return DISP_E_BADINDEX;
        // Copied aside first: if the copy fails, the old item stays as it was.
        Variant copy;
        HRESULT hr = VariantCopy(&copy, &value);
        if (FAILED(hr)) return hr;
        items_[size_t(index)] = std::move(copy);
        return S_OK;
    }
    HRESULT Remove(LONG index) override {
        if (!Valid(index)) return DISP_E_BADINDEX;
        // Later items move down by one index.
        items_.erase(items_.begin() + index);
        return S_OK;
    }
    HRESULT RemoveAll() override {
        items_.clear();
        return S_OK;
    }
    HRESULT Add(const VARIANT& value) override {
        // The list grows only once the copy has succeeded, so a failure leaves no empty item
        // behind.
        Variant copy;
        HRESULT hr = VariantCopy(&copy, &value);
        if (FAILED(hr)) return hr;
        items_.push_back(std::move(copy));
        return S_OK;
    }

  private:
    bool Valid(LONG i) const { return i >= 0 && size_t(i) < items_.size(); }
    std::vector<Variant> items_;
};

KW_PLATFORM_CLASS(VariantList, CLSID_VariantList, u"Ostrel.Platform.VariantList");

}  // namespace
