// The front end's open connections and how long each has been reading its request. A client
// that trickles its headers or body gets a total time for them, not one per read: the watcher
// shuts down the sockets of connections past it, and the HTTP library closes them.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <unordered_map>

class ConnectionTable {
  public:
    explicit ConnectionTable(std::chrono::milliseconds readTimeout);
    ~ConnectionTable();
    ConnectionTable(const ConnectionTable&) = delete;
    ConnectionTable& operator=(const ConnectionTable&) = delete;

    // A connection was accepted: it starts reading its first request.
    void Opened(const void* connection, int fd);
    // The connection's socket is about to be closed.
    void Closed(const void* connection);
    // Its request is read: the service's time does not count against the client.
    void RequestRead(const void* connection);
    // Its answer went out: the next request on the connection starts reading now.
    void RequestDone(const void* connection);
    size_t Count() const;

  private:
    struct Entry {
        int fd = -1;
        bool reading = true;
        bool shut = false;
        std::chrono::steady_clock::time_point since;
    };
    void Watch();

    std::chrono::milliseconds readTimeout_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::unordered_map<const void*, Entry> entries_;
    bool stopping_ = false;
    std::thread watcher_;
};
