// UidGenerator: one GUID, generated on demand and read in registry form.
#include "core/uid_generator.h"

#include "com/kw_object.h"

namespace {

// Holds a single GUID that can be set, generated, compared and exchanged as text or as a VARIANT.
// It is all zeros until one of the setters or Generate has run.
class UidGenerator final : public KwObject<IUid> {
  public:
    HRESULT get_Guid(GUID* out) override {
        if (!out) return E_POINTER;
        *out = guid_;
        return S_OK;
    }
    HRESULT put_Guid(REFGUID value) override {
        guid_ = value;
        return S_OK;
    }
    HRESULT FromString(BSTR text) override {
        // Parsed into a local so that malformed text leaves the stored GUID unchanged.
        GUID g;
        if (!GuidFromString(BstrView(text), &g)) return E_INVALIDARG;
        guid_ = g;
        return S_OK;
    }
    HRESULT Equals(IUid* other, VARIANT_BOOL* equal) override {
        if (!equal) return E_POINTER;
        *equal = VARIANT_FALSE;
        // A null object is simply not equal, and not an error.
        if (!other) return S_OK;
        GUID g;
        HRESULT hr = other->get_Guid(&g);
        if (FAILED(hr)) return hr;
        *equal = g == guid_ ? VARIANT_TRUE : VARIANT_FALSE;
        return S_OK;
    }
    HRESULT get_Value(VARIANT* value) override {
        if (!value) return E_POINTER;
        // Releases what the caller's VARIANT held, so it must be initialized before the call.
        VariantClear(value);
        std::u16string text = GuidToU16String(guid_);
        value->bstrVal = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
        if (!value->bstrVal) return E_OUTOFMEMORY;
        // The type is set only after the allocation succeeded; on failure the VARIANT stays empty.
        value->vt = VT_BSTR;
        return S_OK;
    }
    HRESULT put_Value(const VARIANT& value) override {
        if (value.vt != VT_BSTR) return E_INVALIDARG;
        return FromString(value.bstrVal);
    }
    HRESULT Generate() override { return CoCreateGuid(&guid_); }

  private:
    GUID guid_{};
};

KW_PLATFORM_CLASS(UidGenerator, CLSID_UidGenerator, u"Ostrel.Platform.UidGenerator");

}  // namespace
