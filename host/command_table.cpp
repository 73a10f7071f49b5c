/*
 * Holds the host's commands as constant data, from which the help is written and a command can be
 * looked up and run. Each row joins a command's texts to its option list and its function;
 * FindCommand picks a row by name, and Commands hands out the rows in table order. The texts only
 * describe: which options are accepted is decided where the arguments are parsed, so a new option
 * needs a change in both places.
 */
#include "command_table.h"

#include "register_command.h"
#include "serve_command.h"

namespace {

// The rows of kCommands keep spans into these arrays, not copies, so the arrays need static
// storage and must stand before the table.
constexpr CommandOption kServeOptions[] = {
    {"--port N", "loopback port, 0 for any free one (default 8080, or the file's \"port\")"},
    {"--workers N", "requests answered at once (default: one per core)"},
    {"--set KEY=VALUE", "one setting (listed below); repeatable; wins over the file"},
    {"--help", "this text"},
};

constexpr CommandOption kRequestOptions[] = {
    {"--post FILE", "POST the file's content (an XML request) instead of a query string"},
    {"--set KEY=VALUE", "one setting (listed below); repeatable; wins over the file"},
    {"--help", "this text"},
};

constexpr CommandOption kLibraryOptions[] = {
    {"--help", "this text"},
};

// The bool before the function is servesData: true makes the command's help add the configuration
// file and the settings. The main help lists the commands in this row order.
constexpr Command kCommands[] = {
    {"register", "LIB", "record the library's classes in the registry (once after each build)",
     "Loads LIB (build/bin/libostrel.so) and records its classes in the registry file, so that "
     "`serve` and `request` can create the service. The registry is $OSTREL_REGISTRY, else "
     "~/.local/state/ostrel/registry.",
     kLibraryOptions, false, &RunRegisterCommand},
    {"unregister", "LIB", "remove the library's classes from the registry",
     "Loads LIB and removes the classes it recorded from the registry file.", kLibraryOptions,
     false, &RunUnregisterCommand},
    {"serve", "CONFIG|DATA.gpkg [--port N] [--workers N] [--set KEY=VALUE]...",
     "serve WFS over HTTP on 127.0.0.1 until Ctrl-C or SIGTERM",
     "Serves the data over HTTP on the loopback interface: GET and POST on /wfs, and /healthz "
     "(200 \"ok\" once every worker is ready). The argument is a configuration file (.json) or "
     "a data source (a GeoPackage or any file OGR reads) served with every table as a layer. "
     "One access line per request goes to standard error, beside the service's own log lines: "
     "time (UTC), client, method, path, operation, type names, status, bytes, milliseconds. "
     "Ctrl-C or SIGTERM stops it.",
     kServeOptions, true, &RunServeCommand},
    {"request", "CONFIG|DATA.gpkg 'QUERYSTRING' | --post FILE [--set KEY=VALUE]...",
     "answer one request without HTTP and write the answer to standard output",
     "Answers one request as `serve` would, without HTTP: the query string (with or without the "
     "leading '?') is a GET, --post FILE a POST. The answer goes to standard output; a status "
     "other than 200 is named on standard error.",
     kRequestOptions, true, &RunRequestCommand},
};

}  // namespace

std::span<const Command> Commands() {
    return kCommands;
}

const Command* FindCommand(std::string_view name) {
    // The match is exact, case included. The pointer refers to the constant table, so nobody frees
    // it; an unknown name gives null.
    for (const Command& c : kCommands)
        if (name == c.name) return &c;
    return nullptr;
}
