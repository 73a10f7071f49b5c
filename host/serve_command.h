// `ostrel serve` and `ostrel request`.
#pragma once

#include <string>
#include <vector>

// Exit code of both when the service class cannot be created (library not registered or not
// offering it), so scripts can tell that from a configuration error (1).
constexpr int kExitNoServiceClass = 3;

// serve CONFIG|DATA.gpkg [--port N] [--workers N] [--set KEY=VALUE]...
int RunServeCommand(const std::vector<std::string>& args);
// request CONFIG|DATA.gpkg 'QUERYSTRING' | --post FILE [--set KEY=VALUE]...
int RunRequestCommand(const std::vector<std::string>& args);
