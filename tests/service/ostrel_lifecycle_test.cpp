// The service object's interfaces and life cycle: identities, the helper's reference, service
// properties, the calls that do nothing, and the pre-start check.
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "com/errorinfo.h"
#include "core/bstring.h"
#include "core/variant.h"
#include "gml/gml_utils.h"
#include "module/exports.h"
#include "service/ostrel.h"
#include "soe/ostrel_class.h"
#include "support/service_fixture.h"

namespace {

using service_fixture::ServiceFixture;
using service_fixture::ServiceOptions;

// Takes the error from the thread, so it can be read once. The marker for no error object differs
// from an error with an empty description, which CallsThatDoNothing relies on.
std::string ErrorText() {
    ComPtr<IErrorInfo> info;
    if (GetErrorInfo(0, info.Put()) != S_OK || !info) return "<no error info>";
    BString text;
    info->GetDescription(text.Put());
    return text.Utf8();
}

// Release returns the count that is left, so this pair reads the count and leaves it unchanged.
// The number is useful only while nothing else takes or drops references.
ULONG RefCount(IUnknown* p) {
    p->AddRef();
    return p->Release();
}

// Each test starts with a service that has been created but not constructed. The member service_
// is declared after fixture_ and is therefore released before the fixture goes away.
class OstrelLifecycleTest : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_EQ(fixture_.NewService(&service_), S_OK); }
    ServiceFixture fixture_;
    ComPtr<IUnknown> service_;
};

// The second interface of each family extends the first, so one pointer can serve both. Raw
// pointers are used here because the addresses themselves are compared.
TEST_F(OstrelLifecycleTest, InterfaceFamiliesShareOnePointer) {
    void* handler = nullptr;
    void* handler2 = nullptr;
    ASSERT_EQ(service_->QueryInterface(IID_IWebRequestHandler, &handler), S_OK);
    ASSERT_EQ(service_->QueryInterface(IID_IWebRequestHandler2, &handler2), S_OK);
    EXPECT_EQ(handler, handler2);
    // Each successful QueryInterface added a reference that must be given back. The cast holds for
    // any COM interface pointer, since they all begin with the methods of IUnknown.
    static_cast<IUnknown*>(handler)->Release();
    static_cast<IUnknown*>(handler2)->Release();

    void* manager = nullptr;
    void* manager2 = nullptr;
    ASSERT_EQ(service_->QueryInterface(IID_IServerObjectConfigurationManager, &manager), S_OK);
    ASSERT_EQ(service_->QueryInterface(IID_IServerObjectConfigurationManager2, &manager2), S_OK);
    EXPECT_EQ(manager, manager2);
    static_cast<IUnknown*>(manager)->Release();
    static_cast<IUnknown*>(manager2)->Release();

    for (const IID& iid : {IID_IOstrel, IID_IServerObjectExtension, IID_IObjectConstruct,
                           IID_IObjectActivate, IID_ISupportErrorInfo}) {
        ComPtr<IUnknown> p;
        EXPECT_EQ(service_->QueryInterface(iid, p.PutVoid()), S_OK) << GuidToString(iid);
    }
    // A null result pointer must be answered with E_POINTER and not written through.
    EXPECT_EQ(service_->QueryInterface(IID_IOstrel, nullptr), E_POINTER);
}

// Two calls with the same helper must leave one reference, so that one DetachHelper brings the
// count back to where it was. Attaching null releases the helper just as detaching does.
TEST_F(OstrelLifecycleTest, AttachingTheSameHelperTwiceKeepsOneReference) {
    ComPtr<IUnknown> helper;
    ASSERT_EQ(fixture_.MakeHelper(ServiceOptions{}, &helper), S_OK);
    // The tests compare with this starting count, so they do not depend on how many references
    // MakeHelper leaves.
    const ULONG before = RefCount(helper.Get());
    ComPtr<IServerObjectExtension> extension;
    ASSERT_EQ(service_.As(extension), S_OK);
    EXPECT_EQ(extension->AttachHelper(helper.Get()), S_OK);
    EXPECT_EQ(extension->AttachHelper(helper.Get()), S_OK);
    EXPECT_EQ(RefCount(helper.Get()), before + 1);
    EXPECT_EQ(extension->DetachHelper(), S_OK);
    EXPECT_EQ(RefCount(helper.Get()), before);
    EXPECT_EQ(extension->AttachHelper(helper.Get()), S_OK);
    EXPECT_EQ(extension->AttachHelper(nullptr), S_OK);
    EXPECT_EQ(RefCount(helper.Get()), before);
}

TEST_F(OstrelLifecycleTest, ServicePropertiesReadAsText) {
    Ostrel* s = ServiceFixture::AsOstrel(service_.Get());
    ComPtr<IOstrel> ostrel;
    ASSERT_EQ(service_.As(ostrel), S_OK);
    // A property that was never set reads as the empty text, just like one set to null below.
    // Names are matched without regard to case, as the lookup of endpoint shows.
    EXPECT_EQ(s->GetServiceProperty(u"EndPoint").View(), u"");
    EXPECT_EQ(ostrel->SetProperty(BString(u"EndPoint"), BString(u"http://h/wfs")), S_OK);
    EXPECT_EQ(s->GetServiceProperty(u"endpoint").View(), u"http://h/wfs");
    EXPECT_EQ(ostrel->SetProperty(BString(u"EndPoint"), nullptr), S_OK);
    EXPECT_EQ(s->GetServiceProperty(u"EndPoint").View(), u"");
    // A value that is not a text reads as the empty text.
    s->ServiceProperties()->SetProperty(u"Count", Variant(LONG(3)));
    EXPECT_EQ(s->GetServiceProperty(u"Count").View(), u"");
}

