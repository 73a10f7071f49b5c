/*
 * Turns service configurations over a sample data source into server objects and checks what can
 * be reached through them. CreateServerObjectHelper builds a helper from a ServiceConfig, the
 * helper gives the server object, and a layer source set to that object gives its workspace and a
 * name map. The map leads from listed names to datasets and table infos, and from there to an open
 * table. Refused configurations are told by their result code and, for bad layers, by the text of
 * LastError. Further tests cover opening a workspace without a server object and the property sets
 * written from a configuration.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../gdb/gdb_test_support.h"
#include "server/server.h"

namespace {

using namespace gdb_test;

// A failure prints the last error but does not end the test, so callers check the returned pointer
// before using it.
ComPtr<IServerObjectHelper> Helper(const server_config::ServiceConfig& config) {
    ComPtr<IServerObjectHelper> helper;
    EXPECT_EQ(server_config::CreateServerObjectHelper(config, helper.Put()), S_OK) << LastError();
    return helper;
}

// A missing property and one that is not a string both give this marker, so a comparison fails
// with a readable text and the string member is never read from a variant of another type.
std::string Property(IPropertySet* set, const char16_t* name) {
    Variant v;
    if (set->GetProperty(name, v.Put()) != S_OK || v.vt != VT_BSTR) return "<absent>";
    return BstrToUtf8(v.bstrVal);
}

// The listed names of the layer source's name map, as a caller of the layer source sees them.
std::vector<std::string> ListedNames(IServerObject* so, ComPtr<INameMap>* mapOut = nullptr) {
    ComPtr<IServiceLayerSource> source;
    EXPECT_EQ(KwCreateInstance(CLSID_ServiceLayerSource, source), S_OK);
    // The server object must be set before the workspaces are asked for, since they come from it.
    EXPECT_EQ(source->putref_ServerObject(so), S_OK);
    ComPtr<IEnumWorkspace> workspaces;
    EXPECT_EQ(source->get_Workspaces(workspaces.Put()), S_OK);
    workspaces->Reset();
    ComPtr<IWorkspace> ws;
    EXPECT_EQ(workspaces->Next(ws.Put()), S_OK);
    ComPtr<IWorkspace> none;
    // A service has exactly one workspace, so the second step must report the end of the list.
    EXPECT_EQ(workspaces->Next(none.Put()), S_FALSE);
    ComPtr<INameMap> map;
    EXPECT_EQ(source->GetNameMap(ws.Get(), map.Put()), S_OK);
    ComPtr<IEnumBSTR> names;
    map->get_Names(names.Put());
    std::vector<std::string> out;
    BString name;
    while (names->Next(name.Put()) == S_OK) out.push_back(name.Utf8());
    // The map is handed out on request for lookups that start from the listed names.
    if (mapOut) *mapOut = map;
    return out;
}

// No layers are configured here, so the service takes its tables from the data source. The layer
// count of the map interface and the names listed by the layer source must agree, both at 10.
TEST(ServiceObjects, ADataSourceAloneGivesAMapServiceOfEveryTable) {
    server_config::ServiceConfig config = server_config::ServiceConfig::ForDataSource(SamplePath());
    ComPtr<IServerObjectHelper> helper = Helper(config);
    ASSERT_TRUE(helper);
    ComPtr<IServerObject> so;
    ASSERT_EQ(helper->get_ServerObject(so.Put()), S_OK);
    BString name, type;
    so->get_ConfigurationName(name.Put());
    so->get_TypeName(type.Put());
    EXPECT_EQ(name.Utf8(), "sample");
    EXPECT_EQ(type.Utf8(), "MapServer");

    // The helper's second interface gives the server object's own properties.
    ComPtr<IServerObjectHelper2> helper2 = helper.As<IServerObjectHelper2>();
    ASSERT_TRUE(helper2);
    ComPtr<IPropertySet> props;
    ASSERT_EQ(helper2->get_ServerObjectProperties(props.Put()), S_OK);
    // The physical directory is compared with the configuration, while the virtual one is expected
    // as a fixed text.
    EXPECT_EQ(Property(props.Get(), u"OutputDir"), config.outputDir);
    EXPECT_EQ(Property(props.Get(), u"VirtualOutputDir"), "/output/");

    // A map service: its data source gives the workspace, its layers are the tables in order.
    ComPtr<IMapServer> map = so.As<IMapServer>();
    ASSERT_TRUE(map);
    LONG layers = 0;
    map->get_LayerCount(&layers);
    EXPECT_EQ(layers, 10);
    ComPtr<IServiceDataSource> source = so.As<IServiceDataSource>();
    ASSERT_TRUE(source);
    ComPtr<IWorkspace> ws;
    ASSERT_EQ(source->get_Workspace(ws.Put()), S_OK);
    ComPtr<IEnumDatasetName> names;
    EXPECT_EQ(ws->get_DatasetNames(datasetTypeAny, names.Put()), S_OK);

    std::vector<std::string> listed = ListedNames(so.Get());
    ASSERT_EQ(listed.size(), 10u);
    EXPECT_EQ(listed[0], "places");
}

// Two layers show the two ways of naming: the first has a name of its own, the second has none and
// is listed under its table's name.
TEST(ServiceObjects, AGeodataServiceListsItsConfiguredLayersWithTheirSettings) {
    server_config::ServiceConfig config;
    config.name = "folder/cities";
    config.kind = server_config::ServiceKind::GeoData;
    config.data = SamplePath();
    server_config::LayerConfig big;
    big.name = "BigCities";
    // Written in capitals on purpose: the dataset name found below is "places", so the table is
    // looked up without regard to case and reported in the spelling of the data source.
    big.table = "PLACES";
    big.definitionQuery = "pop > 500000";
    // Each pair runs from the field's own name to the alias shown for it.
    big.fieldAliases = {{"name", "CityName"}};
    big.hiddenFields = {"photo", "uid"};
    server_config::LayerConfig owners;
    owners.table = "owners";
    config.layers = {big, owners};
    ComPtr<IServerObjectHelper> helper = Helper(config);
    ASSERT_TRUE(helper);
    ComPtr<IServerObject> so;
    helper->get_ServerObject(so.Put());
    // This kind of service does not offer the map interface, so its layers are reached through the
    // layer source alone.
    EXPECT_FALSE(so.As<IMapServer>());
    BString type;
    so->get_TypeName(type.Put());
    EXPECT_EQ(type.Utf8(), "GeoDataServer");

    ComPtr<INameMap> map;
    EXPECT_EQ(ListedNames(so.Get(), &map), (std::vector<std::string>{"BigCities", "owners"}));
    BString listed(u"BigCities"), dataset, published;
    // Names are resolved in steps: the listed BigCities gives the dataset places, and that gives
    // the published name BigCities again. The table info is then asked for by the published name
    // and not by the dataset.
    ASSERT_EQ(map->GetDatasetName(listed.Get(), dataset.Put()), S_OK);
    EXPECT_EQ(dataset.Utf8(), "places");
    ASSERT_EQ(map->GetTableName(dataset.Get(), published.Put()), S_OK);
    EXPECT_EQ(published.Utf8(), "BigCities");

    ComPtr<ITableInfo> info;
    ASSERT_EQ(map.As<INameMap2>()->GetTableInfo(published.Get(), info.Put()), S_OK);
    BString query;
    info->get_DefinitionQuery(query.Put());
    EXPECT_EQ(query.Utf8(), "pop > 500000");
    ComPtr<IFieldInfoSet> fields;
    ASSERT_EQ(info->get_FieldInfos(fields.Put()), S_OK);
    LONG count = 0;
    fields->get_Count(&count);
    // Hidden fields stay in the set and are only marked as not visible, so photo and uid are part
    // of the 15.
    EXPECT_EQ(count, 15);
    for (LONG i = 0; i < count; ++i) {
        ComPtr<IFieldInfo> f;
        fields->get_Item(i, f.Put());
        BString fieldName, alias;
        VARIANT_BOOL visible = 0;
        f->get_FieldName(fieldName.Put());
        f->get_Alias(alias.Put());
        f->get_Visible(&visible);
        const std::string n = fieldName.Utf8();
        // Only the alias changes: the field called name keeps its field name and shows CityName,
        // and a field without a configured alias shows its own name.
        EXPECT_EQ(alias.Utf8(), n == "name" ? "CityName" : n) << n;
        // Comparing two truth values checks both directions: photo and uid must be hidden, and no
        // other field may be.
        EXPECT_EQ(visible == VARIANT_FALSE, n == "photo" || n == "uid") << n;
    }

    // The table info's name object opens the table, and the definition query selects rows.
    ComPtr<IName> nameObject;
    ASSERT_EQ(info->get_NameObject(nameObject.Put()), S_OK);
    ComPtr<IUnknown> opened;
    ASSERT_EQ(nameObject->Open(opened.Put()), S_OK);
    ComPtr<ITable> table = opened.As<ITable>();
    ASSERT_TRUE(table);
    // The definition query is applied here as an ordinary filter and selects the rows with object
    // ids 2 and 4. The pointer passed in belongs to query, which has to stay alive during the
    // call.
    EXPECT_EQ(Oids(table.Get(), Filter(query.View().data()).Get()), (std::vector<LONG>{2, 4}));
}

// Each layer has one wrong reference: a table, an aliased field or a hidden field that does not
// exist. The message must contain that very name, so that whoever wrote the configuration can find
// the entry.
TEST(ServiceObjects, BadLayersAreRefusedWithAClearMessage) {
    struct Case {
        server_config::LayerConfig layer;
        const char* message;
    };
    server_config::LayerConfig missing;
    missing.table = "nowhere";
    server_config::LayerConfig alias;
    alias.table = "places";
    alias.fieldAliases = {{"nosuch", "X"}};
    server_config::LayerConfig hidden;
    hidden.table = "places";
    hidden.hiddenFields = {"ghost"};
    for (const Case& c : {Case{missing, "nowhere"}, Case{alias, "nosuch"}, Case{hidden, "ghost"}}) {
        server_config::ServiceConfig config =
            server_config::ServiceConfig::ForDataSource(SamplePath());
        config.layers = {c.layer};
        ComPtr<IServerObjectHelper> helper;
        EXPECT_TRUE(FAILED(server_config::CreateServerObjectHelper(config, helper.Put())));
        // A failed creation must leave no half-built helper behind.
        EXPECT_FALSE(helper);
        EXPECT_NE(LastError().find(c.message), std::string::npos) << c.message;
    }
    // The data source itself can be at fault as well; only the failure is required here, not a
    // certain message.
    server_config::ServiceConfig config =
        server_config::ServiceConfig::ForDataSource("/no/such/data.gpkg");
    ComPtr<IServerObjectHelper> helper;
    EXPECT_TRUE(FAILED(server_config::CreateServerObjectHelper(config, helper.Put())));
}

TEST(ServiceObjects, TheDataServerInitializerOpensTheWorkspace) {
    ComPtr<IDataServerInitializer> init;
    ASSERT_EQ(KwCreateInstance(CLSID_DataServerInitializer, init), S_OK);
    ComPtr<IWorkspace> ws;
    // The workspace exists only after one of the init calls; asking earlier is an error of order
    // and gives E_UNEXPECTED. The same question to the same object succeeds after InitFromFile
    // below.
    EXPECT_EQ(init.As<IServiceDataSource>()->get_Workspace(ws.Put()), E_UNEXPECTED);
    BString path = BString::FromUtf8(SamplePath());
    ASSERT_EQ(init->InitFromFile(path.Get()), S_OK);
    ASSERT_EQ(init.As<IServiceDataSource>()->get_Workspace(ws.Put()), S_OK);
    EXPECT_TRUE(ws);
    BString bad(u"/no/such.gpkg");
    EXPECT_TRUE(FAILED(init->InitWithConnectionString(bad.Get())));

    // The layer source opens a data source as a map document.
    ComPtr<IServiceLayerSource> source;
    ASSERT_EQ(KwCreateInstance(CLSID_ServiceLayerSource, source), S_OK);
    // OpenDocument takes the place of putref_ServerObject: this source never gets a server object,
    // yet lists a workspace.
    ASSERT_EQ(source->OpenDocument(path.Get(), nullptr), S_OK);
    ComPtr<IEnumWorkspace> list;
    ASSERT_EQ(source->get_Workspaces(list.Put()), S_OK);
    ComPtr<IWorkspace> first;
    EXPECT_EQ(list->Next(first.Put()), S_OK);
}

}  // namespace

namespace {

// The path is read from the FilePath property of the set. Without that property the call is
// refused and the output stays null, and once it is set the same call on the same set succeeds.
TEST(GeoDataServerUtil, TheMapServicePathIsItsFilePath) {
    ComPtr<IPropertySet> config;
    ASSERT_EQ(KwCreateInstance(CLSID_PropertySet, config), S_OK);
    BString path;
    EXPECT_EQ(GeoDataServerUtil::GetMapServerObjectFilePath(config.Get(), path.Put()),
              E_INVALIDARG);
    EXPECT_TRUE(path.IsNull());
    Variant v(u"/data/map.gpkg");
    config->SetProperty(u"FilePath", v);
    ASSERT_EQ(GeoDataServerUtil::GetMapServerObjectFilePath(config.Get(), path.Put()), S_OK);
    EXPECT_EQ(path.Utf8(), "/data/map.gpkg");
}

}  // namespace

namespace {

using namespace gdb_test;

// The configured properties form a set of their own, which is nested in the full configuration
// beside the set of the service.
TEST(ServiceConfiguration, SetsForConstructAndBeforeStart) {
    server_config::ServiceConfig config = server_config::ServiceConfig::ForDataSource(SamplePath());
    // The umlaut checks that text survives the way from UTF-8 into a property and back.
    config.properties = {{"EnableTransactions", "false"}, {"Title", "Städte"}};
    ComPtr<IPropertySet> extension;
    ASSERT_EQ(server_config::CreateExtensionProperties(config, extension.Put()), S_OK);
    EXPECT_EQ(Property(extension.Get(), u"Title"), "Städte");
    EXPECT_EQ(Property(extension.Get(), u"EnableTransactions"), "false");

    for (auto kind : {server_config::ServiceKind::Map, server_config::ServiceKind::GeoData}) {
        // Only the kind changes between the rounds, so any difference in the result comes from it.
        config.kind = kind;
        ComPtr<IPropertySet> root;
        ASSERT_EQ(server_config::CreateServerObjectConfiguration(config, root.Put()), S_OK);
        Variant ext, service;
        ASSERT_EQ(root->GetProperty(u"vornGeoDatabaseDistributed.Ostrel", ext.Put()), S_OK);
        // The nested set is stored as an object, so its type must be checked before punkVal is
        // read and asked for its property interface.
        ASSERT_EQ(ext.vt, VT_UNKNOWN);
        EXPECT_EQ(Property(ComPtr<IUnknown>(ext.punkVal).As<IPropertySet>().Get(), u"Title"),
                  "Städte");
        // The service's set sits under a key that depends on the kind, whereas the extension's key
        // is the same for both.
        const char16_t* key = kind == server_config::ServiceKind::Map
                                  ? u"vornCarto.MapServer"
                                  : u"vornGeodatabaseDistributed.GeoDataServer";
        ASSERT_EQ(root->GetProperty(key, service.Put()), S_OK);
        ASSERT_EQ(service.vt, VT_UNKNOWN);
        ComPtr<IPropertySet> serviceSet = ComPtr<IUnknown>(service.punkVal).As<IPropertySet>();
        // Both kinds carry the data source as FilePath, under their different keys.
        EXPECT_EQ(Property(serviceSet.Get(), u"FilePath"), SamplePath());
        BString path;
        if (kind == server_config::ServiceKind::Map) {
            // For a map service the written set must also satisfy the function that reads the
            // path, which ties the writer of the configuration to its reader.
            ASSERT_EQ(GeoDataServerUtil::GetMapServerObjectFilePath(serviceSet.Get(), path.Put()),
                      S_OK);
            EXPECT_EQ(path.Utf8(), SamplePath());
        }
    }
}

}  // namespace
