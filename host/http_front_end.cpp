#include "http_front_end.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <microhttpd.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>

#include "access_log.h"
#include "before_start.h"
#include "connection_table.h"
#include "core/request_deadline.h"
#include "output_cleaner.h"
#include "refusal_report.h"

namespace fs = std::filesystem;

namespace {

// Bodies larger than this are refused before they reach a worker.
constexpr size_t kMaxBodyBytes = 256u << 20;
// A request line or one header field longer than this is refused (414 and 400, as clients have
// always had them); a request's whole head is held in kConnectionMemory, which the library maps
// anew for every connection, so that a larger one costs every request (at 512 KB, 40% of the
// throughput of 64 clients).
constexpr size_t kMaxTargetBytes = 8192;
constexpr size_t kMaxHeaderBytes = 8192;
constexpr size_t kConnectionMemory = 128u << 10;
// How much of a refused body is kept to learn the version its report takes.
constexpr size_t kBodyStartBytes = 4096;

std::string Lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

bool IsFormEncoded(const std::string& contentType) {
    return Lower(contentType).rfind("application/x-www-form-urlencoded", 0) == 0;
}

bool LooksLikeXml(const std::string& body) {
    auto it =
        std::find_if(body.begin(), body.end(), [](unsigned char c) { return !std::isspace(c); });
    if (it != body.end() && static_cast<unsigned char>(*it) == 0xEF) return true;  // UTF-8 BOM
    return it != body.end() && *it == '<';
}

// Whether one of the form's fields is named "payload" (the service's own form of a request).
bool HasPayloadField(const std::string& body) {
    size_t start = 0;
    while (start <= body.size()) {
        size_t end = body.find('&', start);
        if (end == std::string::npos) end = body.size();
        std::string_view field(body.data() + start, end - start);
        size_t eq = field.find('=');
        if (Lower(std::string(field.substr(0, eq))) == "payload") return true;
        start = end + 1;
    }
    return false;
}

}  // namespace

HostRequest MakeHostRequest(const std::string& method, const std::string& target,
                            const std::string& contentType, const std::string& body,
                            const std::string& endPoint) {
    HostRequest r;
    r.url = endPoint;
    size_t q = target.find('?');
    if (q != std::string::npos) r.query = target.substr(q + 1);
    if (method != "POST") {
        r.method = 1;
        return r;
    }
    if (IsFormEncoded(contentType) && !LooksLikeXml(body) && !HasPayloadField(body)) {
        r.method = 1;
        if (!body.empty()) r.query = r.query.empty() ? body : r.query + "&" + body;
        return r;
    }
    r.method = 0;
    r.body = body;
    return r;
}

// One request on a connection, from its request line to its answer.
struct HttpFrontEnd::Exchange {
    std::string target;  // as it came, with the raw query string
    std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
    AccessRecord access;  // what its access line says
    bool started = false;
    bool submitted = false;
    bool tooLarge = false;
    std::string method;
    std::string contentType;
    std::string body;  // or its start, once it is known to be too large
    std::atomic<bool> answered{false};
    HostResponse answer;
    std::optional<HostResponse>
        early;  // the front end's own answer, given once the request is read
};

namespace {

HttpFrontEnd* Self(void* cls) {
    return static_cast<HttpFrontEnd*>(cls);
}

// Called with the request line's target as it came, before the library decodes it.
void* OnUri(void*, const char* uri, MHD_Connection*) {
    auto* x = new HttpFrontEnd::Exchange();
    x->target = uri ? uri : "";
    x->access.arrived = std::chrono::system_clock::now();
    // The query is read from the copy above, never from the library's arguments. Left in place,
    // the library splits it, in the connection's memory, into arguments of which nobody reads
    // one; thousands of them fill that memory and the connection then waits, unanswered, for
    // its time out. Ending the query right after its '?' leaves it nothing to split.
    if (char* query = uri ? const_cast<char*>(std::strchr(uri, '?')) : nullptr) query[1] = '\0';
    return x;
}

MHD_Result OnAccess(void* cls, MHD_Connection* c, const char* url, const char* method, const char*,
                    const char* upload, size_t* uploadSize, void** context) {
    return static_cast<MHD_Result>(
        Self(cls)->OnRequest(c, url, method, upload, uploadSize, context));
}

void OnNotifyConnection(void* cls, MHD_Connection* c, void**, MHD_ConnectionNotificationCode code) {
    Self(cls)->OnConnection(c, code == MHD_CONNECTION_NOTIFY_STARTED);
}

void OnNotifyCompleted(void* cls, MHD_Connection* c, void** context, MHD_RequestTerminationCode) {
    Self(cls)->OnCompleted(c, context);
}

void OnLibraryError(void*, const char* format, va_list args) {
    std::fprintf(stderr, "ostrel: http: ");
    std::vfprintf(stderr, format, args);
}

struct HeaderCheck {
    bool tooLong = false;
};

MHD_Result CheckHeader(void* cls, MHD_ValueKind, const char* key, const char* value) {
    size_t size = std::strlen(key) + (value ? std::strlen(value) : 0) + 2;
    if (size > kMaxHeaderBytes) static_cast<HeaderCheck*>(cls)->tooLong = true;
    return MHD_YES;
}

std::string ClientAddress(MHD_Connection* c) {
    const MHD_ConnectionInfo* info = MHD_get_connection_info(c, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
    if (!info || !info->client_addr) return {};
    char text[INET6_ADDRSTRLEN] = {};
    const sockaddr* a = info->client_addr;
    if (a->sa_family == AF_INET)
        inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(a)->sin_addr, text, sizeof text);
    else if (a->sa_family == AF_INET6)
        inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(a)->sin6_addr, text,
                  sizeof text);
    return text;
}

