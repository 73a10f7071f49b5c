// Everything of the host's service objects.
#pragma once

#include "server/geodata_server_util.h"
#include "server/layer_source.h"
#include "server/server_object.h"
#include "server/service_config.h"
