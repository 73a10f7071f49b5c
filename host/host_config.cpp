/*
 * Turns a path, a JSON text or a KEY=VALUE override into settings of a HostConfig. LoadHostConfig
 * sorts the path first: a database connection or a data file gets DefaultHostConfig, a .json file
 * goes through ParseHostConfig and its Reader. Reader checks the entries as it fills the config
 * and stops at the first error, whose text travels up through the error pointer. Overrides are
 * applied to a config already loaded, since they write over what the file set.
 */
#include "host_config.h"

#include "gdb/connection_text.h"
#include "gdb/versioned_workspace.h"
#include "host_settings.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <charconv>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

std::string RangeText(const FrontEndSetting& s) {
    return "\"" + std::string(s.name) + "\" must be a whole number from " + std::to_string(s.lo) +
           " to " + std::to_string(s.hi);
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
    // The casts matter: tolower is undefined for a negative char, which bytes above 127 can be.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

// With the base /srv/conf, ../data/a.gpkg becomes /srv/data/a.gpkg. The work is on the text alone,
// so the file need not exist. A database connection is no path and passes through unchanged.
std::string Absolute(const std::string& path, const std::string& baseDir) {
    if (KwIsDatabaseConnection(path)) return path;
    fs::path p(path);
    if (p.is_relative() && !baseDir.empty()) p = fs::path(baseDir) / p;
    return p.lexically_normal().string();
}

bool IsUrl(std::string_view text) {
    const size_t colon = text.find("://");
    if (colon == std::string_view::npos || colon == 0) return false;
    return std::all_of(text.begin(), text.begin() + long(colon),
                       [](char ch) { return std::isalpha(static_cast<unsigned char>(ch)); });
}

// A data source's default name: a file's stem, a database's name (never the whole connection,
// which may hold a password).
std::string SourceName(const std::string& path) {
    return KwIsDatabaseConnection(path) ? KwDatabaseConnectionName(path)
                                        : fs::path(path).stem().string();
}

// Reading one configuration: each failure names the entry it is about.
class Reader {
  public:
    explicit Reader(std::string baseDir) : baseDir_(std::move(baseDir)) {}

    // May leave c half filled on failure, so callers read into an object they can throw away.
    // Sources come after the service kind, and layers after sources, because the later checks look
    // at the earlier results.
    bool Read(const json& root, HostConfig* c) {
        if (!root.is_object()) return Fail("the configuration must be a JSON object");
        for (const auto& [key, value] : root.items()) {
            (void)value;
            // Refused rather than ignored, so a misspelt key does not quietly leave a default in
            // force.
            if (!IsConfigKey(key)) return Fail("unknown key \"" + key + "\"");
        }
        if (!Text(root, "name", &c->configurationName)) return false;
        std::string kind = "map";
        if (!Text(root, "service", &kind)) return false;
        if (kind == "map")
            c->kind = ServiceKind::Map;
        else if (kind == "geodata")
            c->kind = ServiceKind::GeoData;
        else
            return Fail("\"service\" must be \"map\" or \"geodata\", not \"" + kind + "\"");
        if (!Sources(root, c) || !Layers(root, c) || !Properties(root, c)) return false;
        if (!Text(root, "outputDir", &c->outputDir) ||
            !Text(root, "virtualOutputDir", &c->virtualOutputDir) ||
            !Text(root, "endPoint", &c->endPoint) || !Text(root, "capabilities", &c->capabilities))
            return false;
        // An empty value stays empty; Absolute would turn it into the base folder.
        if (!c->outputDir.empty()) c->outputDir = Absolute(c->outputDir, baseDir_);
        // Each row pairs a key and its range with the HostConfig member it fills, so a new setting
        // needs no code here.
        for (const FrontEndSetting& s : FrontEndSettings())
            if (!Int(root, s.name, s.lo, s.hi, &(c->*s.field))) return false;
        return true;
    }

    const std::string& Error() const { return error_; }

  private:
    bool Fail(std::string text) {
        error_ = std::move(text);
        return false;
    }

    // A missing or null key is a success that leaves *out as it was, so defaults survive and a
    // caller that requires the text must check for empty itself. The where prefix names the list
    // entry in the message.
    bool Text(const json& o, const char* key, std::string* out, const std::string& where = {}) {
        auto it = o.find(key);
        if (it == o.end() || it->is_null()) return true;
        if (!it->is_string()) return Fail(where + "\"" + key + "\" must be a text");
        *out = it->get<std::string>();
        return true;
    }

    bool Int(const json& o, const char* key, int lo, int hi, int* out) {
        auto it = o.find(key);
        if (it == o.end() || it->is_null()) return true;
        // Compared in 64 bits before the cast: 4294967376 is refused here, where a cast to int
        // first would give 80. A number written as 8080.0 is no integer to the parser and is
        // refused too.
        if (!it->is_number_integer() || it->get<int64_t>() < lo || it->get<int64_t>() > hi)
            return Fail("\"" + std::string(key) + "\" must be a whole number from " +
                        std::to_string(lo) + " to " + std::to_string(hi));
        *out = static_cast<int>(it->get<int64_t>());
        return true;
    }

    bool Sources(const json& root, HostConfig* c) {
        auto data = root.find("data");
        auto list = root.find("dataSources");
        if (data != root.end() && list != root.end())
            return Fail("give either \"data\" or \"dataSources\", not both");
        if (data != root.end()) {
            if (!data->is_string() || data->get<std::string>().empty())
                return Fail("\"data\" must be the path of a data source");
            std::string path = data->get<std::string>();
            DataSourceConfig d{SourceName(path), Absolute(path, baseDir_), {}};
            if (!Text(root, "historicalVersion", &d.historicalVersion)) return false;
            c->sources.push_back(std::move(d));
        } else if (list != root.end()) {
            if (!list->is_array()) return Fail("\"dataSources\" must be a list");
            for (size_t i = 0; i < list->size(); ++i) {
                const json& s = (*list)[i];
                std::string where = "dataSources[" + std::to_string(i) + "]: ";
                if (!s.is_object()) return Fail(where + "must be an object");
                DataSourceConfig d;
                if (!Text(s, "name", &d.name, where) || !Text(s, "path", &d.path, where) ||
                    !Text(s, "historicalVersion", &d.historicalVersion, where))
                    return false;
                if (d.path.empty()) return Fail(where + "\"path\" is required");
                if (d.name.empty()) d.name = SourceName(d.path);
                // Names are compared without case because layers look them up that way, and Roads
                // and roads could not be told apart.
                for (const DataSourceConfig& other : c->sources)
                    if (EqualsNoCase(other.name, d.name))
                        return Fail(where + "the name \"" + d.name + "\" is used twice");
                d.path = Absolute(d.path, baseDir_);
                c->sources.push_back(std::move(d));
            }
        }
        // Catches an empty list as well as two missing keys. Layers takes sources.front() on the
        // strength of this.
        if (c->sources.empty()) return Fail("no data source: give \"data\" or \"dataSources\"");
        if (c->kind == ServiceKind::Map && c->sources.size() > 1)
            return Fail("a map service has one data source; use \"service\": \"geodata\"");
        return true;
    }

    bool Layers(const json& root, HostConfig* c) {
        auto list = root.find("layers");
        if (list == root.end() || list->is_null()) return true;
        if (!list->is_array()) return Fail("\"layers\" must be a list");
        for (size_t i = 0; i < list->size(); ++i) {
            const json& l = (*list)[i];
            std::string where = "layers[" + std::to_string(i) + "]: ";
            LayerConfig layer;
            if (l.is_string()) {
                layer.table = l.get<std::string>();
            } else if (l.is_object()) {
                if (!Text(l, "name", &layer.name, where) ||
                    !Text(l, "source", &layer.source, where) ||
                    !Text(l, "table", &layer.table, where) ||
                    !Text(l, "definitionQuery", &layer.definitionQuery, where) ||
                    !Fields(l, where, &layer))
                    return false;
            } else {
                return Fail(where + "must be a table name or an object");
            }
            if (layer.table.empty()) return Fail(where + "\"table\" is required");
            // An omitted source means the first one. A given one keeps the letters of the file, so
            // whoever looks it up later must ignore case too.
            if (layer.source.empty()) {
                layer.source = c->sources.front().name;
            } else if (std::none_of(c->sources.begin(), c->sources.end(),
                                    [&](const DataSourceConfig& d) {
                                        return EqualsNoCase(d.name, layer.source);
                                    })) {
                return Fail(where + "unknown data source \"" + layer.source + "\"");
            }
            if (c->kind == ServiceKind::Map &&
                (!layer.definitionQuery.empty() || !layer.fields.empty()))
                return Fail(where + "definition queries and field settings need a geodata service");
            c->layers.push_back(std::move(layer));
        }
        return true;
    }

    bool Fields(const json& l, const std::string& where, LayerConfig* layer) {
        auto list = l.find("fields");
        if (list == l.end() || list->is_null()) return true;
        if (!list->is_array()) return Fail(where + "\"fields\" must be a list");
        for (const json& f : *list) {
            FieldConfig field;
            if (!f.is_object()) return Fail(where + "each field must be an object");
            if (!Text(f, "name", &field.name, where) || !Text(f, "alias", &field.alias, where))
                return false;
            if (field.name.empty()) return Fail(where + "a field needs a \"name\"");
            auto v = f.find("visible");
            if (v != f.end()) {
                // A null is refused here, unlike in the text keys, where it counts as absent.
                if (!v->is_boolean()) return Fail(where + "\"visible\" must be true or false");
                field.visible = v->get<bool>();
            }
            layer->fields.push_back(std::move(field));
        }
        return true;
    }

    bool Properties(const json& root, HostConfig* c) {
        auto props = root.find("properties");
        if (props == root.end() || props->is_null()) return true;
        if (!props->is_object()) return Fail("\"properties\" must be an object of texts");
        // Values are kept as text whatever their JSON type: true becomes "true" and 5000 becomes
        // "5000". Lists, objects and null are refused.
        for (const auto& [key, value] : props->items()) {
            std::string text;
            if (value.is_string())
                text = value.get<std::string>();
            else if (value.is_boolean())
                text = value.get<bool>() ? "true" : "false";
            else if (value.is_number())
                text = value.dump();
            else
                return Fail("properties: \"" + key + "\" must be a text, a number or true/false");
            // Finds names that differ only in case, such as Title and TITLE; without it
            // SetProperty would let the later one replace the earlier unnoticed.
            if (c->Property(key)) return Fail("properties: \"" + key + "\" is given twice");
            // A file named beside the configuration is found from its folder, as the data is.
            if (EqualsNoCase(key, "pathToStoredQueryFile") && !text.empty() && !IsUrl(text))
                text = Absolute(text, baseDir_);
            c->SetProperty(key, std::move(text));
        }
        return true;
    }

    std::string baseDir_;
    std::string error_;
};

}  // namespace

