// The host's description of one service, and the objects built from it. The host fills the
// struct from its configuration file; ForDataSource is "every table of one data source with
// default settings" (ostrel serve DATA.gpkg).
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "com/types.h"
#include "server/server_object.h"

namespace server_config {

struct LayerConfig {
    std::string name;             // published name; the table name when empty
    std::string table;            // dataset (table) name in the data source
    std::string definitionQuery;  // a where clause, empty for none
    std::vector<std::pair<std::string, std::string>> fieldAliases;  // field name -> published name
    std::vector<std::string> hiddenFields;                          // fields not published
    bool visible = true;
};

enum class ServiceKind { Map, GeoData };

struct ServiceConfig {
    std::string
        name;  // configuration name; the data source's file name without extension when empty
    ServiceKind kind = ServiceKind::Map;
    std::string data;                 // a GeoPackage path or any OGR connection string
    std::vector<LayerConfig> layers;  // empty: every table of the data source, in its order
    std::vector<std::pair<std::string, std::string>>
        properties;                // the extension's configuration texts
    std::string outputDir;         // ends with '/'; the server object's OutputDir
    std::string virtualOutputDir;  // the server object's VirtualOutputDir

    // A map service over every table of data; output folders under the system's temporary
    // folder ("<tmp>/ostrel/output/", virtual "/output/").
    static ServiceConfig ForDataSource(const std::string& data);
};

// Opens the data and builds the server object with its helper (IServerObjectHelper2). Fails with
// error info for data that cannot be opened and for a layer whose table is not there.
HRESULT CreateServerObjectHelper(const ServiceConfig& config, IServerObjectHelper** out);

// The extension's configuration set (texts by key) that Construct receives.
HRESULT CreateExtensionProperties(const ServiceConfig& config, IPropertySet** out);

// The server object's configuration set that BeforeStart receives: the extension's set under
// "vornGeoDatabaseDistributed.Ostrel", and the service's own set under "vornCarto.MapServer"
// (map service: "FilePath") or "vornGeodatabaseDistributed.GeoDataServer" (geodata service:
// "FilePath" for a file, else "ConnectionString").
HRESULT CreateServerObjectConfiguration(const ServiceConfig& config, IPropertySet** out);

}  // namespace server_config
