// The HTTP front end driving a fake service object through the host interfaces.
#include "host/http_front_end.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <filesystem>
#include <map>
#include <set>
#include <thread>

#include "serve_fake_service.h"
#include "support/temp_registry.h"

namespace fs = std::filesystem;

namespace {

// Reads a body of "key=value" lines as the fake service echoes it. Each line is cut at its first
// '=', so "query=a=1&b=2" gives the key "query" with the value "a=1&b=2". A line without '=' is
// dropped, and a repeated key keeps its last value.
std::map<std::string, std::string> EchoFields(const std::string& body) {
    std::map<std::string, std::string> fields;
    size_t start = 0;
    while (start < body.size()) {
        size_t end = body.find('\n', start);
        // A last line without a line break runs to the end of the body. Left at npos, the end + 1
        // below would wrap round to 0 and the loop would start over.
        if (end == std::string::npos) end = body.size();
        std::string line = body.substr(start, end - start);
        size_t eq = line.find('=');
        if (eq != std::string::npos) fields[line.substr(0, eq)] = line.substr(eq + 1);
        start = end + 1;
    }
    return fields;
}

// A test first changes config_ and then calls StartServer, or builds an HttpFrontEnd of its own
// where the start has to fail or wait. Members are destroyed from last to first, so the client
// goes before the server and the server before its output folder.
class HttpFrontEndTest : public ::testing::Test {
  protected:
    void SetUp() override {
        RegisterFakeService();
        // The file need not exist: the start succeeds with this path because the fake service
        // stands in for the real one.
        config_.sources.push_back({"data", "/nonexistent/data.gpkg", {}});
        // Port 0 lets the system pick a free port, so the tests ask the server's Port() for the
        // real one.
        config_.port = 0;
        // The tests below count on three workers when they check records and threads.
        config_.workers = 3;
        config_.outputDir = out_.Path();
        config_.capabilities = "Query,Data";
        config_.SetProperty("Echo", "configured");
    }

    void StartServer() {
        // The list of records keeps growing from test to test, so the server's own records are
        // those from this index on. It has to be taken before Start makes any object.
        firstRecord_ = FakeServiceRecords().size();
        server_ = std::make_unique<HttpFrontEnd>(config_, FakeHelperFactory());
        std::string error;
        ASSERT_TRUE(server_->Start(&error)) << error;
        // The client comes after Start because the port is not known earlier.
        client_ = std::make_unique<httplib::Client>("127.0.0.1", server_->Port());
    }

    // The worker objects: those Construct was called on (the start check's object is not).
    std::vector<FakeServiceRecord> Records() const { return Constructed(firstRecord_); }

    // Takes the records from index `first` on and leaves out objects that were never constructed,
    // whose constructThread is still 0.
    static std::vector<FakeServiceRecord> Constructed(size_t first) {
        std::vector<FakeServiceRecord> out;
        auto all = FakeServiceRecords();
        for (size_t i = first; i < all.size(); ++i)
            if (all[i].constructThread != 0) out.push_back(all[i]);
        return out;
    }

