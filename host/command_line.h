// The arguments of `ostrel serve` and `ostrel request`, and the configuration they make.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "host_config.h"

struct CommandLine {
    std::string config;  // CONFIG.json or DATA.gpkg
    std::optional<int> port;
    std::optional<int> workers;
    std::vector<std::string> sets;  // KEY=VALUE overrides of extension properties
    // request only: the query string, or the file whose content is POSTed.
    std::string query;
    std::string postFile;
};

// forRequest: `request` takes a query string or --post FILE instead of --port/--workers.
// False for a command line that is not one of the command's forms (a usage error).
bool ParseCommandLine(const std::vector<std::string>& args, bool forRequest, CommandLine* out,
                      std::string* error);
// Loads the configuration and applies the command line over it.
bool MakeHostConfig(const CommandLine& line, HostConfig* out, std::string* error);