MHD_Response* MakeResponse(const HostResponse& r, int* status, uint64_t* bytes) {
    *status = r.status;
    *bytes = r.body.size();
    MHD_Response* res = nullptr;
    if (!r.filePath.empty()) {
        int fd = open(r.filePath.c_str(), O_RDONLY | O_CLOEXEC);
        struct stat st {};
        if (fd >= 0 && fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
            // The open descriptor keeps the bytes: the name can go at once.
            if (r.removeFile) unlink(r.filePath.c_str());
            *bytes = static_cast<uint64_t>(st.st_size);
            res = MHD_create_response_from_fd64(static_cast<uint64_t>(st.st_size), fd);
            if (!res) close(fd);
        } else {
            if (fd >= 0) close(fd);
            static const char kMissing[] = "the response file is missing\n";
            *status = 500;
            *bytes = sizeof kMissing - 1;
            res = MHD_create_response_from_buffer(sizeof kMissing - 1, const_cast<char*>(kMissing),
                                                  MHD_RESPMEM_PERSISTENT);
            if (res)
                MHD_add_response_header(res, MHD_HTTP_HEADER_CONTENT_TYPE,
                                        "text/plain; charset=utf-8");
            return res;
        }
    } else {
        res = MHD_create_response_from_buffer(r.body.size(), const_cast<char*>(r.body.data()),
                                              MHD_RESPMEM_MUST_COPY);
    }
    if (!res) return nullptr;
    MHD_add_response_header(res, MHD_HTTP_HEADER_CONTENT_TYPE, r.contentType.c_str());
    for (const auto& [name, value] : r.headers)
        MHD_add_response_header(res, name.c_str(), value.c_str());
    return res;
}

HostResponse PlainText(int status, const char* text) {
    HostResponse r;
    r.status = status;
    r.contentType = "text/plain; charset=utf-8";
    r.body = text;
    return r;
}

// A server holding a thousand connections needs more descriptors than a shell's default gives.
void RaiseDescriptorLimit(int connections) {
    rlimit rl{};
    if (getrlimit(RLIMIT_NOFILE, &rl) != 0) return;
    rlim_t wanted = static_cast<rlim_t>(connections) + 256;
    if (rl.rlim_cur >= wanted) return;
    rl.rlim_cur = std::min(wanted, rl.rlim_max);
    setrlimit(RLIMIT_NOFILE, &rl);
}

}  // namespace

HttpFrontEnd::HttpFrontEnd(HostConfig config, HelperFactory helpers)
    : config_(std::move(config)), helpers_(std::move(helpers)) {}

HttpFrontEnd::~HttpFrontEnd() {
    Stop();
}

