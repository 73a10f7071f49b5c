// PropertySet: named VARIANT values; names are compared without case.
#include "core/property_set.h"

#include <utility>
#include <vector>

#include "com/kw_object.h"
#include "core/change_stamp.h"
#include "core/clone.h"
#include "core/variant.h"
#include "core/variant_equal.h"

namespace {

// Properties stay in the order first set, and no two names differ only by case, since SetProperty
// looks a name up before it adds one. stamp_ grows with each change, so a caller can notice
// changes by comparing stamps.
class PropertySet final : public KwObject<IPropertySet, IClone, IChangeStamp> {
  public:
    HRESULT get_Count(LONG* count) override {
        if (!count) return E_POINTER;
        *count = static_cast<LONG>(items_.size());
        return S_OK;
    }

    HRESULT GetProperty(BSTR name, VARIANT* value) override {
        if (!value) return E_POINTER;
        // Clearing reads the old content, so the caller must pass an initialized VARIANT. It stays
        // empty if the name is unknown, which gives S_FALSE.
        VariantClear(value);
        const Item* it = FindItem(BstrView(name));
        if (!it) return S_FALSE;
        return VariantCopy(value, &it->value);
    }

    HRESULT GetPropertyAt(LONG index, BSTR* name, VARIANT* value) override {
        if (index < 0 || size_t(index) >= items_.size()) return DISP_E_BADINDEX;
        const Item& it = items_[size_t(index)];
        // Either output may be null if the caller wants just the other.
        if (name) {
            HRESULT hr = it.name.CopyTo(name);
            if (FAILED(hr)) return hr;
        }
        if (value) {
            VariantClear(value);
            return VariantCopy(value, &it.value);
        }
        return S_OK;
    }

    HRESULT RemoveProperty(BSTR name) override {
        for (auto i = items_.begin(); i != items_.end(); ++i) {
            if (i->name.EqualsNoCase(BstrView(name))) {
                // erase invalidates i, so the loop must end here; names are unique, so nothing
                // else could match.
                items_.erase(i);
                ++stamp_;
                return S_OK;
            }
        }
        return S_FALSE;
    }

    HRESULT SetProperty(BSTR name, const VARIANT& value) override {
        // SysStringLen gives 0 for a null BSTR too, so null and empty names are both refused.
        if (SysStringLen(name) == 0) return E_INVALIDARG;
        Variant copy;
        // Copied before anything is touched, so a failure leaves the set and its stamp as they
        // were.
        HRESULT hr = VariantCopy(&copy, &value);
        if (FAILED(hr)) return hr;
        // An existing property keeps its place and the spelling of its name; just the value
        // changes.
        if (Item* it = FindItem(BstrView(name))) {
            // Setting the value a property has is no change.
            if (!KwVariantsEqual(it->value, copy)) ++stamp_;
            it->value = std::move(copy);
            return S_OK;
        }
        items_.push_back(Item{BString(BstrView(name)), std::move(copy)});
        ++stamp_;
        return S_OK;
    }

    HRESULT RemoveAll() override {
        // Emptying an empty set is no change.
        if (!items_.empty()) ++stamp_;
        items_.clear();
        return S_OK;
    }

    HRESULT get_ChangeStamp(ULONG* stamp) override {
        if (!stamp) return E_POINTER;
        *stamp = stamp_;
        return S_OK;
    }

    HRESULT Clone(IClone** out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        auto* copy = new (std::nothrow) PropertySet();
        if (!copy) return E_OUTOFMEMORY;
        // CopyFrom raises the new object's stamp from 0 to 1; the source's stamp is not carried
        // over.
        HRESULT hr = copy->CopyFrom(*this);
        if (FAILED(hr)) {
            copy->Release();
            return hr;
        }
        *out = copy;
        return S_OK;
    }

    // Replaces all properties by copies of the source's. Null gives E_POINTER, an object of
    // another class E_INVALIDARG.
    HRESULT Assign(IClone* source) override {
        auto* src = dynamic_cast<PropertySet*>(source);
        if (!src) return source ? E_INVALIDARG : E_POINTER;
        // Assigning a set to itself is no change and leaves the stamp alone.
        if (src == this) return S_OK;
        return CopyFrom(*src);
    }

    HRESULT IsEqual(IClone* other, VARIANT_BOOL* equal) override {
        if (!equal) return E_POINTER;
        *equal = VARIANT_FALSE;
        auto* o = dynamic_cast<PropertySet*>(other);
        if (!o) return other ? S_OK : E_POINTER;
        // With equal counts and unique names, finding each of our items in the other set is
        // enough; the order does not matter.
        if (o->items_.size() != items_.size()) return S_OK;
        for (const Item& it : items_) {
            const Item* m = o->FindItem(it.name.View());
            if (!m || !KwVariantsEqual(it.value, m->value)) return S_OK;
        }
        *equal = VARIANT_TRUE;
        return S_OK;
    }

    // Compares object identity, not content: a fresh clone is equal but not identical.
    HRESULT IsIdentical(IClone* other, VARIANT_BOOL* identical) override {
        if (!identical) return E_POINTER;
        *identical =
            KwIsSameObject(static_cast<IClone*>(this), other) ? VARIANT_TRUE : VARIANT_FALSE;
        return S_OK;
    }

  private:
    struct Item {
        BString name;
        Variant value;
    };

    // Linear search; the length test spares most case-blind comparisons. The pointer holds only
    // until items_ next changes.
    Item* FindItem(std::u16string_view name) {
        for (Item& it : items_)
            if (it.name.Length() == name.size() && it.name.EqualsNoCase(name)) return &it;
        return nullptr;
    }

    // Deep copy: texts and arrays are duplicated, objects that can clone themselves are cloned,
    // other objects are shared.
    HRESULT CopyFrom(const PropertySet& src) {
        // Built aside and moved in once complete, so a failure halfway leaves the present
        // properties intact.
        std::vector<Item> items;
        items.reserve(src.items_.size());
        for (const Item& it : src.items_) {
            Item n{it.name, Variant()};
            if ((it.value.vt == VT_UNKNOWN || it.value.vt == VT_DISPATCH) && it.value.punkVal) {
                ComPtr<IClone> c;
                ComPtr<IClone> copy;
                // If the object has no IClone or its cloning fails, control falls through to
                // VariantCopy, which shares it.
                if (SUCCEEDED(c.QueryFrom(it.value.punkVal)) && SUCCEEDED(c->Clone(copy.Put())) &&
                    copy) {
                    n.value.vt = it.value.vt;
                    // Detach hands the clone's reference over to n.value; otherwise copy would
                    // release it at the end of the block.
                    n.value.punkVal = copy.Detach();
                    items.push_back(std::move(n));
                    continue;
                }
            }
            HRESULT hr = VariantCopy(&n.value, &it.value);
            if (FAILED(hr)) return hr;
            items.push_back(std::move(n));
        }
        items_ = std::move(items);
        // Counts as a change even if the new content equals the old.
        ++stamp_;
        return S_OK;
    }

    std::vector<Item> items_;
    ULONG stamp_ = 0;
};

KW_PLATFORM_CLASS(PropertySet, CLSID_PropertySet, u"Ostrel.Platform.PropertySet");

}  // namespace
