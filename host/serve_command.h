// `ostrel serve` and `ostrel request`.
#pragma once

#include <string>
#include <vector>

#include "host_settings.h"

// serve CONFIG|DATA.gpkg [--port N] [--workers N] [--set KEY=VALUE]...
int RunServeCommand(const std::vector<std::string>& args);
// request CONFIG|DATA.gpkg 'QUERYSTRING' | --post FILE [--set KEY=VALUE]...
int RunRequestCommand(const std::vector<std::string>& args);
