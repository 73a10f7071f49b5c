// The start check of custom capabilities documents: what a published feature type may list, and
// the default maximum the 1.1.0 document sets.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <string>
#include <thread>

#include "module/exports.h"
#include "service/ostrel.h"
#include "support/service_fixture.h"

namespace {

using service_fixture::ServiceFixture;
using service_fixture::ServiceOptions;

// Runs body on a thread of its own and waits for it. Published names are kept per thread, so a
// fresh thread lets each case publish the same tables again without meeting the names of the case
// before.
void OnFreshThread(const std::function<void()>& body) {
    std::thread t([&] {
        body();
        // Must come after body, on the same thread: by then the services made inside body are
        // released, and the thread's registry can go with it.
        DllCanUnloadNow();
    });
    t.join();
}

// A 1.1.0 document with one FeatureType made of featureType's children.
std::string Document110(const std::string& featureType, const std::string& constraint = "") {
    // The constraint lands inside OperationsMetadata, after the Operation element. An empty one
    // leaves the metadata without constraints, which the default maximum test relies on.
    return R"(<?xml version="1.0" encoding="UTF-8"?>
<wfs:WFS_Capabilities version="1.1.0" xmlns:wfs="http://www.opengis.net/wfs"
    xmlns:ows="http://www.opengis.net/ows">
  <ows:OperationsMetadata>
    <ows:Operation name="GetCapabilities"/>)" +
           constraint + R"(
  </ows:OperationsMetadata>
  <wfs:FeatureTypeList>
    <wfs:FeatureType>)" +
           featureType + R"(</wfs:FeatureType>
  </wfs:FeatureTypeList>
</wfs:WFS_Capabilities>
)";
}

std::string Document100(const std::string& featureType) {
    return R"(<?xml version="1.0" encoding="UTF-8"?>
<WFS_Capabilities version="1.0.0" xmlns="http://www.opengis.net/wfs">
  <FeatureTypeList>
    <FeatureType>)" +
           featureType + R"(</FeatureType>
  </FeatureTypeList>
</WFS_Capabilities>
)";
}

const std::string kGood100 = "<Name>places</Name><SRS>EPSG:4326</SRS>";
// The name carries a prefix here, while other cases write plain "places"; both forms are matched
// to the published table.
const std::string kGood110 =
    "<wfs:Name>app:places</wfs:Name><wfs:DefaultSRS>urn:ogc:def:crs:EPSG::4326</wfs:DefaultSRS>"
    "<wfs:OtherSRS>EPSG:3857</wfs:OtherSRS>";
// The wfs:Operations element is left open on purpose. A case closes it at once for four
// operations, or appends a fifth wfs:Operation first; using the constant without a closing tag
// gives a document that is not well-formed.
const std::string kOperations =
    "<wfs:Operations><wfs:Operation>Query</wfs:Operation><wfs:Operation>Insert</wfs:Operation>"
    "<wfs:Operation>Update</wfs:Operation><wfs:Operation>Delete</wfs:Operation>";

class CustomCapabilitiesTest : public ::testing::Test {
  protected:
    void Write(const std::string& file, const std::string& text) {
        // The stream is a temporary, so it is flushed and closed at the end of this statement,
        // before a service reads the file. Opening truncates, so a later case replaces the earlier
        // document whole.
        std::ofstream(fixture_.TempPath() + "/" + file) << text;
    }
    ServiceOptions Options(std::vector<std::pair<std::string, std::string>> more = {}) {
        ServiceOptions o;
        // The path is a prefix and not a folder: "/caps" here pairs with the files caps100.xml and
        // caps110.xml that the tests write.
        o.properties = {{"CustomGetCapabilities", "true"},
                        {"PathToCustomGetCapabilitiesFiles", fixture_.TempPath() + "/caps"}};
        for (auto& p : more) o.properties.push_back(p);
        return o;
    }
    ServiceFixture fixture_;
};

