// The host's configuration: what it serves, how, and the extension's property set. The file is
// a JSON object whose keys are listed in host_settings.cpp (ConfigKeys and FrontEndSettings);
// every key is optional but "data" or "dataSources". Relative paths are taken from the file's
// folder.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct DataSourceConfig {
    std::string name;               // how layers refer to it
    std::string path;               // the data source (a GeoPackage file), absolute after loading
    std::string historicalVersion;  // non-empty: opened read-only as this historical version
    // The connection text the platform opens (the path, or the historical version of it).
    std::string Connection() const;
};

struct FieldConfig {
    std::string name;
    std::string alias;  // empty: the field name
    bool visible = true;
};

struct LayerConfig {
    std::string name;    // published name; empty: the table name
    std::string source;  // data source name; empty: the first one
    std::string table;   // table or layer name in the data source
    std::string definitionQuery;
    std::vector<FieldConfig> fields;  // empty: every field, visible, without alias
};

enum class ServiceKind { Map, GeoData };

struct HostConfig {
    std::string configurationName = "ostrel";
    ServiceKind kind = ServiceKind::Map;
    std::vector<DataSourceConfig> sources;
    std::vector<LayerConfig> layers;  // empty: every layer of every source
    // The extension's property set, texts in the order given.
    std::vector<std::pair<std::string, std::string>> properties;
    std::string outputDir;  // empty: a fresh temporary folder made at start
    std::string virtualOutputDir;
    int port = 8080;
    int workers = 0;  // 0: one per core
    // Response and request files older than this are removed from the output folder.
    int cleanupAgeSeconds = 300;
    int logLevel = -1;         // the server-log threshold; -1: the logger's own default
    std::string endPoint;      // the URL the service is reached at; empty: the loopback URL
    std::string capabilities;  // the capabilities text handed with every request
    // A request still running after this long ends with an exception report (0: no limit).
    int requestTimeLimitSeconds = 120;
    // An answer larger than this ends with an exception report and leaves no file (0: no limit).
    int maxAnswerMegabytes = 2048;
    // Time for a client to send one request's headers and body, however slowly it trickles.
    int readTimeoutSeconds = 60;
    // A connection that sends and receives nothing for this long is closed.
    int idleTimeoutSeconds = 30;
    int maxConnections = 1024;
    int maxConnectionsPerClient = 512;  // per client address

    // The value of an extension property (names compare without case), or null.
    const std::string* Property(std::string_view name) const;
    // Sets or replaces one extension property; a replaced one keeps its place and spelling.
    void SetProperty(std::string name, std::string value);
};

// Parses a configuration text; relative paths are taken from baseDir. False with a message that
// names the offending entry.
bool ParseHostConfig(const std::string& text, const std::string& baseDir, HostConfig* out,
                     std::string* error);
// Reads CONFIG: a JSON configuration file, or a data source file served with default settings.
bool LoadHostConfig(const std::string& path, HostConfig* out, std::string* error);
// A default configuration serving every layer of one data source.
HostConfig DefaultHostConfig(const std::string& dataPath);
// Applies one "KEY=VALUE" override: a front-end setting when KEY names one, else an extension
// property.
bool ApplyPropertyOverride(const std::string& assignment, HostConfig* config, std::string* error);
// The extension properties of config that no service setting is named (likely misspelt).
std::vector<std::string> UnknownPropertyNames(const HostConfig& config);