bool HttpFrontEnd::Start(std::string* error) {
    if (!PrepareOutputFolder(&config_.outputDir, &temporaryOutputDir_, error)) return false;

    if (!RunBeforeStart(config_, error)) {
        Stop();
        return false;
    }

    int workers = config_.workers > 0
                      ? config_.workers
                      : std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
    CancelAllRequests(false);
    RaiseDescriptorLimit(config_.maxConnections);
    connections_ =
        std::make_unique<ConnectionTable>(std::chrono::seconds(config_.readTimeoutSeconds));

    const std::string host = "127.0.0.1";
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(config_.port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    unsigned flags =
        MHD_USE_EPOLL_INTERNAL_THREAD | MHD_ALLOW_SUSPEND_RESUME | MHD_USE_ERROR_LOG | MHD_USE_ITC;
    daemon_ = MHD_start_daemon(
        flags, static_cast<uint16_t>(config_.port), nullptr, nullptr, &OnAccess, this,
        MHD_OPTION_EXTERNAL_LOGGER, &OnLibraryError, this, MHD_OPTION_SOCK_ADDR,
        reinterpret_cast<sockaddr*>(&address), MHD_OPTION_URI_LOG_CALLBACK, &OnUri, this,
        MHD_OPTION_NOTIFY_CONNECTION, &OnNotifyConnection, this, MHD_OPTION_NOTIFY_COMPLETED,
        &OnNotifyCompleted, this, MHD_OPTION_CONNECTION_LIMIT,
        static_cast<unsigned>(config_.maxConnections), MHD_OPTION_PER_IP_CONNECTION_LIMIT,
        static_cast<unsigned>(config_.maxConnectionsPerClient), MHD_OPTION_CONNECTION_TIMEOUT,
        static_cast<unsigned>(config_.idleTimeoutSeconds), MHD_OPTION_CONNECTION_MEMORY_LIMIT,
        kConnectionMemory, MHD_OPTION_LISTEN_BACKLOG_SIZE, 1024u, MHD_OPTION_END);
    if (!daemon_) {
        *error = config_.port == 0 ? "cannot listen on " + host
                                   : "cannot listen on " + host + ":" +
                                         std::to_string(config_.port) + " (is the port in use?)";
        Stop();
        return false;
    }
    const MHD_DaemonInfo* info = MHD_get_daemon_info(daemon_, MHD_DAEMON_INFO_BIND_PORT);
    port_ = info ? info->port : config_.port;
    endPoint_ = !config_.endPoint.empty() ? config_.endPoint
                                          : "http://" + host + ":" + std::to_string(port_) + "/wfs";

    cleaner_ = std::make_unique<OutputCleaner>(config_.outputDir,
                                               std::chrono::seconds(config_.cleanupAgeSeconds));
    const HostConfig& config = config_;
    const HelperFactory& helpers = helpers_;
    WorkerPool::ServiceFactory factory = [&config, &helpers](std::string* e) {
        return ServiceObject::Create(config, helpers, e);
    };
    if (!pool_.Start(workers, std::move(factory), config_.capabilities,
                     std::chrono::seconds(config_.requestTimeLimitSeconds), error)) {
        Stop();
        return false;
    }
    return true;
}

size_t HttpFrontEnd::Connections() const {
    return connections_ ? connections_->Count() : 0;
}

void HttpFrontEnd::OnConnection(void* connection, bool opened) {
    if (!opened) {
        connections_->Closed(connection);
        return;
    }
    const MHD_ConnectionInfo* info = MHD_get_connection_info(
        static_cast<MHD_Connection*>(connection), MHD_CONNECTION_INFO_CONNECTION_FD);
    connections_->Opened(connection, info ? info->connect_fd : -1);
}

void HttpFrontEnd::OnCompleted(void* connection, void** context) {
    auto* x = static_cast<Exchange*>(*context);
    if (x && x->started) {
        x->access.milliseconds =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - x->start)
                .count();
        WriteAccessLine(x->access);
    }
    delete x;
    *context = nullptr;
    connections_->RequestDone(connection);
}

int HttpFrontEnd::Queue(void* connection, Exchange& x, const HostResponse& r) {
    int status = 0;
    uint64_t bytes = 0;
    MHD_Response* res = MakeResponse(r, &status, &bytes);
    if (!res) return MHD_NO;
    x.access.status = status;
    x.access.bytes = bytes;
    MHD_Result ok = MHD_queue_response(static_cast<MHD_Connection*>(connection),
                                       static_cast<unsigned>(status), res);
    MHD_destroy_response(res);
    return ok;
}

int HttpFrontEnd::Refuse(void* connection, Exchange& x, int status, const std::string& text) {
    connections_->RequestRead(connection);
    size_t q = x.target.find('?');
    std::string query = q == std::string::npos ? std::string() : x.target.substr(q + 1);
    return Queue(connection, x, RefusalReport(status, RequestedVersion(query, x.body), text));
}

