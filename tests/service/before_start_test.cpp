// BeforeStart with transactions on: one versioned, non-historical workspace with its row-locks
// table, or a refusal that says which of these is missing.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "com/errorinfo.h"
#include "com/factory.h"
#include "com/kw_object.h"
#include "core/variant.h"
#include "gdb/versioned_workspace.h"
#include "gdb/workspace.h"
#include "server/server.h"
#include "service/ostrel.h"
#include "soe/ostrel_class.h"
#include "support/service_fixture.h"

#include <gdal.h>
#include <ogr_api.h>

namespace {

namespace fs = std::filesystem;
using service_fixture::ServiceFixture;

// Drives BeforeStart of a service's configuration manager with hand-built property sets, and
// compares both the HRESULT and the error description left on the thread. SetUp makes the service
// and a writable copy of the sample file; Configuration and Map build the nested sets, and Run
// makes the call. ErrorText takes the error object away as it reads it, so it describes only the
// latest Run and answers once per Run. HasLocksTable then looks at the file through GDAL, apart
// from the platform's own workspace code.
std::string ErrorText() {
    ComPtr<IErrorInfo> info;
    if (GetErrorInfo(0, info.Put()) != S_OK || !info) return "<no error info>";
    BString text;
    info->GetDescription(text.Put());
    return text.Utf8();
}

void PutText(IPropertySet* set, const OLECHAR* key, const std::string& value) {
    Variant v;
    // The tag tells a reader of the variant which union member is set, so it has to go with the
    // string assigned below.
    v.vt = VT_BSTR;
    v.bstrVal = SysAllocStringUtf8(value);
    set->SetProperty(key, v);
}

ComPtr<IPropertySet> NewSet() {
    ComPtr<IPropertySet> set;
    EXPECT_EQ(KwCreateInstance(CLSID_PropertySet, set), S_OK);
    return set;
}

// Opens the file anew, read-only, and asks SQLite's own catalogue, so the table is found whether
// or not it is registered as a layer. False covers both a file without the table and one that does
// not open.
bool HasLocksTable(const std::string& path) {
    GDALDatasetH ds =
        GDALOpenEx(path.c_str(), GDAL_OF_VECTOR | GDAL_OF_READONLY, nullptr, nullptr, nullptr);
    if (!ds) return false;
    OGRLayerH r = GDALDatasetExecuteSQL(
        ds, "SELECT name FROM sqlite_master WHERE name = 'ostrel_row_locks'", nullptr, nullptr);
    bool found = false;
    if (r) {
        OGRFeatureH f = OGR_L_GetNextFeature(r);
        found = f != nullptr;
        OGR_F_Destroy(f);
        // The result set belongs to the dataset, so the feature and then the result set are given
        // back before GDALClose.
        GDALDatasetReleaseResultSet(ds, r);
    }
    GDALClose(ds);
    return found;
}

// A layer source whose document references its data source twice over, as a map over two
// workspaces does.
class TwoWorkspaceSource final : public KwObject<IServiceLayerSource, IEnumWorkspace> {
  public:
    // The source is its own enumerator, so the caller's reference is counted by hand. The position
    // in next_ is therefore shared by everyone who asks for the workspaces.
    HRESULT get_Workspaces(IEnumWorkspace** out) override {
        *out = static_cast<IEnumWorkspace*>(this);
        AddRef();
        return S_OK;
    }
    HRESULT GetNameMap(IWorkspace*, INameMap**) override { return E_NOTIMPL; }
    HRESULT putref_ServerObject(IUnknown*) override { return E_NOTIMPL; }
    HRESULT OpenDocument(BSTR path, BSTR) override {
        // Opens the same path once for each slot. The first failure is returned at once and leaves
        // the remaining slots unset.
        for (ComPtr<IWorkspace>& w : workspaces_) {
            HRESULT hr = KwOpenWorkspace(BstrToUtf8(path).c_str(), w.Put());
            if (FAILED(hr)) return hr;
        }
        return S_OK;
    }
    HRESULT Next(IWorkspace** out) override {
        // From next_ = 0 the calls give slot 0, then slot 1, then null with S_FALSE until Reset.
        if (next_ >= 2) {
            *out = nullptr;
            return S_FALSE;
        }
        return workspaces_[next_++].CopyTo(out);
    }
    HRESULT Reset() override {
        next_ = 0;
        return S_OK;
    }

