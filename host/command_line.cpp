/*
 * Turns the arguments into a CommandLine and lays that over the loaded configuration.
 * ParseCommandLine checks only form and ranges and touches no file; MakeHostConfig then loads the
 * configuration and applies the options. Both work on a local object and move it to *out at the
 * end, so a failure leaves the caller's object as it was.
 */
#include "command_line.h"

#include <charconv>

namespace {

bool ParseInt(const std::string& text, int lo, int hi, int* out) {
    int v = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    // from_chars takes no leading space or plus sign, and the end check refuses trailing text such
    // as 80x.
    if (ec != std::errc() || end != text.data() + text.size() || v < lo || v > hi) return false;
    *out = v;
    return true;
}

}  // namespace

bool ParseCommandLine(const std::vector<std::string>& args, bool forRequest, CommandLine* out,
                      std::string* error) {
    CommandLine line;
    std::vector<std::string> positional;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // Consumes the next argument whatever it looks like, so --set --port takes --port as its
        // value. Moving i keeps the loop from reading it again.
        auto value = [&](std::string* v) {
            if (i + 1 >= args.size()) {
                *error = a + " needs a value";
                return false;
            }
            *v = args[++i];
            return true;
        };
        std::string v;
        if (a == "--set") {
            if (!value(&v)) return false;
            line.sets.push_back(v);
        } else if (!forRequest && (a == "--port" || a == "--workers")) {
            if (!value(&v)) return false;
            int n = 0;
            bool port = a == "--port";
            if (!ParseInt(v, port ? 0 : 1, port ? 65535 : 1024, &n)) {
                *error = a + (port ? " needs a port number from 0 to 65535"
                                   : " needs a count from 1 to 1024");
                return false;
            }
            (port ? line.port : line.workers) = n;
        } else if (forRequest && a == "--post") {
            if (!value(&v)) return false;
            line.postFile = v;
        } else if (a.size() > 1 && a[0] == '-') {
            *error = "unknown option " + a;
            return false;
        } else {
            positional.push_back(a);
        }
    }
    // Only a request without --post needs the second positional, the query string. An empty --post
    // value counts as none.
    size_t wanted = forRequest && line.postFile.empty() ? 2 : 1;
    if (positional.size() != wanted) {
        *error = forRequest ? "usage: ostrel request CONFIG|DATA.gpkg 'QUERYSTRING' | --post FILE "
                              "[--set KEY=VALUE]..."
                            : "usage: ostrel serve CONFIG|DATA.gpkg [--port N] [--workers N] "
                              "[--set KEY=VALUE]...";
        return false;
    }
    line.config = positional[0];
    if (wanted == 2) line.query = positional[1];
    if (!line.query.empty() && line.query[0] == '?') line.query.erase(0, 1);
    *out = std::move(line);
    return true;
}

bool MakeHostConfig(const CommandLine& line, HostConfig* out, std::string* error) {
    HostConfig config;
    if (!LoadHostConfig(line.config, &config, error)) return false;
    if (line.port) config.port = *line.port;
    if (line.workers) config.workers = *line.workers;
    // Runs last and in order, so a --set for a field that --port or --workers also filled wins,
    // and a later --set replaces an earlier one.
    for (const std::string& s : line.sets)
        if (!ApplyPropertyOverride(s, &config, error)) return false;
    *out = std::move(config);
    return true;
}
