// The settings table drives the configuration reader: each front-end setting is a file key and a
// `--set` name with its range, and service settings are told from misspelt ones.
#include <gtest/gtest.h>

#include "host/host_config.h"
#include "host/host_settings.h"

namespace {

TEST(HostSettingsTest, EveryFrontEndSettingIsAFileKeyAndASetName) {
    for (const FrontEndSetting& s : FrontEndSettings()) {
        const std::string name = s.name;
        HostConfig c;
        std::string error;
        ASSERT_TRUE(
            ParseHostConfig(R"({"data": "a.gpkg", ")" + name + "\": " + std::to_string(s.hi) + "}",
                            "/d", &c, &error))
            << name << ": " << error;
        EXPECT_EQ(c.*s.field, s.hi) << name;
        EXPECT_FALSE(ParseHostConfig(
            R"({"data": "a.gpkg", ")" + name + "\": " + std::to_string(s.lo - 1) + "}", "/d", &c,
            &error))
            << name;
        EXPECT_NE(error.find(name), std::string::npos) << error;

        HostConfig d;
        ASSERT_TRUE(ApplyPropertyOverride(name + "=" + std::to_string(s.lo), &d, &error)) << error;
        EXPECT_EQ(d.*s.field, s.lo) << name;
        EXPECT_TRUE(d.properties.empty()) << name << " became a service property";
        EXPECT_FALSE(ApplyPropertyOverride(name + "=" + std::to_string(s.hi) + "0", &d, &error));
        // The default is in range, or it has a meaning the help names.
        const int value = HostConfig{}.*s.field;
        EXPECT_TRUE(s.special || (value >= s.lo && value <= s.hi)) << name;
    }
}

TEST(HostSettingsTest, MisspeltServiceSettingsAreNamed) {
    HostConfig c;
    std::string error;
    ASSERT_TRUE(ParseHostConfig(
        R"({"data": "a.gpkg", "properties": {"extendedwfs": "true", "Titel": "x", "Role": "y"}})",
        "/d", &c, &error))
        << error;
    ASSERT_TRUE(ApplyPropertyOverride("AxisOrderWFS11=longlat", &c, &error));
    ASSERT_TRUE(ApplyPropertyOverride("AxisOrderWFS12=longlat", &c, &error));
    EXPECT_EQ(UnknownPropertyNames(c), (std::vector<std::string>{"Titel", "AxisOrderWFS12"}));
    // File keys keep their case: a misspelt one is refused, as before.
    EXPECT_FALSE(ParseHostConfig(R"({"data": "a.gpkg", "Port": 1})", "/d", &c, &error));
    EXPECT_NE(error.find("unknown key \"Port\""), std::string::npos) << error;
}

}  // namespace