    TempRegistry registry_;  // the fake is found before any registry; nothing real is asked
    TempDir out_;
    HostConfig config_;
    std::unique_ptr<HttpFrontEnd> server_;
    std::unique_ptr<httplib::Client> client_;
    size_t firstRecord_ = 0;
};

TEST_F(HttpFrontEndTest, GetPassesTheRawQueryStringAndEndPoint) {
    StartServer();
    auto res = client_->Get("/wfs?SERVICE=WFS&REQUEST=GetCapabilities&x=%26%3C");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    EXPECT_EQ(res->get_header_value("Content-Type"), "text/xml");
    auto f = EchoFields(res->body);
    EXPECT_EQ(f["method"], "1");
    // The escapes arrive undecoded. A decoded %26 would be a '&' and would split the value of x in
    // two.
    EXPECT_EQ(f["query"], "SERVICE=WFS&REQUEST=GetCapabilities&x=%26%3C");
    // The end point has no query string, and it carries the port really in use, not the configured
    // 0.
    EXPECT_EQ(f["url"], "http://127.0.0.1:" + std::to_string(server_->Port()) + "/wfs");
    EXPECT_EQ(f["capabilities"], "Query,Data");
    EXPECT_EQ(f["echo"], "configured");
    EXPECT_EQ(f["body"], "");
}

TEST_F(HttpFrontEndTest, PostBodiesReachTheEntryAsTheServiceExpects) {
    StartServer();
    // Each case gives what is posted and what the entry should see. Method "1" goes with a query
    // and an empty body, "0" with a body and an empty query. A form body becomes the query only
    // when it is plain key-value text: leading blanks before '<' or an escaped document in
    // "payload" keep it a body, passed on unchanged.
    struct Case {
        const char* contentType;
        const char* body;
        const char* method;
        const char* query;
        const char* passedBody;
    } cases[] = {
        {"text/xml", "<GetCapabilities service=\"WFS\"/>", "0", "",
         "<GetCapabilities service=\"WFS\"/>"},
        // curl -d sends XML as a form; it is still a POST body.
        {"application/x-www-form-urlencoded", "  <GetFeature/>", "0", "", "  <GetFeature/>"},
        {"application/x-www-form-urlencoded", "SERVICE=WFS&REQUEST=GetCapabilities", "1",
         "SERVICE=WFS&REQUEST=GetCapabilities", ""},
        {"application/x-www-form-urlencoded", "a=1&payload=%3CGetCapabilities%2F%3E", "0", "",
         "a=1&payload=%3CGetCapabilities%2F%3E"},
        {"text/xml; charset=UTF-8", "<T>payload=x</T>", "0", "", "<T>payload=x</T>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        auto res = client_->Post("/wfs", c.body, c.contentType);
        ASSERT_TRUE(res);
        auto f = EchoFields(res->body);
        EXPECT_EQ(f["method"], c.method);
        EXPECT_EQ(f["query"], c.query);
        EXPECT_EQ(f["body"], c.passedBody);
    }
    // A form POST to a URL with a query string keeps both.
    auto res = client_->Post("/wfs?SERVICE=WFS", "REQUEST=GetCapabilities",
                             "application/x-www-form-urlencoded");
    ASSERT_TRUE(res);
    // The URL's part comes first and the form's part follows after a '&'.
    EXPECT_EQ(EchoFields(res->body)["query"], "SERVICE=WFS&REQUEST=GetCapabilities");
}

TEST_F(HttpFrontEndTest, EveryRequestIsAnsweredOnTheThreadThatConstructedItsObject) {
    StartServer();
    constexpr int kClients = 8, kRequests = 12;
    // Sized before the threads start: each thread appends only to the list at its own index, so no
    // lock is needed.
    std::vector<std::vector<std::map<std::string, std::string>>> answers(kClients);
    std::vector<std::thread> clients;
    for (int c = 0; c < kClients; ++c)
        clients.emplace_back([&, c] {
            // Every thread has its own client, so the requests really overlap: 8 clients with 12
            // requests each make 96.
            httplib::Client client("127.0.0.1", server_->Port());
            for (int i = 0; i < kRequests; ++i) {
                auto res = client.Get("/wfs?n=" + std::to_string(i));
                if (res && res->status == 200) answers[c].push_back(EchoFields(res->body));
            }
        });
    for (auto& t : clients) t.join();
    std::set<std::string> handlers;
    for (const auto& list : answers) {
        // The threads keep only answers with status 200, so a lost or refused request shows here
        // as a list shorter than 12.
        ASSERT_EQ(list.size(), static_cast<size_t>(kRequests));
        for (const auto& f : list) {
            EXPECT_EQ(f.at("constructed"), f.at("handled"));
            handlers.insert(f.at("handled"));
        }
    }
    // An upper bound only: nothing forces each of the three workers to get a request.
    EXPECT_LE(handlers.size(), 3u);

    // Stopping comes before reading the records, because destroyThread and helperDetached tell
    // about the end of the objects' lives.
    server_->Stop();
    auto records = Records();
    ASSERT_EQ(records.size(), 3u);
    std::set<DWORD> constructThreads;
    for (const auto& r : records) {
        constructThreads.insert(r.constructThread);
        EXPECT_TRUE(r.helperAttached);
        EXPECT_TRUE(r.helperDetached);
        EXPECT_EQ(r.destroyThread, r.constructThread);
        for (DWORD t : r.handleThreads) EXPECT_EQ(t, r.constructThread);
    }
    // Three records with three different threads mean that no two objects share a worker thread.
    EXPECT_EQ(constructThreads.size(), 3u);
}

TEST_F(HttpFrontEndTest, StatusAndHeadersComeFromTheResponseProperties) {
    StartServer();
    auto res = client_->Get("/wfs?status=404");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 404);
    EXPECT_EQ(res->get_header_value("Content-Type"), "application/xml");
    EXPECT_EQ(res->get_header_value("X-Test"), "yes");

    // Headers that may not go out are dropped one by one. The answer itself still succeeds and
    // keeps its good header.
    res = client_->Get("/wfs?badheader=1");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    EXPECT_FALSE(res->has_header("X-Bad"));
    EXPECT_FALSE(res->has_header("Set-Cookie"));
    EXPECT_EQ(res->get_header_value("X-Good"), "b");
}

TEST_F(HttpFrontEndTest, FileResponsesAreStreamedAndRemoved) {
    StartServer();
    auto res = client_->Get("/wfs?file=1&big=1");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    auto f = EchoFields(res->body);
    EXPECT_EQ(f["query"], "file=1&big=1");
    EXPECT_EQ(f["constructed"], f["handled"]);
    // The file goes once its last byte is sent, which may be just after the client has it.
    for (int i = 0; i < 500 && !fs::is_empty(out_.Path()); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // The wait above lasts at most 500 times 10 ms, about 5 seconds, so a file that is never
    // removed fails here instead of hanging the test.
    EXPECT_TRUE(fs::is_empty(out_.Path()));

    // A file outside the output folder itself is served but not the host's to remove.
    res = client_->Get("/wfs?file=2");
    ASSERT_TRUE(res);
    EXPECT_EQ(EchoFields(res->body)["query"], "file=2");
    // Stopping first makes the next check cover the shutdown too: the file must outlive both its
    // response and the server.
    server_->Stop();
    EXPECT_FALSE(fs::is_empty(out_.Path() + "/kept"));
}

TEST_F(HttpFrontEndTest, AFailingEntryAnswers500WithTheServiceText) {
    StartServer();
    auto res = client_->Get("/wfs?fail=1");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 500);
    // Only a part of the body is compared, so the front end may put text of its own around the
    // service's message.
    EXPECT_NE(res->body.find("handler failed"), std::string::npos);
    // The worker is still there.
    res = client_->Get("/wfs?again=1");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
}

TEST_F(HttpFrontEndTest, HealthzAnswersOnceTheObjectsAreConstructed) {
    StartServer();
    auto res = client_->Get("/healthz");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    // A path that is neither the service's nor the health check's gets 404.
    res = client_->Get("/other");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 404);
}

