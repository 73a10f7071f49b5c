// GetCapabilities and DescribeFeatureType of every type, answered by one service object of each
// engine as `ostrel serve` runs it (constructed once, then asked again and again). Prints each
// engine's requests per second and, last, "ratio wfs2/classic R".
//   capabilities_driver DATA.gpkg [--seconds S]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "before_start.h"
#include "core/server_logger.h"
#include "command_line.h"
#include "output_cleaner.h"
#include "server_helper.h"
#include "service_object.h"

namespace {

struct Engine {
    const char* name;
    std::vector<std::string> sets;
};

// The published type names, read from the 2.0.0 capabilities of the service (the engines
// differ in the prefix of the name element).
std::vector<std::string> TypeNames(const std::string& capabilities) {
    std::vector<std::string> names;
    const size_t types = capabilities.find("FeatureTypeList");
    if (types == std::string::npos) return names;
    for (const std::string prefix : {"", "wfs:"}) {
        const std::string open = "<" + prefix + "Name>", close = "</" + prefix + "Name>";
        for (size_t at = capabilities.find(open, types); at != std::string::npos;
             at = capabilities.find(open, at)) {
            at += open.size();
            const size_t end = capabilities.find(close, at);
            if (end == std::string::npos) break;
            names.push_back(capabilities.substr(at, end - at));
        }
        if (!names.empty()) break;
    }
    return names;
}

HostResponse Get(ServiceObject& service, const HostConfig& config, const std::string& query) {
    HostRequest request;
    request.method = 1;
    request.url = "http://127.0.0.1:8080/wfs";
    request.query = query;
    HostResponse response = service.Handle(request, config.capabilities);
    if (!response.filePath.empty()) {
        // A file answer is read as the host would send it.
        std::ifstream in(response.filePath, std::ios::binary);
        response.body.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        std::error_code ec;
        if (response.removeFile) std::filesystem::remove(response.filePath, ec);
    }
    return response;
}

// Requests per second of one engine over the request list, timed for about seconds; 0 after a
// message when an answer is not a document of the kind asked for.
double Rate(const std::string& data, const Engine& engine, double seconds, int* types) {
    std::vector<std::string> args = {data, "SERVICE=WFS"};
    for (const std::string& set : engine.sets) {
        args.push_back("--set");
        args.push_back(set);
    }
    CommandLine line;
    HostConfig config;
    std::string error, temporary;
    // The output folder made for the service goes with it, whatever the outcome.
    struct RemoveFolder {
        const std::string& path;
        ~RemoveFolder() {
            std::error_code ec;
            if (!path.empty()) std::filesystem::remove_all(path, ec);
        }
    } removeFolder{temporary};
    if (!ParseCommandLine(args, true, &line, &error) || !MakeHostConfig(line, &config, &error) ||
        !PrepareOutputFolder(&config.outputDir, &temporary, &error) ||
        !RunBeforeStart(config, &error)) {
        std::fprintf(stderr, "capabilities_driver: %s\n", error.c_str());
        return 0;
    }
    double rate = 0;
    {
        std::unique_ptr<ServiceObject> service =
            ServiceObject::Create(config, DefaultHelperFactory(), &error);
        if (!service) {
            std::fprintf(stderr, "capabilities_driver: %s\n", error.c_str());
            return 0;
        }
        const std::string base = "SERVICE=WFS&VERSION=2.0.0&REQUEST=";
        std::vector<std::string> queries = {base + "GetCapabilities"};
        const HostResponse capabilities = Get(*service, config, queries[0]);
        for (const std::string& type : TypeNames(capabilities.body))
            queries.push_back(base + "DescribeFeatureType&TYPENAMES=" + type);
        *types = int(queries.size()) - 1;
        long done = 0;
        const auto start = std::chrono::steady_clock::now();
        double elapsed = 0;
        bool ok = queries.size() > 1;
        if (!ok)
            std::fprintf(stderr, "capabilities_driver: %s lists no type (status %d): %.300s\n",
                         engine.name, capabilities.status, capabilities.body.c_str());
        while (ok && elapsed < seconds) {
            for (const std::string& query : queries) {
                const HostResponse r = Get(*service, config, query);
                const bool describe = query.find("DescribeFeatureType") != std::string::npos;
                if (r.status != 200 || r.body.find("ExceptionReport") != std::string::npos ||
                    r.body.find(describe ? "targetNamespace" : "WFS_Capabilities") ==
                        std::string::npos) {
                    std::fprintf(stderr, "capabilities_driver: %s answered %d: %.300s\n",
                                 engine.name, r.status, r.body.c_str());
                    ok = false;
                    break;
                }
                ++done;
            }
            elapsed =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        }
        if (ok) rate = double(done) / elapsed;
    }
    // The next engine's service object starts with a fresh name registry, as in a new process.
    ReleaseServiceThreadState();
    return rate;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: capabilities_driver DATA.gpkg [--seconds S]\n");
        return 2;
    }
    const std::string data = argv[1];
    double seconds = 3;
    if (argc >= 4 && std::string(argv[2]) == "--seconds") seconds = std::atof(argv[3]);
    // Warnings and errors only: a line per request on standard error would time the terminal.
    ServerLogger::SetThreshold(3);
    const Engine classic{"classic", {}}, wfs2{"wfs2", {"ExtendedWfs=true"}};
    int classicTypes = 0, wfs2Types = 0;
    const double classicRate = Rate(data, classic, seconds, &classicTypes);
    const double wfs2Rate = Rate(data, wfs2, seconds, &wfs2Types);
    if (classicRate <= 0 || wfs2Rate <= 0) return 1;
    std::printf("classic: %.0f requests/s (GetCapabilities and DescribeFeatureType of %d types)\n",
                classicRate, classicTypes);
    std::printf("wfs2: %.0f requests/s (GetCapabilities and DescribeFeatureType of %d types)\n",
                wfs2Rate, wfs2Types);
    std::printf("ratio wfs2/classic %.2f\n", wfs2Rate / classicRate);
    return 0;
}
