// The published-name registry's interfaces live with the platform, whose transaction reader
// resolves request names through them.
#pragma once

#include "server/wfs_name_manager_interface.h"
