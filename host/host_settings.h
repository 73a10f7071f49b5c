// Every name the host answers to: its own settings, the service's settings, the configuration
// file's keys, the environment variables read, the exit codes. The configuration reader and the
// help both work from these tables, so a name added here is accepted and documented at once.
#pragma once

#include <span>
#include <string_view>

struct HostConfig;

// A whole-number setting of the front end: a configuration key and a `--set` name.
struct FrontEndSetting {
    const char* name;
    int HostConfig::*field;
    int lo, hi;
    const char* special;  // what the default means when it is not a plain number, or null
    const char* help;
};

// A key of the extension's property set, read by the service.
struct ServiceSetting {
    const char* name;
    const char* defaultValue;  // as the help shows it
    const char* allowed;
    const char* help;
    bool capabilitiesText;  // one of the texts the capabilities documents show
};

// A configuration-file key that is not a front-end setting.
struct ConfigKey {
    const char* name;
    const char* value;
    const char* help;
};

struct EnvironmentVariable {
    const char* name;
    const char* help;
};

struct ExitCode {
    int code;
    const char* help;
};

std::span<const FrontEndSetting> FrontEndSettings();
std::span<const ServiceSetting> ServiceSettings();
std::span<const ConfigKey> ConfigKeys();
std::span<const EnvironmentVariable> EnvironmentVariables();
std::span<const ExitCode> ExitCodes();

// The front-end setting or service setting of that name (without case), or null.
const FrontEndSetting* FindFrontEndSetting(std::string_view name);
const ServiceSetting* FindServiceSetting(std::string_view name);
bool IsConfigKey(std::string_view name);

// Exit codes of every command.
constexpr int kExitOk = 0;
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;
// The service class cannot be created (library not registered or not offering it), so scripts
// can tell that from a configuration error.
constexpr int kExitNoServiceClass = 3;
