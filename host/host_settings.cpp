/*
 * Keeps the host's names and their help texts in five constant tables and answers lookups by name.
 * The listing functions hand out a whole table as a span, the two Find functions return one row of
 * theirs, and IsConfigKey tests a name against the front-end and configuration tables together.
 * Find lookups ignore case, while configuration keys must match exactly. Nothing here changes at
 * run time, so the functions can be called in any order.
 */
#include "host_settings.h"

#include <algorithm>
#include <cctype>

#include "host_config.h"

namespace {

// Upper bounds in seconds for the time settings below: 604800 for a week, 86400 for a day.
constexpr int kWeek = 7 * 24 * 3600;
constexpr int kDay = 24 * 3600;

// Each row ties a name to a HostConfig member through a member pointer, so code holding a row can
// reach the value as config.*field without a branch per name. The default is not in the row: it is
// the member's initialiser in HostConfig, 8080 for port, say. A default may lie outside lo and hi,
// as logLevel's -1 does with a range from 0; there it stands for "not set".
constexpr FrontEndSetting kFrontEnd[] = {
    {"port", &HostConfig::port, 0, 65535, nullptr, "loopback port to listen on (0: any free port)"},
    {"workers", &HostConfig::workers, 0, 1024, "0: one per core",
     "requests answered at once, each by its own service object"},
    {"requestTimeLimitSeconds", &HostConfig::requestTimeLimitSeconds, 0, kWeek, nullptr,
     "a request still running after this long ends with an exception report (0: no limit)"},
    {"maxAnswerMegabytes", &HostConfig::maxAnswerMegabytes, 0, 1 << 20, "0: no limit",
     "an answer larger than this ends with an exception report instead (a disk is not for one "
     "request to fill)"},
    {"readTimeoutSeconds", &HostConfig::readTimeoutSeconds, 1, kDay, nullptr,
     "time a client has to send one request's headers and body"},
    {"idleTimeoutSeconds", &HostConfig::idleTimeoutSeconds, 1, kDay, nullptr,
     "a connection idle this long is closed"},
    {"maxConnections", &HostConfig::maxConnections, 1, 100000, nullptr, "open connections at most"},
    {"maxConnectionsPerClient", &HostConfig::maxConnectionsPerClient, 1, 100000, nullptr,
     "open connections at most from one client address"},
    {"cleanupAgeSeconds", &HostConfig::cleanupAgeSeconds, 1, kWeek, nullptr,
     "response files older than this are removed from the output folder"},
    {"logLevel", &HostConfig::logLevel, 0, 1000, "-1: OSTREL_LOG_LEVEL, else 5",
     "the service's log lines up to this level are written (1 errors ... 5 every request)"},
};

// Shared wording for the allowed column. It is text for the reader, and no lookup in this file
// tests a value against it.
constexpr const char* kBool = "true|false";

// Unlike the front-end rows, these have no member pointer or numeric range, because the
// extension's properties are kept as texts. The default column is also wording: it can be a value
// such as "500", a phrase such as "the configuration name", or another setting's name, as for
// AxisOrderWFS20. Rows that end in true are texts of the capabilities documents and carry an empty
// help text, so code that prints the table must cope with that.
constexpr ServiceSetting kService[] = {
    {"ExtendedWfs", "false", "true (exactly)",
     "\"true\" answers with the WFS 2.0 engine instead of the classic one", false},
    {"AxisOrderWFS10", "longlat", "longlat|latlong",
     "WFS 1.0.0: order of EPSG:4326 (and other systems defined latitude first) under the short "
     "form EPSG:n or no srsName, on both engines; urn and http URIs are always latitude first, "
     "epsg.xml# x first, CRS84 longitude first; what is written under a name is read under it",
     false},
    {"AxisOrderWFS11", "latlong", "longlat|latlong", "the same for WFS 1.1.0 and 2.0.0", false},
    {"AxisOrderWFS20", "AxisOrderWFS11", "longlat|latlong",
     "WFS 2.0 engine: when set, takes the place of AxisOrderWFS11 for 2.0.0", false},
    {"DetermineAxisOrderFromSRSNameFormat", "false", kBool,
     "classic engine, true: EPSG:n names are x first (a geometry without srsName keeps the "
     "setting)",
     false},
    {"EnableDefMaxFeatures", "false", kBool,
     "true: a GetFeature without a count returns DefMaxFeaturesValue features at most", false},
    {"DefMaxFeaturesValue", "500", "a whole number", "the cap EnableDefMaxFeatures applies", false},
    {"AppSchemaURI", "http://www.ostrel.org/wfs/app", "a URI",
     "namespace of the published feature types", false},
    {"AppSchemaPrefix", "vorn", "an XML prefix", "prefix of the published feature types", false},
    {"UseQualifiedName", "false", "true",
     "true: type names keep the data source's qualification of their tables", false},
    {"MemoryBufferSize", "100", "kilobytes, 0 or more",
     "answers up to this size are kept in memory; larger ones go through a file", false},
    {"BeWFS100Compliant", "false", kBool,
     "true: WFS 1.0.0 schemas and features are written strictly as 1.0.0 has them", false},
    {"EnableTransactions", "false", kBool,
     "true: Transaction, LockFeature and GetFeatureWithLock are offered (writable, single "
     "data source)",
     false},
    {"TransactionsWithoutLocks", "false", kBool, "true: transactions do not check feature locks",
     false},
    {"DefaultLockExpiration", "5", "minutes", "lifetime of a lock that asks for none", false},
    {"EnableZDefaults", "false", kBool,
     "true: inserted geometries without Z get ZDefaultValue on Z-aware layers", false},
    {"ZDefaultValue", "0", "a number", "the Z value EnableZDefaults gives", false},
    {"CustomGetCapabilities", "false", kBool,
     "true: GetCapabilities answers the documents PathToCustomGetCapabilitiesFiles names", false},
    {"PathToCustomGetCapabilitiesFiles", "", "a path or URL prefix",
     "the documents are PREFIX100.xml, PREFIX110.xml and PREFIX200.xml", false},
    {"pathToStoredQueryFile", "", "a path or URL",
     "the stored-query definitions file (empty: no stored queries)", false},
    {"Abstract", "", "a text",
     "capabilities abstract; \"testMode\" or \"compliantMode\" also choose the WFS 2.0 engine "
     "in that mode",
     false},
    {"Title", "the configuration name", "a text", "", true},
    {"Name", "", "a text", "", true},
    {"Keyword", "", "a text", "", true},
    {"OnlineResource", "", "a URL", "", true},
    {"Fees", "", "a text", "", true},
    {"AccessConstraints", "", "a text", "", true},
    {"ProviderName", "", "a text", "", true},
    {"ProviderSite", "", "a URL", "", true},
    {"IndividualName", "", "a text", "", true},
    {"PositionName", "", "a text", "", true},
    {"Phone", "", "a text", "", true},
    {"Facsimile", "", "a text", "", true},
    {"ElectronicMailAddress", "", "a text", "", true},
    {"DeliveryPoint", "", "a text", "", true},
    {"City", "", "a text", "", true},
    {"AdministrativeArea", "", "a text", "", true},
    {"PostalCode", "", "a text", "", true},
    {"County", "", "a text", "", true},
    {"HoursOfService", "", "a text", "", true},
    {"ContactInstructions", "", "a text", "", true},
    {"Role", "", "a text", "", true},
};

// Top-level keys beyond the front-end settings, which IsConfigKey finds in their own table and
// which need no second entry here. Keys of nested objects appear only inside the value text:
// "alias" is described under layers but is no row, so IsConfigKey("alias") is false.
constexpr ConfigKey kConfig[] = {
    {"data", "PATH", "the data source: a GeoPackage or any file OGR reads"},
    {"dataSources", "[{\"name\", \"path\", \"historicalVersion\"}, ...]",
     "several data sources (a geodata service)"},
    {"historicalVersion", "NAME", "serve the data source read-only as that historical version"},
    {"service", "\"map\"|\"geodata\"",
     "map (default): one data source, its tables as layers; geodata: several sources, "
     "definition queries and field settings"},
    {"name", "TEXT",
     "the configuration name, the default Title (default \"ostrel\"; a data file given alone: its "
     "name)"},
    {"layers", "[\"table\", {\"name\", \"source\", \"table\", \"definitionQuery\", \"fields\"}]",
     "the published layers of a geodata service (default: every table); fields: [{\"name\", "
     "\"alias\", \"visible\"}]"},
    {"properties", "{\"KEY\": \"VALUE\", ...}", "the service settings (listed below)"},
    {"endPoint", "URL", "the URL clients reach the service at (default: the loopback URL)"},
    {"outputDir", "PATH", "folder for response files (default: a fresh temporary folder)"},
    {"virtualOutputDir", "URL", "the URL of outputDir, where answers point into it"},
    {"capabilities", "TEXT", "the capabilities text handed to the service with every request"},
};

// Descriptions only: no variable is read here, so a new row documents a variable without giving it
// an effect. The first three rows stand in order of precedence, each applying when those before it
// are not set.
constexpr EnvironmentVariable kEnvironment[] = {
    {"OSTREL_REGISTRY", "the registry file `register` writes and the others read"},
    {"XDG_STATE_HOME", "without OSTREL_REGISTRY: the registry is $XDG_STATE_HOME/ostrel/registry"},
    {"HOME", "without either: ~/.local/state/ostrel/registry"},
    {"TMPDIR", "where the temporary output folder is made (default /tmp)"},
    {"OSTREL_LOG_LEVEL", "threshold of the service's log lines when logLevel is not set (5)"},
    {"OSTREL_DEBUG_OUTPUT", "set: the platform's debug texts go to standard error"},
    {"OSTREL_ENFORCE_SQL92", "true or 1: filters may use SQL-92 forms only"},
    {"OSTREL_SQLITE_BUSY_TIMEOUT_MS", "how long a GeoPackage writer waits for another one"},
    {"OSTREL_SQLITE_JOURNAL_MODE",
     "keep: a written GeoPackage keeps its own journal instead of taking a write-ahead log"},
};

// The rows use the named constants of the header, so the number shown stays the same as the number
// the commands use when a constant changes.
constexpr ExitCode kExitCodes[] = {
    {kExitOk, "success; `serve` stopped by Ctrl-C or SIGTERM"},
    {kExitFailure,
     "failure: configuration, data or start; `request` answered with status 400 "
     "or more"},
    {kExitUsage, "usage: unknown command or option, missing argument"},
    {kExitNoServiceClass,
     "the service class cannot be created: the library is not registered (run `ostrel register`)"},
};

// The sizes must be compared first: this form of std::equal reads as many characters from b as a
// has, so a shorter b would be read past its end and a longer one would match on its prefix.
// "PORT" equals "port", but "port" and "ports" stop at 4 against 5. The casts are needed because
// std::tolower is undefined for negative values other than EOF.
bool SameNoCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

}  // namespace

