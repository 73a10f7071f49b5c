/*
 * Drives one COM service object from creation to release and turns its answers into HostResponse
 * values. Create makes the class, picks a request interface, attaches the helper and then
 * constructs the object from the configuration's properties, in that order; Handle passes one
 * request through the chosen interface. Error text travels through the thread's COM error object,
 * which is cleared before Construct and before each request so that an older failure is not
 * reported. ReleaseServiceThreadState comes last on a thread, after its service objects are gone.
 */
#include "service_object.h"

#include <cstdio>
#include <filesystem>

#include "com/errorinfo.h"
#include "com/factory.h"
#include "com/module.h"
#include "com/registry.h"
#include "com/variant.h"
#include "core/bstring.h"
#include "core/output_buffer.h"
#include "core/server_logger.h"
#include "core/variant.h"
#include "soe/ostrel_class.h"

namespace fs = std::filesystem;

namespace {

// Owns the out values of one entry call.
struct EntryOutputs {
    // Null and zero starts let the destructor run correctly even when the call fails before it
    // fills every value.
    BSTR contentType = nullptr;
    BSTR properties = nullptr;
    LONG responseType = 0;
    SAFEARRAY* data = nullptr;
    ~EntryOutputs() {
        SysFreeString(contentType);
        SysFreeString(properties);
        if (data) SafeArrayDestroy(data);
    }
    std::string Bytes() const {
        if (!data) return {};
        void* p = nullptr;
        if (FAILED(SafeArrayAccessData(data, &p))) return {};
        // The length is given explicitly, so zero bytes inside the answer survive: 10 elements of
        // 1 byte make a 10-byte string. Just the first dimension is counted.
        std::string bytes(static_cast<const char*>(p),
                          data->rgsabound[0].cElements * data->cbElements);
        SafeArrayUnaccessData(data);
        return bytes;
    }
};

// Only files the service wrote into the output folder are the host's to remove.
bool IsInside(const std::string& file, const std::string& folder) {
    if (folder.empty()) return false;
    std::error_code ec;
    fs::path f = fs::weakly_canonical(file, ec);
    if (ec) return false;
    fs::path d = fs::weakly_canonical(folder, ec);
    if (ec) return false;
    // Direct children alone match: with folder /out, /out/a.xml is inside and /out/sub/a.xml is
    // not. Links and ".." are resolved on both sides before the comparison.
    return f.parent_path() == d;
}

// A request the service could not answer: 500, and an error line in the server log.
HostResponse Broken(const std::string& text) {
    BString line = BString::FromUtf8(text);
    ServerLogger().LogMessage(1, u"ostrel.host", 0, line.Get());
    HostResponse r;
    r.status = 500;
    r.contentType = "text/plain; charset=utf-8";
    r.body = text + "\n";
    return r;
}

}  // namespace

HRESULT ProbeServiceClass() {
    HRESULT hr;
    {
        // The inner block releases the probe before the thread state goes, as
        // ReleaseServiceThreadState needs.
        ComPtr<IUnknown> probe;
        hr = KwCreateInstance(soe::CLSID_Ostrel, probe);
    }
    if (SUCCEEDED(hr)) ReleaseServiceThreadState();
    return hr;
}

std::string ServiceClassError(HRESULT hr) {
    char code[16];
    std::snprintf(code, sizeof code, "0x%08X", static_cast<unsigned>(hr));
    std::string text = "the service class cannot be created (" + std::string(code) + ")";
    if (hr == REGDB_E_CLASSNOTREG)
        text += ": no library is registered for it; run `ostrel register libostrel.so` first";
    else if (hr == CLASS_E_CLASSNOTAVAILABLE)
        text += ": the registered library does not offer it (it is not built yet)";
    else if (hr == CO_E_DLLNOTFOUND || hr == CO_E_ERRORINDLL)
        text += ": the registered library cannot be loaded; register it again";
    return text;
}

void ReleaseServiceThreadState() {
    std::u16string path;
    if (!KwRegistryGetString(u"HKEY_CLASSES_ROOT\\CLSID\\" + GuidToU16String(soe::CLSID_Ostrel) +
                                 u"\\InprocServer32",
                             u"", &path) ||
        path.empty())
        return;
    // Already loaded by the class's creation; this only takes and gives back a reference.
    HMODULE library = KwLoadLibrary(Utf16ToUtf8(path));
    if (!library) return;
    using CanUnloadNow = HRESULT (*)();
    // The answer is ignored: the call matters for what the library frees on this thread, not for
    // unloading it. A library without this export is left alone.
    if (auto ask = reinterpret_cast<CanUnloadNow>(KwGetProcAddress(library, "DllCanUnloadNow")))
        ask();
    FreeLibrary(library);
}

// GetErrorInfo takes the error object off the thread, so a second call for the same failure finds
// nothing and gives the code, such as "error 0x80004005" for E_FAIL.
std::string TakeErrorText(HRESULT hr) {
    ComPtr<IErrorInfo> info;
    if (GetErrorInfo(0, info.Put()) == S_OK && info) {
        BString text;
        if (SUCCEEDED(info->GetDescription(text.Put())) && !text.IsEmpty()) return text.Utf8();
    }
    char buf[64];
    std::snprintf(buf, sizeof buf, "error 0x%08X", static_cast<unsigned>(hr));
    return buf;
}

