// Output-folder cleaning, response properties and the HTTP-to-entry mapping.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <stdlib.h>

#include "host/http_front_end.h"
#include "host/output_cleaner.h"
#include "host/refusal_report.h"
#include "support/temp_registry.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// One value of now both dates the files and serves as the cleaner's clock, so the 299s and 301s
// files stay on their sides of the 300s limit however slowly the test runs. Two names without the
// leading "_zrt_" stay despite their age of 10000s.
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
    // Has the right prefix and is far past the limit, but it is a directory, and only files may
    // go.
    fs::create_directory(dir.Path() + "/_zrt_folder");
    fs::last_write_time(dir.Path() + "/_zrt_folder", now - 10000s);

    // The two are the 600s and 301s files.
    EXPECT_EQ(CleanOutputFolder(dir.Path(), 300s, now), 2);
    for (const File& f : files)
        EXPECT_EQ(fs::exists(dir.Path() + "/" + f.name), !f.removed) << f.name;
    EXPECT_TRUE(fs::is_directory(dir.Path() + "/_zrt_folder"));
    // A folder that does not exist counts as nothing to clean, not as an error.
    EXPECT_EQ(CleanOutputFolder(dir.Path() + "/missing", 300s, now), 0);
}

// A status is accepted as a number or as text, so "404" gives 404, while 99 is not taken and the
// status ends as 200. Content-Type goes to its own field and not into the header list.
// Content-Length, a name with a space and a value with a line break are dropped, and a numeric
// value such as 3 is passed on as text.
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
        // Fresh for each case, so headers from an earlier row cannot carry over.
        HostResponse r;
        // The result only tells whether the text was a readable JSON object. A row whose status or
        // headers are dropped still gives true, while an array such as [200] or a cut-off object
        // gives false.
        EXPECT_EQ(ApplyResponseProperties(c.properties, &r), c.parsed);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.contentType, c.contentType);
        EXPECT_EQ(r.headers, c.headers);
    }
}

// Entry method 1 means that the arguments are in the query, 0 that the body is the payload. A form
// post is normally joined to the query, so "S=1" in the target and "R=2" in the body become
// "S=1&R=2". It stays a payload when it starts with PAYLOAD= or, after white space, with XML;
// "mypayload=1" is an ordinary argument. The form content type matches in any case, and percent
// escapes are left undecoded.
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

