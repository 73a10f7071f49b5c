/*
 * Puts a recording service object behind the real class id and supplies the helper that tells it
 * its output folder. Each object claims a slot in g_records when it is built and keeps the index,
 * so the threads and helper events it logs outlive it. Construct stores the echo text and output
 * folder that HandleRequestEx later answers with, so a helper must be attached before Construct to
 * have any effect on file answers. One mutex guards the records, the BeforeStart counter and the
 * gate flag.
 */
#include "serve_fake_service.h"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <condition_variable>
#include <mutex>

#include "com/errorinfo.h"
#include "com/variant.h"
#include "com/kw_object.h"
#include "core/bstring.h"
#include "core/variant.h"
#include "soe/ostrel_class.h"
#include "soe/soe.h"

namespace {

std::mutex g_mutex;
// Only grows. Entries are not erased, so an index taken by an object stays valid even when the
// vector reallocates.
std::vector<FakeServiceRecord> g_records;
int g_beforeStartCalls = 0;
bool g_gateClosed = false;
std::condition_variable g_gate;

struct IFakeHelper : IUnknown {
    KW_IID("5B0C3D0E-8F3A-4C55-9A51-2C7E11A0F001");
    virtual HRESULT GetOutputDir(BSTR* out) = 0;
};

class FakeHelper : public KwObject<IFakeHelper> {
  public:
    explicit FakeHelper(std::string dir) : dir_(std::move(dir)) {}
    HRESULT GetOutputDir(BSTR* out) override {
        *out = SysAllocStringUtf8(dir_);
        return S_OK;
    }

