// Paths into the shared folder that stands beside the repository (data, tools, schemas).
#pragma once

#include <string>

// OSTREL_SOURCE_DIR/../shared/<relative>; CI clones the repository next to its own copy.
inline std::string SharedPath(const std::string& relative) {
    return std::string(OSTREL_SOURCE_DIR) + "/../shared/" + relative;
}
