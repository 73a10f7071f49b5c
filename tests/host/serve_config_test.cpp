// The host configuration: files, defaults and command-line overrides.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "gdb/versioned_workspace.h"
#include "host/command_line.h"
#include "host/host_config.h"
#include "host/server_helper.h"
#include "support/temp_registry.h"

namespace {

TEST(HostConfigTest, GoodFilesGiveTheirSettings) {
    HostConfig c;
    std::string error;
    // The second argument is the folder that relative paths in the text start from, so
    // "data/ne.gpkg" becomes "/base/data/ne.gpkg" while an absolute path stays as it is.
    ASSERT_TRUE(ParseHostConfig(R"({
        "name": "earth", "service": "geodata",
        "dataSources": [{"name": "ne", "path": "data/ne.gpkg"}, {"path": "/abs/other.gpkg"}],
        "layers": ["countries",
                   {"name": "towns", "source": "other", "table": "places",
                    "definitionQuery": "pop > 1000",
                    "fields": [{"name": "pop", "alias": "Population"}, {"name": "x", "visible": false}]}],
        "properties": {"AxisOrderWFS11": "longlat", "EnableTransactions": false, "MemoryBufferSize": 200},
        "outputDir": "out", "port": 0, "workers": 2, "cleanupAgeSeconds": 60, "logLevel": 100,
        "endPoint": "https://example.test/wfs"
    })",
                                "/base", &c, &error))
        << error;
    EXPECT_EQ(c.configurationName, "earth");
    EXPECT_EQ(c.kind, ServiceKind::GeoData);
    ASSERT_EQ(c.sources.size(), 2u);
    EXPECT_EQ(c.sources[0].path, "/base/data/ne.gpkg");
    // A source without a name takes its file's name without the extension: "/abs/other.gpkg"
    // becomes "other", which the second layer refers to.
    EXPECT_EQ(c.sources[1].name, "other");
    ASSERT_EQ(c.layers.size(), 2u);
    // A layer given as a bare text uses that text as its table, and without a source it belongs to
    // the first one.
    EXPECT_EQ(c.layers[0].table, "countries");
    EXPECT_EQ(c.layers[0].source, "ne");
    EXPECT_EQ(c.layers[1].name, "towns");
    ASSERT_EQ(c.layers[1].fields.size(), 2u);
    EXPECT_EQ(c.layers[1].fields[0].alias, "Population");
    EXPECT_FALSE(c.layers[1].fields[1].visible);
    ASSERT_EQ(c.properties.size(), 3u);
    // Property names are found whatever their case.
    EXPECT_EQ(*c.Property("axisorderwfs11"), "longlat");
    // Property values are kept as texts: the JSON values false and 200 become "false" and "200".
    EXPECT_EQ(*c.Property("EnableTransactions"), "false");
    EXPECT_EQ(*c.Property("MemoryBufferSize"), "200");
    // The output folder is resolved against the same base as the data.
    EXPECT_EQ(c.outputDir, "/base/out");
    EXPECT_EQ(c.port, 0);
    EXPECT_EQ(c.workers, 2);
    EXPECT_EQ(c.cleanupAgeSeconds, 60);
    EXPECT_EQ(c.logLevel, 100);
    EXPECT_EQ(c.endPoint, "https://example.test/wfs");
}

TEST(HostConfigTest, AStoredQueryFileIsFoundFromTheConfigurationsFolder) {
    // Only relative file paths are joined to the folder, with a leading "./" taken away. Absolute
    // paths and web addresses must come through unchanged.
    const struct {
        const char* given;
        const char* kept;
    } cases[] = {
        {"queries/stored.xml", "/base/queries/stored.xml"},
        {"./stored.xml", "/base/stored.xml"},
        {"/etc/ostrel/stored.xml", "/etc/ostrel/stored.xml"},
        {"https://example.test/stored.xml", "https://example.test/stored.xml"},
        {"http://example.test/q?a=b", "http://example.test/q?a=b"},
    };
    for (const auto& c : cases) {
        HostConfig config;
        std::string error;
        ASSERT_TRUE(ParseHostConfig(std::string(R"({"data": "ne.gpkg", "properties": {)") +
                                        R"("PathToStoredQueryFile": ")" + c.given + R"("}})",
                                    "/base", &config, &error))
            << error;
        // The file spells the key with a capital P and the lookup uses a small one, so this also
        // relies on names matching in any case.
        ASSERT_TRUE(config.Property("pathToStoredQueryFile")) << c.given;
        EXPECT_EQ(*config.Property("pathToStoredQueryFile"), c.kept);
    }
}

