// The server-object helper the host attaches to each service object.
#pragma once

#include "server/service_config.h"
#include "service_object.h"

// The server objects' description of the configured service. False with a reason for what the
// server objects cannot serve.
bool MakeServiceConfig(const HostConfig& config, server_config::ServiceConfig* out,
                       std::string* error);
// The helper factory of the real host: the server objects over the configuration's data, opened
// anew for each service object (and so on its own thread).
HelperFactory DefaultHelperFactory();
