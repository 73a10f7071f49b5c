#include "server_helper.h"

#include <strings.h>

#include <mutex>

#include "gdb/versioned_workspace.h"

bool MakeServiceConfig(const HostConfig& config, server_config::ServiceConfig* out,
                       std::string* error) {
    if (config.sources.size() != 1) {
        *error = "the server objects serve one data source; the configuration names " +
                 std::to_string(config.sources.size());
        return false;
    }
    server_config::ServiceConfig s;
    s.name = config.configurationName;
    s.kind = config.kind == ServiceKind::Map ? server_config::ServiceKind::Map
                                             : server_config::ServiceKind::GeoData;
    s.data = config.sources.front().Connection();
    // A service that never edits reads its data through a read-only connection.
    const std::string* transactions = config.Property("EnableTransactions");
    if (!transactions || strcasecmp(transactions->c_str(), "true") != 0)
        s.data = KwReadOnlyConnection(s.data);
    for (const LayerConfig& l : config.layers) {
        server_config::LayerConfig layer;
        layer.name = l.name;
        layer.table = l.table;
        layer.definitionQuery = l.definitionQuery;
        for (const FieldConfig& f : l.fields) {
            if (!f.alias.empty()) layer.fieldAliases.emplace_back(f.name, f.alias);
            if (!f.visible) layer.hiddenFields.push_back(f.name);
        }
        s.layers.push_back(std::move(layer));
    }
    s.properties = config.properties;
    s.outputDir = config.outputDir;
    if (!s.outputDir.empty() && s.outputDir.back() != '/') s.outputDir += '/';
    // The service insists on a virtual folder; responses are served from their files.
    s.virtualOutputDir = config.virtualOutputDir.empty() ? "/output/" : config.virtualOutputDir;
    *out = std::move(s);
    return true;
}

HelperFactory DefaultHelperFactory() {
    return [](const HostConfig& config, ComPtr<IUnknown>* helper, std::string* error) -> HRESULT {
        server_config::ServiceConfig s;
        if (!MakeServiceConfig(config, &s, error)) return E_INVALIDARG;
        // Workers start together, and opening data sources at once from many threads is not
        // safe in the data library's set-up; the helpers are made one at a time.
        static std::mutex opening;
        ComPtr<IServerObjectHelper> made;
        HRESULT hr;
        {
            std::lock_guard lock(opening);
            hr = server_config::CreateServerObjectHelper(s, made.Put());
        }
        if (FAILED(hr)) {
            *error = "the data cannot be served: " + TakeErrorText(hr);
            return hr;
        }
        *helper = ComPtr<IUnknown>(made.Get());
        return S_OK;
    };
}
