// Construct: every configuration key, its values and what they give.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "com/errorinfo.h"
#include "gml/gml_utils.h"
#include "module/exports.h"
#include "service/ostrel.h"
#include "support/service_fixture.h"

namespace {

using service_fixture::ServiceFixture;
using service_fixture::ServiceOptions;
using Properties = std::vector<std::pair<std::string, std::string>>;

// Each case on a thread of its own: a fresh name registry, released when the thread ends.
void OnFreshThread(const std::function<void()>& body) {
    // Waiting for the thread keeps the case data and the fixture alive while the body uses them by
    // reference. DllCanUnloadNow must run on this thread, after the body has let go of its
    // service.
    std::thread t([&] {
        body();
        DllCanUnloadNow();
    });
    t.join();
}

// One row of the table. The expected hr decides which fields count: error and logCode are read for
// a failure, check for a success.
struct KeyCase {
    const char* name;
    Properties properties;
    HRESULT hr;
    std::string error;                   // the error text of a failure
    int logCode;                         // the failure's log line (level 1), 0 for none
    // Failure rows pass nullptr here, so the loop tests it before calling.
    std::function<void(Ostrel&)> check;  // the fields after a success
};

// The fixture lives for one test, so the rows of a table share it and its log.
class ConfigurationKeysTest : public ::testing::Test {
  protected:
    ServiceFixture fixture_;
};

TEST_F(ConfigurationKeysTest, KeysValuesAndOutcomes) {
    // These texts are compared whole with the last error and looked up again in the log, so they
    // must match the service's wording letter by letter.
    const std::string badAxis10 = "Invalid AxisOrderWFS10 value in configuration.";
    const std::string badAxis11 = "Invalid AxisOrderWFS11 value in configuration.";
    const std::string badDetermine =
        "Invalid DetermineAxisOrderFromSRSNameFormat value in configuration.";
    const std::string badLock = "Invalid DefaultLockExpiration value configuration.";
    const KeyCase cases[] = {
        {"empty configuration gives the defaults",
         {},
         S_OK,
         "",
         0,
         [](Ostrel& s) {
             EXPECT_EQ(s.AppSchemaPrefix().View(), u"vorn");
             EXPECT_EQ(s.AppSchemaURI().View(), Ostrel::kDefaultAppSchemaURI);
             // 0 stands for longlat and 1 for latlong, as the axis order rows below show. The two
             // versions have opposite defaults.
             EXPECT_EQ(s.AxisOrderWFS10(), 0);
             EXPECT_EQ(s.AxisOrderWFS11(), 1);
             EXPECT_EQ(s.DetermineAxisOrder(), VARIANT_FALSE);
             EXPECT_EQ(s.DefaultLockExpiration(), 5);
             EXPECT_FALSE(s.EnableDefMaxFeatures());
             EXPECT_EQ(s.DefMaxFeaturesValue(), 500);
             EXPECT_EQ(s.MemoryBufferSize(), 100);
             EXPECT_EQ(s.EnableZDefaults(), VARIANT_FALSE);
             EXPECT_EQ(s.ZDefaultValue(), 0.0);
             EXPECT_FALSE(s.EnableTransactions());
             EXPECT_FALSE(s.TransactionsWithoutLocks());
             EXPECT_FALSE(s.BeWFS100Compliant());
             // Without EnableTransactions no workspace is taken, so null is the normal state of a
             // read-only service.
             EXPECT_EQ(s.VersionedWorkspace(), nullptr);
             EXPECT_EQ(s.ConfigurationName().View(), u"sample");
         }},
        {"application schema",
         {{"AppSchemaURI", "http://example.org/app"}, {"AppSchemaPrefix", "ex"}},
         S_OK,
         "",
         0,
         [](Ostrel& s) {
             EXPECT_EQ(s.AppSchemaURI().View(), u"http://example.org/app");
             EXPECT_EQ(s.AppSchemaPrefix().View(), u"ex");
         }},
        {"axis orders without case",
         {{"AxisOrderWFS10", "LatLong"}, {"AxisOrderWFS11", "LONGLAT"}},
         S_OK,
         "",
         0,
         [](Ostrel& s) {
             // Both values are the reverse of their defaults, 0 and 1, so the row passes only if
             // each key was really read.
             EXPECT_EQ(s.AxisOrderWFS10(), 1);
             EXPECT_EQ(s.AxisOrderWFS11(), 0);
         }},
        {"an empty text counts as absent",
         {{"AxisOrderWFS10", ""}, {"DefaultLockExpiration", ""}, {"EnableZDefaults", ""}},
         S_OK,
         "",
         0,
         [](Ostrel& s) {
             // Read as ordinary values, these texts would do harm: an unknown axis order is an
             // error, a lock time that is no number is an error, and Z defaults go on for a text
             // other than false. Instead all three keep their defaults.
             EXPECT_EQ(s.AxisOrderWFS10(), 0);
             EXPECT_EQ(s.DefaultLockExpiration(), 5);
             EXPECT_EQ(s.EnableZDefaults(), VARIANT_FALSE);
         }},
        {"AxisOrderWFS10 with a blank between the words",
         {{"AxisOrderWFS10", "lat long"}},
         E_INVALIDARG,
         badAxis10,
         92016,
         nullptr},
        {"AxisOrderWFS11 unknown",
         {{"AxisOrderWFS11", "xy"}},
         E_INVALIDARG,
         badAxis11,
         92017,
         nullptr},
        {"DetermineAxisOrderFromSRSNameFormat TRUE",
         {{"DetermineAxisOrderFromSRSNameFormat", "TRUE"}},
         S_OK,
         "",
         0,
         [](Ostrel& s) { EXPECT_EQ(s.DetermineAxisOrder(), VARIANT_TRUE); }},
        {"DetermineAxisOrderFromSRSNameFormat other text",
         {{"DetermineAxisOrderFromSRSNameFormat", "yes"}},
         E_INVALIDARG,
         badDetermine,
         92018,
         nullptr},
        {"DefaultLockExpiration not a number",
         {{"DefaultLockExpiration", "abc"}},
         E_INVALIDARG,
         badLock,
         92013,
         nullptr},
        {"DefaultLockExpiration zero",
         {{"DefaultLockExpiration", "0"}},
         S_OK,
         "",
         0,
         [](Ostrel& s) { EXPECT_EQ(s.DefaultLockExpiration(), 0); }},
        {"DefaultLockExpiration negative",
         {{"DefaultLockExpiration", "-3"}},
         S_OK,
         "",
         0,
         [](Ostrel& s) { EXPECT_EQ(s.DefaultLockExpiration(), -3); }},
        {"default maximum on",
         {{"EnableDefMaxFeatures", "TRUE"}, {"DefMaxFeaturesValue", "1000"}},
         S_OK,
         "",
         0,
         [](Ostrel& s) {
             // A maximum of 1000 differs from the default 500, which proves the value was taken
             // along with the switch.
             EXPECT_TRUE(s.EnableDefMaxFeatures());
             EXPECT_EQ(s.DefMaxFeaturesValue(), 1000);
         }},
        {"numbers that are not numbers fall back",
         {{"DefMaxFeaturesValue", "abc"}, {"MemoryBufferSize", "abc"}, {"ZDefaultValue", "abc"}},
         S_OK,
         "",
         0,
         [](Ostrel& s) {
             // Unlike DefaultLockExpiration, where "abc" ends Construct with an error, these three
             // keys quietly return to 500, 100 and 0.0.
             EXPECT_EQ(s.DefMaxFeaturesValue(), 500);
             EXPECT_EQ(s.MemoryBufferSize(), 100);
             EXPECT_EQ(s.ZDefaultValue(), 0.0);
         }},
        {"buffer size",
         {{"MemoryBufferSize", "250"}},
         S_OK,
         "",
         0,
         [](Ostrel& s) { EXPECT_EQ(s.MemoryBufferSize(), 250); }},
        {"a negative buffer size is no size",
         {{"MemoryBufferSize", "-5"}},
         S_OK,
         "",
         0,
         [](Ostrel& s) { EXPECT_EQ(s.MemoryBufferSize(), 100); }},
        {"Z defaults on for any text but false",
         {{"EnableZDefaults", "0"}, {"ZDefaultValue", "12.7"}},
         S_OK,
         "",
         0,
         [](Ostrel& s) {
             // Even "0" switches Z defaults on. This is the opposite of TransactionsWithoutLocks
             // and EnableTransactions, where a text other than true leaves the switch off.
             EXPECT_EQ(s.EnableZDefaults(), VARIANT_TRUE);
             // The comparison is exact, so the text must parse to the same double as the literal
             // 12.7.
             EXPECT_EQ(s.ZDefaultValue(), 12.7);
         }},
        {"Z defaults off",
         {{"EnableZDefaults", "False"}},
         S_OK,
         "",
         0,
         [](Ostrel& s) { EXPECT_EQ(s.EnableZDefaults(), VARIANT_FALSE); }},
        {"lock checking stays on for a text that is not true",
         {{"TransactionsWithoutLocks", "0"}},
         S_OK,
         "",
         0,
         [](Ostrel& s) { EXPECT_FALSE(s.TransactionsWithoutLocks()); }},
        {"lock checking stays on for no",
         {{"TransactionsWithoutLocks", "no"}},
         S_OK,
         "",
         0,
         [](Ostrel& s) { EXPECT_FALSE(s.TransactionsWithoutLocks()); }},
        {"lock checking off only for true",
         {{"TransactionsWithoutLocks", "TRUE"}},
         S_OK,
         "",
         0,
         [](Ostrel& s) { EXPECT_TRUE(s.TransactionsWithoutLocks()); }},
        {"compliant WFS 1.0.0 output",
         {{"BeWFS100Compliant", "True"}},
         S_OK,
         "",
         0,
         [](Ostrel& s) { EXPECT_TRUE(s.BeWFS100Compliant()); }},
        {"transactions take the versioned workspace",
         {{"EnableTransactions", "TRUE"}},
         S_OK,
         "",
         0,
         [](Ostrel& s) {
             EXPECT_TRUE(s.EnableTransactions());
             // The workspace is fetched during Construct, so it is already there when the first
             // transaction arrives.
             EXPECT_NE(s.VersionedWorkspace(), nullptr);
         }},
        {"transactions off for any other text",
         {{"EnableTransactions", "yes"}},
         S_OK,
         "",
         0,
         [](Ostrel& s) { EXPECT_FALSE(s.EnableTransactions()); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The rows write to one log; without clearing, the lines of an earlier row would satisfy
        // the checks of this one.
        fixture_.ClearLog();
        OnFreshThread([&] {
            ServiceOptions options;
            options.properties = c.properties;
            ComPtr<IUnknown> service;
            HRESULT hr = fixture_.CreateService(options, &service);
            EXPECT_EQ(hr, c.hr) << fixture_.LastError();
            // Branches on the expected result, not the actual one. If a row expected success but
            // Construct failed, the mismatch is already reported above and the field checks are
            // skipped.
            if (FAILED(c.hr)) {
                EXPECT_EQ(fixture_.LastError(), c.error);
                if (c.logCode) {
                    // The client's error and the log line carry the same text, so one string
                    // serves both checks.
                    EXPECT_TRUE(fixture_.Logged(c.logCode, c.error));
                }
            } else if (SUCCEEDED(hr) && c.check) {
                c.check(*ServiceFixture::AsOstrel(service.Get()));
                // The closing line is expected after a success, while the opening line below is
                // expected for both outcomes, since a key is rejected after Construct has started.
                EXPECT_TRUE(fixture_.Logged(92015, "Construct ended."));
            }
            EXPECT_TRUE(fixture_.Logged(92010, "Construct started."));
        });
    }
}

TEST_F(ConfigurationKeysTest, AFailingKeyEndsConstructBeforeTheCopy) {
    OnFreshThread([&] {
        ServiceOptions options;
        // Title is acceptable and AxisOrderWFS11 is not. The pair shows that one bad key keeps the
        // good ones from being stored too.
        options.properties = {{"Title", "Roads of the county"}, {"AxisOrderWFS11", "north"}};
        ComPtr<IUnknown> service;
        ASSERT_EQ(fixture_.CreateService(options, &service), E_INVALIDARG);
        // CreateService hands out the object even though Construct failed, which is what lets the
        // test look inside it.
        Ostrel* s = ServiceFixture::AsOstrel(service.Get());
        // The properties are copied after the keys have been checked, so both the title and the
        // configuration name are still empty.
        EXPECT_EQ(s->GetServiceProperty(u"Title").View(), u"");
        EXPECT_EQ(s->ConfigurationName().View(), u"");
    });
}

TEST_F(ConfigurationKeysTest, TheCopyIsTheServicePropertySet) {
    OnFreshThread([&] {
        ServiceOptions options;
        options.properties = {{"Title", "Roads of the county"}, {"ExtendedWfs", "true"}};
        ComPtr<IUnknown> service;
        ASSERT_EQ(fixture_.CreateService(options, &service), S_OK) << fixture_.LastError();
        Ostrel* s = ServiceFixture::AsOstrel(service.Get());
        // The key was given as "Title" and is found as "title": lookup ignores case, while the
        // value keeps its spelling.
        EXPECT_EQ(s->GetServiceProperty(u"title").View(), u"Roads of the county");
        EXPECT_EQ(s->GetServiceProperty(u"ExtendedWfs").View(), u"true");
        // A missing key gives an empty text and no error, so a caller cannot tell it from a key
        // set to an empty text.
        EXPECT_EQ(s->GetServiceProperty(u"Missing").View(), u"");
    });
}

TEST_F(ConfigurationKeysTest, OutputFolders) {
    // kNone stands for a folder that is not given at all, while "" is given but empty. The
    // difference matters: an empty output folder passes, an absent one is refused.
    struct Case {
        const char* name;
        std::string outputDir;
        std::string virtualOutputDir;
        HRESULT hr;
        std::string error;
    } const cases[] = {
        {"output folder given", "", "/output/", S_OK, ""},
        {"output folder as an empty text passes", "", "", S_OK, ""},
        {"no output folder", ServiceFixture::kNone, "/output/", E_INVALIDARG,
         "Service configuration: an output directory is required for the WFS service."},
        {"no virtual folder", "", ServiceFixture::kNone, E_INVALIDARG,
         "Service configuration: a virtual directory is required for the WFS service."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        OnFreshThread([&] {
            ServiceOptions options;
            options.outputDir = c.outputDir;
            options.virtualOutputDir = c.virtualOutputDir;
            ComPtr<IUnknown> service;
            EXPECT_EQ(fixture_.CreateService(options, &service), c.hr);
            // Successful rows have an empty error, so this also checks that success leaves no
            // message behind.
            EXPECT_EQ(fixture_.LastError(), c.error);
            // A missing folder stops Construct before any table is registered.
            if (FAILED(c.hr)) {
                // The name manager can be reached even after a failed Construct. If the enumerator
                // does not yield a first element, no table was registered.
                ComPtr<IEnumDataset> tables;
                ComPtr<IUnknown> first;
                ServiceFixture::AsOstrel(service.Get())->NameManager()->GetTables(tables.Put());
                EXPECT_NE(tables->Next(first.Put()), S_OK);
            }
        });
    }
}

TEST_F(ConfigurationKeysTest, ConstructWithoutHelperFailsClearly) {
    OnFreshThread([&] {
        ServiceOptions options;
        // Leaves the service without its server object. Construct must notice this and return a
        // clear error before it needs the object.
        options.attachHelper = false;
        ComPtr<IUnknown> service;
        EXPECT_EQ(fixture_.CreateService(options, &service), E_UNEXPECTED);
        EXPECT_EQ(fixture_.LastError(),
                  "Service configuration: no server object is attached to the service.");
    });
}

TEST_F(ConfigurationKeysTest, TransactionsOnAGeodataServiceNeedAVersionedWorkspace) {
    // A GeoJSON file cannot run transactions: it is no versioned workspace.
    const std::string data = fixture_.TempPath() + "/points.geojson";
    {
        // The inner block closes the stream, so the whole file is on disk before the service opens
        // it.
        std::ofstream out(data);
        // The adjacent raw strings join into one JSON text with a single point feature.
        out << R"({"type": "FeatureCollection", "features": [{"type": "Feature",)"
               R"( "properties": {"name": "a"}, "geometry": {"type": "Point",)"
               R"( "coordinates": [1, 2]}}]})";
    }
    OnFreshThread([&] {
        ServiceOptions options;
        options.kind = server_config::ServiceKind::GeoData;
        options.data = data;
        // The transaction switch makes Construct require a versioned workspace. With the switch
        // off, the workspace would simply stay null.
        options.properties = {{"EnableTransactions", "true"}};
        ComPtr<IUnknown> service;
        // The data itself can be opened as a workspace, but it fails the versioning requirement,
        // so the whole service is refused instead of starting without transactions.
        EXPECT_EQ(fixture_.CreateService(options, &service), E_UNEXPECTED);
        EXPECT_EQ(fixture_.LastError(), "Unexpected: published workspace isn't versioned.");
    });
}

TEST_F(ConfigurationKeysTest, GeometryFormatAndAxisOrderByVersion) {
    OnFreshThread([&] {
        ServiceOptions options;
        // Both orders are again the reverse of the defaults, so 1.0.0 must give 1 and 1.1.0 must
        // give 0. Version 2.0.0 has no key here and follows AxisOrderWFS11, which also gives 0.
        options.properties = {{"AxisOrderWFS10", "latlong"}, {"AxisOrderWFS11", "longlat"}};
        ComPtr<IUnknown> service;
        ASSERT_EQ(fixture_.CreateService(options, &service), S_OK) << fixture_.LastError();
        Ostrel* s = ServiceFixture::AsOstrel(service.Get());
        struct Case {
            LONG version;
            HRESULT hr;
            LONG format;
            LONG axis;
        } const cases[] = {
            {wfsVersion100, S_OK, gmlGeometryFormatGml2, 1},
            {wfsVersion110, S_OK, gmlGeometryFormatGml3, 0},
            {wfsVersion200, S_OK, gmlGeometryFormatGml3, 0},
            {wfsVersionNone, E_INVALIDARG, -7, -7},
            {wfsVersionUnknown, E_INVALIDARG, -7, -7},
        };
        for (const auto& c : cases) {
            // -7 is neither a format nor an axis order used here. Finding it unchanged after
            // E_INVALIDARG proves that a refused version leaves both outputs untouched.
            LONG format = -7, axis = -7;
            // Error information belongs to the thread and outlasts a call, so each row starts by
            // discarding what the previous one may have left.
            SetErrorInfo(0, nullptr);
            EXPECT_EQ(s->GetGeometryFormatAndAxisOrder(c.version, &format, &axis), c.hr);
            EXPECT_EQ(format, c.format);
            EXPECT_EQ(axis, c.axis);
        }
    });
}

}  // namespace