  private:
    std::string dir_;
};

// Stores the text as the calling thread's COM error info and hands the code back, so a method can
// write "return Fail(...)". Error info belongs to a thread, so the text has to be fetched on the
// thread that made the failing call.
HRESULT Fail(HRESULT hr, const char16_t* text) {
    ComPtr<ICreateErrorInfo> create;
    CreateErrorInfo(create.Put());
    create->SetDescription(text);
    ComPtr<IErrorInfo> info;
    create.As(info);
    SetErrorInfo(0, info.Get());
    return hr;
}

// Splits the query at '&' and returns what follows "name=" in the first field that starts with it,
// without percent-decoding. For "badstatus=1&status=404" the name "status" gives "404", because
// the match must begin the field. A missing name and an empty value look the same to the caller.
std::string Param(const std::string& query, const std::string& name) {
    size_t start = 0;
    // When no '&' is left, end becomes the query size and start the size plus one, which ends the
    // loop.
    while (start <= query.size()) {
        size_t end = query.find('&', start);
        if (end == std::string::npos) end = query.size();
        std::string field = query.substr(start, end - start);
        if (field.rfind(name + "=", 0) == 0) return field.substr(name.size() + 1);
        start = end + 1;
    }
    return {};
}

// Makes a zero-based byte array with one element per byte and no terminating zero. The caller owns
// it.
SAFEARRAY* Bytes(const std::string& s) {
    SAFEARRAY* a = SafeArrayCreateVector(VT_UI1, 0, static_cast<ULONG>(s.size()));
    void* p = nullptr;
    SafeArrayAccessData(a, &p);
    if (!s.empty()) std::memcpy(p, s.data(), s.size());
    SafeArrayUnaccessData(a);
    return a;
}

// The object's own fields are used outside g_mutex, so calls on one object must not overlap.
class FakeService : public KwObject<IServerObjectExtension, IObjectConstruct, IWebRequestHandler2,
                                    IServerObjectConfigurationManager2> {
  public:
    FakeService() {
        std::lock_guard lock(g_mutex);
        // The size before emplace_back is the position of the new entry. Both steps share one
        // lock, so two objects built at once cannot claim the same slot.
        index_ = g_records.size();
        g_records.emplace_back();
    }
    ~FakeService() override {
        std::lock_guard lock(g_mutex);
        // Stays 0 until here, so a zero destroyThread marks an object that is still alive.
        g_records[index_].destroyThread = GetCurrentThreadId();
    }

    HRESULT AttachHelper(IUnknown* helper) override {
        helper_ = ComPtr<IUnknown>(helper);
        std::lock_guard lock(g_mutex);
        g_records[index_].helperAttached = helper != nullptr;
        return S_OK;
    }
    HRESULT DetachHelper() override {
        // Dropped before the lock is taken, so a helper destroyed by this does not run its
        // destructor under g_mutex.
        helper_.Reset();
        std::lock_guard lock(g_mutex);
        g_records[index_].helperDetached = true;
        return S_OK;
    }

    HRESULT Construct(IPropertySet* configuration) override {
        {
            // The lock ends with this block because the gate wait below locks the same mutex,
            // which is not recursive. The thread is recorded even if construction then waits or
            // fails.
            std::lock_guard lock(g_mutex);
            g_records[index_].constructThread = GetCurrentThreadId();
        }
        Variant wait;
        configuration->GetProperty(u"WaitAtGate", &wait);
        if (!wait.TextView().empty()) {
            std::unique_lock lock(g_mutex);
            // The wait gives up g_mutex while it blocks, so other objects and the record readers
            // carry on. The predicate lets an open gate pass at once and absorbs spurious wakeups.
            g_gate.wait(lock, [] { return !g_gateClosed; });
        }
        Variant fail;
        configuration->GetProperty(u"FailConstruct", &fail);
        if (!fail.TextView().empty()) {
            std::u16string text(fail.TextView());
            return Fail(E_INVALIDARG, text.c_str());
        }
        Variant echo;
        configuration->GetProperty(u"Echo", &echo);
        // The type is checked first because bstrVal is only meaningful in a string variant.
        echo_ = BstrToUtf8(echo.vt == VT_BSTR ? echo.bstrVal : nullptr);
        ComPtr<IFakeHelper> helper;
        // A missing helper, or one without IFakeHelper, is no error: outputDir_ just stays empty.
        if (helper_ && SUCCEEDED(helper_.As(helper))) {
            BString dir;
            helper->GetOutputDir(dir.Put());
            outputDir_ = dir.Utf8();
        }
        constructThread_ = GetCurrentThreadId();
        return S_OK;
    }

    HRESULT HandleRequest(LONG, BSTR, BSTR, BSTR, BSTR, BSTR*, LONG*, SAFEARRAY**) override {
        return E_NOTIMPL;
    }

    // The thread is recorded before the query is looked at, so failed requests appear in
    // handleThreads too. With fail=1 the method returns before it writes any out parameter.
    HRESULT HandleRequestEx(LONG method, BSTR url, BSTR query, BSTR capabilities, BSTR data,
                            BSTR* contentType, LONG* responseType, BSTR* properties,
                            SAFEARRAY** out) override {
        {
            std::lock_guard lock(g_mutex);
            g_records[index_].handleThreads.push_back(GetCurrentThreadId());
        }
        std::string q = BstrToUtf8(query);
        if (Param(q, "fail") == "1") return Fail(E_FAIL, u"handler failed");
        std::string body = "method=" + std::to_string(method) + "\nurl=" + BstrToUtf8(url) +
                           "\nquery=" + q + "\ncapabilities=" + BstrToUtf8(capabilities) +
                           "\nbody=" + BstrToUtf8(data) + "\necho=" + echo_ +
                           "\nconstructed=" + std::to_string(constructThread_) +
                           "\nhandled=" + std::to_string(GetCurrentThreadId()) + "\n";
        *contentType = SysAllocString(u"text/xml");
        std::string status = Param(q, "status");
        std::string props = "{\"httpResponseCode\":200}";
        if (!status.empty())
            props = "{\"httpResponseCode\":" + status +
                    ", \"Content-Type\":\"application/xml\", \"X-Test\":\"yes\"}";
        // Comes after the status handling and replaces its result, so badheader=1 wins when both
        // are given.
        if (Param(q, "badheader") == "1")
            props =
                "{\"httpResponseCode\":200, \"X-Bad\":\"a\\r\\nSet-Cookie: x=1\", "
                "\"X-Good\":\"b\"}";
        *properties = SysAllocStringUtf8(props);
        std::string file = Param(q, "file");
        if (file == "1" || file == "2") {
            // 2: a file the host did not hand out a folder for, in a subfolder.
            std::string folder = outputDir_ + (file == "2" ? "/kept" : "");
            std::filesystem::create_directories(folder);
            // The counter separates the files of one object, the thread id those of objects on
            // different threads. The third file of an object, written on thread 77, is
            // _zrt_data3_77.xml.
            std::string path = folder + "/_zrt_data" + std::to_string(++files_) + "_" +
                               std::to_string(GetCurrentThreadId()) + ".xml";
            // The temporary stream closes at the end of this statement, so the file is complete
            // before its path is handed out.
            std::ofstream(path, std::ios::binary) << body;
            *responseType = 1;
            *out = Bytes(path);
        } else {
            *responseType = 0;
            *out = Bytes(body);
        }
        return S_OK;
    }

    HRESULT ConfigurationCallback3(IUnknown*, IPropertySet*) override { return S_OK; }
    HRESULT ConfigurationCallback4() override { return S_OK; }
    HRESULT ConfigurationCallback5(IUnknown*, IPropertySet*) override { return S_OK; }
    HRESULT ConfigurationCallback6(IUnknown*, IPropertySet*) override { return S_OK; }
    HRESULT ConfigurationCallback7(IUnknown*, IPropertySet*) override { return S_OK; }
    HRESULT ConfigurationCallback9(IUnknown*, IPropertySet*) override { return S_OK; }

    // Checks that the host nests the extension's property set in the server object and supplies
    // one of two service properties. The counter rises only after the last check, so a refused
    // start is not counted.
    HRESULT BeforeStart(IUnknown*, IPropertySet* serverObject) override {
        Variant ext;
        serverObject->GetProperty(u"vornGeoDatabaseDistributed.Ostrel", &ext);
        ComPtr<IPropertySet> extension;
        // punkVal is read only once the type says that the variant holds an interface pointer.
        if (ext.vt != VT_UNKNOWN || FAILED(extension.QueryFrom(ext.punkVal)))
            return Fail(E_UNEXPECTED, u"no extension configuration");
        Variant service;
        if (serverObject->GetProperty(u"vornGeodatabaseDistributed.GeoDataServer", &service) !=
                S_OK &&
            serverObject->GetProperty(u"vornCarto.MapServer", &service) != S_OK)
            return Fail(E_UNEXPECTED, u"no service configuration");
        Variant refuse;
        extension->GetProperty(u"RefuseStart", &refuse);
        if (!refuse.TextView().empty()) {
            std::u16string text(refuse.TextView());
            return Fail(E_INVALIDARG, text.c_str());
        }
        std::lock_guard lock(g_mutex);
        ++g_beforeStartCalls;
        return S_OK;
    }

  protected:
    // These two interfaces are not in the KwObject list above but are bases of listed ones, so
    // their ids are answered here and the rest are left to KwObject.
    void* FindInterface(REFIID iid) override {
        if (iid == IID_IWebRequestHandler) return static_cast<IWebRequestHandler*>(this);
        if (iid == IID_IServerObjectConfigurationManager)
            return static_cast<IServerObjectConfigurationManager*>(this);
        return KwObject::FindInterface(iid);
    }

  private:
    size_t index_ = 0;
    ComPtr<IUnknown> helper_;
    std::string outputDir_;
    std::string echo_;
    DWORD constructThread_ = 0;
    int files_ = 0;
};

}  // namespace

