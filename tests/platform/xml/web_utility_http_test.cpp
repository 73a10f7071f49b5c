/*
 * Fetches over real HTTP from a small server on the loopback address, which answers by path with a
 * document, redirects, a late reply or a 404. The fixture starts the server and creates the
 * client; the tests then compare the body or check that the fetch fails with a useful message.
 */
#include <gtest/gtest.h>

#include "support/loopback_http_server.h"
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "xml_test_util.h"

namespace {

// The fixed answers of the loopback server, by path.
std::string Answer(const std::string& head) {
    const std::string path = LoopbackHttpServer::PathOf(head);
    if (path == "/caps")
        return LoopbackHttpServer::Response("200 OK", "Content-Type: text/xml\r\n",
                                            "<WFS_Capabilities/>");
    if (path == "/moved")
        return LoopbackHttpServer::Response("302 Found", "Location: /caps\r\n", "");
    if (path == "/to-file")
        return LoopbackHttpServer::Response("302 Found", "Location: file:///etc/hostname\r\n", "");
    if (path == "/slow") {
        // Much longer than the limit of 100 that the time-out test sets, so the client gives up
        // first.
        std::this_thread::sleep_for(std::chrono::milliseconds(600));
        return LoopbackHttpServer::Response("200 OK", "", "late");
    }
    return LoopbackHttpServer::Response("404 Not Found", "", "no");
}

class WebUtilityHttp : public ::testing::Test {
  protected:
    void SetUp() override {
        // The port is known only at run time, which is why Url builds each address anew.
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

    // Declared before the client and so destroyed after it.
    LoopbackHttpServer server{Answer};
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
    // The status has to reach the error text, since the failure code alone does not show it.
    EXPECT_NE(xmltest::ErrorText().find(u"404"), std::u16string::npos)
        << Utf16ToUtf8(xmltest::ErrorText());
    EXPECT_TRUE(FAILED(web->Fetch(Url("/to-file").c_str(), stream.Put())))
        << "a server cannot send us to a file";
    ComPtr<IWebUtilitySettings> settings;
    ASSERT_EQ(web.As(settings), S_OK);
    // Set last, because the limit stays on the object and would also apply to the fetches above.
    settings->put_Timeout(100);
    EXPECT_TRUE(FAILED(web->Fetch(Url("/slow").c_str(), stream.Put())));
    // The failed fetch must leave no stream behind.
    EXPECT_FALSE(stream);
}

}  // namespace
