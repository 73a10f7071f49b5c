// Load generator of `make bench-serve`: closed-loop clients on kept-alive connections against
// running `ostrel serve` processes, one engine after the other. Per engine: a warm-up, then each
// client count for a fixed time; requests per second and latency percentiles, the server's
// resident memory after the warm-up and after the run, and its peak. Prints the scaling ratio
// (throughput at the largest client count over that count's share of the 1-client throughput,
// the lower of the engines) last.
//
//   serve_load [--seconds S] [--warmup S] [--workers N] [--no-getfeature]
//              --engine NAME PORT PID [--engine NAME PORT PID]...
//
// OSTREL_BENCH_GETFEATURE=0 in the environment also leaves GetFeature out of the mix.
#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

enum Kind { kCapabilities, kDescribe, kGetFeature, kKinds };
constexpr const char* kKindNames[kKinds] = {"GetCapabilities", "DescribeFeatureType", "GetFeature"};

struct Request {
    Kind kind;
    std::string path;
};

// What GIS clients send when they open a service and draw a layer: the capabilities in each
// version, a schema, and small feature pages (by count and by box).
std::vector<Request> Mix(bool getFeature) {
    std::vector<Request> all = {
        {kCapabilities, "/wfs?SERVICE=WFS&REQUEST=GetCapabilities&VERSION=2.0.0"},
        {kDescribe,
         "/wfs?SERVICE=WFS&REQUEST=DescribeFeatureType&VERSION=2.0.0&TYPENAMES=vorn:places"},
        {kGetFeature,
         "/wfs?SERVICE=WFS&REQUEST=GetFeature&VERSION=2.0.0&TYPENAMES=vorn:places"
         "&COUNT=10"},
        {kCapabilities, "/wfs?SERVICE=WFS&REQUEST=GetCapabilities&VERSION=1.1.0"},
        {kDescribe,
         "/wfs?SERVICE=WFS&REQUEST=DescribeFeatureType&VERSION=1.1.0&TYPENAME=vorn:roads"},
        {kGetFeature,
         "/wfs?SERVICE=WFS&REQUEST=GetFeature&VERSION=1.1.0&TYPENAME=vorn:roads"
         "&MAXFEATURES=10"},
        {kCapabilities, "/wfs?SERVICE=WFS&REQUEST=GetCapabilities&VERSION=1.0.0"},
        {kDescribe,
         "/wfs?SERVICE=WFS&REQUEST=DescribeFeatureType&VERSION=1.0.0&TYPENAME=vorn:parcels"},
        {kGetFeature,
         "/wfs?SERVICE=WFS&REQUEST=GetFeature&VERSION=1.0.0&TYPENAME=vorn:places"
         "&MAXFEATURES=10&BBOX=-170,-80,-160,-79"},
    };
    if (getFeature) return all;
    std::vector<Request> some;
    for (Request& r : all)
        if (r.kind != kGetFeature) some.push_back(std::move(r));
    return some;
}