// The span refers to the static table itself and copies nothing, so it stays valid for the whole
// run. Its length comes from the array, so a new row shows up without a count to update. The same
// holds for the four functions that follow.
std::span<const FrontEndSetting> FrontEndSettings() {
    return kFrontEnd;
}

std::span<const ServiceSetting> ServiceSettings() {
    return kService;
}

std::span<const ConfigKey> ConfigKeys() {
    return kConfig;
}

std::span<const EnvironmentVariable> EnvironmentVariables() {
    return kEnvironment;
}

std::span<const ExitCode> ExitCodes() {
    return kExitCodes;
}

// The result points into the constant table: the caller must not free it and may keep it. The
// first match wins, so two names that differ only in case would hide the later row. An empty or
// unknown name gives null.
const FrontEndSetting* FindFrontEndSetting(std::string_view name) {
    for (const FrontEndSetting& s : kFrontEnd)
        if (SameNoCase(s.name, name)) return &s;
    return nullptr;
}

// Searches the service table alone, so "port" gives null here although FindFrontEndSetting knows
// it. Because case is ignored, "name" finds the Name row, a capabilities text, which is a
// different thing from the configuration key "name".
const ServiceSetting* FindServiceSetting(std::string_view name) {
    for (const ServiceSetting& s : kService)
        if (SameNoCase(s.name, name)) return &s;
    return nullptr;
}

// Compares with case, unlike the Find functions: "port" is a key and "PORT" is not, though
// FindFrontEndSetting accepts both. This also keeps the key "name" apart from the service setting
// "Name", which gives false here. Service settings are not looked up, since in the file they
// belong inside the "properties" object.
bool IsConfigKey(std::string_view name) {
    if (std::any_of(std::begin(kFrontEnd), std::end(kFrontEnd),
                    [&](const FrontEndSetting& s) { return name == s.name; }))
        return true;
    return std::any_of(std::begin(kConfig), std::end(kConfig),
                       [&](const ConfigKey& k) { return name == k.name; });
}