TEST(HostConfigTest, AHistoricalVersionIsPartOfTheConnection) {
    HostConfig c;
    std::string error;
    ASSERT_TRUE(
        ParseHostConfig(R"({"data": "ne.gpkg", "historicalVersion": "v2020"})", "/d", &c, &error))
        << error;
    ASSERT_EQ(c.sources.size(), 1u);
    // The path stays the plain file. The version only comes in when Connection() builds the
    // connection text.
    EXPECT_EQ(c.sources[0].path, "/d/ne.gpkg");
    EXPECT_EQ(c.sources[0].Connection(), KwHistoricalVersionConnection("v2020", "/d/ne.gpkg"));
    // Here the version stands inside one source's entry and must not spill over to its neighbour,
    // whose connection is just its path.
    ASSERT_TRUE(ParseHostConfig(
        R"({"service": "geodata", "dataSources": [{"path": "a.gpkg", "historicalVersion": "old"},
            {"path": "b.gpkg"}]})",
        "/d", &c, &error))
        << error;
    EXPECT_EQ(c.sources[0].Connection(), KwHistoricalVersionConnection("old", "/d/a.gpkg"));
    EXPECT_EQ(c.sources[1].Connection(), "/d/b.gpkg");
    // The version has to be a text; a number is refused, not converted.
    EXPECT_FALSE(
        ParseHostConfig(R"({"data": "ne.gpkg", "historicalVersion": 3})", "/d", &c, &error));
}

TEST(HostConfigTest, AMinimalFileTakesTheDefaults) {
    HostConfig c;
    std::string error;
    ASSERT_TRUE(ParseHostConfig(R"({"data": "sample.gpkg"})", "/d", &c, &error)) << error;
    EXPECT_EQ(c.kind, ServiceKind::Map);
    ASSERT_EQ(c.sources.size(), 1u);
    // A single "data" entry gets its name from the file in the same way as an unnamed source.
    EXPECT_EQ(c.sources[0].name, "sample");
    EXPECT_EQ(c.sources[0].path, "/d/sample.gpkg");
    EXPECT_TRUE(c.layers.empty());
    EXPECT_TRUE(c.properties.empty());
    EXPECT_TRUE(c.outputDir.empty());
    EXPECT_EQ(c.port, 8080);
    // The default is 0, although `--workers 0` is refused on the command line.
    EXPECT_EQ(c.workers, 0);
    EXPECT_EQ(c.cleanupAgeSeconds, 300);
}

