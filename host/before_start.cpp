/*
 * Builds the nested property sets that describe a service and puts them to the service class,
 * which may refuse them. RunBeforeStart creates the class object first and only then calls
 * MakeServerObjectConfiguration, so a class without the interface costs no configuration. Each
 * step gives an HRESULT, and the first failure ends the work and is turned into text for the
 * caller.
 */
#include "before_start.h"

#include "com/errorinfo.h"
#include "com/factory.h"
#include "core/bstring.h"
#include "core/variant.h"
#include "gdb/connection_text.h"
#include "service_object.h"
#include "soe/ostrel_class.h"
#include "soe/server_object_configuration_manager.h"

namespace {

HRESULT SetText(IPropertySet* set, const OLECHAR* name, const std::string& value) {
    Variant v;
    v.vt = VT_BSTR;
    v.bstrVal = SysAllocStringUtf8(value);
    return set->SetProperty(name, v);
}

}  // namespace

HRESULT MakeServerObjectConfiguration(const HostConfig& config, ComPtr<IPropertySet>* out) {
    ComPtr<IPropertySet> extension;
    HRESULT hr = MakePropertySet(config, &extension);
    if (FAILED(hr)) return hr;
    ComPtr<IPropertySet> service;
    hr = KwCreateInstance(CLSID_PropertySet, service);
    if (FAILED(hr)) return hr;
    // Only the first data source counts: a service with transactions has exactly one.
    if (!config.sources.empty()) {
        // A geodata service opens a database by its connection string, a file by its path.
        const std::string connection = config.sources.front().Connection();
        // The test looks at the bare path, while the stored text is Connection(), which may wrap
        // that path in a historical version. A map service gets FilePath whatever its source is.
        const bool database = config.kind == ServiceKind::GeoData &&
                              KwIsDatabaseConnection(config.sources.front().path);
        hr = SetText(service.Get(), database ? u"ConnectionString" : u"FilePath", connection);
        if (FAILED(hr)) return hr;
    }
    ComPtr<IPropertySet> set;
    hr = KwCreateInstance(CLSID_PropertySet, set);
    if (FAILED(hr)) return hr;
    hr = set->SetProperty(soe::kOstrelProgId, Variant(static_cast<IUnknown*>(extension.Get())));
    if (FAILED(hr)) return hr;
    const OLECHAR* kind = config.kind == ServiceKind::Map
                              ? u"vornCarto.MapServer"
                              : u"vornGeodatabaseDistributed.GeoDataServer";
    hr = set->SetProperty(kind, Variant(static_cast<IUnknown*>(service.Get())));
    if (FAILED(hr)) return hr;
    *out = std::move(set);
    return S_OK;
}

bool RunBeforeStart(const HostConfig& config, std::string* error) {
    ComPtr<IServerObjectConfigurationManager2> manager;
    HRESULT hr = KwCreateInstance(soe::CLSID_Ostrel, manager);
    // Tested before FAILED, because E_NOINTERFACE is itself a failure code and would be reported
    // as an error there.
    if (hr == E_NOINTERFACE) return true;
    if (FAILED(hr)) {
        *error = ServiceClassError(hr);
        return false;
    }
    ComPtr<IPropertySet> set;
    hr = MakeServerObjectConfiguration(config, &set);
    if (FAILED(hr)) {
        *error = "the server-object configuration cannot be made: " + TakeErrorText(hr);
        return false;
    }
    // Clears the thread's error info, so that a refusal is not explained with text an earlier step
    // left behind.
    SetErrorInfo(0, nullptr);
    hr = manager->BeforeStart(nullptr, set.Get());
    if (FAILED(hr)) {
        *error = TakeErrorText(hr);
        return false;
    }
    return true;
}
