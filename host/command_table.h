// The host's commands: one line each, with what `ostrel --help` and `ostrel COMMAND --help` say.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

struct CommandOption {
    const char* flag;
    const char* help;
};

struct Command {
    const char* name;
    const char* usage;    // the arguments
    const char* summary;  // one line for the command list
    const char* details;  // a paragraph for the command's own help
    std::span<const CommandOption> options;
    bool servesData;  // its help shows the configuration file and the settings
    int (*run)(const std::vector<std::string>& args);
};

std::span<const Command> Commands();
const Command* FindCommand(std::string_view name);