TEST(HostConfigTest, BadFilesAreRefusedWithTheEntryNamed) {
    // Each text has one mistake, and the error must contain the given words, mostly the name of
    // the entry at fault. In the "used twice" case "a.gpkg" and "b/a.gpkg" both lead to the source
    // name "a"; in the "given twice" case "Title" and "TITLE" count as the same property.
    struct Case {
        const char* text;
        const char* error;
    } cases[] = {
        {"{", "not valid JSON"},
        {"[]", "must be a JSON object"},
        {R"({"data": "a.gpkg", "prot": 1})", "unknown key \"prot\""},
        {R"({})", "no data source"},
        {R"({"data": ""})", "\"data\" must be the path"},
        {R"({"data": "a.gpkg", "dataSources": []})", "not both"},
        {R"({"dataSources": [{"name": "x"}]})", "dataSources[0]: \"path\" is required"},
        {R"({"dataSources": [{"path": "a.gpkg"}, {"path": "b/a.gpkg"}], "service": "geodata"})",
         "used twice"},
        {R"({"dataSources": [{"path": "a.gpkg"}, {"path": "b.gpkg"}]})", "a map service has one"},
        {R"({"data": "a.gpkg", "service": "feature"})", "\"service\" must be"},
        {R"({"data": "a.gpkg", "layers": [{"name": "x"}]})", "layers[0]: \"table\" is required"},
        {R"({"data": "a.gpkg", "layers": [{"table": "t", "source": "zz"}]})",
         "unknown data source"},
        {R"({"data": "a.gpkg", "layers": [{"table": "t", "definitionQuery": "a=1"}]})",
         "need a geodata service"},
        {R"({"data": "a.gpkg", "service": "geodata", "layers": [{"table": "t", "fields": [{"alias": "a"}]}]})",
         "a field needs"},
        {R"({"data": "a.gpkg", "port": 70000})", "\"port\" must be"},
        {R"({"data": "a.gpkg", "port": "80"})", "\"port\" must be"},
        {R"({"data": "a.gpkg", "workers": -1})", "\"workers\" must be"},
        {R"({"data": "a.gpkg", "cleanupAgeSeconds": 0})", "\"cleanupAgeSeconds\" must be"},
        {R"({"data": "a.gpkg", "properties": ["a"]})", "\"properties\" must be"},
        {R"({"data": "a.gpkg", "properties": {"Title": {"x": 1}}})", "\"Title\" must be"},
        {R"({"data": "a.gpkg", "properties": {"Title": "a", "TITLE": "b"}})", "given twice"},
        {R"({"data": 5})", "\"data\" must be"},
        {R"({"data": "a.gpkg", "outputDir": 1})", "\"outputDir\" must be a text"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Made anew for each case, so nothing set by one text can influence the next.
        HostConfig config;
        std::string error;
        EXPECT_FALSE(ParseHostConfig(c.text, "/d", &config, &error));
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
    }
}

TEST(HostConfigTest, ADataSourceIsServedWithDefaults) {
    TempDir dir;
    std::string gpkg = dir.Path() + "/places.gpkg";
    // The stream is a temporary that closes at the end of the statement, so the file is complete
    // before it is loaded. Its content is no real database: loading the configuration does not
    // depend on it.
    std::ofstream(gpkg) << "x";
    HostConfig c;
    std::string error;
    ASSERT_TRUE(LoadHostConfig(gpkg, &c, &error)) << error;
    EXPECT_EQ(c.kind, ServiceKind::Map);
    ASSERT_EQ(c.sources.size(), 1u);
    // An absolute path to a data file is taken over unchanged, and everything else has its
    // default.
    EXPECT_EQ(c.sources[0].path, gpkg);
    EXPECT_TRUE(c.outputDir.empty());

    EXPECT_FALSE(LoadHostConfig(dir.Path() + "/missing.gpkg", &c, &error));
    EXPECT_NE(error.find("no such file"), std::string::npos);

    std::string json = dir.Path() + "/bad.json";
    std::ofstream(json) << R"({"data": "places.gpkg", "port": -5})";
    EXPECT_FALSE(LoadHostConfig(json, &c, &error));
    // An error in a configuration file starts with the file's name, followed by the entry.
    EXPECT_NE(error.find("bad.json: \"port\""), std::string::npos) << error;
}

TEST(HostConfigTest, CommandLineOverridesTheFile) {
    TempDir dir;
    std::string json = dir.Path() + "/svc.json";
    std::ofstream(json) << R"({"data": "d.gpkg", "port": 9000, "workers": 4,
                              "properties": {"AxisOrderWFS10": "latlong", "Title": "T"}})";
    CommandLine line;
    std::string error;
    // Covers a replaced number, a property named in another case, a value that contains '=' and an
    // empty value. The false means the arguments of `serve`, not those of `request`.
    ASSERT_TRUE(ParseCommandLine({json, "--port", "0", "--set", "axisorderwfs10=longlat", "--set",
                                  "Abstract=a=b", "--set", "Title=", "--workers", "2"},
                                 false, &line, &error))
        << error;
    HostConfig c;
    ASSERT_TRUE(MakeHostConfig(line, &c, &error)) << error;
    // A port of 0 given on the command line counts as given and replaces the file's 9000.
    EXPECT_EQ(c.port, 0);
    EXPECT_EQ(c.workers, 2);
    // Two of the three overrides replace properties of the file and one is new, so 2 + 1 = 3
    // remain.
    ASSERT_EQ(c.properties.size(), 3u);
    // A replaced property keeps its place and first spelling.
    EXPECT_EQ(c.properties[0].first, "AxisOrderWFS10");
    EXPECT_EQ(c.properties[0].second, "longlat");
    // An empty value is stored as such; it does not remove the property.
    EXPECT_EQ(*c.Property("Title"), "");
    // The override is cut at its first '=' only, so "Abstract=a=b" keeps "a=b" as its value.
    EXPECT_EQ(*c.Property("Abstract"), "a=b");
    // Relative data paths start from the folder of the configuration file, not from the current
    // one.
    EXPECT_EQ(c.sources[0].path, dir.Path() + "/d.gpkg");
}

