// XmlNamespaces and XmlFlags: the small lists a writer and a serialization take.
#include <string>
#include <utility>
#include <vector>

#include "com/bstr.h"
#include "com/kw_object.h"
#include "core/change_stamp.h"
#include "xml/xml_lists.h"
#include "xml/xml_lists_direct.h"

namespace {

HRESULT CopyOut(const std::u16string& s, BSTR* out) {
    if (!out) return E_POINTER;
    *out = SysAllocStringLen(s.data(), UINT(s.size()));
    return *out ? S_OK : E_OUTOFMEMORY;
}

// Keeps the declarations in the order they were added, repeated prefixes included. Item does not
// check its index, which must be below ItemCount, and its views hold only until the next Add.
class XmlNamespaces final : public KwObject<IXMLNamespaces, IXMLListDirect> {
  public:
    size_t ItemCount() override { return items_.size(); }
    void Item(size_t index, std::u16string_view* prefix, std::u16string_view* ns,
              std::u16string_view* unused) override {
        *prefix = items_[index].first;
        *ns = items_[index].second;
        *unused = {};
    }
    HRESULT Add(LPCOLESTR prefix, LPCOLESTR namespaceUri) override {
        // An empty namespace is accepted, only a null one is refused. A null prefix is stored as
        // an empty one, which stands for the default namespace.
        if (!namespaceUri) return E_INVALIDARG;
        items_.emplace_back(prefix ? prefix : u"", namespaceUri);
        return S_OK;
    }
    HRESULT get_Count(LONG* count) override {
        if (!count) return E_POINTER;
        *count = LONG(items_.size());
        return S_OK;
    }
    HRESULT get_Prefix(LONG index, BSTR* prefix) override {
        if (!prefix) return E_POINTER;
        *prefix = nullptr;
        if (index < 0 || size_t(index) >= items_.size()) return DISP_E_BADINDEX;
        return CopyOut(items_[size_t(index)].first, prefix);
    }
    HRESULT get_NamespaceURI(LONG index, BSTR* namespaceUri) override {
        if (!namespaceUri) return E_POINTER;
        *namespaceUri = nullptr;
        if (index < 0 || size_t(index) >= items_.size()) return DISP_E_BADINDEX;
        return CopyOut(items_[size_t(index)].second, namespaceUri);
    }

  private:
    std::vector<std::pair<std::u16string, std::u16string>> items_;
};

// A small map searched from the front, with names compared exactly, case included. The stamp moves
// when a flag is added or flips, so a caller that keeps flag values can compare stamps instead of
// asking for each flag again.
class XmlFlags final : public KwObject<IXMLFlags, IChangeStamp> {
  public:
    HRESULT Set(LPCOLESTR name, VARIANT_BOOL value) override {
        if (!name) return E_INVALIDARG;
        for (auto& f : flags_) {
            if (f.first == name) {
                // Setting the value a flag has is no change.
                if ((f.second != VARIANT_FALSE) != (value != VARIANT_FALSE)) ++stamp_;
                // The raw value is kept, and Get evens it out: going from 1 to VARIANT_TRUE (-1)
                // changes what is stored but neither the stamp nor what Get returns.
                f.second = value;
                return S_OK;
            }
        }
        flags_.emplace_back(name, value);
        // A new flag counts as a change even when it is false, since Get now answers S_OK for it
        // instead of S_FALSE.
        ++stamp_;
        return S_OK;
    }
    HRESULT get_ChangeStamp(ULONG* stamp) override {
        if (!stamp) return E_POINTER;
        *stamp = stamp_;
        return S_OK;
    }
    HRESULT Get(LPCOLESTR name, VARIANT_BOOL* value) override {
        if (!value) return E_POINTER;
        *value = VARIANT_FALSE;
        if (!name) return E_INVALIDARG;
        // Writers ask for their flags once per geometry: the name is measured once.
        const std::u16string_view wanted(name);
        for (auto& f : flags_) {
            if (f.first.size() == wanted.size() && f.first == wanted) {
                *value = f.second ? VARIANT_TRUE : VARIANT_FALSE;
                return S_OK;
            }
        }
        // An unknown flag reads as false, and S_FALSE tells it from one that was set to false.
        return S_FALSE;
    }

  private:
    std::vector<std::pair<std::u16string, VARIANT_BOOL>> flags_;
    // Wraps around on overflow, so stamps are to be compared for equality, not for order.
    ULONG stamp_ = 0;
};

}  // namespace

KW_PLATFORM_CLASS(XmlNamespaces, CLSID_XmlNamespaces, u"vornPlatform.XmlNamespaces");
KW_PLATFORM_CLASS(XmlFlags, CLSID_XmlFlags, u"vornPlatform.XmlFlags");
