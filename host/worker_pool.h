// N worker threads, each owning one service object that is created, called and released only on
// that thread. A request waits for a free worker.
#pragma once

#include <chrono>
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
    // Each request may run for timeLimit (0: no limit) before the service's long loops give up.
    bool Start(int workers, ServiceFactory factory, std::string capabilities,
               std::chrono::milliseconds timeLimit, std::string* error);
    // Hands one request to a free worker; done is called with the answer on the worker's thread
    // (or at once on the caller's, when the pool is not running). Exactly one call, always.
    void Submit(HostRequest request, std::function<void(HostResponse)> done);
    // Answers one request on a free worker; blocks the caller until it is answered.
    HostResponse Run(HostRequest request);
    // Stops taking requests, answers the waiting ones as unavailable, lets the running ones end,
    // lets the workers release their objects, and joins them.
    void Stop();
    bool Ready() const;
    int Size() const { return static_cast<int>(threads_.size()); }

  private:
    struct Task {
        HostRequest request;
        std::function<void(HostResponse)> done;
    };
    void Work(int index, std::promise<std::string> started);

    ServiceFactory factory_;
    std::string capabilities_;
    std::chrono::milliseconds timeLimit_{0};
    std::vector<std::thread> threads_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::unique_ptr<Task>> queue_;
    bool stopping_ = false;
    bool ready_ = false;
};