namespace {

namespace fs = std::filesystem;

TEST(StaleOutputFolders, OnlyTheFoldersOfEndedRunsGo) {
    TempDir base;
    fs::path b = base.Path();
    // Puts a file inside, so removing the folder means removing its contents as well.
    auto make = [&](const std::string& name) {
        fs::create_directory(b / name);
        std::ofstream(b / name / "_zrt_x.xml") << "x";
        return b / name;
    };
    // A run that ended: its lock file is there and nobody holds it.
    fs::path ended = make("ostrel-output-AAAAAA");
    std::ofstream(ended / ".ostrel-run.lock") << "";
    // A running server's folder: made the way a run makes it, its lock held.
    std::string folder, temporary, error;
    // Steers the run's folder into base, next to the handmade ones, so that the cleaning calls
    // below really come across it.
    setenv("TMPDIR", base.Path().c_str(), 1);
    ASSERT_TRUE(PrepareOutputFolder(&folder, &temporary, &error)) << error;
    unsetenv("TMPDIR");
    EXPECT_FALSE(fs::exists(ended)) << "the first start already removes an ended run's folder";
    // A second ended run is needed because PrepareOutputFolder has already removed the first.
    ended = make("ostrel-output-BBBBBB");
    std::ofstream(ended / ".ostrel-run.lock") << "";
    // Without a lock file, only once it is old; other names and links are never touched.
    fs::path unlocked = make("ostrel-output-CCCCCC");
    // The prefix fits but the ending is longer than the six characters of the others, so the name
    // is not taken for a run's folder.
    fs::path other = make("ostrel-output-toolongname");
    fs::path mine = make("something-else");
    // The link's name has the right form, so only its being a link protects it and the folder it
    // points to.
    fs::create_directory_symlink(mine, b / "ostrel-output-DDDDDD");

    // Just BBBBBB goes: its lock file is there and free. CCCCCC has no lock file and is still too
    // young for the default age.
    EXPECT_EQ(RemoveStaleOutputFolders(b), 1);
    EXPECT_FALSE(fs::exists(ended));
    EXPECT_TRUE(fs::exists(temporary));
    EXPECT_TRUE(fs::exists(unlocked));
    // A limit of minus one second makes even a folder made just now old enough, so CCCCCC goes
    // this time. The running server's folder stays, because its held lock counts and not its age.
    EXPECT_EQ(RemoveStaleOutputFolders(b, std::chrono::seconds(-1)), 1);
    EXPECT_FALSE(fs::exists(unlocked));
    EXPECT_TRUE(fs::exists(temporary));
    EXPECT_TRUE(fs::exists(other));
    // The file inside is checked as well, since following the link could have emptied the folder
    // and left it standing.
    EXPECT_TRUE(fs::exists(mine / "_zrt_x.xml"));
    EXPECT_TRUE(fs::is_symlink(b / "ostrel-output-DDDDDD"));

    RemoveTemporaryOutputFolder(temporary);
    EXPECT_FALSE(fs::exists(temporary));
}

// Parameter names match in any case, and of the list "1.0.0,2.0.0" the first entry is taken. In a
// body the version comes from the root element, with either kind of quote and with spaces around
// the equals sign. The version="1.0" of an XML declaration must not be mistaken for it.
TEST(RefusalReport, TheVersionOfTheRequestGivesTheForm) {
    struct Case {
        const char* query;
        const char* body;
        const char* version;
    } cases[] = {
        {"SERVICE=WFS&version=1.1.0&REQUEST=GetCapabilities", "", "1.1.0"},
        {"ACCEPTVERSIONS=1.0.0,2.0.0", "", "1.0.0"},
        {"VERSION=9.9.9", "", ""},
        {"", "<GetFeature service='WFS' version = \"1.1.0\">", "1.1.0"},
        {"", "<?xml version=\"1.0\"?><GetFeature version='2.0.0'>", "2.0.0"},
        {"", "<GetFeature>", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(RequestedVersion(c.query, c.body), c.version) << c.query;

    // Versions 1.1.0 and 2.0.0 share the root element name but differ in namespace and error code,
    // so the expected root text runs up to and includes the namespace.
    struct Form {
        const char* version;
        const char* root;
        const char* code;
    } forms[] = {
        {"1.0.0", "<ServiceExceptionReport xmlns=\"http://www.opengis.net/ogc\"", ""},
        {"1.1.0", "<ows:ExceptionReport xmlns:ows=\"http://www.opengis.net/ows\"",
         "NoApplicableCode"},
        {"2.0.0", "<ows:ExceptionReport xmlns:ows=\"http://www.opengis.net/ows/1.1\"",
         "OperationProcessingFailed"},
        {"", "<ows:ExceptionReport xmlns:ows=\"http://www.opengis.net/ows/1.1\"",
         "OperationProcessingFailed"},
    };
    for (const Form& f : forms) {
        // The HTTP status and the message are the same for each form; only the markup around the
        // message depends on the version.
        HostResponse r = RefusalReport(414, f.version, "The request line is too long.");
        EXPECT_EQ(r.status, 414);
        EXPECT_EQ(r.contentType, "text/xml");
        EXPECT_NE(r.body.find(f.root), std::string::npos) << r.body;
        EXPECT_NE(r.body.find(f.code), std::string::npos) << r.body;
        EXPECT_NE(r.body.find("The request line is too long."), std::string::npos) << r.body;
    }
}

}  // namespace
