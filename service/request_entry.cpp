// The request entry of the service on both host interfaces: the end point, the engine choice,
// and the classic road's response stream, which writes into memory and spills into a file.
#include <algorithm>
#include <cstring>
#include <string>

#include "com/factory.h"
#include "core/file_system_path.h"
#include "core/output_buffer.h"
#include "gdb/workspace.h"
#include "server/server_object.h"
#include "service/ostrel.h"
#include "wfs2/engine/wfs2_server.h"

namespace {

// A memory buffer larger than this would be a misconfiguration, not a wish.
constexpr int64_t kMaxMemoryBufferBytes = int64_t(1) << 30;

HRESULT RunWfs2Engine(Ostrel& service, LONG method, BSTR requestURL, BSTR queryString,
                      BSTR capabilities, BSTR requestData, BSTR* contentType, LONG* responseType,
                      BSTR* responseProperties, SAFEARRAY** data) {
    ComPtr<IServerObjectHelper> helper;
    ComPtr<IServerObject> serverObject;
    if (service.Helper() &&
        SUCCEEDED(
            service.Helper()->QueryInterface(IidOf<IServerObjectHelper>(), helper.PutVoid())) &&
        helper)
        helper->get_ServerObject(serverObject.Put());
    ComPtr<IWorkspace> workspace;
    if (service.VersionedWorkspace())
        service.VersionedWorkspace()->QueryInterface(IidOf<IWorkspace>(), workspace.PutVoid());

    WFS2Server engine;
    engine.Init(serverObject.Get(), workspace.Get(), service.ServiceProperties(),
                service.NameManager());
    engine.SetOutputFolder(std::u16string(service.OutputDir().View()));
    BString dropped;
    engine.HandleRequest(method, requestURL, queryString, capabilities, requestData, contentType,
                         responseProperties ? responseProperties : dropped.Put(), responseType,
                         data);
    return S_OK;
}

// The UTF-8 bytes of a path, without terminator.
HRESULT PathToUtf8(std::u16string_view path, std::string* bytes) {
    *bytes = FileSystemPath(path).GetNativePathUtf8();
    return bytes->empty() ? E_INVALIDARG : S_OK;
}

HRESULT RunClassicEngine(Ostrel& service, LONG method, BSTR queryString, BSTR requestData,
                         BSTR* contentType, LONG* responseType, BSTR* responseProperties,
                         SAFEARRAY** data) {
    BSTR text;
    if (method == kHttpMethodGet)
        text = queryString;
    else if (method == kHttpMethodPost)
        text = requestData;
    else
        return service.ReportError(E_INVALIDARG, 0, u"Invalid http method.",
                                   IID_IWebRequestHandler);

    int64_t size =
        std::clamp<int64_t>(int64_t(service.MemoryBufferSize()) * 1024, 0, kMaxMemoryBufferBytes);
    SAFEARRAY* array = nullptr;
    void* memory = nullptr;
    if (size > 0) {
        array = SafeArrayCreateVector(VT_UI1, 0, static_cast<ULONG>(size));
        if (array && FAILED(SafeArrayAccessData(array, &memory))) {
            SafeArrayDestroy(array);
            array = nullptr;
        }
        if (!array) size = 0;
    }
    auto dropArray = [&] {
        if (memory) SafeArrayUnaccessData(array);
        memory = nullptr;
        if (array) SafeArrayDestroy(array);
        array = nullptr;
    };

    BString spillPath(service.NewSpillFilePath().View());
    ComPtr<IStream> stream;
    ComPtr<IOutputBuffer> buffer;
    HRESULT hr = KwCreateInstance(CLSID_OutputBuffer, stream);
    if (SUCCEEDED(hr)) hr = stream.As(buffer);
    if (SUCCEEDED(hr)) hr = buffer->Attach(memory, static_cast<LONG>(size), spillPath);
    if (FAILED(hr)) {
        dropArray();
        return hr;
    }
    service.GetData(method == kHttpMethodPost, text, stream.Get());

    BString path;
    LONG count = 0;
    hr = buffer->GetResult(path.Put(), &count);
    buffer.Reset();
    stream.Reset();
    if (memory) SafeArrayUnaccessData(array);
    memory = nullptr;
    if (FAILED(hr)) {
        dropArray();
        return hr;
    }
    if (count > 0) {
        SAFEARRAYBOUND bound{static_cast<ULONG>(count), 0};
        SafeArrayRedim(array, &bound);
        *data = array;
        *responseType = kResponseTypeBytes;
    } else {
        std::string bytes;
        if (FAILED(hr = PathToUtf8(path.View(), &bytes))) {
            dropArray();
            return hr;
        }
        if (!array) array = SafeArrayCreateVector(VT_UI1, 0, 1024);
        SAFEARRAYBOUND bound{static_cast<ULONG>(bytes.size()), 0};
        void* p = nullptr;
        if (!array || FAILED(SafeArrayRedim(array, &bound)) ||
            FAILED(SafeArrayAccessData(array, &p))) {
            dropArray();
            return E_OUTOFMEMORY;
        }
        std::memcpy(p, bytes.data(), bytes.size());
        SafeArrayUnaccessData(array);
        *data = array;
        *responseType = kResponseTypeFilePath;
    }
    // The status tells clients and caches what the body is.
    if (responseProperties)
        *responseProperties =
            SysAllocString(service.AnsweredWithReport() ? u"{\"httpResponseCode\":400}"
                                                        : u"{\"httpResponseCode\":200}");
    *contentType = SysAllocString(u"text/xml");
    return S_OK;
}

HRESULT HandleWebRequest(Ostrel& service, LONG method, BSTR requestURL, BSTR queryString,
                         BSTR capabilities, BSTR requestData, BSTR* contentType, LONG* responseType,
                         BSTR* responseProperties, SAFEARRAY** data) {
    if (!contentType || !responseType || !data) return E_POINTER;
    *contentType = nullptr;
    *responseType = kResponseTypeFilePath;
    *data = nullptr;

    BString endPoint(u"EndPoint");
    service.SetProperty(endPoint, requestURL);

    BString extendedWfs = service.GetServiceProperty(u"ExtendedWfs");
    BString abstract = service.GetServiceProperty(u"Abstract");
    if (extendedWfs == u"true" || abstract == u"testMode" || abstract == u"compliantMode")
        return RunWfs2Engine(service, method, requestURL, queryString, capabilities, requestData,
                             contentType, responseType, responseProperties, data);
    return RunClassicEngine(service, method, queryString, requestData, contentType, responseType,
                            responseProperties, data);
}

}  // namespace

HRESULT Ostrel::HandleRequest(LONG method, BSTR requestURL, BSTR queryString, BSTR capabilities,
                              BSTR requestData, BSTR* contentType, LONG* responseType,
                              SAFEARRAY** data) {
    return HandleWebRequest(*this, method, requestURL, queryString, capabilities, requestData,
                            contentType, responseType, nullptr, data);
}

HRESULT Ostrel::HandleRequestEx(LONG method, BSTR requestURL, BSTR queryString, BSTR capabilities,
                                BSTR requestData, BSTR* contentType, LONG* responseType,
                                BSTR* responseProperties, SAFEARRAY** data) {
    if (!responseProperties) return E_POINTER;
    return HandleWebRequest(*this, method, requestURL, queryString, capabilities, requestData,
                            contentType, responseType, responseProperties, data);
}
