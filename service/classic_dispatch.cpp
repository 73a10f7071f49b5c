// The classic road of one request: the request text, its parsing, the dispatch by the root
// element's name, and the exception report of a failure.
#include <filesystem>

#include "core/request_deadline.h"
#include "com/errorinfo.h"
#include "com/factory.h"
#include "gml/gml_utils.h"
#include "service/ostrel.h"
#include "service/request_payload.h"
#include "xml/xml_reader.h"
#include "xml/xml_streams.h"

namespace {

// Longer request texts are read for their root name by the pull reader.
constexpr UINT kInMemoryRequestLimit = 102400;
constexpr const OLECHAR* kUndeterminedOperation = u"UndeterminedWFSMethodName.";

// One measurement of the service's request timer, stopped when the scope ends.
class RequestTimerScope {
  public:
    explicit RequestTimerScope(IRequestTimer* timer) {
        if (timer &&
            SUCCEEDED(timer->QueryInterface(IidOf<IRequestMeasurement>(), timer_.PutVoid())) &&
            timer_)
            timer_->Start(&id_);
    }
    ~RequestTimerScope() {
        double elapsed = 0;
        if (timer_) timer_->Stop(id_, &elapsed);
    }
    RequestTimerScope(const RequestTimerScope&) = delete;
    RequestTimerScope& operator=(const RequestTimerScope&) = delete;

    double Elapsed() const {
        double elapsed = 0.0;
        if (timer_) timer_->Elapsed(id_, &elapsed);
        return elapsed;
    }

  private:
    ComPtr<IRequestMeasurement> timer_;
    LONG id_ = -1;
};

HRESULT NewTextStream(BSTR text, ComPtr<IXMLTextStream>& stream) {
    HRESULT hr = KwCreateInstance(CLSID_XmlTextStream, stream);
    if (FAILED(hr)) return hr;
    stream->SetText(text ? text : u"");
    return S_OK;
}

HRESULT CreateReaderOnText(BSTR text, IXMLReader** reader) {
    *reader = nullptr;
    ComPtr<IXMLTextStream> stream;
    HRESULT hr = NewTextStream(text, stream);
    if (FAILED(hr)) return hr;
    ComPtr<IXMLReader> r;
    if (FAILED(hr = KwCreateInstance(CLSID_XmlReader, r))) return hr;
    if (FAILED(hr = r->Load(stream.Get()))) return hr;
    *reader = r.Detach();
    return S_OK;
}

// The root element's local name, read without building a document.
HRESULT ReadRootName(BSTR text, BString& name) {
    ComPtr<IXMLTextStream> stream;
    HRESULT hr = NewTextStream(text, stream);
    if (FAILED(hr)) return hr;
    ComPtr<IXMLTextReader> reader;
    if (FAILED(hr = KwCreateInstance(CLSID_XmlTextReader, reader))) return hr;
    if (FAILED(hr = reader->OpenStream(stream.Get()))) return hr;
    return reader->get_LocalName(name.Put());
}

// The version a Transaction's root names, 2.0.0 when it names none that is known: its report
// then comes in the form its client reads.
LONG TransactionVersion(const BString& requestFile) {
    ComPtr<IXMLTextReader> reader;
    LONG version = wfsVersionNone;
    if (FAILED(KwCreateInstance(CLSID_XmlTextReader, reader)) ||
        FAILED(reader->Open(requestFile.Get())) ||
        FAILED(GMLUtils::GetWFSVersion(reader.Get(), &version)) || version < wfsVersion100)
        return wfsVersion200;
    return version;
}

// Request files hold a whole request, lock ids included: none outlives its request.
void RemoveRequestFile(const BString& path) {
    if (path.IsEmpty()) return;
    std::error_code ec;
    std::filesystem::remove(std::filesystem::path(path.Utf8()), ec);
}

}  // namespace

