/*
 * Takes a service through its life cycle in process: create the object, attach a helper, construct
 * it with a property set. CreateService chains these steps and stops at the first failing HRESULT,
 * and each step can also be called alone. The fixture keeps the temporary folder, the captured log
 * lines and the last error text that the steps share.
 */
#include "support/service_fixture.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "com/errorinfo.h"
#include "com/factory.h"
#include "core/bstring.h"
#include "core/server_logger.h"
#include "core/variant.h"
#include "module/exports.h"
#include "server/server.h"
#include "service/ostrel.h"
#include "soe/ostrel_class.h"
#include "soe/soe.h"
#include "support/gpkg_fixture.h"

namespace service_fixture {

namespace {

// GetErrorInfo also clears the thread's error info, so a text can be taken only once. Empty when
// there is none or it has no description.
std::string TakeErrorText() {
    ComPtr<IErrorInfo> info;
    if (GetErrorInfo(0, info.Put()) == S_OK && info) {
        BString text;
        if (SUCCEEDED(info->GetDescription(text.Put())) && !text.IsNull()) return text.Utf8();
    }
    return {};
}

HRESULT SetText(IPropertySet* set, const OLECHAR* name, const std::string& value) {
    Variant v;
    v.vt = VT_BSTR;
    v.bstrVal = SysAllocStringUtf8(value);
    return set->SetProperty(name, v);
}

}  // namespace

ServiceFixture::ServiceFixture() {
    outputDir_ = dir_.Path() + "/output/";
    std::filesystem::create_directories(outputDir_);
    EXPECT_EQ(vornDllRegisterServer(), S_OK);
    ServerLogger::SetSink(
        [this](int level, const std::string& tag, int code, const std::string& text) {
            log_.push_back(LogLine{level, tag, code, text});
        });
}

ServiceFixture::~ServiceFixture() {
    // The sink captured this fixture's address, so it is removed before log_ is destroyed.
    ServerLogger::SetSink({});
}

const std::string& ServiceFixture::SamplePath() {
    // The sample is written on first use and then shared, so tests with their own data do not
    // create it.
    if (samplePath_.empty()) {
        const std::string path = dir_.Path() + "/sample.gpkg";
        std::string error;
        EXPECT_TRUE(gpkg_fixture::WriteSample(path, &error)) << error;
        samplePath_ = path;
    }
    return samplePath_;
}

bool ServiceFixture::Logged(int code, const std::string& text) const {
    // Code and text must match on the same line; an empty text matches any line with that code.
    for (const auto& line : log_)
        if (line.code == code && line.text.find(text) != std::string::npos) return true;
    return false;
}

HRESULT ServiceFixture::NewService(ComPtr<IUnknown>* service) {
    return KwCreateInstance(soe::CLSID_Ostrel, *service);
}

HRESULT ServiceFixture::MakeHelper(const ServiceOptions& options, ComPtr<IUnknown>* helper) {
    server_config::ServiceConfig config;
    config.name = options.name;
    config.kind = options.kind;
    config.data = options.data.empty() ? SamplePath() : options.data;
    config.layers = options.layers;
    config.outputDir = options.outputDir.empty() ? outputDir_ : options.outputDir;
    config.virtualOutputDir = options.virtualOutputDir;
    // kNone is not empty, so it gets past the defaults above and is turned into an empty folder
    // only here.
    if (config.outputDir == kNone) config.outputDir.clear();
    if (config.virtualOutputDir == kNone) config.virtualOutputDir.clear();
    ComPtr<IServerObjectHelper> made;
    // Drops error info left by earlier calls, so that TakeErrorText cannot report an old failure
    // as this one.
    SetErrorInfo(0, nullptr);
    HRESULT hr = server_config::CreateServerObjectHelper(config, made.Put());
    if (FAILED(hr)) {
        lastError_ = TakeErrorText();
        return hr;
    }
    ComPtr<IServerObjectHelper2> withProperties;
    ComPtr<IPropertySet> properties;
    if (SUCCEEDED(made.As(withProperties)))
        withProperties->get_ServerObjectProperties(properties.Put());
    if (properties) {
        // Removing the property makes it absent, which a reader can tell apart from present but
        // empty.
        if (options.outputDir == kNone) properties->RemoveProperty(BString(u"OutputDir"));
        if (options.virtualOutputDir == kNone)
            properties->RemoveProperty(BString(u"VirtualOutputDir"));
    }
    return made.As(*helper);
}

HRESULT ServiceFixture::MakeConfiguration(
    const std::vector<std::pair<std::string, std::string>>& properties, ComPtr<IPropertySet>* out) {
    // Filled locally and handed over only when complete, so *out is untouched on failure.
    ComPtr<IPropertySet> set;
    HRESULT hr = KwCreateInstance(CLSID_PropertySet, set);
    if (FAILED(hr)) return hr;
    for (const auto& [name, value] : properties) {
        BString n = BString::FromUtf8(name);
        hr = SetText(set.Get(), n.Get(), value);
        if (FAILED(hr)) return hr;
    }
    *out = std::move(set);
    return S_OK;
}

HRESULT ServiceFixture::CreateService(const ServiceOptions& options, ComPtr<IUnknown>* service) {
    lastError_.clear();
    HRESULT hr = NewService(service);
    if (FAILED(hr)) return hr;
    ComPtr<IServerObjectExtension> extension;
    hr = service->As(extension);
    if (FAILED(hr)) return hr;
    // Without a helper MakeHelper is skipped too, so no sample file is written.
    if (options.attachHelper) {
        ComPtr<IUnknown> helper;
        hr = MakeHelper(options, &helper);
        if (FAILED(hr)) return hr;
        hr = extension->AttachHelper(helper.Get());
        if (FAILED(hr)) return hr;
    }
    ComPtr<IPropertySet> configuration;
    hr = MakeConfiguration(options.properties, &configuration);
    if (FAILED(hr)) return hr;
    ComPtr<IObjectConstruct> construct;
    hr = service->As(construct);
    if (FAILED(hr)) return hr;
    SetErrorInfo(0, nullptr);
    hr = construct->Construct(configuration.Get());
    if (FAILED(hr)) lastError_ = TakeErrorText();
    return hr;
}

// The result carries no reference of its own, since the local pointer releases its own on return;
// keep the service alive while using it. The cast holds only for objects whose IOstrel is
// implemented by Ostrel.
Ostrel* ServiceFixture::AsOstrel(IUnknown* service) {
    ComPtr<IOstrel> ostrel;
    if (!service || FAILED(service->QueryInterface(IID_IOstrel, ostrel.PutVoid()))) return nullptr;
    return static_cast<Ostrel*>(ostrel.Get());
}

}  // namespace service_fixture
