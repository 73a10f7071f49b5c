// Custom capabilities documents: by file prefix, by URL, switched off, and the fall-back to the
// generated document.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <thread>

#include "engine_test_support.h"
#include "support/temp_registry.h"
#include "wfs2/engine/engine_xml.h"
#include "wfs2/intake/exception_report.h"

namespace {

const char kCustom110[] = "<!-- operator's own -->\n<wfs:WFS_Capabilities version=\"1.1.0\"/>";

void WriteFile(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// Serves one HTTP request on a loopback port with a fixed answer.
class OneShotHttpServer {
  public:
    explicit OneShotHttpServer(std::string response) : response_(std::move(response)) {
        fd_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        socklen_t len = sizeof addr;
        getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
        port_ = ntohs(addr.sin_port);
        listen(fd_, 1);
        thread_ = std::thread([this] {
            int client = accept(fd_, nullptr, nullptr);
            if (client < 0) return;
            char buf[4096];
            std::string request;
            while (request.find("\r\n\r\n") == std::string::npos) {
                ssize_t n = read(client, buf, sizeof buf);
                if (n <= 0) break;
                request.append(buf, static_cast<size_t>(n));
            }
            path_ = request.substr(0, request.find("\r\n"));
            write(client, response_.data(), response_.size());
            close(client);
        });
    }
    ~OneShotHttpServer() {
        shutdown(fd_, SHUT_RDWR);
        close(fd_);
        if (thread_.joinable()) thread_.join();
    }
    int Port() const { return port_; }
    // The request line received (valid once the fetch has returned).
    const std::string& RequestLine() const { return path_; }

  private:
    std::string response_;
    int fd_ = -1;
    int port_ = 0;
    std::thread thread_;
    std::string path_;
};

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
    if (bytes) a.body.assign(reinterpret_cast<const char*>(bytes), size);
    a.entries = report.Count();
    if (!report.Empty()) a.firstText = report.m_texts[0];
    return a;
}

const std::u16string k110 = u"<GetCapabilities service=\"WFS\" version=\"1.1.0\"/>";

TEST(CustomDocuments, FilePrefixSwitchAndFallBack) {
    TempDir dir;
    const std::u16string prefix = Utf8ToUtf16(dir.Path() + "/caps/wfs");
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
    EXPECT_NE(a.body.find("<ows:ServiceIdentification>"), std::string::npos);

    // An empty file counts as none.
    WriteFile(dir.Path() + "/caps/wfs110.xml", "");
    a = GetCapabilities({{u"pathToCustomGetCapabilitiesFiles", prefix}}, k110);
    EXPECT_NE(a.body.find("<ows:ServiceIdentification>"), std::string::npos);
}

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
    OneShotHttpServer http(
        "HTTP/1.1 200 OK\r\nContent-Type: application/xml\r\nContent-Length: 10\r\n"
        "Connection: close\r\n\r\n<fetched/>");
    const std::u16string prefix =
        u"http://127.0.0.1:" + Utf8ToUtf16(std::to_string(http.Port())) + u"/caps/wfs";
    Answer a = GetCapabilities({{u"pathToCustomGetCapabilitiesFiles", prefix}}, k110);
    EXPECT_EQ(a.body, "<fetched/>");
    EXPECT_NE(http.RequestLine().find("GET /caps/wfs110.xml"), std::string::npos)
        << http.RequestLine();
}

TEST(CustomDocuments, FailedFetchFallsBackToTheGeneratedDocument) {
    // Nothing listening, and an HTTP error status.
    for (const std::string& response :
         {std::string(), std::string("HTTP/1.1 404 Not Found\r\nContent-Length: 5\r\n"
                                     "Connection: close\r\n\r\nnope!")}) {
        std::unique_ptr<OneShotHttpServer> http;
        int port = 9;  // discard: refused on loopback
        if (!response.empty()) {
            http = std::make_unique<OneShotHttpServer>(response);
            port = http->Port();
        }
        const std::u16string prefix =
            u"http://127.0.0.1:" + Utf8ToUtf16(std::to_string(port)) + u"/caps";
        Answer a = GetCapabilities({{u"pathToCustomGetCapabilitiesFiles", prefix}}, k110);
        EXPECT_NE(a.body.find("<ows:ServiceIdentification>"), std::string::npos) << response;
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