// The local name of the document's root element, past the declaration and comments.
std::string_view RootName(std::string_view body) {
    size_t at = 0;
    for (;;) {
        at = body.find('<', at);
        if (at == std::string_view::npos || at + 1 >= body.size()) return {};
        if (body[at + 1] != '?' && body[at + 1] != '!') break;
        at = body.find('>', at);
        if (at == std::string_view::npos) return {};
    }
    size_t end = body.find_first_of(" \t\r\n/>", at + 1);
    std::string_view name = body.substr(at + 1, end == std::string_view::npos ? 0 : end - at - 1);
    size_t colon = name.find(':');
    return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

// The failure a response shows (a transport error, a status other than 200, an exception
// report), or an empty text when it answered.
std::string Failure(const httplib::Result& res) {
    if (!res) return "no answer (" + httplib::to_string(res.error()) + ")";
    if (res->status != 200)
        return "status " + std::to_string(res->status) + ": " + res->body.substr(0, 600);
    std::string_view root = RootName(res->body);
    if (root.size() >= 15 && root.substr(root.size() - 15) == "ExceptionReport")
        return "exception report: " + res->body.substr(0, 600);
    return {};
}

struct ClientStats {
    std::vector<uint32_t> micros[kKinds];
    uint64_t failures = 0;
    std::string firstFailure;
};

struct PhaseResult {
    int clients = 0;
    double seconds = 0;
    uint64_t requests = 0;
    uint64_t failures = 0;
    std::string firstFailure;
    std::vector<uint32_t> all, byKind[kKinds];

    double Rate() const { return seconds > 0 ? double(requests) / seconds : 0; }
};

double Percentile(const std::vector<uint32_t>& sorted, double p) {
    if (sorted.empty()) return 0;
    size_t i = size_t(p * double(sorted.size() - 1) + 0.5);
    return sorted[std::min(i, sorted.size() - 1)] / 1000.0;
}

// Closed loop: each client sends its next request when the last one is answered, on one
// kept-alive connection (reopened by the client when the server closes it).
PhaseResult RunPhase(int port, int clients, double seconds, const std::vector<Request>& mix) {
    std::vector<ClientStats> stats(static_cast<size_t>(clients));
    std::vector<std::thread> threads;
    std::atomic<int> ready{0};
    std::atomic<bool> go{false};
    Clock::time_point start, deadline;
    for (int c = 0; c < clients; ++c) {
        threads.emplace_back([&, c] {
            ClientStats& s = stats[size_t(c)];
            for (auto& v : s.micros) v.reserve(1 << 16);
            httplib::Client client("127.0.0.1", port);
            client.set_keep_alive(true);
            client.set_tcp_nodelay(true);  // as curl, and so GDAL and QGIS, do
            client.set_connection_timeout(10);
            client.set_read_timeout(60);
            size_t next = size_t(c) % mix.size();  // clients start at different places
            ready.fetch_add(1);
            while (!go.load()) std::this_thread::yield();
            while (Clock::now() < deadline) {
                const Request& r = mix[next];
                next = (next + 1) % mix.size();
                Clock::time_point t0 = Clock::now();
                httplib::Result res = client.Get(r.path.c_str());
                Clock::time_point t1 = Clock::now();
                std::string failure = Failure(res);
                if (!failure.empty()) {
                    if (s.failures++ == 0) s.firstFailure = r.path + ": " + failure;
                    continue;
                }
                s.micros[r.kind].push_back(uint32_t(
                    std::chrono::duration_cast<std::chrono::microseconds>(t1 - t0).count()));
            }
        });
    }
    while (ready.load() < clients) std::this_thread::yield();
    start = Clock::now();
    deadline =
        start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    go.store(true);
    for (std::thread& t : threads) t.join();

    PhaseResult r;
    r.clients = clients;
    r.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    for (ClientStats& s : stats) {
        r.failures += s.failures;
        if (r.firstFailure.empty()) r.firstFailure = s.firstFailure;
        for (int k = 0; k < kKinds; ++k) {
            r.byKind[k].insert(r.byKind[k].end(), s.micros[k].begin(), s.micros[k].end());
            r.all.insert(r.all.end(), s.micros[k].begin(), s.micros[k].end());
        }
    }
    r.requests = r.all.size() + r.failures;
    std::sort(r.all.begin(), r.all.end());
    for (auto& v : r.byKind) std::sort(v.begin(), v.end());
    return r;
}

// VmRSS and VmHWM of a process, in kB.
struct Memory {
    long resident = 0, peak = 0;
};
Memory ReadMemory(int pid) {
    Memory m;
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("VmRSS:", 0) == 0) m.resident = std::atol(line.c_str() + 6);
        if (line.rfind("VmHWM:", 0) == 0) m.peak = std::atol(line.c_str() + 6);
    }
    return m;
}

void PrintPhase(const PhaseResult& r) {
    std::printf(
        "  %2d client%s: %8.0f req/s  p50 %7.2f ms  p99 %7.2f ms  (%llu requests, %llu "
        "failed)\n",
        r.clients, r.clients == 1 ? " " : "s", r.Rate(), Percentile(r.all, 0.50),
        Percentile(r.all, 0.99), static_cast<unsigned long long>(r.requests),
        static_cast<unsigned long long>(r.failures));
    for (int k = 0; k < kKinds; ++k) {
        if (r.byKind[k].empty()) continue;
        std::printf("      %-20s %8.0f req/s  p50 %7.2f ms  p99 %7.2f ms\n", kKindNames[k],
                    double(r.byKind[k].size()) / r.seconds, Percentile(r.byKind[k], 0.50),
                    Percentile(r.byKind[k], 0.99));
    }
    if (r.failures) std::printf("      first failure: %s\n", r.firstFailure.c_str());
    std::fflush(stdout);
}

