// The ostrel host: one command per invocation. A command is a line of the table below and a
// function in its own host/<name>_command.cpp.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "fetch_command.h"
#include "register_command.h"
#include "serve_command.h"

namespace {

struct Command {
    const char* name;
    const char* usage;  // the arguments, as --help shows them
    int (*run)(const std::vector<std::string>& args);
};

const Command kCommands[] = {
    {"register", "LIB", &RunRegisterCommand},
    {"unregister", "LIB", &RunUnregisterCommand},
    {"serve", "CONFIG|DATA.gpkg [--port N] [--workers N] [--set KEY=VALUE]...", &RunServeCommand},
    {"request", "CONFIG|DATA.gpkg 'QUERYSTRING' | --post FILE [--set KEY=VALUE]...",
     &RunRequestCommand},
    {"fetch", "URL TYPENAME OUT.gpkg [--bbox minx,miny,maxx,maxy] [--version V] [--timeout S]",
     &RunFetchCommand},
};

void PrintHelp(std::FILE* out) {
    std::fprintf(out, "usage: ostrel COMMAND [ARGS]\ncommands:\n");
    for (const Command& c : kCommands) std::fprintf(out, "  %s %s\n", c.name, c.usage);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        PrintHelp(stderr);
        return 2;
    }
    const std::string name = argv[1];
    if (name == "--help" || name == "-h" || name == "help") {
        PrintHelp(stdout);
        return 0;
    }
    for (const Command& c : kCommands)
        if (name == c.name) return c.run(std::vector<std::string>(argv + 2, argv + argc));
    std::fprintf(stderr, "ostrel: unknown command '%s'\n", name.c_str());
    PrintHelp(stderr);
    return 2;
}