// The version is wrapped around the path only here; path itself stays bare, which lets callers
// still test what kind of source it is.
std::string DataSourceConfig::Connection() const {
    return historicalVersion.empty() ? path
                                     : KwHistoricalVersionConnection(historicalVersion, path);
}

// The pointer leads into the properties vector, so a SetProperty that appends may invalidate it.
// Null means not set, as opposed to set to an empty text.
const std::string* HostConfig::Property(std::string_view name) const {
    for (const auto& [key, value] : properties)
        if (EqualsNoCase(key, name)) return &value;
    return nullptr;
}

// A replaced property keeps its place and the spelling it was first given.
void HostConfig::SetProperty(std::string name, std::string value) {
    for (auto& [key, old] : properties)
        if (EqualsNoCase(key, name)) {
            old = std::move(value);
            return;
        }
    properties.emplace_back(std::move(name), std::move(value));
}

bool ParseHostConfig(const std::string& text, const std::string& baseDir, HostConfig* out,
                     std::string* error) {
    // The null is the absent callback and false turns exceptions off, so bad JSON comes back as a
    // discarded value.
    json root = json::parse(text, nullptr, false);
    if (root.is_discarded()) {
        *error = "the configuration is not valid JSON";
        return false;
    }
    HostConfig config;
    Reader reader(baseDir);
    if (!reader.Read(root, &config)) {
        *error = reader.Error();
        return false;
    }
    *out = std::move(config);
    return true;
}

