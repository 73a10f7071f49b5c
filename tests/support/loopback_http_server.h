// A loopback HTTP server for tests: each connection's request head goes to the handler, and what
// it returns is sent back as the raw response. One connection at a time, until destruction.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

class LoopbackHttpServer {
  public:
    using Handler = std::function<std::string(const std::string& requestHead)>;
    explicit LoopbackHttpServer(Handler handler);
    ~LoopbackHttpServer();
    LoopbackHttpServer(const LoopbackHttpServer&) = delete;
    LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;

    int Port() const { return port_; }
    // "http://127.0.0.1:PORT"
    std::string Base() const { return "http://127.0.0.1:" + std::to_string(port_); }
    // The request line of the last request received.
    std::string LastRequestLine() const;

    // A complete response with Content-Length and Connection: close; headers end in "\r\n".
    static std::string Response(const std::string& status, const std::string& headers,
                                const std::string& body);
    // The path of a request head ("GET /a HTTP/1.1" gives "/a").
    static std::string PathOf(const std::string& requestHead);

  private:
    void Loop();

    Handler handler_;
    int fd_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    mutable std::mutex mu_;
    std::string lastRequestLine_;
    std::thread thread_;
};
