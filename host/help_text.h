// The texts of `ostrel --help` and `ostrel COMMAND --help`, made from the command and settings
// tables.
#pragma once

#include <string>

struct Command;

std::string MainHelp();
std::string CommandHelp(const Command& command);
// The one line that follows a refused command line.
std::string HelpHint(const char* command);
