// The check the host makes on the service class before it starts a configuration.
#pragma once

#include <string>

#include "com/types.h"
#include "core/property_set.h"
#include "host_config.h"

// The server-object configuration: the extension's property set under the class's ProgID, and
// the service's own set (where its data are) under the service kind's name.
HRESULT MakeServerObjectConfiguration(const HostConfig& config, ComPtr<IPropertySet>* out);
// Calls BeforeStart on an object of the service class made for that call alone. A class that
// does not take the call passes. False with the service's error text when it refuses.
bool RunBeforeStart(const HostConfig& config, std::string* error);