void RegisterFakeService() {
    static std::once_flag once;
    std::call_once(once, [] {
        KwRegisterPlatformClass(soe::CLSID_Ostrel, soe::kOstrelProgId,
                                &KwCreateObject<FakeService>);
    });
}

std::vector<FakeServiceRecord> FakeServiceRecords() {
    std::lock_guard lock(g_mutex);
    // A copy made under the lock. Later events do not show in it, so a test has to call again to
    // see them.
    return g_records;
}

HelperFactory FakeHelperFactory() {
    return [](const HostConfig& config, ComPtr<IUnknown>* helper, std::string*) -> HRESULT {
        *helper =
            ComPtr<IUnknown>::Adopt(static_cast<IFakeHelper*>(new FakeHelper(config.outputDir)));
        return S_OK;
    };
}

int FakeBeforeStartCalls() {
    std::lock_guard lock(g_mutex);
    return g_beforeStartCalls;
}

// Has to run before the Construct call it should hold, since an object already past the gate is
// not stopped.
void CloseFakeGate() {
    std::lock_guard lock(g_mutex);
    g_gateClosed = true;
}

void OpenFakeGate() {
    {
        std::lock_guard lock(g_mutex);
        g_gateClosed = false;
    }
    // Wakes all waiters, as several objects may be held at once, and does so after the unlock so
    // that they can take the mutex straight away.
    g_gate.notify_all();
}