TEST(HostConfigTest, BadCommandLinesAreRefused) {
    // forRequest chooses between the two commands: `serve` takes one file and has --port, while
    // `request` also needs either a query or a --post file, but not both, and does not know
    // --port.
    struct Case {
        std::vector<std::string> args;
        bool forRequest;
        const char* error;
    } cases[] = {
        {{}, false, "usage: ostrel serve"},
        {{"a.json", "b.json"}, false, "usage: ostrel serve"},
        {{"a.json", "--port"}, false, "--port needs a value"},
        {{"a.json", "--port", "x"}, false, "port number"},
        {{"a.json", "--port", "65536"}, false, "port number"},
        {{"a.json", "--workers", "0"}, false, "count"},
        {{"a.json", "--verbose"}, false, "unknown option --verbose"},
        {{"a.json"}, true, "usage: ostrel request"},
        {{"a.json", "--port", "1", "Q"}, true, "unknown option --port"},
        {{"a.json", "Q", "--post", "f.xml"}, true, "usage: ostrel request"},
    };
    for (const Case& c : cases) {
        CommandLine line;
        std::string error;
        EXPECT_FALSE(ParseCommandLine(c.args, c.forRequest, &line, &error));
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
    }
    CommandLine line;
    std::string error;
    ASSERT_TRUE(ParseCommandLine({"a.json", "?REQUEST=GetCapabilities"}, true, &line, &error));
    // A leading '?' is dropped, so a query can be pasted with it.
    EXPECT_EQ(line.query, "REQUEST=GetCapabilities");
    ASSERT_TRUE(ParseCommandLine({"a.json", "--post", "f.xml"}, true, &line, &error));
    EXPECT_EQ(line.postFile, "f.xml");
    HostConfig c;
    // Parsing the line accepts an override without a key; it is refused only when it is applied to
    // a configuration.
    ASSERT_TRUE(ParseCommandLine({"a.json", "--set", "=x"}, false, &line, &error));
    std::string message;
    EXPECT_FALSE(ApplyPropertyOverride("=x", &c, &message));
    EXPECT_FALSE(ApplyPropertyOverride("novalue", &c, &message));
    // The message checked is that of the last call, the one for "novalue".
    EXPECT_NE(message.find("KEY=VALUE"), std::string::npos);
}

TEST(HostConfigTest, FrontEndLimitsComeFromTheFileAndFromSet) {
    TempDir dir;
    std::string json = dir.Path() + "/svc.json";
    std::ofstream(json) << R"({"data": "d.gpkg", "requestTimeLimitSeconds": 30,
                              "maxConnections": 50, "properties": {"Title": "T"}})";
    CommandLine line;
    std::string error;
    // The first name is in small letters and is still recognised: `--set` ignores case for the
    // host's own settings as well.
    ASSERT_TRUE(ParseCommandLine({json, "--set", "maxconnectionsperclient=7", "--set",
                                  "requestTimeLimitSeconds=0", "--set", "readTimeoutSeconds=5"},
                                 false, &line, &error));
    HostConfig c;
    ASSERT_TRUE(MakeHostConfig(line, &c, &error)) << error;
    // Zero is a valid value here and replaces the file's 30, whereas readTimeoutSeconds refuses 0
    // further down.
    EXPECT_EQ(c.requestTimeLimitSeconds, 0);
    // Set in the file only, so the overrides leave it alone.
    EXPECT_EQ(c.maxConnections, 50);
    EXPECT_EQ(c.maxConnectionsPerClient, 7);
    EXPECT_EQ(c.readTimeoutSeconds, 5);
    // Given nowhere, so this is the default.
    EXPECT_EQ(c.idleTimeoutSeconds, 30);
    // They are the host's, not properties of the extension.
    ASSERT_EQ(c.properties.size(), 1u);
    // The default differs from both the file's 30 and the override's 0, so neither of those could
    // be mistaken for it.
    EXPECT_EQ(HostConfig().requestTimeLimitSeconds, 120);

    // One value below the range, one that is no number and one negative; all get the same kind of
    // message.
    for (const char* bad : {"maxConnections=0", "readTimeoutSeconds=x", "idleTimeoutSeconds=-1"}) {
        std::string message;
        EXPECT_FALSE(ApplyPropertyOverride(bad, &c, &message)) << bad;
        EXPECT_NE(message.find("whole number"), std::string::npos) << message;
    }
    // Opening the file again replaces its content. A value from the file has to meet the same kind
    // of range check as one from `--set`.
    std::ofstream(json) << R"({"data": "d.gpkg", "readTimeoutSeconds": 0})";
    EXPECT_FALSE(LoadHostConfig(json, &c, &error));
    EXPECT_NE(error.find("\"readTimeoutSeconds\" must be a whole number"), std::string::npos)
        << error;
}