HRESULT Ostrel::ParseRequest(BSTR text, IXMLReader** reader, BSTR* requestFilePath,
                             BSTR* operation) {
    if (!reader || !requestFilePath || !operation) return E_POINTER;
    *reader = nullptr;
    *requestFilePath = nullptr;
    ComPtr<IXMLReader> r;
    BString name;
    HRESULT hr;
    if (SysStringLen(text) <= kInMemoryRequestLimit) {
        if (FAILED(hr = CreateReaderOnText(text, r.Put()))) return hr;
        r->get_LocalName(name.Put());
    } else if (FAILED(hr = ReadRootName(text, name))) {
        return hr;
    }
    if (name.IsEmpty())
        return ReportError(E_INVALIDARG, 0, u"empty WFS request received.", IID_IOstrel);
    SysFreeString(*operation);
    *operation = name.Copy();
    if (name == u"Transaction") {
        // Its handler reads the request from a file.
        r.Reset();
        return WriteRequestFile(text, requestFilePath);
    }
    if (!r && FAILED(hr = CreateReaderOnText(text, r.Put()))) return hr;
    *reader = r.Detach();
    return S_OK;
}

HRESULT Ostrel::GetData(bool isPost, BSTR text, IStream* stream) {
    if (!stream) return E_POINTER;
    m_answeredWithReport = false;
    m_reportStatus.clear();
    // An error left on the thread by earlier work must not show in this request's report.
    SetErrorInfo(0, nullptr);
    BString operation(kUndeterminedOperation);
    LONG version = wfsVersionNone;
    BString requestText;

    std::u16string_view received = BstrView(text);
    size_t payload = FindPayload(received);
    if (payload != std::u16string_view::npos) {
        BString encoded(received.substr(payload));
        UrlDecode(encoded, requestText.Put());
    } else if (!isPost) {
        HRESULT hr = GetToPost(text, requestText.Put(), &version);
        if (FAILED(hr)) {
            WriteExceptionReport(hr, stream, version, operation);
            return S_OK;
        }
    } else {
        requestText = BString(received);
    }
    m_logger.LogMessage(100, u"Ostrel.GetData", 92006, requestText.Get());

    ComPtr<IXMLReader> reader;
    BString requestFile;
    BString root;
    HRESULT hr = ParseRequest(requestText, reader.Put(), requestFile.Put(), root.Put());
    if (FAILED(hr)) {
        WriteExceptionReport(hr, stream, version, operation);
        return S_OK;
    }
    operation = root;
    // A GET must never change data, so links, prefetchers and cross-site requests cannot edit.
    if (!isPost && !requestFile.IsEmpty()) {
        RemoveRequestFile(requestFile);
        WriteExceptionReportWithCode(u"Transaction requests are accepted only through HTTP POST.",
                                     u"OperationNotSupported", version, stream, operation);
        return S_OK;
    }
    if (isPost) {
        if (reader) {
            hr = GMLUtils::GetWFSVersion(reader.Get(), &version);
            if (FAILED(hr)) {
                WriteExceptionReport(hr, stream, version, operation);
                return S_OK;
            }
        } else {
            version = TransactionVersion(requestFile);
        }
    }

    m_logger.LogRequest(operation, requestText);
    RequestTimerScope timer(m_requestTimer.Get());
    std::u16string_view op = operation.View();
    bool dispatched = true;
    if (op == u"GetCapabilities") {
        hr = GetCapabilities(reader.Get(), stream);
    } else if (op == u"DescribeFeatureType") {
        hr = DescribeFeatureType(reader.Get(), stream);
    } else if (op == u"GetFeature") {
        hr = GetFeature(reader.Get(), false, stream);
    } else if (op == u"GetFeatureWithLock" && !m_transactionsWithoutLocks) {
        hr = GetFeature(reader.Get(), true, stream);
    } else if (op == u"Transaction") {
        hr = Transaction(requestFile, stream);
        RemoveRequestFile(requestFile);
    } else if (op == u"ListStoredQueries") {
        hr = ListStoredQueries(stream);
    } else if (op == u"DescribeStoredQueries") {
        hr = DescribeStoredQueries(reader.Get(), stream);
    } else {
        dispatched = false;
    }
    if (!dispatched) {
        WriteExceptionReportWithCode(u"Operation not supported.", u"OperationNotSupported", version,
                                     stream, operation);
    } else if (RequestDeadlinePassed()) {
        // Whatever the operation made of the loops that stopped early, it did not finish.
        WriteExceptionReport(ReportRequestDeadline(), stream, version, operation);
    } else if (FAILED(hr)) {
        WriteExceptionReport(hr, stream, version, operation);
    } else {
        m_logger.LogResponse(operation, operation, timer.Elapsed(), -1, -1.0, nullptr);
    }
    return S_OK;
}
