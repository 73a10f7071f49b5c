#include "connection_table.h"

#include <sys/socket.h>

#include <algorithm>

ConnectionTable::ConnectionTable(std::chrono::milliseconds readTimeout)
    : readTimeout_(readTimeout), watcher_(&ConnectionTable::Watch, this) {}

ConnectionTable::~ConnectionTable() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    watcher_.join();
}

void ConnectionTable::Opened(const void* connection, int fd) {
    std::lock_guard lock(mutex_);
    entries_[connection] = Entry{fd, true, false, std::chrono::steady_clock::now()};
}

void ConnectionTable::Closed(const void* connection) {
    // Under the lock, so the watcher never shuts down a descriptor that was closed and reused.
    std::lock_guard lock(mutex_);
    entries_.erase(connection);
}

void ConnectionTable::RequestRead(const void* connection) {
    std::lock_guard lock(mutex_);
    auto it = entries_.find(connection);
    if (it != entries_.end()) it->second.reading = false;
}

void ConnectionTable::RequestDone(const void* connection) {
    std::lock_guard lock(mutex_);
    auto it = entries_.find(connection);
    if (it == entries_.end()) return;
    it->second.reading = true;
    it->second.since = std::chrono::steady_clock::now();
}

size_t ConnectionTable::Count() const {
    std::lock_guard lock(mutex_);
    return entries_.size();
}

void ConnectionTable::Watch() {
    // Often enough that no client keeps its connection much past the limit.
    auto interval = std::clamp(readTimeout_ / 8, std::chrono::milliseconds(50),
                               std::chrono::milliseconds(1000));
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        wake_.wait_for(lock, interval, [&] { return stopping_; });
        auto now = std::chrono::steady_clock::now();
        for (auto& [connection, e] : entries_) {
            if (!e.reading || e.shut || now - e.since < readTimeout_) continue;
            // The library sees the end of the stream and closes the connection on its thread.
            shutdown(e.fd, SHUT_RDWR);
            e.shut = true;
        }
    }
}
