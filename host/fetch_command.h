// `ostrel fetch URL TYPENAME OUT.gpkg`: reads one feature type of a remote WFS through the
// library's WFS client into a new GeoPackage table named after the type.
#pragma once

#include <string>
#include <vector>

// args: the command's own arguments. Returns the process exit code.
int RunFetchCommand(const std::vector<std::string>& args);