// Relative data paths start at the working directory here, not at a configuration's folder. The
// single source takes the configuration's name, and no layers are listed.
HostConfig DefaultHostConfig(const std::string& dataPath) {
    HostConfig config;
    if (KwIsDatabaseConnection(dataPath)) {
        // A database has tables for a geodata service to publish and to edit.
        config.configurationName = KwDatabaseConnectionName(dataPath);
        config.kind = ServiceKind::GeoData;
        config.sources.push_back({config.configurationName, dataPath, {}});
        return config;
    }
    fs::path p = fs::absolute(dataPath).lexically_normal();
    config.configurationName = p.stem().string();
    config.sources.push_back({p.stem().string(), p.string(), {}});
    return config;
}

bool LoadHostConfig(const std::string& path, HostConfig* out, std::string* error) {
    // Comes before the file checks, since a connection string names no file.
    if (KwIsDatabaseConnection(path)) {
        *out = DefaultHostConfig(path);
        return true;
    }
    std::error_code ec;
    // With an error code status does not throw; a path that cannot be looked up counts as missing.
    // Links are followed, so a link to a regular file passes the next check.
    fs::file_status status = fs::status(path, ec);
    if (!fs::exists(status)) {
        *error = path + ": no such file";
        return false;
    }
    if (!fs::is_regular_file(status)) {
        *error = path + ": not a file (a configuration or a data source file is needed)";
        return false;
    }
    // Opened only to learn whether it can be read, with errno giving the reason. This runs before
    // the extension is looked at, so data files are covered too.
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        std::fclose(f);
    } else {
        *error = path + ": cannot be read (" + std::strerror(errno) + ")";
        return false;
    }
    // Case counts: a file ending in .JSON is taken for a data source.
    if (fs::path(path).extension() != ".json") {
        *out = DefaultHostConfig(path);
        return true;
    }
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    if (!in && !in.eof()) {
        *error = path + ": cannot be read";
        return false;
    }
    std::string message;
    std::string base = fs::absolute(path).parent_path().string();
    if (!ParseHostConfig(text.str(), base, out, &message)) {
        *error = path + ": " + message;
        return false;
    }
    return true;
}

