// BeforeStart: with transactions enabled, the published data must lie in exactly one versioned,
// non-historical workspace, and that workspace must have its row-locks table.
#include "com/errorinfo.h"
#include "com/factory.h"
#include "core/variant.h"
#include "server/server.h"
#include "service/ostrel.h"
#include "soe/ostrel_class.h"

namespace {

// Refuses to start a service object whose configuration asks for transactions on data that cannot
// take them. BeforeStart takes the extension's property set out of the server object configuration
// and returns S_OK at once unless EnableTransactions is "true". Otherwise the map or the geodata
// helper finds the published workspace and hands it back through an out pointer, and BeforeStart
// tests it for versioning, for being historical and for its row-locks table. Both helpers may
// succeed and still leave the pointer empty, which BeforeStart reports as a non-versioned
// geodatabase.
const IID& ManagerIid() {
    return IidOf<IServerObjectConfigurationManager2>();
}

// A configuration text, or none.
bool TextProperty(IPropertySet* set, const OLECHAR* name, BString* value) {
    Variant v;
    // A failed read, a value that is not a string and an empty string all count as "none". In
    // those cases *value is left untouched, so a caller that ignores the result keeps what it had.
    if (FAILED(set->GetProperty(name, v.Put())) || v.vt != VT_BSTR || SysStringLen(v.bstrVal) == 0)
        return false;
    *value = BString(BstrView(v.bstrVal));
    return true;
}

// A configuration set held as an object, or none.
HRESULT ObjectProperty(IPropertySet* set, const OLECHAR* name, Variant* value) {
    // BeforeStart passes the same variant twice for the map lookup, so what the first lookup left
    // is dropped before the second writes into it.
    value->Clear();
    return set->GetProperty(name, value->Put());
}

}  // namespace

// The first argument is not used. The checks run in order and the first failure returns, so the
// row-locks table is touched only for a workspace that is versioned and not historical.
HRESULT Ostrel::BeforeStart(IUnknown*, IPropertySet* serverObjectConfiguration) {
    const IID& iid = ManagerIid();
    ComPtr<IPropertySet> extension;
    if (serverObjectConfiguration) {
        Variant v;
        // The return code is not looked at, because the type and pointer test on the next line
        // decides. A null configuration, a missing entry and an object without IPropertySet all
        // end in the same error.
        serverObjectConfiguration->GetProperty(soe::kOstrelProgId, v.Put());
        if (v.vt == VT_UNKNOWN && v.punkVal) extension.QueryFrom(v.punkVal);
    }
    if (!extension)
        return ReportError(E_UNEXPECTED, 0,
                           u"Ostrel::BeforeStart - Unable to obtain SOE configuration properties.",
                           iid);
    BString enable;
    // Letter case does not matter, but the value must be the text "true". With "1", or with no
    // value, the start succeeds and the published data is never examined.
    if (!TextProperty(extension.Get(), u"EnableTransactions", &enable) ||
        !enable.EqualsNoCase(u"true"))
        return S_OK;

    Variant mapValue;
    // The wildcard name is asked first. The plain MapServer name is tried only when the first
    // gives no object, and its result is judged by the variant's type below.
    if (FAILED(ObjectProperty(serverObjectConfiguration, u"vornCarto.MapServerObjectFactory*",
                              &mapValue)) ||
        mapValue.vt != VT_UNKNOWN)
        ObjectProperty(serverObjectConfiguration, u"vornCarto.MapServer", &mapValue);
    Variant geoDataValue;
    ObjectProperty(serverObjectConfiguration, u"vornGeodatabaseDistributed.GeoDataServer",
                   &geoDataValue);

    ComPtr<IUnknown> workspace;
    HRESULT hr;
    // A map configuration wins: if both objects are present, the geodata one is not examined.
    if (mapValue.vt == VT_UNKNOWN && mapValue.punkVal) {
        ComPtr<IPropertySet> map;
        if (FAILED(hr = map.QueryFrom(mapValue.punkVal))) return hr;
        hr = BeforeStartMapWorkspace(map.Get(), &workspace);
    } else if (geoDataValue.vt == VT_UNKNOWN && geoDataValue.punkVal) {
        ComPtr<IPropertySet> geoData;
        if (FAILED(hr = geoData.QueryFrom(geoDataValue.punkVal))) return hr;
        hr = BeforeStartGeoDataWorkspace(geoData.Get(), &workspace);
    } else {
        return ReportError(E_UNEXPECTED, 0,
                           u"Ostrel::BeforeStart - Unable to obtain SO configuration properties",
                           iid);
    }
    if (FAILED(hr)) return hr;

    ComPtr<IVersionedWorkspace> versioned;
    // The null test must come first, since a helper can return S_OK without a workspace. The
    // versioned pointer serves only as proof that the interface exists.
    if (!workspace || FAILED(versioned.QueryFrom(workspace.Get())))
        return ReportError(E_INVALIDARG, 0,
                           u"Ostrel BeforeStart - Transactions enabled on configuration based on a "
                           u"non-versioned geodatabase.",
                           iid);
    ComPtr<IHistoricalVersion> historical;
    // Here success of the query is the error case: a workspace that answers as a historical
    // version is turned away.
    if (SUCCEEDED(historical.QueryFrom(workspace.Get())))
        return ReportError(E_INVALIDARG, 0,
                           u"Unable to support transactions on a historical version.", iid);

    ComPtr<IRowLocks> rowLocks;
    BString tableName;
    // Opening comes before creating, so an existing table is reused. On a geodatabase without the
    // table the open fails, the create succeeds and the start goes on; the error is raised when
    // both fail or the interface is missing.
    if (FAILED(rowLocks.QueryFrom(workspace.Get())) ||
        (FAILED(rowLocks->OpenLocksTable(workspace.Get(), tableName.Put())) &&
         FAILED(rowLocks->CreateLocksTable(workspace.Get(), tableName.Put()))))
        return ReportError(E_UNEXPECTED, 0,
                           u"Unable to create the row locks table for the version published. A "
                           u"likely cause is the SOC account doesn't have create table "
                           u"privileges.",
                           iid);
    // The lock manager finds the table again by itself.
    SetErrorInfo(0, nullptr);
    return S_OK;
}

