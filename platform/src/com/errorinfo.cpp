/*
 * Carries rich error details from the code that fails to the code that reports, through one slot
 * per thread. An object is filled through ICreateErrorInfo and read through IErrorInfo;
 * SetErrorInfo puts it in the slot and GetErrorInfo takes it out again. Details set on one thread
 * are not visible on another.
 */
#include "com/errorinfo.h"

#include <string>

#include "com/kw_object.h"

namespace {

class ErrorInfo final : public KwObject<IErrorInfo, ICreateErrorInfo> {
  public:
    HRESULT GetGUID(GUID* out) override {
        if (!out) return E_INVALIDARG;
        *out = guid_;
        return S_OK;
    }
    HRESULT GetSource(BSTR* out) override { return Give(source_, out); }
    HRESULT GetDescription(BSTR* out) override { return Give(description_, out); }
    HRESULT GetHelpFile(BSTR* out) override { return Give(helpFile_, out); }
    HRESULT GetHelpContext(DWORD* out) override {
        if (!out) return E_INVALIDARG;
        *out = helpContext_;
        return S_OK;
    }
    HRESULT SetGUID(REFGUID g) override {
        guid_ = g;
        return S_OK;
    }
    HRESULT SetSource(LPCOLESTR s) override { return Take(s, source_); }
    HRESULT SetDescription(LPCOLESTR s) override { return Take(s, description_); }
    HRESULT SetHelpFile(LPCOLESTR s) override { return Take(s, helpFile_); }
    HRESULT SetHelpContext(DWORD c) override {
        helpContext_ = c;
        return S_OK;
    }

  private:
    // A text never set reads as a null BSTR, as on Windows.
    struct Text {
        // Keeps an empty text apart from one never set: after SetSource with "" the reader gets a
        // non-null empty string.
        bool set = false;
        std::u16string value;
    };
    static HRESULT Give(const Text& t, BSTR* out) {
        if (!out) return E_INVALIDARG;
        *out = t.set ? SysAllocStringLen(t.value.data(), UINT(t.value.size())) : nullptr;
        return S_OK;
    }
    // Null returns the text to its unset state.
    static HRESULT Take(LPCOLESTR s, Text& t) {
        t.set = s != nullptr;
        t.value = s ? std::u16string(s) : std::u16string();
        return S_OK;
    }
    GUID guid_{};
    Text source_, description_, helpFile_;
    DWORD helpContext_ = 0;
};

thread_local ComPtr<IErrorInfo> t_errorInfo;

}  // namespace

HRESULT CreateErrorInfo(ICreateErrorInfo** out) {
    return KwCreateObject<ErrorInfo>(nullptr, IID_ICreateErrorInfo, reinterpret_cast<void**>(out));
}

// Replaces whatever the thread held; null just clears the slot.
HRESULT SetErrorInfo(ULONG, IErrorInfo* info) {
    t_errorInfo = ComPtr<IErrorInfo>(info);
    return S_OK;
}

HRESULT GetErrorInfo(ULONG, IErrorInfo** out) {
    if (!out) return E_INVALIDARG;
    *out = t_errorInfo.Detach();
    return *out ? S_OK : S_FALSE;
}
