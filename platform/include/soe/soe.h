// Every host-facing interface of the service, for hosts and for the service itself.
#pragma once

#include "soe/ostrel.h"
#include "soe/server_object_configuration_manager.h"
#include "soe/server_object_extension.h"
#include "soe/web_request_handler.h"