  private:
    ComPtr<IWorkspace> workspaces_[2];
    int next_ = 0;
};

// The platform's own factory, fetched by the TwoWorkspaceMaps constructor. It is a global because
// CreateReal is registered as a plain function and has no object to keep it in; CreateReal must
// not run before it is set.
IClassFactory* g_realLayerSource = nullptr;
HRESULT CreateReal(IUnknown* outer, REFIID iid, void** out) {
    return g_realLayerSource->CreateInstance(outer, iid, out);
}

// Puts the two-workspace layer source in the platform's place while it lives.
class TwoWorkspaceMaps {
  public:
    TwoWorkspaceMaps() {
        // The real factory has to be fetched before the class is registered anew. In the other
        // order this would pick up the test's own class, and the destructor would put that back.
        KwGetClassObject(CLSID_ServiceLayerSource, IidOf<IClassFactory>(),
                         reinterpret_cast<void**>(&g_realLayerSource));
        KwRegisterPlatformClass(CLSID_ServiceLayerSource, u"vornPlatform.ServiceLayerSource",
                                &KwCreateObject<TwoWorkspaceSource>);
    }
    // Registers a forwarding function, not the old factory itself, so later creations still go
    // through g_realLayerSource and the pointer has to stay valid after this object is gone.
    ~TwoWorkspaceMaps() {
        KwRegisterPlatformClass(CLSID_ServiceLayerSource, u"vornPlatform.ServiceLayerSource",
                                &CreateReal);
    }
};

class BeforeStartTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // A fatal failure in SetUp keeps the test body from running, so the tests may use service_
        // and manager_ unchecked.
        ASSERT_EQ(fixture_.NewService(&service_), S_OK);
        ASSERT_EQ(service_.As(manager_), S_OK);
        writable_ = fixture_.TempPath() + "/editable.gpkg";
        // Overwriting gives each test a fresh copy, so a row-locks table created by one test is
        // not found by another.
        fs::copy_file(fixture_.SamplePath(), writable_, fs::copy_options::overwrite_existing);
    }

    // The server-object configuration: the extension's set with transactions on, and the
    // service's set under key (none when key is null), filled by fill.
    ComPtr<IPropertySet> Configuration(const OLECHAR* key,
                                       const std::function<void(IPropertySet*)>& fill,
                                       bool withExtension = true) {
        ComPtr<IPropertySet> root = NewSet();
        if (withExtension) {
            ComPtr<IPropertySet> extension = NewSet();
            PutText(extension.Get(), u"EnableTransactions", "True");
            root->SetProperty(soe::kOstrelProgId, Variant(static_cast<IUnknown*>(extension.Get())));
        }
        if (key) {
            ComPtr<IPropertySet> service = NewSet();
            // Without fill the set is still put under key, but empty. That separates a service set
            // lacking its path from a configuration with no service set at all, and BeforeStart
            // answers the two differently.
            if (fill) fill(service.Get());
            root->SetProperty(key, Variant(static_cast<IUnknown*>(service.Get())));
        }
        return root;
    }

    // For a path p the result is a root set with two members: the extension's set holding
    // EnableTransactions = "True", and the map server's set holding FilePath = p.
    ComPtr<IPropertySet> Map(const std::string& path) {
        return Configuration(u"vornCarto.MapServer",
                             [&](IPropertySet* s) { PutText(s, u"FilePath", path); });
    }

    HRESULT Run(IPropertySet* configuration) {
        // Clears the thread's error object first. Otherwise a failure that sets no description
        // would seem to carry the text of an earlier call.
        SetErrorInfo(0, nullptr);
        return manager_->BeforeStart(nullptr, configuration);
    }

    ServiceFixture fixture_;
    ComPtr<IUnknown> service_;
    ComPtr<IServerObjectConfigurationManager2> manager_;
    std::string writable_;
};

