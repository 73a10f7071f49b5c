#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "xml_test_util.h"

namespace {

// A loopback HTTP server of a few fixed answers, one connection at a time.
class TinyHttpServer {
  public:
    TinyHttpServer() {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
            ::listen(fd_, 8) != 0)
            return;
        socklen_t len = sizeof addr;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
        port_ = ntohs(addr.sin_port);
        thread_ = std::thread([this] { Loop(); });
    }
    ~TinyHttpServer() {
        stop_ = true;
        ::shutdown(fd_, SHUT_RDWR);
        if (thread_.joinable()) thread_.join();
        ::close(fd_);
    }
    int Port() const { return port_; }

  private:
    void Loop() {
        while (!stop_) {
            int c = ::accept(fd_, nullptr, nullptr);
            if (c < 0) break;
            Handle(c);
            ::close(c);
        }
    }
    static void Send(int c, const std::string& s) { ::send(c, s.data(), s.size(), MSG_NOSIGNAL); }
    void Handle(int c) {
        std::string request;
        char buf[1024];
        while (request.find("\r\n\r\n") == std::string::npos) {
            ssize_t n = ::recv(c, buf, sizeof buf, 0);
            if (n <= 0) return;
            request.append(buf, size_t(n));
        }
        std::string path = request.substr(4, request.find(' ', 4) - 4);
        auto answer = [&](const char* status, const std::string& headers, const std::string& body) {
            Send(c, std::string("HTTP/1.1 ") + status +
                        "\r\nContent-Length: " + std::to_string(body.size()) +
                        "\r\nConnection: close\r\n" + headers + "\r\n" + body);
        };
        if (path == "/caps") {
            answer("200 OK", "Content-Type: text/xml\r\n", "<WFS_Capabilities/>");
        } else if (path == "/moved") {
            answer("302 Found", "Location: /caps\r\n", "");
        } else if (path == "/to-file") {
            answer("302 Found", "Location: file:///etc/hostname\r\n", "");
        } else if (path == "/slow") {
            std::this_thread::sleep_for(std::chrono::milliseconds(600));
            answer("200 OK", "", "late");
        } else {
            answer("404 Not Found", "", "no");
        }
    }

    int fd_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

class WebUtilityHttp : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_GT(server.Port(), 0);
        ASSERT_EQ(KwCreateInstance(CLSID_WebUtility, web), S_OK);
    }
    std::u16string Url(const char* path) {
        return Utf8ToUtf16("http://127.0.0.1:" + std::to_string(server.Port()) + path);
    }
    static std::string Body(IStream* s) {
        std::string out;
        char buf[256];
        ULONG got = 0;
        while (SUCCEEDED(s->Read(buf, sizeof buf, &got)) && got > 0) out.append(buf, got);
        return out;
    }

    TinyHttpServer server;
    ComPtr<IWebUtility> web;
};

TEST_F(WebUtilityHttp, FetchesAndFollowsRedirectsBetweenHttpUrls) {
    ComPtr<IStream> stream;
    ASSERT_EQ(web->Fetch(Url("/caps").c_str(), stream.Put()), S_OK);
    EXPECT_EQ(Body(stream.Get()), "<WFS_Capabilities/>");
    ASSERT_EQ(web->Fetch(Url("/moved").c_str(), stream.Put()), S_OK);
    EXPECT_EQ(Body(stream.Get()), "<WFS_Capabilities/>");
}

TEST_F(WebUtilityHttp, ErrorStatusesRedirectsToFilesAndTimeOutsFail) {
    ComPtr<IStream> stream;
    EXPECT_TRUE(FAILED(web->Fetch(Url("/missing").c_str(), stream.Put())));
    EXPECT_NE(xmltest::ErrorText().find(u"404"), std::u16string::npos)
        << Utf16ToUtf8(xmltest::ErrorText());
    EXPECT_TRUE(FAILED(web->Fetch(Url("/to-file").c_str(), stream.Put())))
        << "a server cannot send us to a file";
    ComPtr<IWebUtilitySettings> settings;
    ASSERT_EQ(web.As(settings), S_OK);
    settings->put_Timeout(100);
    EXPECT_TRUE(FAILED(web->Fetch(Url("/slow").c_str(), stream.Put())));
    EXPECT_FALSE(stream);
}

}  // namespace