// Opens the map document, counts the workspaces it uses and hands back the single one. Two or more
// give E_INVALIDARG; none gives S_OK with *workspace untouched.
HRESULT Ostrel::BeforeStartMapWorkspace(IPropertySet* mapConfiguration,
                                        ComPtr<IUnknown>* workspace) {
    BString path;
    HRESULT hr = GeoDataServerUtil::GetMapServerObjectFilePath(mapConfiguration, path.Put());
    // When the call fails but has filled path, that text is used as the error message. An empty
    // path gives a bare E_UNEXPECTED with the error info cleared, even if the call reported
    // success.
    if (FAILED(hr) || path.IsEmpty()) {
        if (path.IsEmpty()) {
            SetErrorInfo(0, nullptr);
            return E_UNEXPECTED;
        }
        return ReportError(E_UNEXPECTED, 0, path.Get(), ManagerIid());
    }
    BString dataFrame;
    // The data frame is optional here: without one, dataFrame stays empty and is passed on like
    // that.
    TextProperty(mapConfiguration, u"DataFrame", &dataFrame);

    ComPtr<IServiceLayerSource> source;
    KwCreateInstance(CLSID_ServiceLayerSource, source);
    if (!source) return E_UNEXPECTED;
    if (FAILED(hr = source->OpenDocument(path.Get(), dataFrame.Get()))) return hr;
    ComPtr<IEnumWorkspace> workspaces;
    if (FAILED(hr = source->get_Workspaces(workspaces.Put()))) return hr;
    if (!workspaces) return S_OK;

    int count = 0;
    workspaces->Reset();
    // A fresh pointer in each round releases the previous workspace. The loop stops at the first
    // answer other than S_OK or at a null item.
    for (;;) {
        ComPtr<IWorkspace> item;
        if (workspaces->Next(item.Put()) != S_OK || !item) break;
        ++count;
    }
    if (count > 1)
        return ReportError(E_INVALIDARG, 0,
                           u"Ostrel BeforeStart - Transactions enabled on map that references more "
                           u"than one workspace.",
                           ManagerIid());
    // A map without any workspace has nothing to edit: it counts as not versioned.
    workspaces->Reset();
    ComPtr<IWorkspace> first;
    if (workspaces->Next(first.Put()) == S_OK && first) *workspace = ComPtr<IUnknown>(first.Get());
    return S_OK;
}

// One initializer object is set up from the configuration and then asked, through another
// interface, for the workspace it opened. The source is chosen by the first property present:
// FilePath, then ConnectionString, then MapFile together with DataFrame.
HRESULT Ostrel::BeforeStartGeoDataWorkspace(IPropertySet* geoDataConfiguration,
                                            ComPtr<IUnknown>* workspace) {
    ComPtr<IDataServerInitializer> initializer;
    KwCreateInstance(CLSID_DataServerInitializer, initializer);
    if (!initializer) return E_UNEXPECTED;
    BString filePath, connection, mapFile, dataFrame;
    HRESULT hr;
    if (TextProperty(geoDataConfiguration, u"FilePath", &filePath)) {
        hr = initializer->InitFromFile(filePath.Get());
    } else if (TextProperty(geoDataConfiguration, u"ConnectionString", &connection)) {
        hr = initializer->InitWithConnectionString(connection.Get());
    } else {
        if (!TextProperty(geoDataConfiguration, u"MapFile", &mapFile))
            return ReportError(
                E_INVALIDARG, 0,
                u"Unable to find MapFile property in geodata server map-based configuration.",
                ManagerIid());
        // Unlike in the map helper, the data frame is required here, and its absence is an error
        // of its own.
        if (!TextProperty(geoDataConfiguration, u"DataFrame", &dataFrame))
            return ReportError(
                E_INVALIDARG, 0,
                u"Unable to find DataFrame property in geodata server map-based configuration.",
                ManagerIid());
        ComPtr<IDataServerInitializerMap> fromMap;
        if (FAILED(hr = initializer.As(fromMap))) return hr;
        hr = fromMap->InitFromMap(mapFile.Get(), dataFrame.Get());
    }
    if (FAILED(hr)) return hr;
    ComPtr<IServiceDataSource> data;
    // Must follow the initialization above, because this is the same object seen as a data source.
    if (FAILED(hr = initializer.As(data))) return hr;
    ComPtr<IWorkspace> published;
    hr = data->get_Workspace(published.Put());
    if (FAILED(hr)) return hr;
    if (published) *workspace = ComPtr<IUnknown>(published.Get());
    return S_OK;
}
