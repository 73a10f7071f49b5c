// ServiceFixture: a constructed service the way the host makes one. It points the registry at a
// temporary store, registers the library, writes the sample GeoPackage (tests/support/
// gpkg_fixture.h) into a temporary folder, builds the host's server object and helper over it,
// creates Ostrel through its class factory, attaches the helper and constructs it with a property
// set of configuration texts. Log lines are captured while the fixture lives.
//
//   ServiceFixture f;
//   ServiceOptions o;                         // a map service over the sample data
//   o.properties = {{"AxisOrderWFS10", "latlong"}};
//   ComPtr<IUnknown> service;
//   ASSERT_EQ(f.CreateService(o, &service), S_OK) << f.LastError();
//   Ostrel* ostrel = ServiceFixture::AsOstrel(service.Get());  // the C++ object behind it
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "com/types.h"
#include "core/property_set.h"
#include "server/service_config.h"
#include "support/temp_registry.h"

class Ostrel;

namespace service_fixture {

struct LogLine {
    int level;
    std::string tag;
    int code;
    std::string text;
};

struct ServiceOptions {
    server_config::ServiceKind kind = server_config::ServiceKind::Map;
    // The data source; empty: the sample GeoPackage of the fixture.
    std::string data;
    // Published layers (geodata services, and the host's layer list); empty: every table.
    std::vector<server_config::LayerConfig> layers;
    // The extension's configuration texts, as the host passes them to Construct.
    std::vector<std::pair<std::string, std::string>> properties;
    // The server object's own properties; a folder set to "<none>" is left out altogether.
    std::string outputDir;  // empty: the fixture's output folder
    std::string virtualOutputDir = "/output/";
    std::string name = "sample";
    // Attach the helper (the host always does).
    bool attachHelper = true;
};

class ServiceFixture {
  public:
    static constexpr const char* kNone = "<none>";

    ServiceFixture();
    ~ServiceFixture();
    ServiceFixture(const ServiceFixture&) = delete;
    ServiceFixture& operator=(const ServiceFixture&) = delete;

    // Creates, attaches and constructs a service; *service holds it even when Construct failed
    // (then the HRESULT is Construct's and LastError() its error text).
    HRESULT CreateService(const ServiceOptions& options, ComPtr<IUnknown>* service);
    // The steps one by one, for tests of the life cycle.
    HRESULT NewService(ComPtr<IUnknown>* service);
    HRESULT MakeHelper(const ServiceOptions& options, ComPtr<IUnknown>* helper);
    static HRESULT MakeConfiguration(
        const std::vector<std::pair<std::string, std::string>>& properties,
        ComPtr<IPropertySet>* out);

    // The C++ object of a service made by this library (tests link the library).
    static Ostrel* AsOstrel(IUnknown* service);

    const std::string& SamplePath();
    const std::string& OutputDir() const { return outputDir_; }
    const std::string& TempPath() const { return dir_.Path(); }
    // Error text of the last failed step ("" when it set none).
    const std::string& LastError() const { return lastError_; }

    const std::vector<LogLine>& Log() const { return log_; }
    void ClearLog() { log_.clear(); }
    // Whether a captured line has that code and contains the text.
    bool Logged(int code, const std::string& text) const;

  private:
    TempRegistry registry_;
    TempDir dir_;
    std::string outputDir_;
    std::string samplePath_;
    std::string lastError_;
    std::vector<LogLine> log_;
};

}  // namespace service_fixture
