// The request entry of the service on both host interfaces: the end point, the engine choice,
// and the classic road's response stream, which writes into memory and spills into a file.
#include <algorithm>
#include <cstring>
#include <string>

#include "com/errorinfo.h"
#include "com/factory.h"
#include "core/file.h"
#include "core/file_system_path.h"
#include "core/output_buffer.h"
#include "core/request_deadline.h"
#include "core/server_fault.h"
#include "gdb/workspace.h"
#include "server/server_object.h"
#include "service/ostrel.h"
#include "wfs2/engine/wfs2_server.h"

namespace {

// A memory buffer larger than this would be a misconfiguration, not a wish.
constexpr int64_t kMaxMemoryBufferBytes = int64_t(1) << 30;

// Hands the request to a fresh WFS2Server, set up from the service's own objects. No result is
// taken from the engine's call, so S_OK here says that it ran, not that the request succeeded.
HRESULT RunWfs2Engine(Ostrel& service, LONG method, BSTR requestURL, BSTR queryString,
                      BSTR capabilities, BSTR requestData, BSTR* contentType, LONG* responseType,
                      BSTR* responseProperties, SAFEARRAY** data) {
    ComPtr<IServerObjectHelper> helper;
    ComPtr<IServerObject> serverObject;
    // A helper that is missing or lacks the interface is no error; the engine is then given a null
    // server object, and likewise a null workspace below.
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
    // Takes the response properties when the caller has no place for them, so the engine gets a
    // valid pointer in either case.
    BString dropped;
    engine.HandleRequest(method, requestURL, queryString, capabilities, requestData, contentType,
                         responseProperties ? responseProperties : dropped.Put(), responseType,
                         data);
    return S_OK;
}

// The UTF-8 bytes of a path, without terminator.
HRESULT PathToUtf8(std::u16string_view path, std::string* bytes) {
    *bytes = FileSystemPath(path).GetNativePathUtf8();
    // An empty result is treated as an invalid path, so an empty file name is not returned as an
    // answer.
    return bytes->empty() ? E_INVALIDARG : S_OK;
}

// GET takes its request from the query string, POST from the body. GetData writes into a stream
// over a byte array, which can spill into a file; afterwards *data holds either the response
// itself or the path of that file, and *responseType tells which.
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

    // The setting is in units of 1024 bytes: 64 gives 65536, a negative value gives 0, and 2000000
    // is cut to 1073741824. The product is formed in 64 bits so it cannot overflow before the cut,
    // and the result fits the LONG cast below.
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
        // Failing to get the memory is not an error: the buffer is then attached with size 0 and
        // has just the file to write to.
        if (!array) size = 0;
    }
    // For the failure exits. The access has to end first, because an array that is still being
    // accessed cannot be destroyed. The pointers are cleared so that a repeated call does nothing.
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
    // The buffer writes straight into the array's memory, so the access has to last until the
    // buffer is released.
    if (SUCCEEDED(hr)) hr = buffer->Attach(memory, static_cast<LONG>(size), spillPath);
    if (FAILED(hr)) {
        dropArray();
        return hr;
    }
    // The outcome is not taken from this call; AnsweredWithReport tells further down whether the
    // body is an error report.
    service.GetData(method == kHttpMethodPost, text, stream.Get());

    BString path;
    LONG count = 0;
    hr = buffer->GetResult(path.Put(), &count);
    // Both references go before the access ends, as the buffer still points into the array.
    buffer.Reset();
    stream.Reset();
    // SafeArrayRedim refuses an array that is still being accessed, so the access ends before
    // either branch below resizes it.
    if (memory) SafeArrayUnaccessData(array);
    memory = nullptr;
    if (FAILED(hr)) {
        dropArray();
        return hr;
    }
    // A positive count means that the response is in memory; otherwise it is in the file that path
    // names.
    if (count > 0) {
        // Cuts the array to the bytes written: with 65536 allocated and a response of 1200, the
        // caller gets 1200 elements.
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
        // Without a memory buffer there is no array yet. The 1024 is merely a start, since the
        // resize below sets the exact length of the path.
        if (!array) array = SafeArrayCreateVector(VT_UI1, 0, 1024);
        // The path has no terminator, so its length is the element count; DropAnswer reads it back
        // in the same way.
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
    // The status tells clients and caches what the body is; a report of the server's own
    // failure (its database, disk or time) is not the client's.
    if (responseProperties) {
        // The first match wins: 200 when the answer is no report, then the noted server fault,
        // then the report's own status, then 400. A report with status 404 after a noted 503 is
        // therefore sent as 503.
        const char16_t* server = NotedServerFaultStatus();
        const std::u16string status = !service.AnsweredWithReport()     ? u"200"
                                      : server                          ? server
                                      : !service.ReportStatus().empty() ? service.ReportStatus()
                                                                        : u"400";
        *responseProperties = SysAllocString((u"{\"httpResponseCode\":" + status + u"}").c_str());
    }
    *contentType = SysAllocString(u"text/xml");
    return S_OK;
}

// Whether the request may change data (a transaction or a lock): such a request is never sent
// to the database twice.
bool MayChangeData(LONG method, BSTR queryString, BSTR requestData) {
    // Looks for the words anywhere in the text, so GetFeatureWithLock is caught, and so is a layer
    // called "blocks". Such a false hit costs just the second try, whereas a miss could carry out
    // a change twice.
    std::u16string_view text = BstrView(method == kHttpMethodPost ? requestData : queryString);
    for (std::u16string_view sign : {u"Transaction", u"Lock"}) {
        if (text.size() < sign.size()) continue;
        for (size_t i = 0; i + sign.size() <= text.size(); ++i) {
            // Setting bit 0x20 folds the case of ASCII letters: "T" (0x54) and "t" (0x74) both
            // become 0x74.
            size_t k = 0;
            while (k < sign.size() && (text[i + k] | 0x20) == (sign[k] | 0x20)) ++k;
            if (k == sign.size()) return true;
        }
    }
    return false;
}

