// GetCapabilities of the engine, and the custom documents an operator supplies in place of
// the generated ones (also read by DescribeFeatureType).
#include <string>

#include "com/errorinfo.h"
#include "com/factory.h"
#include "core/bstring.h"
#include "wfs2/engine/engine_xml.h"
#include "wfs2/engine/wfs2_server.h"
#include "wfs2/intake/engine_helpers.h"
#include "wfs2/intake/exception_report.h"
#include "wfs2/intake/intake_text.h"
#include "xml/web_utility.h"

namespace {

// A fetched custom document larger than this is not served.
constexpr size_t kMaxFetchedDocumentBytes = 16u << 20;

// Any version other than the first two maps to 200, including one the service doesn't know, so a
// custom document can still be found for it.
const char16_t* DocumentNumber(std::u16string_view version) {
    if (intake::EqualsNoCase(version, u"1.0.0")) return u"100";
    if (intake::EqualsNoCase(version, u"1.1.0")) return u"110";
    return u"200";
}

// Decides between the two readers: a name without one of these lower-case prefixes is opened as a
// file path.
bool IsUrl(std::u16string_view name) {
    return name.starts_with(u"http:") || name.starts_with(u"https:");
}

// The body at url as text; empty on any failure.
std::u16string FetchText(const std::u16string& url) {
    ComPtr<IWebUtility> web;
    if (FAILED(KwCreateInstance(CLSID_WebUtility, web))) return {};
    ComPtr<IWebUtilitySettings> settings;
    // The timeout is set before Fetch, and only if the utility offers its settings.
    if (SUCCEEDED(web.As(settings)) && settings)
        settings->put_Timeout(WFS2Server::kCustomDocumentTimeoutMs);
    ComPtr<IStream> stream;
    if (FAILED(web->Fetch(url.c_str(), stream.Put())) || !stream) return {};
    std::string bytes;
    char buffer[8192];
    for (;;) {
        ULONG read = 0;
        HRESULT hr = stream->Read(buffer, sizeof buffer, &read);
        if (FAILED(hr)) return {};
        // The bytes are added before the end is tested because a read that returns S_FALSE may
        // still deliver the last ones.
        bytes.append(buffer, read);
        // Tested inside the loop, so an endless body is dropped after at most one buffer beyond
        // the limit.
        if (bytes.size() > kMaxFetchedDocumentBytes) return {};
        if (hr == S_FALSE || read == 0) break;
    }
    // A UTF-8 byte order mark is removed so that it doesn't end up as a character before the
    // document's first one.
    if (bytes.starts_with("\xEF\xBB\xBF")) bytes.erase(0, 3);
    return Utf8ToUtf16(bytes);
}

// Like FetchText, returns empty text on failure, so the caller treats an unreadable file and an
// empty one alike.
std::u16string FileText(const std::u16string& path) {
    ComPtr<IXMLTextStream> text;
    if (FAILED(KwCreateInstance(CLSID_XmlTextStream, text))) return {};
    if (FAILED(text->LoadFile(path.c_str()))) return {};
    BString value;
    if (FAILED(text->get_Text(value.Put()))) return {};
    return std::u16string(value.View());
}

}  // namespace

// The configured value is a prefix to which number and extension are joined without a separator:
// "docs/caps" with version 1.1.0 reads docs/caps110.xml. Setting CustomGetCapabilities to "false"
// turns off custom documents for every key, not just the capabilities; any other value, or none,
// leaves them on.
std::u16string WFS2Server::ReadCustomDocument(std::u16string_view keyName,
                                              std::u16string_view version) {
    if (intake::EqualsNoCase(GetProperty(m_config.Get(), u"CustomGetCapabilities"), u"false"))
        return {};
    std::u16string name = GetProperty(m_config.Get(), keyName);
    name += DocumentNumber(version);
    name += u".xml";
    std::u16string text = IsUrl(name) ? FetchText(name) : FileText(name);
    // A failed platform call leaves error info that belongs to nobody once it is ignored here.
    ComPtr<IErrorInfo> dropped;
    GetErrorInfo(0, dropped.Put());
    return text;
}

// A request without a version is answered as 2.0.0. A custom document is looked for before the
// version is checked, so version 3.0.0 gets the custom 200 document if there is one and is
// reported as unknown only otherwise. On that error neither the stream nor contentType is touched.
void WFS2Server::GetCapabilities(const std::u16string& requestText, ExceptionReport& report,
                                 std::u16string& contentType, IXMLStringStream* stream) {
    ComPtr<IXMLReader> reader = OpenXmlReaderQuietly(requestText);
    std::u16string version = ReadAttribute(reader.Get(), nullptr, u"version");
    if (version.empty()) version = u"2.0.0";

    const std::u16string custom = ReadCustomDocument(u"pathToCustomGetCapabilitiesFiles", version);
    if (!custom.empty()) {
        WriteDocumentText(stream, custom, false);
        contentType = u"application/xml";
        return;
    }
    if (intake::EqualsNoCase(version, u"1.0.0"))
        WriteCapabilities100(contentType, stream);
    else if (intake::EqualsNoCase(version, u"1.1.0"))
        WriteCapabilities110(contentType, stream);
    else if (intake::EqualsNoCase(version, u"2.0.0"))
        WriteCapabilities200(contentType, stream);
    else
        report.Add(u"GetCapabilities", u"InvalidParameterValue", u"Unknown",
                   u"Unknown version '" + version + u"'.", u"400");
}
