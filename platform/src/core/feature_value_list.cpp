/*
 * Keeps a growing list of VARIANT values behind the IFeatureValueList interface, with indexes from
 * 0 and DISP_E_BADINDEX for those outside the list.
 */
#include "core/feature_value_list.h"

#include <vector>

#include "com/kw_object.h"
#include "core/variant.h"

namespace {

class FeatureValueList final : public KwObject<IFeatureValueList> {
  public:
    HRESULT get_Count(LONG* count) override {
        if (!count) return E_POINTER;
        *count = static_cast<LONG>(values_.size());
        return S_OK;
    }
    HRESULT get_Item(LONG index, VARIANT* value) override {
        if (!value) return E_POINTER;
        // Cleared before the index is tested, so a bad index leaves an empty value. The caller
        // must therefore pass an initialised VARIANT.
        VariantClear(value);
        if (index < 0 || size_t(index) >= values_.size()) return DISP_E_BADINDEX;
        return VariantCopy(value, &values_[size_t(index)]);
    }
    HRESULT Add(const VARIANT& value) override {
        values_.emplace_back(value);
        return S_OK;
    }
    HRESULT put_Item(LONG index, const VARIANT& value) override {
        // The sign is tested before the cast, which would turn a negative index into a huge one.
        if (index < 0 || size_t(index) >= values_.size()) return DISP_E_BADINDEX;
        values_[size_t(index)] = Variant(value);
        return S_OK;
    }

  private:
    std::vector<Variant> values_;
};

KW_PLATFORM_CLASS(FeatureValueList, CLSID_FeatureValueList, u"vornPlatform.FeatureValueList");

}  // namespace