TEST_F(HttpFrontEndTest, NothingIsServedUntilEveryObjectIsConstructed) {
    config_.SetProperty("WaitAtGate", "1");
    // The gate has to be closed before Start runs, or the objects could be constructed before the
    // test looks.
    CloseFakeGate();
    HttpFrontEnd server(config_, FakeHelperFactory());
    std::string error;
    bool started = false;
    // Lets the wait for a port end if Start fails early. `started` and `error` are plain variables
    // and are read only after the join.
    std::atomic<bool> done{false};
    // Start does not return while the objects wait at the gate, so it needs a thread of its own.
    std::thread starter([&] {
        started = server.Start(&error);
        done = true;
    });
    while (server.Port() == 0 && !done) std::this_thread::yield();
    // The port is already open while the objects are still being constructed; both paths answer
    // 503 during that time.
    httplib::Client client("127.0.0.1", server.Port());
    auto res = client.Get("/healthz");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 503);
    res = client.Get("/wfs?a=1");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 503);
    // Must come before the join, which would otherwise wait for a Start that cannot finish.
    OpenFakeGate();
    starter.join();
    ASSERT_TRUE(started) << error;
    res = client.Get("/healthz");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
}

TEST_F(HttpFrontEndTest, AConstructFailureRefusesTheStartWithItsText) {
    config_.SetProperty("FailConstruct", "Invalid AxisOrderWFS10 value in configuration.");
    size_t first = FakeServiceRecords().size();
    // Built here because StartServer asserts that the start succeeds.
    HttpFrontEnd server(config_, FakeHelperFactory());
    std::string error;
    EXPECT_FALSE(server.Start(&error));
    EXPECT_EQ(error, "Invalid AxisOrderWFS10 value in configuration.");
    int port = server.Port();
    auto workers = Constructed(first);
    // All three workers got as far as Construct, and each one's object is still destroyed on the
    // thread that made it.
    ASSERT_EQ(workers.size(), 3u);
    for (const auto& r : workers) EXPECT_EQ(r.destroyThread, r.constructThread);
    // Nothing listens any more.
    httplib::Client client("127.0.0.1", port);
    // Keeps the check short if the connection attempt gets no answer at all.
    client.set_connection_timeout(2);
    EXPECT_FALSE(client.Get("/healthz"));
}