bool ApplyPropertyOverride(const std::string& assignment, HostConfig* config, std::string* error) {
    // Splits at the first equals sign: Title=a=b sets Title to a=b, and Title= sets it to an empty
    // text.
    size_t eq = assignment.find('=');
    if (eq == std::string::npos || eq == 0) {
        *error = "--set needs KEY=VALUE, not \"" + assignment + "\"";
        return false;
    }
    std::string key = assignment.substr(0, eq), value = assignment.substr(eq + 1);
    // Front-end settings are numbers in the HostConfig itself and are checked at once; other keys
    // go to the properties without a check, and UnknownPropertyNames can list the ones no service
    // setting matches.
    if (const FrontEndSetting* s = FindFrontEndSetting(key)) {
        int v = 0;
        auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), v);
        if (ec != std::errc() || end != value.data() + value.size() || v < s->lo || v > s->hi) {
            *error = "--set " + RangeText(*s);
            return false;
        }
        config->*s->field = v;
        return true;
    }
    config->SetProperty(std::move(key), std::move(value));
    return true;
}

std::vector<std::string> UnknownPropertyNames(const HostConfig& config) {
    // Filled in the config's own order and spelling; an empty result means that no property is
    // unknown.
    std::vector<std::string> names;
    for (const auto& [key, value] : config.properties)
        if (!FindServiceSetting(key)) names.push_back(key);
    return names;
}
