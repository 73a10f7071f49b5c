// Output-folder cleaning, response properties and the HTTP-to-entry mapping.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "host/http_front_end.h"
#include "host/output_cleaner.h"
#include "support/temp_registry.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

TEST(OutputCleanerTest, RemovesOnlyTheServiceFilesPastTheirAge) {
    TempDir dir;
    auto now = fs::file_time_type::clock::now();
    struct File {
        const char* name;
        std::chrono::seconds age;
        bool removed;
    } files[] = {
        {"_zrt_data0123456789ABCDEF0123456789ABCDEF.xml", 600s, true},
        {"_zrt_raster1.tiff", 301s, true},
        {"_zrt_dataFRESH.xml", 10s, false},
        {"_zrt_dataEDGE.xml", 299s, false},
        {"config.json", 10000s, false},
        {"zrt_data_old.xml", 10000s, false},
    };
    for (const File& f : files) {
        std::string path = dir.Path() + "/" + f.name;
        std::ofstream(path) << "x";
        fs::last_write_time(path, now - f.age);
    }
    fs::create_directory(dir.Path() + "/_zrt_folder");
    fs::last_write_time(dir.Path() + "/_zrt_folder", now - 10000s);

    EXPECT_EQ(CleanOutputFolder(dir.Path(), 300s, now), 2);
    for (const File& f : files)
        EXPECT_EQ(fs::exists(dir.Path() + "/" + f.name), !f.removed) << f.name;
    EXPECT_TRUE(fs::is_directory(dir.Path() + "/_zrt_folder"));
    EXPECT_EQ(CleanOutputFolder(dir.Path() + "/missing", 300s, now), 0);
}

TEST(ResponsePropertiesTest, StatusAndHeaders) {
    struct Case {
        const char* properties;
        bool parsed;
        int status;
        const char* contentType;
        std::vector<std::pair<std::string, std::string>> headers;
    } cases[] = {
        {R"({"httpResponseCode":200})", true, 200, "text/xml", {}},
        {R"({"httpResponseCode":400, "Content-Type":"application/xml"})",
         true,
         400,
         "application/xml",
         {}},
        {R"({"httpResponseCode":200, "Content-Type":"application/zip", "Content-Disposition":"attachment; filename=archive.zip"})",
         true,
         200,
         "application/zip",
         {{"Content-Disposition", "attachment; filename=archive.zip"}}},
        {R"({"httpResponseCode":"404"})", true, 404, "text/xml", {}},
        {R"({"httpResponseCode":99})", true, 200, "text/xml", {}},
        {R"({"httpResponseCode":200, "Content-Length":"5", "Bad Name":"x", "X-A":"1\r\n2"})",
         true,
         200,
         "text/xml",
         {}},
        {R"({"X-Count":3})", true, 200, "text/xml", {{"X-Count", "3"}}},
        {"", false, 200, "text/xml", {}},
        {"[200]", false, 200, "text/xml", {}},
        {"{\"httpResponseCode\":", false, 200, "text/xml", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.properties);
        HostResponse r;
        EXPECT_EQ(ApplyResponseProperties(c.properties, &r), c.parsed);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.contentType, c.contentType);
        EXPECT_EQ(r.headers, c.headers);
    }
}

TEST(HostRequestTest, HttpRequestsBecomeEntryArguments) {
    struct Case {
        const char* method;
        const char* target;
        const char* contentType;
        const char* body;
        LONG entryMethod;
        const char* query;
        const char* entryBody;
    } cases[] = {
        {"GET", "/wfs?a=%20b&c", "", "", 1, "a=%20b&c", ""},
        {"GET", "/wfs", "", "", 1, "", ""},
        {"GET", "/wfs?", "", "", 1, "", ""},
        {"POST", "/wfs", "text/xml", "<a/>", 0, "", "<a/>"},
        {"POST", "/wfs", "application/xml", "junk", 0, "", "junk"},
        {"POST", "/wfs", "Application/X-WWW-Form-Urlencoded", "REQUEST=x", 1, "REQUEST=x", ""},
        {"POST", "/wfs?S=1", "application/x-www-form-urlencoded", "R=2", 1, "S=1&R=2", ""},
        {"POST", "/wfs", "application/x-www-form-urlencoded", "PAYLOAD=%3Ca%2F%3E", 0, "",
         "PAYLOAD=%3Ca%2F%3E"},
        {"POST", "/wfs", "application/x-www-form-urlencoded", "\n<a/>", 0, "", "\n<a/>"},
        {"POST", "/wfs", "application/x-www-form-urlencoded", "", 1, "", ""},
        {"POST", "/wfs", "application/x-www-form-urlencoded", "mypayload=1", 1, "mypayload=1", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.method) + " " + c.target + " " + c.body);
        HostRequest r = MakeHostRequest(c.method, c.target, c.contentType, c.body, "http://h/wfs");
        EXPECT_EQ(r.method, c.entryMethod);
        EXPECT_EQ(r.query, c.query);
        EXPECT_EQ(r.body, c.entryBody);
        EXPECT_EQ(r.url, "http://h/wfs");
    }
}

}  // namespace
