#include "worker_pool.h"

#include "service_object.h"

namespace {

HostResponse Unavailable() {
    HostResponse r;
    r.status = 503;
    r.contentType = "text/plain; charset=utf-8";
    r.body = "the service is not ready or is stopping\n";
    return r;
}

}  // namespace

WorkerPool::~WorkerPool() {
    Stop();
}

bool WorkerPool::Start(int workers, ServiceFactory factory, std::string capabilities,
                       std::string* error) {
    factory_ = std::move(factory);
    capabilities_ = std::move(capabilities);
    {
        std::lock_guard lock(mutex_);
        stopping_ = false;
    }
    std::vector<std::future<std::string>> started;
    for (int i = 0; i < workers; ++i) {
        std::promise<std::string> p;
        started.push_back(p.get_future());
        threads_.emplace_back(&WorkerPool::Work, this, i, std::move(p));
    }
    std::string first;
    for (auto& f : started) {
        std::string e = f.get();
        if (!e.empty() && first.empty()) first = std::move(e);
    }
    if (!first.empty()) {
        Stop();
        *error = std::move(first);
        return false;
    }
    std::lock_guard lock(mutex_);
    ready_ = true;
    return true;
}

void WorkerPool::Work(int, std::promise<std::string> started) {
    std::string error;
    std::unique_ptr<ServiceObject> service = factory_(&error);
    if (!service) {
        ReleaseServiceThreadState();
        started.set_value(error.empty() ? "the service object could not be made" : error);
        return;
    }
    started.set_value({});
    for (;;) {
        std::unique_ptr<Task> task;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
            if (queue_.empty()) break;
            task = std::move(queue_.front());
            queue_.pop_front();
        }
        try {
            task->answer.set_value(service->Handle(task->request, capabilities_));
        } catch (...) {
            HostResponse r;
            r.status = 500;
            r.contentType = "text/plain; charset=utf-8";
            r.body = "the service failed\n";
            task->answer.set_value(std::move(r));
        }
    }
    // Released here: the object belongs to this thread.
    service.reset();
    ReleaseServiceThreadState();
}

HostResponse WorkerPool::Run(HostRequest request) {
    auto task = std::make_unique<Task>();
    task->request = std::move(request);
    std::future<HostResponse> answer = task->answer.get_future();
    {
        std::lock_guard lock(mutex_);
        if (stopping_ || !ready_) return Unavailable();
        queue_.push_back(std::move(task));
    }
    wake_.notify_one();
    return answer.get();
}

void WorkerPool::Stop() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        ready_ = false;
    }
    wake_.notify_all();
    for (std::thread& t : threads_)
        if (t.joinable()) t.join();
    threads_.clear();
}

bool WorkerPool::Ready() const {
    std::lock_guard lock(mutex_);
    return ready_;
}
