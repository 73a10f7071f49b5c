// The HTTP front end: /wfs (GET and POST) answered by the worker pool, /healthz, on the
// loopback interface only. One event-driven thread holds every connection, so idle and slow
// clients cost a little memory each, never a thread; requests wait for a worker without holding
// anything but their connection.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <thread>

#include "host_config.h"
#include "service_object.h"
#include "worker_pool.h"

struct MHD_Daemon;
class ConnectionTable;
class OutputCleaner;

class HttpFrontEnd {
  public:
    HttpFrontEnd(HostConfig config, HelperFactory helpers);
    ~HttpFrontEnd();
    HttpFrontEnd(const HttpFrontEnd&) = delete;
    HttpFrontEnd& operator=(const HttpFrontEnd&) = delete;

    // Runs the class's start check, binds 127.0.0.1 on the configured port (0: any free port),
    // then constructs one service object per worker. False with the reason when either fails;
    // nothing is left running then.
    bool Start(std::string* error);
    // Stops serving, releases the service objects on their threads, removes a temporary output
    // folder. Safe to call more than once.
    void Stop();
    // Known once Start has bound the port (0 before), also while it constructs the workers.
    int Port() const { return port_; }
    // The URL handed to the service as the request URL.
    const std::string& EndPoint() const { return endPoint_; }
    const HostConfig& Config() const { return config_; }
    int Workers() const { return pool_.Size(); }

    // Open connections, for tests and logs.
    size_t Connections() const;

    // For the library's callbacks.
    struct Exchange;
    int OnRequest(void* connection, const char* url, const char* method, const char* upload,
                  size_t* uploadSize, void** context);
    void OnConnection(void* connection, bool opened);
    void OnCompleted(void* connection, void** context);

  private:
    // Queues the answer and notes its status and size for the access line.
    int Queue(void* connection, Exchange& x, const HostResponse& r);
    int Refuse(void* connection, Exchange& x, int status, const std::string& text);

    HostConfig config_;
    HelperFactory helpers_;
    MHD_Daemon* daemon_ = nullptr;
    std::unique_ptr<ConnectionTable> connections_;
    WorkerPool pool_;
    std::unique_ptr<OutputCleaner> cleaner_;
    std::atomic<int> port_{0};
    std::string endPoint_;
    std::string temporaryOutputDir_;
};

// Turns an HTTP request into the entry's arguments: method, the raw query string, the body.
// A form-encoded POST without a "payload" field is a GET of its fields; XML bodies and payload
// forms are passed as POST bodies unchanged.
HostRequest MakeHostRequest(const std::string& method, const std::string& target,
                            const std::string& contentType, const std::string& body,
                            const std::string& endPoint);