struct Engine {
    std::string name;
    int port = 0;
    int pid = 0;
};

int Usage() {
    std::fprintf(stderr,
                 "usage: serve_load [--seconds S] [--warmup S] [--workers N] [--no-getfeature] "
                 "--engine NAME PORT PID...\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    double seconds = 10, warmup = 3;
    int workers = 8;
    bool getFeature = true;
    if (const char* e = std::getenv("OSTREL_BENCH_GETFEATURE"); e && std::strcmp(e, "0") == 0)
        getFeature = false;
    std::vector<Engine> engines;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--seconds" && i + 1 < argc) {
            seconds = std::atof(argv[++i]);
        } else if (a == "--warmup" && i + 1 < argc) {
            warmup = std::atof(argv[++i]);
        } else if (a == "--workers" && i + 1 < argc) {
            workers = std::atoi(argv[++i]);
        } else if (a == "--no-getfeature") {
            getFeature = false;
        } else if (a == "--engine" && i + 3 < argc) {
            engines.push_back({argv[i + 1], std::atoi(argv[i + 2]), std::atoi(argv[i + 3])});
            i += 3;
        } else {
            return Usage();
        }
    }
    if (engines.empty() || seconds <= 0 || workers < 1) return Usage();

    const std::vector<Request> mix = Mix(getFeature);
    {
        // Clients and servers share the machine's cores: what else runs shows in the figures.
        std::ifstream load("/proc/loadavg");
        double one = 0;
        if (load >> one)
            std::printf("load average before the run %.1f on %u cores\n", one,
                        std::thread::hardware_concurrency());
    }
    const int counts[] = {1, 64};
    std::printf("mix per engine: %s (%zu requests in turn)\n",
                getFeature ? "GetCapabilities, DescribeFeatureType, GetFeature"
                           : "GetCapabilities, DescribeFeatureType (GetFeature left out)",
                mix.size());
    double ratio = 0;
    bool first = true, ok = true;
    for (const Engine& e : engines) {
        std::printf("engine %s: port %d, %d workers, %.0f s per client count\n", e.name.c_str(),
                    e.port, workers, seconds);
        PhaseResult warm = RunPhase(e.port, 64, warmup, mix);
        Memory afterWarmup = ReadMemory(e.pid);
        std::printf("  warm-up: %.0f req/s with 64 clients, resident %.1f MB\n", warm.Rate(),
                    afterWarmup.resident / 1024.0);
        uint64_t failures = warm.failures;
        if (warm.failures) std::printf("      first failure: %s\n", warm.firstFailure.c_str());
        std::vector<PhaseResult> phases;
        for (int n : counts) {
            phases.push_back(RunPhase(e.port, n, seconds, mix));
            PrintPhase(phases.back());
            failures += phases.back().failures;
        }
        Memory after = ReadMemory(e.pid);
        double growth = afterWarmup.resident > 0
                            ? double(after.resident - afterWarmup.resident) / afterWarmup.resident
                            : 0;
        std::printf("  resident after the run %.1f MB (%+.1f%% of the warm-up), peak %.1f MB\n",
                    after.resident / 1024.0, growth * 100, after.peak / 1024.0);
        const double one = phases.front().Rate(), many = phases.back().Rate();
        if (Percentile(phases.front().all, 0.50) > 30)
            std::printf(
                "  note: one client waits over 30 ms per request: the server's answers on "
                "kept-alive connections stall (delayed ACK), so the scaling says little\n");
        const double scaling = one > 0 ? many / (workers * one) : 0;
        std::printf("  scaling %.2f (%d clients over %d x 1 client)\n", scaling, counts[1],
                    workers);
        if (failures) {
            std::printf("  FAILED: %llu requests failed\n",
                        static_cast<unsigned long long>(failures));
            ok = false;
        }
        if (growth > 0.10) {
            std::printf("  FAILED: resident memory grew more than 10%% after the warm-up\n");
            ok = false;
        }
        ratio = first ? scaling : std::min(ratio, scaling);
        first = false;
        std::fflush(stdout);
    }
    std::printf("ratio scaling %.2f\n", ratio);
    return ok ? 0 : 1;
}
