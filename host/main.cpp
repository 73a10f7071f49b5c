// The ostrel host: one command per invocation, each a line of the command table
// (command_table.cpp) and a function in its own host/<name>_command.cpp.
#include <cstdio>
#include <string>
#include <vector>

#include "command_table.h"
#include "help_text.h"
#include "host_settings.h"

namespace {

bool IsHelp(const std::string& a) {
    return a == "--help" || a == "-h" || a == "help";
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fputs(MainHelp().c_str(), stderr);
        return kExitUsage;
    }
    const std::string name = argv[1];
    std::vector<std::string> args(argv + 2, argv + argc);
    if (IsHelp(name)) {
        const Command* c = args.empty() ? nullptr : FindCommand(args[0]);
        std::fputs(c ? CommandHelp(*c).c_str() : MainHelp().c_str(), stdout);
        return kExitOk;
    }
    const Command* command = FindCommand(name);
    if (!command) {
        std::fprintf(stderr, "ostrel: unknown command '%s'; %s\n", name.c_str(),
                     HelpHint(nullptr).c_str());
        return kExitUsage;
    }
    for (const std::string& a : args)
        if (a == "--help" || a == "-h") {
            std::fputs(CommandHelp(*command).c_str(), stdout);
            return kExitOk;
        }
    return command->run(args);
}
