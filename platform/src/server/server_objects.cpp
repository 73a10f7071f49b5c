// The server object of a service, its helper, the layer source and the data-server initializer.
#include <filesystem>

#include "com/kw_object.h"
#include "core/bstring.h"
#include "core/variant.h"
#include "server/name_map.h"
#include "server/server.h"

namespace server_impl {

namespace {

// One class serves both kinds of service: map_ decides at run time which interfaces it admits to
// and which type name it reports. The layer count, the layers and the name map all come from the
// same NameMap, so an index below the count is one that get_Layer accepts.
class ServerObject final
    : public KwObject<IServerObject, IMapServer, IServiceDataSource, IServiceLayers> {
  public:
    // The configuration is not kept: its name is copied and its kind reduced to a flag, so a kind
    // other than Map is treated as a data service.
    ServerObject(const server_config::ServiceConfig& config, IWorkspace* ws, ComPtr<NameMap> map)
        : name_(BString::FromUtf8(config.name)),
          map_(config.kind == server_config::ServiceKind::Map),
          workspace_(ws),
          nameMap_(std::move(map)) {}

    HRESULT get_ConfigurationName(BSTR* out) override { return name_.CopyTo(out); }
    HRESULT get_TypeName(BSTR* out) override {
        if (!out) return E_POINTER;
        *out = SysAllocString(map_ ? u"MapServer" : u"GeoDataServer");
        return S_OK;
    }
    HRESULT get_LayerCount(LONG* out) override { return nameMap_->get_Count(out); }
    HRESULT get_Layer(LONG index, ITableInfo** out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        // With three tables the valid indexes are 0 to 2, and 3 is refused. The sign is tested
        // before the cast because a negative LONG would turn into a huge size_t.
        if (index < 0 || static_cast<size_t>(index) >= nameMap_->tables.size()) return E_INVALIDARG;
        *out = nameMap_->tables[static_cast<size_t>(index)].Get();
        (*out)->AddRef();
        return S_OK;
    }
    HRESULT get_Workspace(IWorkspace** out) override { return workspace_.CopyTo(out); }
    // Hands out the map the object itself works with, not a copy, with a reference that the caller
    // must release.
    HRESULT get_NameMap(INameMap2** out) override {
        if (!out) return E_POINTER;
        *out = static_cast<INameMap2*>(nameMap_.Get());
        (*out)->AddRef();
        return S_OK;
    }

  protected:
    // The map interfaces are bases of the class whatever the kind, so the base lookup alone would
    // find them for a data service too. Returning null first hides them; the other interfaces
    // still go through the base lookup.
    void* FindInterface(REFIID iid) override {
        // Only a map service answers the map interfaces.
        if (!map_ && (iid == IidOf<IMapServer>() || iid == IidOf<IServiceDataSource>()))
            return nullptr;
        return KwObject::FindInterface(iid);
    }

  private:
    BString name_;
    bool map_;
    ComPtr<IWorkspace> workspace_;
    ComPtr<NameMap> nameMap_;
};

// Pairs a server object with its property set and holds a reference to both, so they live at least
// as long as the helper.
class ServerObjectHelper final : public KwObject<IServerObjectHelper2> {
  public:
    ServerObjectHelper(IServerObject* so, IPropertySet* props)
        : serverObject_(so), properties_(props) {}
    HRESULT get_ServerObject(IServerObject** out) override { return serverObject_.CopyTo(out); }
    HRESULT get_ServerObjectProperties(IPropertySet** out) override {
        return properties_.CopyTo(out);
    }

  protected:
    void* FindInterface(REFIID iid) override {
        // The class lists just the derived interface, IServerObjectHelper2, so a request for its
        // base IServerObjectHelper is answered here before the general lookup.
        if (iid == IidOf<IServerObjectHelper>()) return static_cast<IServerObjectHelper*>(this);
        return KwObject::FindInterface(iid);
    }

