#include "serve_command.h"

#include <signal.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

#include "before_start.h"
#include "command_line.h"
#include "core/request_deadline.h"
#include "core/server_logger.h"
#include "help_text.h"
#include "http_front_end.h"
#include "output_cleaner.h"
#include "server_helper.h"
#include "service_object.h"

namespace fs = std::filesystem;

namespace {

// How long a stopping server waits for its running requests.
constexpr int kStopSeconds = 4;

int Fail(const std::string& text) {
    std::fprintf(stderr, "ostrel: %s\n", text.c_str());
    return kExitFailure;
}

int UsageError(const char* command, const std::string& text) {
    std::fprintf(stderr, "ostrel %s: %s; %s\n", command, text.c_str(), HelpHint(command).c_str());
    return kExitUsage;
}

// Reads the command line and the configuration; the exit code when either is refused, else 0.
int Configure(const std::vector<std::string>& args, bool forRequest, CommandLine* line,
              HostConfig* config) {
    std::string error;
    if (!ParseCommandLine(args, forRequest, line, &error))
        return UsageError(forRequest ? "request" : "serve", error);
    if (!MakeHostConfig(*line, config, &error)) return Fail(error);
    // Still passed on: the service may read keys the table does not know yet.
    for (const std::string& name : UnknownPropertyNames(*config))
        std::fprintf(stderr, "ostrel: warning: \"%s\" is not a setting the service reads; %s\n",
                     name.c_str(), HelpHint(forRequest ? "request" : "serve").c_str());
    return 0;
}

const char* SignalName(int sig) {
    return sig == SIGINT ? "SIGINT (Ctrl-C)" : sig == SIGTERM ? "SIGTERM" : "a signal";
}

// 0 when the class is there; else says why and gives the exit code.
int CheckServiceClass() {
    HRESULT hr = ProbeServiceClass();
    if (SUCCEEDED(hr)) return 0;
    std::fprintf(stderr, "ostrel: %s\n", ServiceClassError(hr).c_str());
    return kExitNoServiceClass;
}

void ApplyLogLevel(const HostConfig& config) {
    if (config.logLevel >= 0) ServerLogger::SetThreshold(config.logLevel);
}

// Copies a file response to out and removes it when it is the host's to remove.
bool WriteBody(const HostResponse& r, std::ostream& out) {
    if (r.filePath.empty()) {
        out.write(r.body.data(), static_cast<std::streamsize>(r.body.size()));
    } else {
        std::ifstream in(r.filePath, std::ios::binary);
        if (!in) return false;
        out << in.rdbuf();
        in.close();
        std::error_code ec;
        if (r.removeFile) fs::remove(r.filePath, ec);
    }
    out.flush();
    return static_cast<bool>(out);
}

}  // namespace

int RunServeCommand(const std::vector<std::string>& args) {
    CommandLine line;
    HostConfig config;
    if (int rc = Configure(args, false, &line, &config)) return rc;
    std::string error;
    ApplyLogLevel(config);
    if (int rc = CheckServiceClass()) return rc;

    // Every thread started from here on inherits the mask, so the signals reach sigwait alone.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    HttpFrontEnd server(std::move(config), DefaultHelperFactory());
    if (!server.Start(&error)) {
        ReleaseServiceThreadState();
        return Fail("the service cannot start: " + error);
    }
    std::fprintf(stderr, "ostrel: serving %s with %d workers (output folder %s)\n",
                 server.EndPoint().c_str(), server.Workers(), server.Config().outputDir.c_str());
    int sig = 0;
    sigwait(&signals, &sig);
    std::fprintf(stderr, "ostrel: %s received, stopping\n", SignalName(sig));
    // Running requests end at their next deadline check; one stuck where nothing checks (a long
    // call into a data source) must not keep the server from stopping. Its temporary folder is
    // then left for the next start to remove.
    std::thread watchdog([] {
        std::this_thread::sleep_for(std::chrono::seconds(kStopSeconds));
        std::fprintf(stderr, "ostrel: a request did not end within %d s; exiting\n", kStopSeconds);
        std::_Exit(1);
    });
    watchdog.detach();
    server.Stop();
    // The start check made and released an object on this thread.
    ReleaseServiceThreadState();
    return 0;
}

int RunRequestCommand(const std::vector<std::string>& args) {
    CommandLine line;
    HostConfig config;
    if (int rc = Configure(args, true, &line, &config)) return rc;
    std::string error;
    ApplyLogLevel(config);
    if (int rc = CheckServiceClass()) return rc;

    HostRequest request;
    if (!line.postFile.empty()) {
        std::ifstream in(line.postFile, std::ios::binary);
        if (!in) return Fail(line.postFile + ": cannot be read");
        std::ostringstream body;
        body << in.rdbuf();
        request.method = 0;
        request.body = body.str();
    } else {
        request.method = 1;
        request.query = line.query;
    }

    std::string temporary;
    if (!PrepareOutputFolder(&config.outputDir, &temporary, &error)) return Fail(error);
    request.url = !config.endPoint.empty()
                      ? config.endPoint
                      : "http://127.0.0.1:" + std::to_string(config.port) + "/wfs";

    int rc = 0;
    if (!RunBeforeStart(config, &error)) {
        rc = Fail("the service cannot start: " + error);
    } else {
        std::unique_ptr<ServiceObject> service =
            ServiceObject::Create(config, DefaultHelperFactory(), &error);
        if (!service) {
            rc = Fail("the service cannot start: " + error);
        } else {
            HostResponse r;
            {
                RequestDeadlineScope deadline(std::chrono::seconds(config.requestTimeLimitSeconds));
                r = service->Handle(request, config.capabilities);
            }
            if (r.status != 200) std::fprintf(stderr, "ostrel: status %d\n", r.status);
            if (!WriteBody(r, std::cout))
                rc = Fail("the response cannot be written");
            else if (r.status >= 400)
                rc = kExitFailure;
        }
    }
    ReleaseServiceThreadState();
    RemoveTemporaryOutputFolder(temporary);
    return rc;
}