// Each row builds its set only when its turn comes, and all rows run against the same service and
// manager, in table order. The checks are not fatal, so one wrong row does not hide the later
// ones.
TEST_F(BeforeStartTest, FailureTable) {
    const std::string geojson = fixture_.TempPath() + "/points.geojson";
    {
        // The inner block closes the stream, so the whole document is on disk before BeforeStart
        // opens the file.
        std::ofstream out(geojson);
        out << R"({"type": "FeatureCollection", "features": [{"type": "Feature",)"
               R"( "properties": {"name": "a"}, "geometry": {"type": "Point",)"
               R"( "coordinates": [1, 2]}}]})";
    }
    const std::string readOnly = fixture_.TempPath() + "/read-only.gpkg";
    fs::copy_file(fixture_.SamplePath(), readOnly);
    // Write permission goes only after the copy is made. The file can still be opened and is
    // versioned, so the run gets as far as the row-locks table and fails there.
    fs::permissions(readOnly,
                    fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);

    struct Case {
        const char* name;
        std::function<ComPtr<IPropertySet>()> configuration;
        HRESULT hr;
        // Compared as a whole, final full stop included. "<no error info>" is ErrorText's own
        // answer and means that the call failed without leaving a description.
        std::string text;
    } const cases[] = {
        {"no extension configuration",
         [&] { return Configuration(u"vornCarto.MapServer", nullptr, false); }, E_UNEXPECTED,
         "Ostrel::BeforeStart - Unable to obtain SOE configuration properties."},
        {"neither map nor geodata configuration", [&] { return Configuration(nullptr, nullptr); },
         E_UNEXPECTED, "Ostrel::BeforeStart - Unable to obtain SO configuration properties"},
        {"map document path missing",
         [&] { return Configuration(u"vornCarto.MapServer", nullptr); }, E_UNEXPECTED,
         "<no error info>"},
        {"geodata without FilePath, ConnectionString and MapFile",
         [&] { return Configuration(u"vornGeodatabaseDistributed.GeoDataServer", nullptr); },
         E_INVALIDARG,
         "Unable to find MapFile property in geodata server map-based configuration."},
        {"geodata with MapFile but without DataFrame",
         [&] {
             // Shows the order of the lookups: an empty geodata set stops at MapFile, while one
             // that has MapFile goes on to DataFrame.
             return Configuration(u"vornGeodatabaseDistributed.GeoDataServer",
                                  [&](IPropertySet* s) { PutText(s, u"MapFile", writable_); });
         },
         E_INVALIDARG,
         "Unable to find DataFrame property in geodata server map-based configuration."},
        {"not versioned (a GeoJSON file)", [&] { return Map(geojson); }, E_INVALIDARG,
         "Ostrel BeforeStart - Transactions enabled on configuration based on a non-versioned "
         "geodatabase."},
        {"historical version",
         [&] { return Map(KwHistoricalVersionConnection("year_2020", writable_)); }, E_INVALIDARG,
         "Unable to support transactions on a historical version."},
        {"row-locks table neither opened nor created (read-only file)",
         [&] { return Map(readOnly); }, E_UNEXPECTED,
         "Unable to create the row locks table for the version published. A likely cause is the "
         "SOC account doesn't have create table privileges."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ComPtr<IPropertySet> configuration = c.configuration();
        EXPECT_EQ(Run(configuration.Get()), c.hr);
        EXPECT_EQ(ErrorText(), c.text);
    }
    // Looks at the files themselves after the whole table has run, since a refusal must also leave
    // no table behind.
    EXPECT_FALSE(HasLocksTable(readOnly));
    EXPECT_FALSE(HasLocksTable(writable_)) << "the historical version wrote nothing";
}

TEST_F(BeforeStartTest, AMapOverTwoWorkspacesIsRefused) {
    // Has to live across Run, where the layer source is created. Its destructor puts the
    // platform's class back at the end of the test, also when an expectation fails.
    TwoWorkspaceMaps twoWorkspaces;
    ComPtr<IPropertySet> configuration = Map(writable_);
    EXPECT_EQ(Run(configuration.Get()), E_INVALIDARG);
    EXPECT_EQ(ErrorText(),
              "Ostrel BeforeStart - Transactions enabled on map that references more than one "
              "workspace.");
    // The refusal comes before any write, although both workspaces are opened on a writable file.
    EXPECT_FALSE(HasLocksTable(writable_));
}

TEST_F(BeforeStartTest, CreatesTheRowLocksTableOnceAndThenFindsIt) {
    ComPtr<IPropertySet> configuration = Map(writable_);
    // The streamed ErrorText is evaluated only when the comparison fails, so a passing run does
    // not consume the error object.
    EXPECT_EQ(Run(configuration.Get()), S_OK) << ErrorText();
    EXPECT_TRUE(HasLocksTable(writable_));
    // Found the second time; a geodata service by FilePath (its ConnectionString is not used).
    ComPtr<IPropertySet> geoData =
        Configuration(u"vornGeodatabaseDistributed.GeoDataServer", [&](IPropertySet* s) {
            PutText(s, u"FilePath", writable_);
            // Nothing exists at this path, so opening it would make the second Run fail.
            PutText(s, u"ConnectionString", "/nonexistent/other.gpkg");
        });
    EXPECT_EQ(Run(geoData.Get()), S_OK) << ErrorText();
    // The platform's own table is no published dataset.
    ComPtr<IWorkspace> ws;
    ASSERT_EQ(KwOpenWorkspace(writable_.c_str(), ws.Put()), S_OK);
    ComPtr<IEnumDatasetName> names;
    ASSERT_EQ(ws->get_DatasetNames(datasetTypeAny, names.Put()), S_OK);
    for (;;) {
        // A fresh pointer for each round, so no name is held over from the one before.
        ComPtr<IDatasetName> name;
        if (names->Next(name.Put()) != S_OK) break;
        BString text;
        name->get_Name(text.Put());
        EXPECT_NE(text.Utf8(), "ostrel_row_locks");
    }
}

// The root holds neither a map nor a geodata set. With transactions on, that same shape gives
// E_UNEXPECTED in FailureTable, so S_OK here shows that the setting is decided before the
// service's set is looked for.
TEST_F(BeforeStartTest, TransactionsOffLooksAtNothing) {
    ComPtr<IPropertySet> root = NewSet();
    ComPtr<IPropertySet> extension = NewSet();
    PutText(extension.Get(), u"EnableTransactions", "false");
    root->SetProperty(soe::kOstrelProgId, Variant(static_cast<IUnknown*>(extension.Get())));
    EXPECT_EQ(Run(root.Get()), S_OK);
}

TEST_F(BeforeStartTest, TheHostsConfigurationStartsWithTransactions) {
    // The set the host builds from its service description.
    server_config::ServiceConfig config = server_config::ServiceConfig::ForDataSource(writable_);
    config.properties = {{"EnableTransactions", "true"}};
    ComPtr<IPropertySet> set;
    ASSERT_EQ(server_config::CreateServerObjectConfiguration(config, set.Put()), S_OK);
    EXPECT_EQ(Run(set.Get()), S_OK) << ErrorText();
    // Only the data source changes between the two runs, so the refusal can come from nothing but
    // the historical connection.
    config.data = KwHistoricalVersionConnection("v1", writable_);
    ASSERT_EQ(server_config::CreateServerObjectConfiguration(config, set.Put()), S_OK);
    EXPECT_EQ(Run(set.Get()), E_INVALIDARG);
    EXPECT_EQ(ErrorText(), "Unable to support transactions on a historical version.");
}

}  // namespace
