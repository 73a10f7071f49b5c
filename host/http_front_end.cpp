#include "http_front_end.h"

#include <httplib.h>
#include <sys/socket.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <fstream>

#include "before_start.h"
#include "output_cleaner.h"

namespace fs = std::filesystem;

namespace {

// Bodies larger than this are refused before they reach a worker.
constexpr size_t kMaxBodyBytes = 256u << 20;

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

void Answer(const HostResponse& r, httplib::Response& res) {
    res.status = r.status;
    for (const auto& [name, value] : r.headers) res.set_header(name, value);
    if (r.filePath.empty()) {
        res.set_content(r.body, r.contentType);
        return;
    }
    auto file = std::make_shared<std::ifstream>(r.filePath, std::ios::binary);
    std::error_code ec;
    uintmax_t size = fs::file_size(r.filePath, ec);
    if (!*file || ec) {
        res.status = 500;
        res.headers.clear();
        res.set_content("the response file is missing\n", "text/plain; charset=utf-8");
        return;
    }
    std::string path = r.filePath;
    bool remove = r.removeFile;
    res.set_content_provider(
        static_cast<size_t>(size), r.contentType,
        [file](size_t offset, size_t length, httplib::DataSink& sink) {
            char buf[64 * 1024];
            file->seekg(static_cast<std::streamoff>(offset));
            size_t n = std::min(length, sizeof buf);
            file->read(buf, static_cast<std::streamsize>(n));
            std::streamsize got = file->gcount();
            if (got <= 0) return false;
            return sink.write(buf, static_cast<size_t>(got));
        },
        [file, path, remove](bool) {
            file->close();
            std::error_code e;
            if (remove) fs::remove(path, e);
        });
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

    server_ = std::make_unique<httplib::Server>();
    int workers = config_.workers > 0
                      ? config_.workers
                      : std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
    // Connections wait for a worker inside their handler, so the connection threads outnumber
    // the workers: keep-alive clients must not starve new ones.
    size_t connections = static_cast<size_t>(std::max(64, workers * 4));
    server_->new_task_queue = [connections] { return new httplib::ThreadPool(connections); };
    server_->set_payload_max_length(kMaxBodyBytes);
    // The library's default also sets SO_REUSEPORT, which would let a second server share the
    // port silently; a restart still rebinds at once through SO_REUSEADDR.
    server_->set_socket_options([](socket_t sock) {
        int yes = 1;
        setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
    Route();
    const std::string host = "127.0.0.1";
    if (config_.port == 0) {
        port_ = server_->bind_to_any_port(host);
        if (port_ <= 0) {
            *error = "cannot listen on " + host;
            Stop();
            return false;
        }
    } else {
        if (!server_->bind_to_port(host, config_.port)) {
            *error = "cannot listen on " + host + ":" + std::to_string(config_.port) +
                     " (is the port in use?)";
            Stop();
            return false;
        }
        port_ = config_.port;
    }
    endPoint_ = !config_.endPoint.empty() ? config_.endPoint
                                          : "http://" + host + ":" + std::to_string(port_) + "/wfs";
    listenEnded_ = false;
    listener_ = std::thread([this] {
        server_->listen_after_bind();
        listenEnded_ = true;
    });
    // Stop must find the server running, or it would not end the listener.
    while (!server_->is_running() && !listenEnded_)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));

    cleaner_ = std::make_unique<OutputCleaner>(config_.outputDir,
                                               std::chrono::seconds(config_.cleanupAgeSeconds));
    const HostConfig& config = config_;
    const HelperFactory& helpers = helpers_;
    WorkerPool::ServiceFactory factory = [&config, &helpers](std::string* e) {
        return ServiceObject::Create(config, helpers, e);
    };
    if (!pool_.Start(workers, std::move(factory), config_.capabilities, error)) {
        Stop();
        return false;
    }
    return true;
}

void HttpFrontEnd::Route() {
    auto wfs = [this](const httplib::Request& req, httplib::Response& res) {
        HostRequest r = MakeHostRequest(req.method, req.target,
                                        req.get_header_value("Content-Type"), req.body, endPoint_);
        Answer(pool_.Run(std::move(r)), res);
    };
    server_->Get("/wfs", wfs);
    server_->Post("/wfs", wfs);
    server_->Get("/healthz", [this](const httplib::Request&, httplib::Response& res) {
        if (pool_.Ready()) {
            res.set_content("ok\n", "text/plain");
        } else {
            res.status = 503;
            res.set_content("starting\n", "text/plain");
        }
    });
    server_->set_exception_handler(
        [](const httplib::Request&, httplib::Response& res, std::exception_ptr) {
            res.status = 500;
            res.set_content("internal error\n", "text/plain");
        });
}

void HttpFrontEnd::Stop() {
    if (server_) server_->stop();
    if (listener_.joinable()) listener_.join();
    pool_.Stop();
    cleaner_.reset();
    server_.reset();
    if (!temporaryOutputDir_.empty()) {
        std::error_code ec;
        fs::remove_all(temporaryOutputDir_, ec);
        temporaryOutputDir_.clear();
    }
}