  private:
    ComPtr<IServerObject> serverObject_;
    ComPtr<IPropertySet> properties_;
};

// Serves a workspace and the name map built over it. The two are set together, either taken from a
// server object by putref_ServerObject or opened by OpenDocument; one of these has to succeed
// before the getters have anything to answer.
class ServiceLayerSource final : public KwObject<IServiceLayerSource> {
  public:
    HRESULT get_Workspaces(IEnumWorkspace** out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        if (!workspace_) return E_FAIL;
        // The new enumerator starts with one reference. Adopt takes that one over without adding
        // another, and Detach passes it to the caller, so an early exit in between would still
        // release it.
        ComPtr<EnumWorkspace> e = ComPtr<EnumWorkspace>::Adopt(new EnumWorkspace());
        e->Add(workspace_.Get());
        *out = e.Detach();
        return S_OK;
    }
    HRESULT GetNameMap(IWorkspace* workspace, INameMap** out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        // The name map describes the tables of the held workspace, so a request made for a
        // different workspace object is refused instead of being given names that do not belong to
        // it.
        if (!workspace_ || !KwIsSameObject(workspace, workspace_.Get())) return E_INVALIDARG;
        *out = static_cast<INameMap*>(static_cast<INameMap2*>(nameMap_.Get()));
        (*out)->AddRef();
        return S_OK;
    }
    HRESULT putref_ServerObject(IUnknown* serverObject) override {
        ComPtr<IServiceLayers> layers;
        // Whatever offers IServiceLayers will do; the concrete class of the server object is not
        // asked for.
        if (!serverObject || FAILED(layers.QueryFrom(serverObject))) return E_INVALIDARG;
        ComPtr<INameMap2> map;
        layers->get_Workspace(workspace_.Put());
        layers->get_NameMap(map.Put());
        nameMap_ = ComPtr<NameMap>(static_cast<NameMap*>(map.Get()));
        return S_OK;
    }
    // Opens a data source directly, without a server object. A null path has length 0 and is
    // refused like an empty one, the second argument is ignored, and the name map is built with an
    // empty layer list.
    HRESULT OpenDocument(BSTR path, BSTR) override {
        if (SysStringLen(path) == 0) return E_INVALIDARG;
        ComPtr<IWorkspace> ws;
        HRESULT hr = KwOpenWorkspace(BstrToUtf8(path).c_str(), ws.Put());
        if (FAILED(hr)) return hr;
        ComPtr<NameMap> map;
        hr = BuildNameMap(ws.Get(), {}, map);
        if (FAILED(hr)) return hr;
        // The members change after both the workspace and its map are there, so a path that fails
        // to open leaves the earlier document in use and the pair consistent.
        workspace_ = std::move(ws);
        nameMap_ = std::move(map);
        return S_OK;
    }

  private:
    ComPtr<IWorkspace> workspace_;
    ComPtr<NameMap> nameMap_;
};

// The three Init methods differ in name but not in effect: each passes its text to Open as a
// connection. A later successful call replaces the workspace of an earlier one.
class DataServerInitializer final
    : public KwObject<IDataServerInitializer, IDataServerInitializerMap, IServiceDataSource> {
  public:
    HRESULT InitFromFile(BSTR path) override { return Open(path); }
    HRESULT InitWithConnectionString(BSTR connection) override { return Open(connection); }
    // A map file here is a data source whose layers form the map.
    HRESULT InitFromMap(BSTR mapFile, BSTR) override { return Open(mapFile); }
    HRESULT get_Workspace(IWorkspace** out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        // Distinguishes an initializer that has not opened anything yet from one that has.
        if (!workspace_) return E_UNEXPECTED;
        return workspace_.CopyTo(out);
    }

  private:
    HRESULT Open(BSTR connection) {
        if (SysStringLen(connection) == 0) return E_INVALIDARG;
        ComPtr<IWorkspace> ws;
        HRESULT hr = KwOpenWorkspace(BstrToUtf8(connection).c_str(), ws.Put());
        if (FAILED(hr)) return hr;
        // Replaced only once the open has succeeded, so a failed Init keeps the previous
        // workspace.
        workspace_ = std::move(ws);
        return S_OK;
    }
    ComPtr<IWorkspace> workspace_;
};

}  // namespace

KW_PLATFORM_CLASS(ServiceLayerSource, CLSID_ServiceLayerSource, u"vornPlatform.ServiceLayerSource");
KW_PLATFORM_CLASS(DataServerInitializer, CLSID_DataServerInitializer,
                  u"vornPlatform.DataServerInitializer");

}  // namespace server_impl

