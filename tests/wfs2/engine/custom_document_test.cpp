// Custom capabilities documents: by file prefix, by URL, switched off, and the fall-back to the
// generated document.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <thread>

#include "engine_test_support.h"
#include "support/loopback_http_server.h"
#include "support/temp_registry.h"
#include "wfs2/engine/engine_xml.h"
#include "wfs2/intake/exception_report.h"

namespace {

// Has no XML declaration and starts with a comment, so comparing the body with it shows that the
// file is served untouched.
const char kCustom110[] = "<!-- operator's own -->\n<wfs:WFS_Capabilities version=\"1.1.0\"/>";

// The stream is a temporary that closes at the end of the statement, so the text is written out
// before the engine reads it. An existing file is cut first, which lets a test empty it by writing
// no text.
void WriteFile(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// A loopback HTTP server with one fixed raw answer.
LoopbackHttpServer::Handler Fixed(std::string response) {
    // The handler keeps its own copy of the answer and gives it back whatever the request says.
    return [response = std::move(response)](const std::string&) { return response; };
}

// GetCapabilities called directly, as HandleRequest would: (body, content type, report).
struct Answer {
    std::string body;
    std::u16string contentType;
    size_t entries = 0;
    std::u16string firstText;
};

Answer GetCapabilities(const ConfigPairs& pairs, const std::u16string& request) {
    WFS2Server server;
    server.Init(ServerObjectForData(FixturePath()).Get(), nullptr, MakeConfig(pairs).Get(),
                nullptr);
    ComPtr<IXMLStringStream> stream = CreateResponseStream();
    ExceptionReport report;
    Answer a;
    server.GetCapabilities(request, report, a.contentType, stream.Get());
    const BYTE* bytes = nullptr;
    ULONG size = 0;
    stream->GetContent(&bytes, &size);
    // Copied here because the bytes belong to the stream; with none, the body stays empty.
    if (bytes) a.body.assign(reinterpret_cast<const char*>(bytes), size);
    a.entries = report.Count();
    if (!report.Empty()) a.firstText = report.m_texts[0];
    return a;
}

const std::u16string k110 = u"<GetCapabilities service=\"WFS\" version=\"1.1.0\"/>";

TEST(CustomDocuments, FilePrefixSwitchAndFallBack) {
    TempDir dir;
    // The setting is the start of a path, not a folder: the version's digits and .xml are added to
    // it, so 1.1.0 is looked for in caps/wfs110.xml.
    const std::u16string prefix = Utf8ToUtf16(dir.Path() + "/caps/wfs");
    // An output file stream does not create folders, so caps has to be there first.
    mkdir((dir.Path() + "/caps").c_str(), 0700);
    WriteFile(dir.Path() + "/caps/wfs110.xml", kCustom110);

    // Present: served unchanged, no declaration added.
    Answer a = GetCapabilities({{u"pathToCustomGetCapabilitiesFiles", prefix}}, k110);
    EXPECT_EQ(a.body, kCustom110);
    EXPECT_EQ(a.contentType, u"application/xml");
    EXPECT_EQ(a.entries, 0u);

    // Another version has no file: the generated document.
    a = GetCapabilities({{u"pathToCustomGetCapabilitiesFiles", prefix}},
                        u"<GetCapabilities service=\"WFS\" version=\"1.0.0\"/>");
    EXPECT_NE(a.body.find("<wfs:WFS_Capabilities"), std::string::npos);
    EXPECT_NE(a.body.find("version=\"1.0.0\""), std::string::npos);

    // Switched off (any case): the generated document although the file is there.
    a = GetCapabilities(
        {{u"pathToCustomGetCapabilitiesFiles", prefix}, {u"CustomGetCapabilities", u"FALSE"}},
        k110);
    // The custom file has no ServiceIdentification element, so finding one proves that the
    // document was generated.
    EXPECT_NE(a.body.find("<ows:ServiceIdentification>"), std::string::npos);

    // An empty file counts as none.
    WriteFile(dir.Path() + "/caps/wfs110.xml", "");
    a = GetCapabilities({{u"pathToCustomGetCapabilitiesFiles", prefix}}, k110);
    EXPECT_NE(a.body.find("<ows:ServiceIdentification>"), std::string::npos);
}

// A version the engine does not know is looked up as 200. Without that file the answer is one
// entry and no body; once 200.xml exists it is served and the entry is gone. The prefix ends in a
// slash, so the file name is the digits alone.
TEST(CustomDocuments, UnknownVersionGetsTheCustom200OrAnEntry) {
    TempDir dir;
    const std::u16string prefix = Utf8ToUtf16(dir.Path() + "/");
    const std::u16string request = u"<GetCapabilities service=\"WFS\" version=\"3.0.0\"/>";
    Answer a = GetCapabilities({{u"pathToCustomGetCapabilitiesFiles", prefix}}, request);
    EXPECT_TRUE(a.body.empty());
    EXPECT_EQ(a.entries, 1u);
    EXPECT_EQ(a.firstText, u"Unknown version '3.0.0'.");
    WriteFile(dir.Path() + "/200.xml", "<custom/>");
    a = GetCapabilities({{u"pathToCustomGetCapabilitiesFiles", prefix}}, request);
    EXPECT_EQ(a.body, "<custom/>");
    EXPECT_EQ(a.entries, 0u);
}

TEST(CustomDocuments, FetchedByUrl) {
    LoopbackHttpServer http(
        Fixed("HTTP/1.1 200 OK\r\nContent-Type: application/xml\r\nContent-Length: 10\r\n"
              "Connection: close\r\n\r\n<fetched/>"));
    // The prefix is completed as for files, so the server must see a request for /caps/wfs110.xml.
    // The Content-Length of 10 is the length of the fetched element.
    const std::u16string prefix =
        u"http://127.0.0.1:" + Utf8ToUtf16(std::to_string(http.Port())) + u"/caps/wfs";
    Answer a = GetCapabilities({{u"pathToCustomGetCapabilitiesFiles", prefix}}, k110);
    EXPECT_EQ(a.body, "<fetched/>");
    EXPECT_NE(http.LastRequestLine().find("GET /caps/wfs110.xml"), std::string::npos)
        << http.LastRequestLine();
}

TEST(CustomDocuments, FailedFetchFallsBackToTheGeneratedDocument) {
    // Nothing listening, and an HTTP error status.
    for (const std::string& response :
         {std::string(), std::string("HTTP/1.1 404 Not Found\r\nContent-Length: 5\r\n"
                                     "Connection: close\r\n\r\nnope!")}) {
        // Declared outside the branch so that the server is still running when GetCapabilities
        // fetches. An empty response starts no server and leaves the refused port.
        std::unique_ptr<LoopbackHttpServer> http;
        int port = 9;  // discard: refused on loopback
        if (!response.empty()) {
            http = std::make_unique<LoopbackHttpServer>(Fixed(response));
            port = http->Port();
        }
        const std::u16string prefix =
            u"http://127.0.0.1:" + Utf8ToUtf16(std::to_string(port)) + u"/caps";
        Answer a = GetCapabilities({{u"pathToCustomGetCapabilitiesFiles", prefix}}, k110);
        EXPECT_NE(a.body.find("<ows:ServiceIdentification>"), std::string::npos) << response;
        // A failed fetch falls back without adding an entry to the report.
        EXPECT_EQ(a.entries, 0u);
    }
}

// Only lower-case schemes are URLs; "HTTP:" names a file (which is not there).
TEST(CustomDocuments, CapitalSchemeIsAFileName) {
    Answer a =
        GetCapabilities({{u"pathToCustomGetCapabilitiesFiles", u"HTTP://127.0.0.1:9/x"}}, k110);
    EXPECT_NE(a.body.find("<ows:ServiceIdentification>"), std::string::npos);
    EXPECT_EQ(a.entries, 0u);
}

}  // namespace