// The callbacks must accept null arguments and return S_OK. Reserved3 is the exception: it fails,
// but without leaving an error description.
TEST_F(OstrelLifecycleTest, CallsThatDoNothing) {
    ComPtr<IObjectActivate> activate;
    ComPtr<IServerObjectConfigurationManager2> manager;
    ComPtr<IOstrel> ostrel;
    ASSERT_EQ(service_.As(activate), S_OK);
    ASSERT_EQ(service_.As(manager), S_OK);
    ASSERT_EQ(service_.As(ostrel), S_OK);
    EXPECT_EQ(activate->Activate(), S_OK);
    EXPECT_EQ(activate->Deactivate(), S_OK);
    EXPECT_EQ(manager->ConfigurationCallback3(nullptr, nullptr), S_OK);
    EXPECT_EQ(manager->ConfigurationCallback4(), S_OK);
    EXPECT_EQ(manager->ConfigurationCallback5(nullptr, nullptr), S_OK);
    EXPECT_EQ(manager->ConfigurationCallback6(nullptr, nullptr), S_OK);
    EXPECT_EQ(manager->ConfigurationCallback7(nullptr, nullptr), S_OK);
    EXPECT_EQ(manager->ConfigurationCallback9(nullptr, nullptr), S_OK);
    // Clears what an earlier call may have left on the thread, so the check below speaks for
    // Reserved3 alone.
    SetErrorInfo(0, nullptr);
    EXPECT_EQ(ostrel->Reserved3(nullptr, nullptr, nullptr), E_UNEXPECTED);
    EXPECT_EQ(ErrorText(), "<no error info>");
}

// The value is -1 until the service is constructed and 0 afterwards with the default options. The
// constructed service lives on its own thread and is released there before DllCanUnloadNow is
// called.
TEST_F(OstrelLifecycleTest, ZDefaultBeforeAndAfterConstruct) {
    EXPECT_EQ(ServiceFixture::AsOstrel(service_.Get())->ZDefaultValue(), -1.0);
    std::thread t([&] {
        ComPtr<IUnknown> constructed;
        ASSERT_EQ(fixture_.CreateService(ServiceOptions{}, &constructed), S_OK)
            << fixture_.LastError();
        EXPECT_EQ(ServiceFixture::AsOstrel(constructed.Get())->ZDefaultValue(), 0.0);
        constructed.Reset();
        DllCanUnloadNow();
    });
    t.join();
}

TEST_F(OstrelLifecycleTest, ErrorsNameTheService) {
    Ostrel* s = ServiceFixture::AsOstrel(service_.Get());
    LONG format = 0, axis = 0;
    SetErrorInfo(0, nullptr);
    // An unsupported version is used to provoke an error. The error object must then carry the
    // quoted program id as its source and IID_IOstrel as its GUID, as well as the text.
    ASSERT_EQ(s->GetGeometryFormatAndAxisOrder(wfsVersionNone, &format, &axis), E_INVALIDARG);
    ComPtr<IErrorInfo> info;
    ASSERT_EQ(GetErrorInfo(0, info.Put()), S_OK);
    BString source, text;
    GUID guid{};
    info->GetSource(source.Put());
    info->GetDescription(text.Put());
    info->GetGUID(&guid);
    EXPECT_EQ(source.View(), u"\"vornGeoDatabaseDistributed.Ostrel\"");
    EXPECT_EQ(text.View(), u"Unsupported WFS version.");
    EXPECT_EQ(guid, IID_IOstrel);
}

TEST_F(OstrelLifecycleTest, BeforeStart) {
    ComPtr<IServerObjectConfigurationManager2> manager;
    ASSERT_EQ(service_.As(manager), S_OK);
    ComPtr<IPropertySet> serverObject, extension;
    ASSERT_EQ(ServiceFixture::MakeConfiguration({}, &serverObject), S_OK);

    SetErrorInfo(0, nullptr);
    // The server object's configuration is still empty here, so the extension's own properties,
    // expected under its program id, cannot be found.
    EXPECT_EQ(manager->BeforeStart(nullptr, serverObject.Get()), E_UNEXPECTED);
    EXPECT_EQ(ErrorText(), "Ostrel::BeforeStart - Unable to obtain SOE configuration properties.");

    // With transactions on, the checks of before_start_test.cpp follow; the configuration
    // here has no service set at all.
    struct Case {
        const char* value;
        HRESULT hr;
    } const cases[] = {{nullptr, S_OK}, {"", S_OK}, {"false", S_OK}, {"TRUE", E_UNEXPECTED}};
    // Absent, empty and false all leave transactions off, and the start is allowed without further
    // checks. TRUE turns them on whatever its case, and the start then fails because the
    // configuration is incomplete.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value ? c.value : "absent");
        std::vector<std::pair<std::string, std::string>> keys;
        // The key is added only when there is a value, which keeps the absent case apart from the
        // empty one.
        if (c.value) keys.push_back({"EnableTransactions", c.value});
        ASSERT_EQ(ServiceFixture::MakeConfiguration(keys, &extension), S_OK);
        // The extension's properties are nested in those of the server object under the program
        // id. Each pass sets the same key again, so BeforeStart sees the configuration of the
        // current row.
        serverObject->SetProperty(soe::kOstrelProgId,
                                  Variant(static_cast<IUnknown*>(extension.Get())));
        SetErrorInfo(0, nullptr);
        EXPECT_EQ(manager->BeforeStart(nullptr, serverObject.Get()), c.hr);
        if (FAILED(c.hr)) {
            // This text says SO where the first one says SOE: the extension's properties were
            // found this time, and the failure comes from the step after them.
            EXPECT_EQ(ErrorText(),
                      "Ostrel::BeforeStart - Unable to obtain SO configuration properties");
        }
    }
}

}  // namespace