HRESULT MakePropertySet(const HostConfig& config, ComPtr<IPropertySet>* out) {
    ComPtr<IPropertySet> set;
    HRESULT hr = KwCreateInstance(CLSID_PropertySet, set);
    if (FAILED(hr)) return hr;
    for (const auto& [name, value] : config.properties) {
        BString n = BString::FromUtf8(name);
        Variant v;
        // Every value is passed as text, so a setting of 8 reaches the service as the string "8".
        v.vt = VT_BSTR;
        v.bstrVal = SysAllocStringUtf8(value);
        hr = set->SetProperty(n.Get(), v);
        if (FAILED(hr)) return hr;
    }
    *out = std::move(set);
    return S_OK;
}

std::unique_ptr<ServiceObject> ServiceObject::Create(const HostConfig& config,
                                                     const HelperFactory& helpers,
                                                     std::string* error) {
    std::unique_ptr<ServiceObject> service(new ServiceObject());
    service->outputDir_ = config.outputDir;
    // The shift turns megabytes into bytes, 64 into 67108864; widening first keeps 4096 and more
    // from overflowing 32 bits.
    KwSetAnswerSizeLimit(uint64_t(config.maxAnswerMegabytes) << 20);
    HRESULT hr = KwCreateInstance(soe::CLSID_Ostrel, service->extension_);
    if (FAILED(hr)) {
        *error = ServiceClassError(hr);
        return nullptr;
    }
    // The plain interface is asked for only when the newer one is refused, so after this exactly
    // one of the two handlers is set, and Handle relies on that.
    if (FAILED(service->extension_.As(service->handler_)) &&
        FAILED(service->extension_.As(service->plainHandler_))) {
        *error = "the service class does not answer the web-request interface";
        return nullptr;
    }
    ComPtr<IUnknown> helper;
    if (helpers) {
        hr = helpers(config, &helper, error);
        if (FAILED(hr)) {
            if (error->empty())
                *error = "the server-object helper cannot be made: " + TakeErrorText(hr);
            return nullptr;
        }
    }
    hr = service->extension_->AttachHelper(helper.Get());
    if (FAILED(hr)) {
        *error = "AttachHelper failed: " + TakeErrorText(hr);
        return nullptr;
    }
    ComPtr<IPropertySet> properties;
    hr = MakePropertySet(config, &properties);
    if (FAILED(hr)) {
        *error = "the configuration property set cannot be made: " + TakeErrorText(hr);
        return nullptr;
    }
    ComPtr<IObjectConstruct> construct;
    hr = service->extension_.As(construct);
    if (FAILED(hr)) {
        *error = "the service class does not answer IObjectConstruct";
        return nullptr;
    }
    SetErrorInfo(0, nullptr);
    hr = construct->Construct(properties.Get());
    if (FAILED(hr)) {
        *error = TakeErrorText(hr);
        return nullptr;
    }
    return service;
}

ServiceObject::~ServiceObject() {
    // Both handlers go before DetachHelper and extension_ after it, as the call still needs the
    // object. This also runs when Create gives up early, where extension_ may be null or no helper
    // was attached yet.
    handler_.Reset();
    plainHandler_.Reset();
    if (extension_) extension_->DetachHelper();
    extension_.Reset();
}

HostResponse ServiceObject::Handle(const HostRequest& request, const std::string& capabilities) {
    HostResponse response;
    BString url = BString::FromUtf8(request.url);
    BString query = BString::FromUtf8(request.query);
    BString caps = BString::FromUtf8(capabilities);
    BString body = BString::FromUtf8(request.body);
    EntryOutputs out;
    SetErrorInfo(0, nullptr);
    // The plain entry has no properties argument, so out.properties stays null there and no
    // response properties are applied.
    HRESULT hr = handler_ ? handler_->HandleRequestEx(request.method, url.Get(), query.Get(),
                                                      caps.Get(), body.Get(), &out.contentType,
                                                      &out.responseType, &out.properties, &out.data)
                          : plainHandler_->HandleRequest(request.method, url.Get(), query.Get(),
                                                         caps.Get(), body.Get(), &out.contentType,
                                                         &out.responseType, &out.data);
    if (FAILED(hr)) return Broken(TakeErrorText(hr));
    // A missing or empty content type leaves the default of HostResponse in place.
    if (out.contentType && SysStringLen(out.contentType) > 0)
        response.contentType = BstrToUtf8(out.contentType);
    if (out.properties) ApplyResponseProperties(BstrToUtf8(out.properties), &response);
    if (out.responseType == kResponseTypeFilePath) {
        // For this type the bytes are the file's path, not its content; the path is passed on and
        // the file is not opened here.
        response.filePath = out.Bytes();
        response.removeFile = IsInside(response.filePath, outputDir_);
        if (response.filePath.empty()) return Broken("the service named no response file");
    } else if (out.responseType == kResponseTypeBytes) {
        response.body = out.Bytes();
    } else {
        return Broken("the service answered an unknown response type " +
                      std::to_string(out.responseType));
    }
    return response;
}
