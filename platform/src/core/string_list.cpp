// StringList: an ordered list of texts.
#include "core/string_list.h"

#include <vector>

#include "com/kw_object.h"
#include "core/case_map.h"

namespace {

// Indexes are zero-based, and the methods that take one answer DISP_E_BADINDEX for any outside 0
// to count - 1, without changing the list. Nothing here locks items_, so threads that share a list
// have to take turns.
class StringList final : public KwObject<IStringList> {
  public:
    HRESULT get_Count(LONG* count) override {
        if (!count) return E_POINTER;
        *count = static_cast<LONG>(items_.size());
        return S_OK;
    }
    HRESULT get_Item(LONG index, BSTR* text) override {
        if (!text) return E_POINTER;
        *text = nullptr;
        // text is already null here, so after a bad index the caller does not hold a stray
        // pointer.
        if (!Valid(index)) return DISP_E_BADINDEX;
        return items_[size_t(index)].CopyTo(text);
    }
    HRESULT put_Item(LONG index, BSTR text) override {
        if (!Valid(index)) return DISP_E_BADINDEX;
        items_[size_t(index)] = Copy(text);
        return S_OK;
    }
    HRESULT Remove(LONG index) override {
        if (!Valid(index)) return DISP_E_BADINDEX;
        // Later items move down by one, so a caller removing several goes from the highest index
        // down.
        items_.erase(items_.begin() + index);
        return S_OK;
    }
    HRESULT RemoveAll() override {
        items_.clear();
        return S_OK;
    }
    HRESULT Add(BSTR text) override {
        items_.push_back(Copy(text));
        return S_OK;
    }
    HRESULT Find(BSTR text, VARIANT_BOOL ignoreCase, LONG* index) override {
        if (!index) return E_POINTER;
        *index = -1;
        // The first match wins; with none, index stays -1 and the call still succeeds.
        for (size_t i = 0; i < items_.size(); ++i) {
            std::u16string_view v = items_[i].View();
            if (ignoreCase ? KwEqualsNoCase(v, BstrView(text)) : v == BstrView(text)) {
                *index = static_cast<LONG>(i);
                break;
            }
        }
        return S_OK;
    }

  private:
    bool Valid(LONG i) const { return i >= 0 && size_t(i) < items_.size(); }
    // A null text is accepted and stored as a default BString.
    static BString Copy(BSTR s) { return s ? BString(BstrView(s)) : BString(); }
    std::vector<BString> items_;
};

KW_PLATFORM_CLASS(StringList, CLSID_StringList, u"Ostrel.Platform.StringList");

}  // namespace
