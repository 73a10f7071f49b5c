// One service object as `ostrel serve` runs it, constructed once, answering one GET request
// several times; each answer goes into a file. Prints the best request time and the peak
// resident memory: "seconds S peak_mib M bytes B".
//   getfeature_driver CONFIG|DATA.gpkg 'QUERYSTRING' OUTFILE [--set KEY=VALUE]... [--repeat N]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "before_start.h"
#include "command_line.h"
#include "output_cleaner.h"
#include "server_helper.h"
#include "service_object.h"

namespace {

double PeakResidentMiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::atof(line.c_str() + 6) / 1024.0;
    return -1;
}

// The answer into out, as a host writing it to a file would: a file answer is moved there.
bool Keep(const HostResponse& r, const std::string& out) {
    std::error_code ec;
    if (!r.filePath.empty()) {
        std::filesystem::rename(r.filePath, out, ec);
        if (!ec) return true;
        std::filesystem::copy_file(r.filePath, out,
                                   std::filesystem::copy_options::overwrite_existing, ec);
        if (r.removeFile) std::filesystem::remove(r.filePath);
        return !ec;
    }
    std::ofstream file(out, std::ios::binary | std::ios::trunc);
    file.write(r.body.data(), static_cast<std::streamsize>(r.body.size()));
    return static_cast<bool>(file);
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args;
    int repeat = 3;
    std::string out;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--repeat" && i + 1 < argc) {
            repeat = std::atoi(argv[++i]);
        } else if (args.size() == 2 && out.empty() && a.rfind("--", 0) != 0) {
            out = a;
        } else {
            args.push_back(a);
        }
    }
    CommandLine line;
    HostConfig config;
    std::string error;
    if (out.empty() || !ParseCommandLine(args, true, &line, &error) ||
        !MakeHostConfig(line, &config, &error)) {
        std::fprintf(
            stderr, "getfeature_driver: %s\n",
            error.empty() ? "usage: DATA 'QUERY' OUTFILE [--set K=V] [--repeat N]" : error.c_str());
        return 2;
    }
    std::string temporary;
    if (!PrepareOutputFolder(&config.outputDir, &temporary, &error) ||
        !RunBeforeStart(config, &error)) {
        std::fprintf(stderr, "getfeature_driver: %s\n", error.c_str());
        return 1;
    }
    int rc = 0;
    {
        std::unique_ptr<ServiceObject> service =
            ServiceObject::Create(config, DefaultHelperFactory(), &error);
        if (!service) {
            std::fprintf(stderr, "getfeature_driver: %s\n", error.c_str());
            return 1;
        }
        HostRequest request;
        request.method = 1;
        request.query = line.query;
        request.url = "http://127.0.0.1:8080/wfs";
        double best = 1e30;
        for (int i = 0; i < repeat && rc == 0; ++i) {
            // The previous answer's removal is not this request's work.
            std::error_code gone;
            std::filesystem::remove(out, gone);
            const auto start = std::chrono::steady_clock::now();
            HostResponse r = service->Handle(request, config.capabilities);
            const bool kept = Keep(r, out);
            const double seconds =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            if (r.status != 200 || !kept) {
                std::fprintf(stderr, "getfeature_driver: status %d\n", r.status);
                rc = 1;
            }
            if (seconds < best) best = seconds;
        }
        std::error_code ec;
        std::printf("seconds %.6f peak_mib %.1f bytes %lld\n", best, PeakResidentMiB(),
                    static_cast<long long>(std::filesystem::file_size(out, ec)));
    }
    ReleaseServiceThreadState();
    if (!temporary.empty()) {
        std::error_code ec;
        std::filesystem::remove_all(temporary, ec);
    }
    return rc;
}
