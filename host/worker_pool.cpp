/*
 * Runs requests on a fixed set of threads fed from one queue. Start launches the workers and waits
 * for their reports, Submit queues a task and wakes one worker, and Stop empties the queue and
 * joins the threads. mutex_ guards queue_, stopping_ and ready_; factory_, capabilities_ and
 * timeLimit_ are written before the threads start and only read afterwards, so they need no lock.
 */
#include "worker_pool.h"

#include "core/request_deadline.h"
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
                       std::chrono::milliseconds timeLimit, std::string* error) {
    factory_ = std::move(factory);
    capabilities_ = std::move(capabilities);
    timeLimit_ = timeLimit;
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
    // All futures are read even after a failure, so Stop runs once no worker is still
    // constructing. The failure kept is that of the lowest index, not the earliest in time.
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
            // An empty queue after the wait means stopping_ is set, because the predicate lets
            // nothing else through.
            if (queue_.empty()) break;
            task = std::move(queue_.front());
            queue_.pop_front();
        }
        HostResponse answer;
        try {
            RequestDeadlineScope deadline(timeLimit_);
            answer = service->Handle(task->request, capabilities_);
        } catch (...) {
            answer = HostResponse{};
            answer.status = 500;
            answer.contentType = "text/plain; charset=utf-8";
            answer.body = "the service failed\n";
        }
        task->done(std::move(answer));
    }
    // Released here: the object belongs to this thread.
    service.reset();
    ReleaseServiceThreadState();
}

void WorkerPool::Submit(HostRequest request, std::function<void(HostResponse)> done) {
    auto task = std::make_unique<Task>();
    task->request = std::move(request);
    task->done = std::move(done);
    {
        std::lock_guard lock(mutex_);
        if (!stopping_ && ready_) {
            queue_.push_back(std::move(task));
            task = nullptr;
        }
    }
    // A task still held here was not queued. Its callback runs outside the lock, so it may call
    // back into the pool without deadlock.
    if (task) {
        task->done(Unavailable());
        return;
    }
    wake_.notify_one();
}

// The callback refers to a local promise, which lasts because get() waits for the answer. It must
// not be called on a worker's thread: with one worker, that thread would wait for itself.
HostResponse WorkerPool::Run(HostRequest request) {
    std::promise<HostResponse> answer;
    std::future<HostResponse> result = answer.get_future();
    Submit(std::move(request), [&answer](HostResponse r) { answer.set_value(std::move(r)); });
    return result.get();
}

// A second call, as from the destructor after an explicit Stop, finds no queued tasks and no
// threads and has nothing left to do.
void WorkerPool::Stop() {
    std::deque<std::unique_ptr<Task>> waiting;
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        ready_ = false;
        waiting.swap(queue_);
    }
    wake_.notify_all();
    for (auto& task : waiting) task->done(Unavailable());
    for (std::thread& t : threads_)
        if (t.joinable()) t.join();
    threads_.clear();
}

bool WorkerPool::Ready() const {
    std::lock_guard lock(mutex_);
    return ready_;
}