TEST_F(CustomCapabilitiesTest, PublishedTypesAreChecked) {
    // Each case gives the contents for both versions, since a start reads both. An empty error
    // stands for a start that leaves no error text. The operation cases separate two checks: four
    // operations fail on their number, while five fail on the set when the service has no
    // transactions.
    struct Case {
        const char* name;
        std::string doc100;
        std::string type110;
        HRESULT hr;
        std::string error;
    } const cases[] = {
        {"documents that agree with the service", kGood100, kGood110, S_OK, ""},
        {"one operation", kGood100,
         kGood110 + "<wfs:Operations><wfs:Operation>Query" + "</wfs:Operation></wfs:Operations>",
         S_OK, ""},
        {"four operations", kGood100, kGood110 + kOperations + "</wfs:Operations>", E_INVALIDARG,
         "Custom capabilities file: wrong number operations for a feature type"},
        {"five operations without transactions", kGood100,
         kGood110 + kOperations + "<wfs:Operation>Lock</wfs:Operation></wfs:Operations>",
         E_INVALIDARG, "Custom capabilities file: incorrect set of operations for a feature type"},
        {"a default SRS that is not the table's", kGood100,
         "<wfs:Name>places</wfs:Name><wfs:DefaultSRS>urn:ogc:def:crs:EPSG::3857</wfs:DefaultSRS>",
         E_INVALIDARG, "Custom capabilities file: incorrect default SRS for a feature type"},
        {"the EPSG form in 1.1.0", kGood100,
         "<wfs:Name>places</wfs:Name><wfs:DefaultSRS>EPSG:4326</wfs:DefaultSRS>", E_INVALIDARG,
         "Custom capabilities file: incorrect default SRS for a feature type"},
        {"no default SRS", kGood100, "<wfs:Name>places</wfs:Name>", E_INVALIDARG,
         "Custom capabilities file: incorrect default SRS for a feature type"},
        {"an other SRS that names nothing", kGood100,
         kGood110 + "<wfs:OtherSRS>EPSG:nonsense</wfs:OtherSRS>", E_INVALIDARG,
         "Custom capabilities file: one of the otherSRS is incorrect for a feature type"},
        {"NoSRS needs nothing more", kGood100,
         "<wfs:Name>places</wfs:Name><wfs:NoSRS/><wfs:OtherSRS>x</wfs:OtherSRS>", S_OK, ""},
        {"a type the service does not publish", kGood100,
         "<wfs:Name>elsewhere</wfs:Name>" + kOperations + "</wfs:Operations>", S_OK, ""},
        {"1.0.0 in the URN form", "<Name>places</Name><SRS>urn:ogc:def:crs:EPSG::4326</SRS>",
         kGood110, S_OK, ""},
        {"1.0.0 with another system", "<Name>places</Name><SRS>EPSG:32633</SRS>", kGood110,
         E_INVALIDARG, "Custom capabilities file: incorrect default SRS for a feature type"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Write("caps100.xml", Document100(c.doc100));
        Write("caps110.xml", Document110(c.type110));
        // The service lives inside the lambda, so its last reference goes on the thread that made
        // it and before DllCanUnloadNow runs there.
        OnFreshThread([&] {
            ComPtr<IUnknown> service;
            // A mismatch here does not end the case, so the error text is compared as well and
            // both show up in one run.
            EXPECT_EQ(fixture_.CreateService(Options(), &service), c.hr) << fixture_.LastError();
            EXPECT_EQ(fixture_.LastError(), c.error);
        });
    }
}

TEST_F(CustomCapabilitiesTest, MissingDocumentsStopTheStart) {
    // The 1.1.0 document is good and caps100.xml is not written, so the failure can come only from
    // the absent 1.0.0 document.
    Write("caps110.xml", Document110(kGood110));
    OnFreshThread([&] {
        ComPtr<IUnknown> service;
        EXPECT_EQ(fixture_.CreateService(Options(), &service), E_INVALIDARG);
        EXPECT_EQ(fixture_.LastError(), "Custom capabilities file: Cannot read from file");
    });
}

TEST_F(CustomCapabilitiesTest, TheDocumentDecidesTheDefaultMaximum) {
    Write("caps100.xml", Document100(kGood100));
    // Each case sets EnableDefMaxFeatures to the opposite of what it expects, which proves that
    // the document wins over the property. With "false" and a constraint of 1000 the result is on
    // and 1000; with "true" and no constraint it is off and -1.
    struct Case {
        const char* name;
        std::string constraint;
        std::vector<std::pair<std::string, std::string>> keys;
        bool enabled;
        LONG value;
    } const cases[] = {
        {"a constraint switches it on",
         R"(<ows:Constraint name="DefaultMaxFeatures">
             <ows:Value>1000</ows:Value></ows:Constraint>)",
         {{"EnableDefMaxFeatures", "false"}},
         true,
         1000},
        {"no constraint switches it off", "", {{"EnableDefMaxFeatures", "true"}}, false, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Write("caps110.xml", Document110(kGood110, c.constraint));
        OnFreshThread([&] {
            ComPtr<IUnknown> service;
            // An assertion that fails inside the lambda leaves just the lambda. That is enough to
            // keep the lines below from using a null service, and the thread is still joined.
            ASSERT_EQ(fixture_.CreateService(Options(c.keys), &service), S_OK)
                << fixture_.LastError();
            Ostrel* s = ServiceFixture::AsOstrel(service.Get());
            EXPECT_EQ(s->EnableDefMaxFeatures(), c.enabled);
            EXPECT_EQ(s->DefMaxFeaturesValue(), c.value);
        });
    }
}

}  // namespace