TEST_F(HttpFrontEndTest, TheStartCheckRunsFirstAndCanRefuseTheStart) {
    // The count runs on across tests, so only its growth by one is checked.
    int calls = FakeBeforeStartCalls();
    StartServer();
    EXPECT_EQ(FakeBeforeStartCalls(), calls + 1);
    server_->Stop();

    config_.SetProperty("RefuseStart",
                        "Transactions enabled on map that references more than one workspace.");
    size_t objects = FakeServiceRecords().size();
    HttpFrontEnd server(config_, FakeHelperFactory());
    std::string error;
    EXPECT_FALSE(server.Start(&error));
    EXPECT_EQ(error, "Transactions enabled on map that references more than one workspace.");
    // No worker object was made: only the one the check was made on.
    EXPECT_EQ(FakeServiceRecords().size(), objects + 1);
}

TEST_F(HttpFrontEndTest, APortInUseRefusesTheStart) {
    StartServer();
    // The second server asks for the very port the first one was given.
    config_.port = server_->Port();
    HttpFrontEnd second(config_, FakeHelperFactory());
    std::string error;
    EXPECT_FALSE(second.Start(&error));
    EXPECT_NE(error.find("is the port in use?"), std::string::npos) << error;
    // The failed second start must leave the first server working.
    auto res = client_->Get("/healthz");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
}

TEST_F(HttpFrontEndTest, AFormBodyOfAnySizeUnderTheCapIsAKeyValueRequest) {
    StartServer();
    // The padding is 1 << 20, or 1048576, characters. Comparing the whole query below shows that
    // nothing was cut off.
    std::string form = "SERVICE=WFS&REQUEST=GetCapabilities&PAD=" + std::string(1 << 20, 'x');
    auto res = client_->Post("/wfs", form, "application/x-www-form-urlencoded");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    auto f = EchoFields(res->body);
    EXPECT_EQ(f["method"], "1");
    EXPECT_EQ(f["query"], form);
}

TEST_F(HttpFrontEndTest, ATemporaryOutputFolderGoesWithTheServer) {
    config_.outputDir.clear();
    StartServer();
    // The folder's name is read from the server's configuration, since the test's own was just
    // cleared. It is copied because it is needed after Stop.
    std::string dir = server_->Config().outputDir;
    ASSERT_FALSE(dir.empty());
    EXPECT_TRUE(fs::is_directory(dir));
    auto res = client_->Get("/wfs?file=1");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    server_->Stop();
    EXPECT_FALSE(fs::exists(dir));
}

}  // namespace
