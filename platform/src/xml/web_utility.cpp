// WebUtility: URL decoding and encoding, fetching and downloading.
#include "xml/web_utility.h"

#include "com/bstr.h"
#include "com/kw_object.h"
#include "xml/file_io.h"
#include "xml/web_fetch.h"
#include "xml/xml_error.h"
#include "xml/xml_streams.h"
#include "xml/xml_url.h"

namespace {

constexpr char16_t kSource[] = u"WebUtility";

// Transfer failures also set the thread's error info, while bad arguments return a bare code.
class WebUtility final : public KwObject<IWebUtility, IWebFetch, IUrlCoding, IWebUtilitySettings> {
  public:
    // The whole body is in memory before the stream is made, and *stream stays null unless every
    // step succeeds.
    HRESULT Fetch(LPCOLESTR url, IStream** stream) override {
        if (!stream) return E_POINTER;
        *stream = nullptr;
        if (!url || !*url) return E_INVALIDARG;
        std::string body;
        std::u16string error;
        HRESULT hr = kwxml::FetchUrl(Utf16ToUtf8(url), timeoutMs_, body, error);
        if (FAILED(hr)) return kwxml::ReportError(hr, error, IidOf<IWebUtility>(), kSource);
        ComPtr<IXMLStringStream> out;
        hr = KwCreateInstance(CLSID_XmlStringStream, out);
        if (FAILED(hr)) return hr;
        ULONG written = 0;
        // The cast loses nothing, since FetchUrl accepts at most 512 MiB.
        hr = out->Write(body.data(), ULONG(body.size()), &written);
        if (FAILED(hr)) return hr;
        // Writing leaves the position at the end; without the rewind the caller's first read would
        // find no data.
        hr = out->Seek(0, STREAM_SEEK_SET, nullptr);
        if (FAILED(hr)) return hr;
        *stream = out.Detach();
        return S_OK;
    }
    HRESULT Download(LPCOLESTR url, LPCOLESTR filePath) override {
        if (!url || !*url || !filePath || !*filePath) return E_INVALIDARG;
        std::u16string error;
        HRESULT hr = kwxml::DownloadUrl(Utf16ToUtf8(url), timeoutMs_, Utf16ToUtf8(filePath), error);
        if (FAILED(hr)) return kwxml::ReportError(hr, error, IidOf<IWebUtility>(), kSource);
        return S_OK;
    }
    HRESULT UrlDecode(LPCOLESTR text, BSTR* decoded) override {
        if (!decoded) return E_POINTER;
        // Null text counts as empty and gives a zero-length BSTR, so a null result can only mean
        // that the allocation failed.
        std::u16string out =
            kwxml::UrlDecode(text ? std::u16string_view(text) : std::u16string_view());
        *decoded = SysAllocStringLen(out.data(), UINT(out.size()));
        return *decoded ? S_OK : E_OUTOFMEMORY;
    }
    HRESULT UrlEncode(LPCOLESTR text, BSTR* encoded) override {
        if (!encoded) return E_POINTER;
        std::u16string out =
            kwxml::UrlEncode(text ? std::u16string_view(text) : std::u16string_view());
        *encoded = SysAllocStringLen(out.data(), UINT(out.size()));
        return *encoded ? S_OK : E_OUTOFMEMORY;
    }
    HRESULT put_Timeout(LONG milliseconds) override {
        // Zero or a negative value brings the default back; it does not switch the time-out off.
        // The ceiling is applied later, when a transfer starts.
        timeoutMs_ = milliseconds > 0 ? milliseconds : kwxml::kDefaultTimeoutMs;
        return S_OK;
    }

  private:
    long timeoutMs_ = kwxml::kDefaultTimeoutMs;
};

}  // namespace

KW_PLATFORM_CLASS(WebUtility, CLSID_WebUtility, u"vornPlatform.WebUtility");