TEST(HostConfigTest, AFileThatCannotBeReadSaysWhy) {
    TempDir dir;
    HostConfig c;
    std::string error;
    EXPECT_FALSE(LoadHostConfig(dir.Path() + "/missing.json", &c, &error));
    EXPECT_NE(error.find("no such file"), std::string::npos) << error;
    // The folder exists, so the reason must differ from that for a missing file.
    EXPECT_FALSE(LoadHostConfig(dir.Path(), &c, &error));
    EXPECT_NE(error.find("not a file"), std::string::npos) << error;
}

}  // namespace

namespace {

TEST(HostConfigTest, OnlyAServiceWithTransactionsOpensItsDataForEditing) {
    // Two spellings of true and two values that leave transactions off, one of them an empty text.
    for (const char* enable : {"true", "TRUE", "false", ""}) {
        HostConfig c;
        std::string error;
        const std::string text =
            std::string(R"({"data": "/d/ne.gpkg", "properties": {"EnableTransactions": ")") +
            enable + "\"}}";
        ASSERT_TRUE(ParseHostConfig(text, "/", &c, &error)) << error;
        // The host's configuration is first parsed and then turned into the one the server objects
        // use; the choice of connection is checked on the second.
        server_config::ServiceConfig s;
        ASSERT_TRUE(MakeServiceConfig(c, &s, &error)) << error;
        const bool edits = std::string_view(enable) == "true" || std::string_view(enable) == "TRUE";
        // With transactions on, the connection is the plain path. Otherwise the path is wrapped as
        // read-only, so a service that only reads does not open its data for editing.
        EXPECT_EQ(s.data, edits ? "/d/ne.gpkg" : KwReadOnlyConnection("/d/ne.gpkg")) << enable;
    }
}

TEST(HostConfigTest, TheServerObjectsGetTheConfiguredService) {
    HostConfig c;
    std::string error;
    // The paths are absolute, so the base folder "/" plays no part in the results below.
    ASSERT_TRUE(ParseHostConfig(R"({"name": "svc", "service": "geodata", "data": "/d/ne.gpkg",
        "layers": [{"name": "towns", "table": "places", "definitionQuery": "pop > 5",
                    "fields": [{"name": "pop", "alias": "Population"}, {"name": "secret", "visible": false}]}],
        "properties": {"Title": "T"}, "outputDir": "/out"})",
                                "/", &c, &error))
        << error;
    server_config::ServiceConfig s;
    ASSERT_TRUE(MakeServiceConfig(c, &s, &error)) << error;
    EXPECT_EQ(s.name, "svc");
    EXPECT_EQ(s.kind, server_config::ServiceKind::GeoData);
    // A service that never edits reads through a read-only connection.
    EXPECT_EQ(s.data, KwReadOnlyConnection("/d/ne.gpkg"));
    ASSERT_EQ(s.layers.size(), 1u);
    EXPECT_EQ(s.layers[0].name, "towns");
    EXPECT_EQ(s.layers[0].table, "places");
    EXPECT_EQ(s.layers[0].definitionQuery, "pop > 5");
    // The host's single list of fields is split into two: a field with an alias goes here, and one
    // with "visible" set to false goes into hiddenFields. "secret" has no alias and so appears
    // only there.
    EXPECT_EQ(s.layers[0].fieldAliases,
              (std::vector<std::pair<std::string, std::string>>{{"pop", "Population"}}));
    EXPECT_EQ(s.layers[0].hiddenFields, std::vector<std::string>{"secret"});
    // The properties are handed on with their order and spelling unchanged.
    EXPECT_EQ(s.properties, c.properties);
    // The output folder gets a closing slash: "/out" becomes "/out/".
    EXPECT_EQ(s.outputDir, "/out/");
    // The file says nothing about this folder; the host supplies it.
    EXPECT_EQ(s.virtualOutputDir, "/output/");

    // Parsing accepts a geodata service with two sources. The limit of one applies only when the
    // server's configuration is made, so both steps have to be checked for errors.
    ASSERT_TRUE(ParseHostConfig(
        R"({"service": "geodata", "dataSources": [{"path": "a.gpkg"}, {"path": "b.gpkg"}]})", "/",
        &c, &error));
    EXPECT_FALSE(MakeServiceConfig(c, &s, &error));
    EXPECT_NE(error.find("one data source"), std::string::npos);
}

}  // namespace
