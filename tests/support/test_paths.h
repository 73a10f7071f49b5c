// Paths into the repository's own test material: data, the schema validator and the OGC schemas.
#pragma once

#include <string>

// OSTREL_SOURCE_DIR/tests/<relative>, e.g. "data/natural-earth.gpkg" or "tools/validate-xml".
inline std::string TestPath(const std::string& relative) {
    return std::string(OSTREL_SOURCE_DIR) + "/tests/" + relative;
}