int HttpFrontEnd::OnRequest(void* connection, const char* url, const char* method,
                            const char* upload, size_t* uploadSize, void** context) {
    auto* c = static_cast<MHD_Connection*>(connection);
    auto* x = static_cast<Exchange*>(*context);
    if (!x) {
        *context = x = new Exchange();
        x->access.arrived = std::chrono::system_clock::now();
    }
    if (x->answered.load(std::memory_order_acquire)) return Queue(connection, *x, x->answer);

    if (!x->started) {
        x->started = true;
        x->method = method;
        x->access.method = method;
        x->access.path = url ? url : "";
        x->access.client = ClientAddress(c);
        if (x->target.size() > kMaxTargetBytes)
            return Refuse(connection, *x, 414, "The request line is too long.");
        HeaderCheck headers;
        MHD_get_connection_values(c, MHD_HEADER_KIND, &CheckHeader, &headers);
        if (headers.tooLong) return Refuse(connection, *x, 400, "A request header is too long.");
        std::string path = url ? url : "";
        bool get = x->method == "GET" || x->method == "HEAD";
        // Every answer waits for the call after the whole request is read: the library closes
        // the connection of an answer queued in the first call.
        if (path == "/healthz" && get) {
            x->early = pool_.Ready() ? PlainText(200, "ok\n") : PlainText(503, "starting\n");
            return MHD_YES;
        }
        if (path != "/wfs" && path != "/healthz") {
            x->early = PlainText(404, "not found\n");
            return MHD_YES;
        }
        if (!get && x->method != "POST") {
            x->early = PlainText(405, "method not allowed\n");
            return MHD_YES;
        }
        if (const char* type =
                MHD_lookup_connection_value(c, MHD_HEADER_KIND, MHD_HTTP_HEADER_CONTENT_TYPE))
            x->contentType = type;
        if (const char* length =
                MHD_lookup_connection_value(c, MHD_HEADER_KIND, MHD_HTTP_HEADER_CONTENT_LENGTH)) {
            char* end = nullptr;
            unsigned long long n = std::strtoull(length, &end, 10);
            if (end && *end == '\0' && n > kMaxBodyBytes)
                return Refuse(connection, *x, 413, "The request body is too large.");
        }
        return MHD_YES;  // a body comes in the next calls, then the call that answers
    }
    if (*uploadSize > 0) {
        size_t n = *uploadSize;
        *uploadSize = 0;
        if (x->early) return MHD_YES;  // the answer does not read the body
        if (!x->tooLarge && x->body.size() + n > kMaxBodyBytes) {
            // Only its start stays, to say which version the report takes.
            x->tooLarge = true;
            x->body.resize(std::min(x->body.size(), kBodyStartBytes));
            x->body.shrink_to_fit();
        }
        if (!x->tooLarge)
            x->body.append(upload, n);
        else if (x->body.size() < kBodyStartBytes)
            x->body.append(upload, std::min(n, kBodyStartBytes - x->body.size()));
        return MHD_YES;
    }
    if (x->submitted) return MHD_YES;  // woken before its answer: keep waiting
    if (x->early) {
        connections_->RequestRead(connection);
        return Queue(connection, *x, *x->early);
    }
    if (x->tooLarge) return Refuse(connection, *x, 413, "The request body is too large.");

    x->submitted = true;
    connections_->RequestRead(connection);
    HostRequest r = MakeHostRequest(x->method == "HEAD" ? "GET" : x->method, x->target,
                                    x->contentType, x->body, endPoint_);
    DescribeRequest(r, &x->access.operation, &x->access.typeNames);
    x->body.clear();
    x->body.shrink_to_fit();
    // Suspended before the worker can answer: its resume must find the connection suspended.
    MHD_suspend_connection(c);
    pool_.Submit(std::move(r), [x, c](HostResponse answer) {
        x->answer = std::move(answer);
        x->answered.store(true, std::memory_order_release);
        MHD_resume_connection(c);
    });
    return MHD_YES;
}

void HttpFrontEnd::Stop() {
    // No new client gets in (quiescing hands the listening socket over); running requests end
    // at their next deadline check and waiting ones are answered as unavailable, so every
    // suspended connection is resumed before the library stops.
    MHD_socket listening = daemon_ ? MHD_quiesce_daemon(daemon_) : MHD_INVALID_SOCKET;
    CancelAllRequests(true);
    pool_.Stop();
    if (daemon_) MHD_stop_daemon(daemon_);
    daemon_ = nullptr;
    if (listening != MHD_INVALID_SOCKET) close(listening);
    CancelAllRequests(false);
    connections_.reset();
    cleaner_.reset();
    RemoveTemporaryOutputFolder(temporaryOutputDir_);
    temporaryOutputDir_.clear();
}
