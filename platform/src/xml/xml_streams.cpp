// XmlTextStream and XmlStringStream: memory streams holding a text or loaded bytes.
#include "xml/xml_streams.h"

#include "com/bstr.h"
#include "xml/file_io.h"
#include "xml/memory_stream.h"
#include "xml/web_fetch.h"
#include "xml/xml_error.h"

namespace {

// Keeps text or raw bytes in memory and moves them to and from files, with loading from a URL as
// well. XmlTextStream converts what it is given to UTF-8, so its text getter and its saving can
// rely on one encoding. XmlStringStream keeps loaded bytes exactly as they came and lends them out
// through GetContent. Both store their content in data_ through Replace, and a failed load returns
// before Replace, leaving the earlier content in place.
constexpr size_t kMaxFileBytes = size_t(1) << 30;

}  // namespace

namespace kwxml {

// Rewrites only the encoding value of a leading XML declaration: encoding='UTF-16' becomes
// encoding='UTF-8', with the original quotes kept. Text without a declaration, or whose
// declaration names no encoding or is malformed, is returned unchanged.
std::string WithUtf8Declaration(const std::string& bytes) {
    if (bytes.compare(0, 5, "<?xml") != 0) return bytes;
    size_t end = bytes.find("?>");
    size_t at = bytes.find("encoding", 5);
    // A match beyond "?>" belongs to the document body, as in <?xml version="1.0"?><a
    // encoding="x"/>, and must not be touched.
    if (end == std::string::npos || at == std::string::npos || at > end) return bytes;
    // Steps over the 8 letters of "encoding"; blanks are allowed on both sides of the equals sign.
    size_t i = at + 8;
    auto blank = [&](size_t k) {
        return bytes[k] == ' ' || bytes[k] == '\t' || bytes[k] == '\r' || bytes[k] == '\n';
    };
    while (i < end && blank(i)) ++i;
    if (i >= end || bytes[i] != '=') return bytes;
    ++i;
    while (i < end && blank(i)) ++i;
    if (i >= end || (bytes[i] != '"' && bytes[i] != '\'')) return bytes;
    // Searches for the same quote character that opened the value.
    size_t close = bytes.find(bytes[i], i + 1);
    if (close == std::string::npos || close > end) return bytes;
    // The first part ends with the opening quote and the last part starts at the closing one, so
    // only the value between them is exchanged.
    return bytes.substr(0, i + 1) + "UTF-8" + bytes.substr(close);
}

}  // namespace kwxml

namespace {

std::string PathOf(LPCOLESTR path) {
    return Utf16ToUtf8(path ? std::u16string_view(path) : std::u16string_view());
}

class XmlTextStream final : public KwMemoryStream<IStream, IXMLTextStream> {
  public:
    HRESULT SetText(LPCOLESTR text) override {
        Replace(Utf16ToUtf8(text ? std::u16string_view(text) : std::u16string_view()));
        return S_OK;
    }
    HRESULT get_Text(BSTR* text) override {
        if (!text) return E_POINTER;
        *text = SysAllocStringUtf8(data_);
        return *text ? S_OK : E_OUTOFMEMORY;
    }
    HRESULT LoadFile(LPCOLESTR path) override {
        std::string bytes;
        HRESULT hr = kwxml::ReadFileBytes(PathOf(path), bytes, kMaxFileBytes);
        if (FAILED(hr))
            return kwxml::ReportError(
                hr, u"Cannot read the file " + std::u16string(path ? path : u"") + u".",
                IidOf<IXMLTextStream>(), u"XmlTextStream");
        // The file's bytes are decoded to UTF-16 first and stored as UTF-8, whatever encoding the
        // file had.
        Replace(Utf16ToUtf8(kwxml::DecodeText(bytes)));
        return S_OK;
    }
    HRESULT get_Size(ULONG* size) override {
        if (!size) return E_POINTER;
        *size = ULONG(data_.size());
        return S_OK;
    }
    HRESULT SaveToFile(LPCOLESTR path) override {
        // The stored text is UTF-8 even if its declaration still names the encoding of the file it
        // came from, so the declaration is adjusted in the written copy; data_ stays as it is.
        HRESULT hr = kwxml::WriteFileBytes(PathOf(path), {}, kwxml::WithUtf8Declaration(data_));
        if (FAILED(hr))
            return kwxml::ReportError(
                hr, u"Cannot write the file " + std::u16string(path ? path : u"") + u".",
                IidOf<IXMLTextStream>(), u"XmlTextStream");
        return S_OK;
    }
};

class XmlStringStream final : public KwMemoryStream<IXMLStringStream> {
  public:
    HRESULT Clear() override {
        Replace({});
        return S_OK;
    }
    // The pointer is borrowed from data_ and holds only until the content next changes or the
    // stream goes away. Empty content gives null and size 0.
    HRESULT GetContent(const BYTE** data, ULONG* size) override {
        if (!data || !size) return E_POINTER;
        *data = data_.empty() ? nullptr : reinterpret_cast<const BYTE*>(data_.data());
        *size = ULONG(data_.size());
        return S_OK;
    }
    HRESULT Load(LPCOLESTR location) override {
        if (!location || !*location) return E_INVALIDARG;
        // Anything not recognised as a fetchable URL is taken as a file path.
        if (!kwxml::IsFetchableUrl(location)) return LoadFile(location);
        std::string body;
        std::u16string error;
        HRESULT hr = kwxml::FetchUrl(Utf16ToUtf8(location), kwxml::kDefaultTimeoutMs, body, error);
        if (FAILED(hr))
            return kwxml::ReportError(hr, error, IidOf<IXMLStringStream>(), u"XmlStringStream");
        Replace(std::move(body));
        return S_OK;
    }
    HRESULT LoadFile(LPCOLESTR path) override {
        std::string bytes;
        HRESULT hr = kwxml::ReadFileBytes(PathOf(path), bytes, kMaxFileBytes);
        if (FAILED(hr))
            return kwxml::ReportError(
                hr, u"Cannot read the file " + std::u16string(path ? path : u"") + u".",
                IidOf<IXMLStringStream>(), u"XmlStringStream");
        Replace(std::move(bytes));
        return S_OK;
    }
};

}  // namespace

KW_PLATFORM_CLASS(XmlTextStream, CLSID_XmlTextStream, u"vornPlatform.XmlTextStream");
KW_PLATFORM_CLASS(XmlStringStream, CLSID_XmlStringStream, u"vornPlatform.XmlStringStream");
