// HandleRequest: request text, service and version checks, the operation dispatch, and the
// answer packed for the host.
#include <cstring>

#include "core/bstring.h"
#include "core/file.h"
#include "core/request_deadline.h"
#include "core/server_fault.h"
#include "soe/web_request_handler.h"
#include "wfs2/engine/engine_xml.h"
#include "wfs2/engine/wfs2_server.h"
#include "wfs2/intake/engine_helpers.h"
#include "wfs2/intake/exception_report.h"
#include "wfs2/intake/intake_text.h"
#include "wfs2/intake/kvp_parser.h"

namespace {

struct DispatchRow {
    std::u16string_view version;
    std::u16string_view operation;
    WFS2Operation handler;
};

// Tested in this order; the first match wins.
constexpr DispatchRow kDispatchTable[] = {
    {u"1.0.0", u"GetCapabilities", WFS2Operation::GetCapabilities},
    {u"1.0.0", u"DescribeFeatureType", WFS2Operation::DescribeFeatureType},
    {u"1.0.0", u"GetFeature", WFS2Operation::GetFeature},
    {u"1.0.0", u"TestGMLParser", WFS2Operation::TestGMLParser},
    {u"1.1.0", u"GetCapabilities", WFS2Operation::GetCapabilities},
    {u"1.1.0", u"DescribeFeatureType", WFS2Operation::DescribeFeatureType},
    {u"1.1.0", u"GetFeature", WFS2Operation::GetFeature},
    {u"1.1.0", u"Transaction", WFS2Operation::Transaction},
    {u"1.1.0", u"TestGMLParser", WFS2Operation::TestGMLParser},
    {u"2.0.0", u"GetCapabilities", WFS2Operation::GetCapabilities},
    {u"2.0.0", u"DescribeFeatureType", WFS2Operation::DescribeFeatureType},
    {u"2.0.0", u"GetPropertyValue", WFS2Operation::GetPropertyValue},
    {u"2.0.0", u"GetFeature", WFS2Operation::GetFeature},
    {u"2.0.0", u"GetGmlObject", WFS2Operation::GetFeature},
    {u"2.0.0", u"Transaction", WFS2Operation::Transaction},
    {u"2.0.0", u"ListStoredQueries", WFS2Operation::ListStoredQueries},
    {u"2.0.0", u"DescribeStoredQueries", WFS2Operation::DescribeStoredQueries},
    {u"2.0.0", u"TestGMLParser", WFS2Operation::TestGMLParser},
};

// A new BSTR of text (never null, so the caller can tell "set" from "not set").
BSTR NewText(std::u16string_view text) {
    return SysAllocStringLen(text.empty() ? u"" : text.data(), static_cast<UINT>(text.size()));
}

// The root element's outputFormat asks for a zip archive.
bool IsZipRequest(std::u16string_view requestText) {
    ComPtr<IXMLReader> reader = OpenXmlReaderQuietly(requestText);
    if (!reader) return false;
    return intake::ContainsNoCase(ReadAttribute(reader.Get(), nullptr, u"outputFormat"), u"ZIP");
}

}  // namespace

WFS2Operation ChooseWFS2Operation(std::u16string_view version, std::u16string_view operation) {
    bool versionKnown = false;
    for (const DispatchRow& row : kDispatchTable) {
        if (!intake::EqualsNoCase(row.version, version)) continue;
        versionKnown = true;
        if (intake::EqualsNoCase(row.operation, operation)) return row.handler;
    }
    return versionKnown ? WFS2Operation::UnknownOperation : WFS2Operation::UnknownVersion;
}

void WFS2Server::Dispatch(WFS2Operation operation, const std::u16string& requestText,
                          ExceptionReport& report, std::u16string& contentType,
                          IXMLStringStream* stream) {
    switch (operation) {
        case WFS2Operation::GetCapabilities:
            GetCapabilities(requestText, report, contentType, stream);
            break;
        case WFS2Operation::DescribeFeatureType:
            DescribeFeatureType(requestText, report, contentType, stream);
            break;
        case WFS2Operation::GetPropertyValue:
            GetPropertyValue(requestText, report, contentType, stream);
            break;
        case WFS2Operation::GetFeature:
            GetFeature(requestText, report, contentType, stream);
            break;
        case WFS2Operation::Transaction:
            Transaction(requestText, report, contentType, stream);
            break;
        case WFS2Operation::ListStoredQueries:
            ListStoredQueries(report, contentType, stream);
            break;
        case WFS2Operation::DescribeStoredQueries:
            DescribeStoredQueries(requestText, report, contentType, stream);
            break;
        case WFS2Operation::TestGMLParser:
            TestGMLParser(requestText, report, contentType, stream);
            break;
        case WFS2Operation::UnknownOperation:
            report.Add(u"UnknownMethod", u"OperationNotSupported", u"Unknown",
                       u"Unknown operation is not supported.", u"400");
            break;
        case WFS2Operation::UnknownVersion:
            report.Add(u"UnknownMethod", u"OperationNotSupported", u"Unknown",
                       u"Unknown version is not supported.", u"400");
            break;
    }
}

