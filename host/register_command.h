// `ostrel register LIB` and `ostrel unregister LIB`: load the library by path and run its
// registration export against the registry store (OSTREL_REGISTRY names the file).
#pragma once

#include <string>
#include <vector>

// args: the command's own arguments (the library path). Returns the process exit code.
int RunRegisterCommand(const std::vector<std::string>& args);
int RunUnregisterCommand(const std::vector<std::string>& args);
