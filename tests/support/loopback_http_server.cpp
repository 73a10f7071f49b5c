/*
 * Accepts connections on a background thread and answers them one after another. The constructor
 * binds, learns the port and starts the thread; the destructor stops and joins it. The handler
 * runs on that thread, so state it shares with a test needs its own synchronization.
 */
#include "support/loopback_http_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

LoopbackHttpServer::LoopbackHttpServer(Handler handler) : handler_(std::move(handler)) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The port is still 0 here, so the system picks a free one. On failure no thread starts and
    // Port() stays 0.
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(fd_, 8) != 0)
        return;
    socklen_t len = sizeof addr;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this] { Loop(); });
}

LoopbackHttpServer::~LoopbackHttpServer() {
    stop_ = true;
    // Shutdown wakes a blocked accept; the descriptor is closed only after the join, when Loop no
    // longer uses it.
    if (fd_ >= 0) ::shutdown(fd_, SHUT_RDWR);
    if (thread_.joinable()) thread_.join();
    if (fd_ >= 0) ::close(fd_);
}

std::string LoopbackHttpServer::LastRequestLine() const {
    std::lock_guard<std::mutex> g(mu_);
    return lastRequestLine_;
}

std::string LoopbackHttpServer::Response(const std::string& status, const std::string& headers,
                                         const std::string& body) {
    return "HTTP/1.1 " + status + "\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\nConnection: close\r\n" + headers + "\r\n" + body;
}

std::string LoopbackHttpServer::PathOf(const std::string& requestHead) {
    size_t start = requestHead.find(' ');
    if (start == std::string::npos) return {};
    size_t end = requestHead.find(' ', start + 1);
    return requestHead.substr(start + 1, end == std::string::npos ? end : end - start - 1);
}

void LoopbackHttpServer::Loop() {
    while (!stop_) {
        int c = ::accept(fd_, nullptr, nullptr);
        if (c < 0) break;
        std::string request;
        char buf[4096];
        // A head may arrive in several pieces, so read up to the blank line.
        while (request.find("\r\n\r\n") == std::string::npos) {
            ssize_t n = ::recv(c, buf, sizeof buf, 0);
            if (n <= 0) break;
            request.append(buf, size_t(n));
        }
        {
            std::lock_guard<std::mutex> g(mu_);
            // Stored before answering, so a client holding its response finds its own line.
            lastRequestLine_ = request.substr(0, request.find("\r\n"));
        }
        std::string answer = handler_(request);
        ::send(c, answer.data(), answer.size(), MSG_NOSIGNAL);
        ::close(c);
    }
}
