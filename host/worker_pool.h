// N worker threads, each owning one service object that is created, called and released only on
// that thread. A request waits for a free worker.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "host_request.h"

class ServiceObject;

class WorkerPool {
  public:
    // Makes one worker's service object; runs on that worker's thread.
    using ServiceFactory = std::function<std::unique_ptr<ServiceObject>(std::string* error)>;

    WorkerPool() = default;
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    // Starts the workers and waits until each has constructed its service object. When one
    // fails, every worker is stopped and *error holds the first failure.
    bool Start(int workers, ServiceFactory factory, std::string capabilities, std::string* error);
    // Answers one request on a free worker; blocks the caller until it is answered.
    HostResponse Run(HostRequest request);
    // Stops taking requests, lets the workers release their objects, and joins them.
    void Stop();
    bool Ready() const;
    int Size() const { return static_cast<int>(threads_.size()); }

  private:
    struct Task {
        HostRequest request;
        std::promise<HostResponse> answer;
    };
    void Work(int index, std::promise<std::string> started);

    ServiceFactory factory_;
    std::string capabilities_;
    std::vector<std::thread> threads_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::unique_ptr<Task>> queue_;
    bool stopping_ = false;
    bool ready_ = false;
};
