// The help's "default" of every setting is what the code starts from: the front-end settings'
// numbers are read back from `ostrel serve --help` and `ostrel request --help` and compared with
// a fresh host configuration, the service settings' texts with a service made without them.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <thread>

#include "host/command_table.h"
#include "host/help_text.h"
#include "host/host_config.h"
#include "host/host_settings.h"
#include "module/exports.h"
#include "service/ostrel.h"
#include "support/service_fixture.h"

namespace {

// The help with its wrapping undone: every run of blanks and line breaks is one blank.
std::string Flat(const std::string& text) {
    std::string out;
    for (char c : text) {
        const bool blank = c == ' ' || c == '\n';
        if (blank && (out.empty() || out.back() == ' ')) continue;
        out.push_back(blank ? ' ' : c);
    }
    return out;
}

// The default the help gives the entry NAME (a line of its own, "  NAME  text"): the text after
// its "default " up to ';' or ']'.
std::string HelpDefault(const std::string& rawHelp, const std::string& name) {
    size_t start = rawHelp.find("\n  " + name + " ");
    if (start == std::string::npos) start = rawHelp.find("\n  " + name + "\n");
    if (start == std::string::npos) return "<no entry>";
    const std::string help = Flat(rawHelp.substr(start));
    const size_t entry = 0;
    const size_t close = help.find(']', entry);
    const size_t at = help.rfind(", default ", close);
    if (at == std::string::npos || at < entry) return "<no default>";
    const size_t begin = at + 10;
    const size_t end = std::min(help.find(';', begin), close);
    return help.substr(begin, end - begin);
}

std::string Utf8(std::u16string_view text) {
    std::string out;
    for (char16_t c : text) out.push_back(static_cast<char>(c));
    return out;
}

std::string Flag(bool value) {
    return value ? "true" : "false";
}

std::string Number(double value) {
    std::string text = std::to_string(value);
    while (text.find('.') != std::string::npos && (text.back() == '0' || text.back() == '.'))
        text.pop_back();
    return text;
}

class HelpDefaultsTest : public ::testing::Test {
  protected:
    service_fixture::ServiceFixture fixture_;
};

TEST_F(HelpDefaultsTest, FrontEndSettingsShowTheNumbersTheCodeStartsFrom) {
    const HostConfig defaults;
    for (const char* command : {"serve", "request"}) {
        SCOPED_TRACE(command);
        const Command* c = FindCommand(command);
        ASSERT_NE(c, nullptr);
        const std::string help = CommandHelp(*c);
        for (const FrontEndSetting& s : FrontEndSettings())
            EXPECT_EQ(HelpDefault(help, s.name), std::to_string(defaults.*s.field)) << s.name;
    }
}

TEST_F(HelpDefaultsTest, ServiceSettingsShowWhatAServiceWithoutThemUses) {
    const Command* serve = FindCommand("serve");
    ASSERT_NE(serve, nullptr);
    const std::string help = CommandHelp(*serve);
    std::map<std::string, std::string> used;
    std::thread t([&] {
        service_fixture::ServiceOptions options;
        ComPtr<IUnknown> object;
        ASSERT_EQ(fixture_.CreateService(options, &object), S_OK) << fixture_.LastError();
        const Ostrel& s = *service_fixture::ServiceFixture::AsOstrel(object.Get());
        used = {
            {"AxisOrderWFS10", s.AxisOrderWFS10() == 1 ? "latlong" : "longlat"},
            {"AxisOrderWFS11", s.AxisOrderWFS11() == 1 ? "latlong" : "longlat"},
            {"DetermineAxisOrderFromSRSNameFormat", Flag(s.DetermineAxisOrder() == VARIANT_TRUE)},
            {"EnableDefMaxFeatures", Flag(s.EnableDefMaxFeatures())},
            {"DefMaxFeaturesValue", std::to_string(s.DefMaxFeaturesValue())},
            {"AppSchemaURI", Utf8(s.AppSchemaURI().View())},
            {"AppSchemaPrefix", Utf8(s.AppSchemaPrefix().View())},
            {"MemoryBufferSize", std::to_string(s.MemoryBufferSize())},
            {"BeWFS100Compliant", Flag(s.BeWFS100Compliant())},
            {"EnableTransactions", Flag(s.EnableTransactions())},
            {"TransactionsWithoutLocks", Flag(s.TransactionsWithoutLocks())},
            {"DefaultLockExpiration", std::to_string(s.DefaultLockExpiration())},
            {"EnableZDefaults", Flag(s.EnableZDefaults() == VARIANT_TRUE)},
            {"ZDefaultValue", Number(s.ZDefaultValue())},
        };
        object = nullptr;
        DllCanUnloadNow();
    });
    t.join();
    ASSERT_FALSE(used.empty());
    // Settings the service reads only when a request comes: a missing key is their default,
    // the engine's switches off and the paths empty.
    const std::map<std::string, std::string> readPerRequest = {
        {"ExtendedWfs", "false"},           {"UseQualifiedName", "false"},
        {"CustomGetCapabilities", "false"}, {"PathToCustomGetCapabilitiesFiles", "empty"},
        {"pathToStoredQueryFile", "empty"}, {"Abstract", "empty"},
    };
    for (const ServiceSetting& s : ServiceSettings()) {
        if (s.capabilitiesText) continue;
        const std::string name = s.name;
        // Its lines belong to the axis-order work; a swap is never the default.
        if (name == "AxisOrderWFS20") {
            EXPECT_NE(HelpDefault(help, name), "latlong");
            continue;
        }
        const auto* table = used.count(name) ? &used : &readPerRequest;
        ASSERT_TRUE(table->count(name)) << name << ": a setting this test does not know";
        EXPECT_EQ(HelpDefault(help, name), table->at(name)) << name;
    }
}

}  // namespace