HRESULT WFS2Server::HandleRequest(LONG method, BSTR /*requestURL*/, BSTR queryString,
                                  BSTR /*capabilities*/, BSTR requestData, BSTR* contentType,
                                  BSTR* responseProperties, LONG* responseType, SAFEARRAY** data) {
    ExceptionReport report;
    report.m_version = u"2.0.0";
    m_responseFile.clear();
    ComPtr<IXMLStringStream> stream = CreateResponseStream();
    std::u16string service, operation, version, requestText, outContentType;
    // A posted request is read once here: a large body is not parsed again for one attribute.
    bool zipKnown = false, zip = false;

    if (method == 1) {
        // The parser splits the query string before it decodes each name and value, so an
        // escaped '&' or '=' stays inside its value: it must get the text undecoded.
        KvpParser parser;
        parser.Init(m_appSchemaPrefix, m_appSchemaURI, &report);
        parser.Parse(BstrView(queryString));
        requestText = parser.GetXmlRequest();
        service = parser.GetService();
        operation = parser.GetRequest();
        version = parser.GetVersion();
    } else {
        requestText = std::u16string(BstrView(requestData));
        ComPtr<IXMLReader> reader;
        if (SUCCEEDED(OpenXmlReader(requestText, reader))) {
            BString name;
            reader->get_LocalName(name.Put());
            operation = std::u16string(name.View());
            service = ReadAttribute(reader.Get(), nullptr, u"service");
            version = ReadAttribute(reader.Get(), nullptr, u"version");
            zip = intake::ContainsNoCase(ReadAttribute(reader.Get(), nullptr, u"outputFormat"),
                                         u"ZIP");
        } else {
            // A body that is not XML is the client's fault.
            report.AddFromErrorInfo(u"OperationParsingFailed", u"request");
        }
        zipKnown = true;
    }

    if (version.empty()) version = u"2.0.0";
    report.m_version = version;
    if (!intake::EqualsNoCase(service, u"WFS"))
        report.Add(u"UnknownMethod", u"MissingParameterValue", u"service",
                   u"Unknown service '" + service + u"'.", u"400");

    if (report.Empty() && stream)
        Dispatch(ChooseWFS2Operation(version, operation), requestText, report, outContentType,
                 stream.Get());
    if (RequestDeadlinePassed()) {
        // Whatever the operation made of the loops that stopped early, it did not finish.
        report = ExceptionReport();
        report.m_version = version;
        // An answer the request made too large is its own fault; a time-out is the server's.
        const bool byItself = RequestEndedByItself();
        ReportRequestDeadline();
        report.AddFromErrorInfo(ExceptionReport::kServerFault, u"Unknown", byItself ? u"400" : u"");
    }

    std::u16string status = u"200";
    if (!report.Empty() && !m_responseFile.empty()) {
        // Nothing of a failed answer reaches the client.
        File::Remove(m_responseFile);
        m_responseFile.clear();
    }
    if (!report.Empty()) {
        stream = CreateResponseStream();
        if (stream)
            report.Write(status, stream.Get());
        else
            status = report.HttpStatus();
        // A report that the server's database, disk or time failed is the server's fault.
        if (const char16_t* server = NotedServerFaultStatus()) status = server;
        outContentType = u"application/xml";
    }

    if (contentType) *contentType = NewText(outContentType);
    if (responseProperties)
        *responseProperties = NewText(BuildResponseProperties(
            status, outContentType, zipKnown ? zip : IsZipRequest(requestText)));
    if (responseType) *responseType = m_responseFile.empty() ? 0 : kResponseTypeFilePath;
    if (!m_responseFile.empty()) {
        // A big answer is a file in the host's output folder, which the host streams.
        const std::string path = Utf16ToUtf8(m_responseFile);
        SAFEARRAY* array =
            data ? SafeArrayCreateVector(VT_UI1, 0, static_cast<ULONG>(path.size())) : nullptr;
        void* target = nullptr;
        if (array && SUCCEEDED(SafeArrayAccessData(array, &target))) {
            std::memcpy(target, path.data(), path.size());
            SafeArrayUnaccessData(array);
            *data = array;
        } else if (array) {
            SafeArrayDestroy(array);
        }
        return S_OK;
    }

    const BYTE* bytes = nullptr;
    ULONG size = 0;
    if (data && stream && SUCCEEDED(stream->GetContent(&bytes, &size)) && bytes && size > 0) {
        SAFEARRAY* array = SafeArrayCreateVector(VT_UI1, 0, size);
        void* target = nullptr;
        if (array && SUCCEEDED(SafeArrayAccessData(array, &target))) {
            std::memcpy(target, bytes, size);
            SafeArrayUnaccessData(array);
            *data = array;
        } else if (array) {
            SafeArrayDestroy(array);
        }
    }
    return S_OK;
}
