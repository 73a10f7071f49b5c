/*
 * Composes the help texts from the command, settings, environment and exit code tables, so a new
 * table row shows up without a change here. Each section function appends to one string; Entry
 * lays out a name beside its explanation and relies on Wrap for the line breaks. MainHelp lists
 * the commands, while CommandHelp shows one of them and adds the configuration file and settings
 * only for commands that serve data.
 */
#include "help_text.h"

#include <string_view>

#include "command_table.h"
#include "host_config.h"
#include "host_settings.h"

namespace {

constexpr size_t kWidth = 100;

// Appends text as lines of at most kWidth columns, each starting with indent.
void Wrap(std::string* out, std::string_view text, std::string_view indent) {
    // Counts bytes, indent included; zero means that a line is about to start.
    size_t column = 0;
    while (!text.empty()) {
        size_t space = text.find(' ');
        // Without a space left, substr takes the rest, and text becomes empty to end the loop.
        std::string_view word = text.substr(0, space);
        text = space == std::string_view::npos ? std::string_view() : text.substr(space + 1);
        // The 1 is the joining space: at column 95 a word of 4 bytes still fits in 100, one of 5
        // moves to the next line. A word longer than a line is not cut.
        if (column > 0 && column + 1 + word.size() > kWidth) {
            out->push_back('\n');
            column = 0;
        }
        if (column == 0) {
            out->append(indent);
            column = indent.size();
        } else {
            out->push_back(' ');
            ++column;
        }
        out->append(word);
        column += word.size();
    }
    out->push_back('\n');
}

// "  NAME  text", the text wrapped under a hanging indent when the name is long.
void Entry(std::string* out, std::string_view name, std::string_view text, size_t nameWidth) {
    std::string head = "  " + std::string(name);
    // The head holds two leading spaces, so at a nameWidth of 30 a name of 28 bytes still shares
    // the line, with two spaces before the text; 29 bytes get a line of their own.
    if (head.size() + 2 > nameWidth + 2) {
        out->append(head).push_back('\n');
        Wrap(out, text, std::string(nameWidth + 2, ' '));
        return;
    }
    head.resize(nameWidth + 2, ' ');
    std::string first;
    // Wrapped with the full indent so that the first line breaks at the right width; the indent is
    // then cut off and the head put in its place. The text must not be empty, or there is no
    // indent to cut and substr throws.
    Wrap(&first, text, std::string(nameWidth + 2, ' '));
    out->append(head).append(first.substr(nameWidth + 2));
}

void Environment(std::string* out) {
    out->append("\nenvironment:\n");
    for (const EnvironmentVariable& e : EnvironmentVariables()) Entry(out, e.name, e.help, 30);
}

void Exits(std::string* out) {
    out->append("\nexit codes:\n");
    // Width 3 leaves room for a one-digit code; a longer one would push its text to the next line.
    for (const ExitCode& e : ExitCodes()) Entry(out, std::to_string(e.code), e.help, 3);
}

void ConfigurationFile(std::string* out) {
    out->push_back('\n');
    Wrap(out,
         "configuration file (CONFIG.json; a data file given instead is served with the "
         "defaults; relative paths start at the file's folder):",
         "");
    for (const ConfigKey& k : ConfigKeys())
        Entry(out, "\"" + std::string(k.name) + "\": " + k.value, k.help, 30);
    Entry(out, "\"port\", \"workers\", ...", "the front-end settings below, as whole numbers", 30);
    out->append(
        "example:\n"
        "  {\n"
        "    \"service\": \"geodata\",\n"
        "    \"data\": \"natural-earth.gpkg\",\n"
        "    \"layers\": [\"countries\", \"populated_places\"],\n"
        "    \"port\": 8080,\n"
        "    \"properties\": {\"Title\": \"Natural Earth\", \"AxisOrderWFS11\": \"longlat\"}\n"
        "  }\n");
}

void Settings(std::string* out) {
    // A fresh HostConfig supplies the defaults, so the help follows the struct's initial values.
    const HostConfig defaults;
    out->append(
        "\nfront-end settings (top-level keys of the file, or --set KEY=VALUE; whole numbers):\n");
    for (const FrontEndSetting& s : FrontEndSettings()) {
        // The default is the number the code starts from; the special text says what a
        // special value means, and is never shown as the default.
        std::string text = std::string(s.help) + " [" + std::to_string(s.lo) + ".." +
                           std::to_string(s.hi) + ", default " + std::to_string(defaults.*s.field) +
                           (s.special ? std::string("; ") + s.special : std::string()) + "]";
        Entry(out, s.name, text, 30);
    }
    out->append(
        "\nservice settings (\"properties\" of the file, or --set KEY=VALUE; names without "
        "case):\n");
    for (const ServiceSetting& s : ServiceSettings()) {
        // Left out here because the second pass below lists these by name alone in one paragraph.
        if (s.capabilitiesText) continue;
        std::string text = std::string(s.help) + " [" + s.allowed + ", default " +
                           (*s.defaultValue ? s.defaultValue : "empty") + "]";
        Entry(out, s.name, text, 30);
    }
    std::string texts =
        "capabilities texts (default empty; Title defaults to the configuration "
        "name):";
    for (const ServiceSetting& s : ServiceSettings())
        if (s.capabilitiesText) texts += std::string(" ") + s.name;
    Wrap(out, texts, "  ");
}

}  // namespace

std::string MainHelp() {
    std::string out =
        "usage: ostrel COMMAND [ARGS]    (ostrel COMMAND --help: one command in full)\n\n"
        "Serves WFS 1.0.0, 1.1.0 and 2.0.0 from a GeoPackage or another OGR data source on "
        "127.0.0.1.\n\ncommands:\n";
    for (const Command& c : Commands()) {
        out.append("  ").append(c.name).append(" ").append(c.usage).append("\n");
        Wrap(&out, c.summary, "      ");
    }
    out.append(
        "\nquick start:\n"
        "  ostrel register build/bin/libostrel.so\n"
        "  ostrel serve my-data.gpkg --port 8080\n"
        "  then open http://127.0.0.1:8080/wfs?SERVICE=WFS&REQUEST=GetCapabilities\n");
    Environment(&out);
    Exits(&out);
    out.append("\nThe configuration file's keys and every setting: ostrel serve --help\n");
    return out;
}

std::string CommandHelp(const Command& command) {
    std::string out = "usage: ostrel " + std::string(command.name) + " " + command.usage + "\n\n";
    Wrap(&out, command.details, "");
    out.append("\noptions:\n");
    for (const CommandOption& o : command.options) Entry(&out, o.flag, o.help, 20);
    if (command.servesData) {
        ConfigurationFile(&out);
        Settings(&out);
    }
    Environment(&out);
    Exits(&out);
    return out;
}

// Null stands for no particular command and points to the main help.
std::string HelpHint(const char* command) {
    return command ? "see `ostrel " + std::string(command) + " --help`" : "see `ostrel --help`";
}