namespace server_config {

// Derives a whole configuration from the data path. "/data/roads.gpkg" gives the name "roads", and
// with "/tmp" as the temporary directory the output goes to "/tmp/ostrel/output/".
ServiceConfig ServiceConfig::ForDataSource(const std::string& data) {
    ServiceConfig config;
    config.data = data;
    config.name = std::filesystem::path(data).stem().string();
    std::error_code ec;
    std::filesystem::path tmp = std::filesystem::temp_directory_path(ec);
    // The error_code overload reports failure through ec instead of throwing, so the fallback has
    // to be chosen here.
    if (ec) tmp = "/tmp";
    config.outputDir = (tmp / "ostrel" / "output").string() + "/";
    config.virtualOutputDir = "/output/";
    return config;
}

// Opens the data, builds the name map, creates the server object and wraps it with its output
// properties. Each step needs the result of the one before; on failure the ComPtr locals release
// what was made and *out stays null.
HRESULT CreateServerObjectHelper(const ServiceConfig& config, IServerObjectHelper** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    ComPtr<IWorkspace> ws;
    HRESULT hr = KwOpenWorkspace(config.data.c_str(), ws.Put());
    if (FAILED(hr)) return hr;
    ComPtr<server_impl::NameMap> map;
    hr = server_impl::BuildNameMap(ws.Get(), config.layers, map);
    if (FAILED(hr)) return hr;
    // The configuration is const, so a name missing from it is filled in on a copy, from the
    // file's stem as ForDataSource does.
    ServiceConfig named = config;
    if (named.name.empty()) named.name = std::filesystem::path(config.data).stem().string();
    ComPtr<IServerObject> so =
        ComPtr<IServerObject>::Adopt(new server_impl::ServerObject(named, ws.Get(), map));
    ComPtr<IPropertySet> props;
    hr = KwCreateInstance(CLSID_PropertySet, props);
    if (FAILED(hr)) return hr;
    BString outputDir = BString::FromUtf8(config.outputDir),
            virtualDir = BString::FromUtf8(config.virtualOutputDir);
    Variant v;
    v.vt = VT_BSTR;
    // Detach moves the string into the variant, which then owns it. Clear must run before v is
    // filled again, or the first string would leak.
    v.bstrVal = outputDir.Detach();
    props->SetProperty(u"OutputDir", v);
    v.Clear();
    v.vt = VT_BSTR;
    v.bstrVal = virtualDir.Detach();
    props->SetProperty(u"VirtualOutputDir", v);
    *out = new server_impl::ServerObjectHelper(so.Get(), props.Get());
    return S_OK;
}

namespace {

HRESULT NewSet(ComPtr<IPropertySet>& out) {
    return KwCreateInstance(CLSID_PropertySet, out);
}

void PutText(IPropertySet* set, const std::string& key, const std::string& value) {
    BString k = BString::FromUtf8(key);
    Variant v;
    v.vt = VT_BSTR;
    v.bstrVal = SysAllocStringUtf8(value);
    set->SetProperty(k.Get(), v);
}

void PutObject(IPropertySet* set, const char16_t* key, IUnknown* value) {
    Variant v;
    v.vt = VT_UNKNOWN;
    v.punkVal = value;
    // The variant releases its object when it is cleared or destroyed, so it needs a reference of
    // its own; without it the caller's would be given away.
    value->AddRef();
    set->SetProperty(key, v);
}

}  // namespace

// Copies the configured properties as text. A configuration without properties gives an empty set,
// not an error.
HRESULT CreateExtensionProperties(const ServiceConfig& config, IPropertySet** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    ComPtr<IPropertySet> set;
    HRESULT hr = NewSet(set);
    if (FAILED(hr)) return hr;
    for (const auto& [key, value] : config.properties) PutText(set.Get(), key, value);
    *out = set.Detach();
    return S_OK;
}

// Builds a two-level structure: a root set whose two entries are themselves property sets, one for
// the extension and one for the service, the latter under a key that depends on the kind.
HRESULT CreateServerObjectConfiguration(const ServiceConfig& config, IPropertySet** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    ComPtr<IPropertySet> root, extension, service;
    HRESULT hr = CreateExtensionProperties(config, extension.Put());
    // The assignments inside the condition keep the code of the step that failed, and the || stops
    // before the later ones run.
    if (FAILED(hr) || FAILED(hr = NewSet(root)) || FAILED(hr = NewSet(service))) return hr;
    std::error_code ec;
    // With ec given, a string that is no path at all simply yields false. A data service on an
    // existing "roads.gpkg" thus gets "FilePath", one on "PG:dbname=roads" gets
    // "ConnectionString"; a map service gets "FilePath" in either case.
    const bool file = std::filesystem::is_regular_file(config.data, ec);
    if (config.kind == ServiceKind::Map || file)
        PutText(service.Get(), "FilePath", config.data);
    else
        PutText(service.Get(), "ConnectionString", config.data);
    PutObject(root.Get(), u"vornGeoDatabaseDistributed.Ostrel", extension.Get());
    PutObject(root.Get(),
              config.kind == ServiceKind::Map ? u"vornCarto.MapServer"
                                              : u"vornGeodatabaseDistributed.GeoDataServer",
              service.Get());
    *out = root.Detach();
    return S_OK;
}

}  // namespace server_config