// Drops an answer that will not be given, with its file.
void DropAnswer(BSTR* contentType, LONG* responseType, BSTR* responseProperties, SAFEARRAY** data) {
    // Before an engine has answered, the type is already the file path one, so *data has to be
    // tested as well. For a file answer the array holds the path, and the file would stay behind
    // if just the array were freed.
    if (*data && *responseType == kResponseTypeFilePath) {
        void* bytes = nullptr;
        if (SUCCEEDED(SafeArrayAccessData(*data, &bytes))) {
            // The length comes from the bound, because the path is stored without a terminator.
            std::string path(static_cast<const char*>(bytes), (*data)->rgsabound[0].cElements);
            // Ends the access so that the array can be destroyed below.
            SafeArrayUnaccessData(*data);
            File::Remove(Utf8ToUtf16(path));
        }
    }
    if (*data) SafeArrayDestroy(*data);
    *data = nullptr;
    // SysFreeString accepts null, so an answer without a content type needs no test.
    SysFreeString(*contentType);
    *contentType = nullptr;
    if (responseProperties) {
        SysFreeString(*responseProperties);
        *responseProperties = nullptr;
    }
    *responseType = kResponseTypeFilePath;
}

// Chooses the engine from the service properties on each call: ExtendedWfs set to true or one of
// two Abstract values selects WFS2Server, anything else the classic one. A retry comes through
// here again and decides from the same properties.
HRESULT RunEngine(Ostrel& service, LONG method, BSTR requestURL, BSTR queryString,
                  BSTR capabilities, BSTR requestData, BSTR* contentType, LONG* responseType,
                  BSTR* responseProperties, SAFEARRAY** data) {
    BString extendedWfs = service.GetServiceProperty(u"ExtendedWfs");
    BString abstract = service.GetServiceProperty(u"Abstract");
    if (extendedWfs == u"true" || abstract == u"testMode" || abstract == u"compliantMode")
        return RunWfs2Engine(service, method, requestURL, queryString, capabilities, requestData,
                             contentType, responseType, responseProperties, data);
    return RunClassicEngine(service, method, queryString, requestData, contentType, responseType,
                            responseProperties, data);
}

// The common road of both entry points. The outputs are given defined values before anything can
// fail, and DropAnswer relies on them when the first try left nothing.
HRESULT HandleWebRequest(Ostrel& service, LONG method, BSTR requestURL, BSTR queryString,
                         BSTR capabilities, BSTR requestData, BSTR* contentType, LONG* responseType,
                         BSTR* responseProperties, SAFEARRAY** data) {
    if (!contentType || !responseType || !data) return E_POINTER;
    *contentType = nullptr;
    *responseType = kResponseTypeFilePath;
    *data = nullptr;

    BString endPoint(u"EndPoint");
    // Set before the engine runs, from the URL of the current request; it is stored on the service
    // object and not passed along as an argument.
    service.SetProperty(endPoint, requestURL);

    // A note left by an earlier request would otherwise set the status of this one or cause a
    // needless second run.
    ClearServerFault();
    HRESULT hr = RunEngine(service, method, requestURL, queryString, capabilities, requestData,
                           contentType, responseType, responseProperties, data);
    // A database that restarted fails the first statement of every old connection; the next one
    // reconnects. A request that changed nothing is run once more on the new connection, so no
    // client sees the restart.
    if (NotedConnectionLost() && !RequestDeadlinePassed() &&
        !MayChangeData(method, queryString, requestData)) {
        // The first answer has to go before the second run overwrites the pointers, or its
        // strings, array and file would be lost track of. The fault note and the error text are
        // cleared too, so that the second answer is judged on its own. There is no loop: what the
        // second run gives is final.
        DropAnswer(contentType, responseType, responseProperties, data);
        ClearServerFault();
        SetErrorInfo(0, nullptr);
        hr = RunEngine(service, method, requestURL, queryString, capabilities, requestData,
                       contentType, responseType, responseProperties, data);
    }
    return hr;
}

}  // namespace

// The null stands for "no response properties wanted"; the classic engine then builds no status
// text, and the other one gets a throwaway string.
HRESULT Ostrel::HandleRequest(LONG method, BSTR requestURL, BSTR queryString, BSTR capabilities,
                              BSTR requestData, BSTR* contentType, LONG* responseType,
                              SAFEARRAY** data) {
    return HandleWebRequest(*this, method, requestURL, queryString, capabilities, requestData,
                            contentType, responseType, nullptr, data);
}

HRESULT Ostrel::HandleRequestEx(LONG method, BSTR requestURL, BSTR queryString, BSTR capabilities,
                                BSTR requestData, BSTR* contentType, LONG* responseType,
                                BSTR* responseProperties, SAFEARRAY** data) {
    // Refused here, because further down a null pointer would be taken for a plain HandleRequest
    // call and the status would be dropped silently.
    if (!responseProperties) return E_POINTER;
    return HandleWebRequest(*this, method, requestURL, queryString, capabilities, requestData,
                            contentType, responseType, responseProperties, data);
}
