/*
 * Checks how LayerCatalog turns table and field names into names that can stand as XML elements,
 * and how it leads such names in a request back to the table and field. Some tests add layers one
 * by one with AddLayer; others let Build fill the catalog from a server object made from a service
 * configuration. Either way a layer's index is its place in the order of adding, so
 * GetTypeName(i), m_tableNames[i] and m_featureClasses[i] belong together. That order also decides
 * which of two colliding names stays plain and which gets an underscore appended.
 */
#include "support/test_paths.h"
#include "wfs2/intake/layer_catalog.h"

#include <gdal.h>
#include <gtest/gtest.h>
#include <ogr_api.h>
#include <ogr_srs_api.h>

#include <filesystem>

#include "com/bstr.h"
#include "core/bstring.h"
#include "gdb/field.h"
#include "gdb/table.h"
#include "gdb/versioned_workspace.h"
#include "gdb/workspace.h"
#include "server/server.h"
#include "wfs2/intake/request_checks.h"
#include "support/gpkg_fixture.h"
#include "support/temp_registry.h"
#include "wfs2/intake/exception_report.h"
#include "xml_test_support.h"

namespace {

// Failure messages are streamed as narrow text, so UTF-16 names are converted before they are
// printed.
std::string U8(std::u16string_view s) {
    return Utf16ToUtf8(s);
}

// A GeoPackage with layers whose names are not XML names.
class CatalogFixture : public ::testing::Test {
  protected:
    // Returns void because ASSERT_NE leaves the function with a plain return. A failure here ends
    // this call alone; SetUp still goes on to the next layer.
    static void MakeLayer(GDALDatasetH ds, const char* name, bool geometry) {
        OGRSpatialReferenceH sr = OSRNewSpatialReference(nullptr);
        OSRImportFromEPSG(sr, 4326);
        // A null spatial reference together with wkbNone makes an attribute-only table, which the
        // tests need for layers without a geometry property.
        OGRLayerH layer = GDALDatasetCreateLayer(ds, name, geometry ? sr : nullptr,
                                                 geometry ? wkbPoint : wkbNone, nullptr);
        // Released before the assertion, which would otherwise return early and leak it.
        OSRDestroySpatialReference(sr);
        ASSERT_NE(layer, nullptr) << name;
        for (auto [field, type] : {std::pair{"name", OFTString}, std::pair{"built", OFTDate},
                                   std::pair{"lanes", OFTInteger}}) {
            // OGR_L_CreateField copies the definition, so it can be destroyed right after the
            // call. TRUE lets the driver fall back to a near type if it cannot store the exact
            // one.
            OGRFieldDefnH defn = OGR_Fld_Create(field, type);
            OGR_L_CreateField(layer, defn, TRUE);
            OGR_Fld_Destroy(defn);
        }
    }

    void SetUp() override {
        // Drivers must be registered before GDALGetDriverByName can find one.
        GDALAllRegister();
        path = dir.Path() + "/catalog.gpkg";
        GDALDriverH driver = GDALGetDriverByName("GPKG");
        ASSERT_NE(driver, nullptr);
        // Zero size, zero bands and GDT_Unknown give a dataset for vector layers without any
        // raster.
        GDALDatasetH ds = GDALCreate(driver, path.c_str(), 0, 0, 0, GDT_Unknown, nullptr);
        ASSERT_NE(ds, nullptr);
        // The UTF-8 literal is cut before "dte" because a hex escape swallows every hex digit that
        // follows, and d is one. The last two names differ in one character that cleaning turns
        // into an underscore, so they collide on purpose.
        for (const char* name : {"Roads", "2010 Roads", "Parcels (west)",
                                 "St\xC3\xA4"
                                 "dte",
                                 "Roads_1", "Roads 1"})
            MakeLayer(ds, name, true);
        MakeLayer(ds, "owners", false);
        // Closing writes the file out, so it has to come before the workspace opens the same path.
        GDALClose(ds);
        ASSERT_EQ(KwOpenWorkspace(path.c_str(), workspace.Put()), S_OK);
        ASSERT_TRUE(SUCCEEDED(workspace.As(featureWorkspace)));
    }

    // The result code is dropped, so a caller learns of a failed open from an empty pointer and
    // has to test for it, as Add does.
    ComPtr<IFeatureClass> Open(std::u16string_view name) {
        ComPtr<IFeatureClass> featureClass;
        BString n(name);
        featureWorkspace->OpenFeatureClass(n.Get(), featureClass.Put());
        return featureClass;
    }

    // Each description pairs a field name of the table with the alias wanted for it. Calls append,
    // so the first table added in a test is index 0.
    void Add(std::u16string_view table, std::vector<LayerCatalog::FieldDescription> fields = {}) {
        ComPtr<IFeatureClass> featureClass = Open(table);
        ASSERT_TRUE(featureClass) << U8(table);
        catalog.AddLayer(table, featureClass.Get(), fields);
    }

    // "name alias" of each published field of a table, in order.
    std::vector<std::u16string> NamesAndAliases(std::u16string_view table) {
        std::vector<std::u16string> out;
        ComPtr<IFields> fields;
        catalog.GetFields(table, fields);
        // The count stays 0 when the catalog returns no field collection, so an unknown table
        // gives an empty list instead of a null access.
        LONG count = 0;
        if (fields) fields->get_FieldCount(&count);
        for (LONG i = 0; i < count; ++i) {
            ComPtr<IField> field;
            BString name, alias;
            if (SUCCEEDED(fields->get_Field(i, field.Put())) && field) {
                field->get_Name(name.Put());
                field->get_AliasName(alias.Put());
            }
            // Runs even when the field could not be read. The entry is then blank, so the failure
            // shows at its own position rather than as a shorter list.
            out.push_back(std::u16string(name.View()) + u" " + std::u16string(alias.View()));
        }
        return out;
    }

    // Declared first and so destroyed last, after the catalog and workspace pointers that refer to
    // the file inside it are gone.
    TempDir dir;
    std::string path;
    ComPtr<IWorkspace> workspace;
    ComPtr<IFeatureWorkspace> featureWorkspace;
    // gtest builds a new fixture object for each test, so every test starts with an empty catalog.
    LayerCatalog catalog;
};

TEST(LayerCatalogNames, MakeXmlName) {
    struct Case {
        std::u16string in, out;
    };
    // Each character that does not fit becomes one underscore; nothing is dropped or put in front,
    // so the length stays the same. In "2010 Roads" the leading 2 and the space are replaced,
    // giving "_010_Roads", while the digits after the first position stay. A colon is replaced
    // too, since it would read as a namespace prefix.
    const Case cases[] = {
        {u"Roads", u"Roads"},
        {u"2010 Roads", u"_010_Roads"},
        {u"Parcels (west)", u"Parcels__west_"},
        {u"1st Owner", u"_st_Owner"},
        {u"St\u00e4dte", u"St\u00e4dte"},
        {u"\u0414\u043e\u0440\u043e\u0433\u0438", u"\u0414\u043e\u0440\u043e\u0433\u0438"},
        {u"a:b/c&d<e", u"a_b_c_d_e"},
        {u"-x.1", u"_x.1"},
        {u"\u00d7\u00b7", u"__"},
        {u"", u""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(LayerCatalog::MakeXmlName(c.in), c.out) << U8(c.in);
        // An empty name would give "</>", which is no element, so the parse check is skipped for
        // it.
        if (c.out.empty()) continue;
        // The name serves as an element name.
        EXPECT_EQ(XmlParseProblem(u"<" + c.out + u"/>"), "") << U8(c.out);
    }
}

TEST_F(CatalogFixture, TypeNamesAreXmlSafeAndResolveBack) {
    for (const char16_t* table : {u"Roads", u"2010 Roads", u"Parcels (west)", u"St\u00e4dte"})
        Add(table);
    ASSERT_EQ(catalog.Count(), 4u);
    EXPECT_EQ(catalog.GetTypeName(0), u"Roads");
    EXPECT_EQ(catalog.GetTypeName(1), u"_010_Roads");
    EXPECT_EQ(catalog.GetTypeName(2), u"Parcels__west_");
    EXPECT_EQ(catalog.GetTypeName(3), u"St\u00e4dte");
    // An index past the end gives empty text rather than an error.
    EXPECT_EQ(catalog.GetTypeName(9), u"");
    for (size_t i = 0; i < catalog.Count(); ++i) {
        // The prefix is cut off before the lookup, so the name resolves with it here and without
        // it two lines below.
        EXPECT_EQ(catalog.GetTableName(u"app:" + catalog.GetTypeName(i)), catalog.m_tableNames[i]);
        ComPtr<IFeatureClass> featureClass;
        // GetFeatureClass is given a table name, so the type name is resolved first.
        catalog.GetFeatureClass(catalog.GetTableName(catalog.GetTypeName(i)), featureClass);
        EXPECT_TRUE(featureClass);
    }
    // Matching ignores case, surrounding blanks and the prefix, and the answer is the catalog's
    // own spelling, not the one asked for. An unknown name gives empty text.
    EXPECT_EQ(catalog.GetTableName(u"ROADS"), u"Roads");
    EXPECT_EQ(catalog.GetTableName(u" app:roads "), u"Roads");
    EXPECT_EQ(catalog.GetTableName(u"app:st\u00c4dte"), u"St\u00e4dte");
    EXPECT_EQ(catalog.GetTableName(u"rivers"), u"");
}

TEST_F(CatalogFixture, NamesCleaningToTheSameTextStayApart) {
    // "Roads_1" comes first and keeps its name. "Roads 1" cleans to the same text, so it becomes
    // "Roads_1_". Swapping the two calls would swap the names.
    Add(u"Roads_1");
    Add(u"Roads 1");
    EXPECT_EQ(catalog.GetTypeName(0), u"Roads_1");
    EXPECT_EQ(catalog.GetTypeName(1), u"Roads_1_");
    EXPECT_EQ(catalog.GetTableName(u"Roads_1"), u"Roads_1");
    EXPECT_EQ(catalog.GetTableName(u"Roads_1_"), u"Roads 1");
}

TEST_F(CatalogFixture, ValidateTypeName) {
    Add(u"Roads");
    ExceptionReport report;
    // On success the stored spelling is returned and the report is left untouched. The same report
    // is used for the refused name below, so its count going from 0 to 1 belongs to that second
    // call.
    EXPECT_EQ(catalog.validateTypeName(u"app:roads", &report), u"Roads");
    EXPECT_EQ(report.Count(), 0u);
    EXPECT_EQ(catalog.validateTypeName(u"app:rivers", &report), u"");
    // Fatal on a mismatch, because the lines below index the report's lists at 0.
    ASSERT_EQ(report.Count(), 1u);
    EXPECT_EQ(report.m_sources[0], u"validateTypeName");
    EXPECT_EQ(report.m_exceptionCodes[0], u"InvalidParameterValue");
    EXPECT_EQ(report.m_locators[0], u"typeNames");
    // The message quotes the value as it was requested, prefix included.
    EXPECT_EQ(report.m_texts[0], u"TypeName has invalid value 'app:rivers'.");
    EXPECT_EQ(report.m_httpStatuses[0], u"400");
}

TEST_F(CatalogFixture, PropertyNamesAreUniquePerType) {
    // Aliases are cleaned and then made unique in the order given. "name" takes Name, "built"
    // finds it taken and gets Name_, and "fid" finds both taken and gets Name__. "Na me" cleans to
    // Na_me, which is still free. The published fields follow this order and not that of the
    // table's columns.
    Add(u"Roads", {{u"name", u"Name"},
                   {u"built", u"Name"},
                   {u"lanes", u"Na me"},
                   {u"fid", u"Name"},
                   {u"missing", u"Gone"},
                   {u"geom", u"1st Shape"}});
    // The field the class lacks is left out.
    EXPECT_EQ(NamesAndAliases(u"roads"),
              (std::vector<std::u16string>{u"name Name", u"built Name_", u"lanes Na_me",
                                           u"fid Name__", u"geom _st_Shape"}));
    // GetFieldName goes from property to table field and GetPropertyName goes the other way. Both
    // give empty text for a name they cannot resolve.
    EXPECT_EQ(catalog.GetFieldName(u"Roads", u"app:Name_"), u"built");
    EXPECT_EQ(catalog.GetFieldName(u"Roads", u"Na_me"), u"lanes");
    EXPECT_EQ(catalog.GetPropertyName(u"Roads", u"lanes"), u"Na_me");
    EXPECT_EQ(catalog.GetPropertyName(u"Roads", u"nothing"), u"");
    // Text fields give "quote" and date fields "date". Empty text stands for a number but also for
    // an unknown field or layer, so it cannot be used to test whether a field exists.
    EXPECT_EQ(catalog.GetFieldQuoting(u"app:Roads", u"name"), u"quote");
    EXPECT_EQ(catalog.GetFieldQuoting(u"Roads", u"built"), u"date");
    EXPECT_EQ(catalog.GetFieldQuoting(u"Roads", u"lanes"), u"");
    EXPECT_EQ(catalog.GetFieldQuoting(u"Roads", u"nothing"), u"");
    EXPECT_EQ(catalog.GetFieldQuoting(u"Rivers", u"name"), u"");
    EXPECT_EQ(catalog.GetGeometryFieldName(u"Roads"), u"geom");
    // The object-id field is described but is no property a request can name.
    EXPECT_EQ(catalog.GetFieldName(u"Roads", u"Name__"), u"");
    EXPECT_EQ(catalog.GetOidFieldName(u"Roads"), u"fid");
    // The position in the table, where fid is the first column, not the position among the
    // descriptions, where it is fourth. As 0 is a valid index, an unknown layer gives -1.
    EXPECT_EQ(catalog.GetOidFieldIndex(u"Roads"), 0);
    EXPECT_EQ(catalog.GetOidFieldIndex(u"Rivers"), -1);
    EXPECT_EQ(catalog.GetOidFieldName(u"Rivers"), u"");
}

// Field lookups and the aliases' uniqueness both ignore case, Latin-1 letters included; the
// table's own spelling of a field name is kept.
TEST_F(CatalogFixture, FieldsAndAliasesMatchWithoutCase) {
    // NAME equals the taken Name apart from case, so it becomes NAME_. Then name_ collides with
    // NAME_ and becomes name__. The small a-umlaut collides with the capital one in the same way
    // and gets one underscore.
    Add(u"Roads", {{u"NAME", u"Name"},
                   {u"Built", u"NAME"},
                   {u"LANES", u"\u00c4ra"},
                   {u"FID", u"\u00e4ra"},
                   {u"Geom", u"name_"}});
    EXPECT_EQ(NamesAndAliases(u"Roads"),
              (std::vector<std::u16string>{u"name Name", u"built NAME_", u"lanes \u00c4ra",
                                           u"fid \u00e4ra_", u"geom name__"}));
}

TEST_F(CatalogFixture, OneEditableWorkspaceIsCommon) {
    // Without layers there is no workspace to have in common.
    EXPECT_FALSE(catalog.HasCommonWorkspace());
    Add(u"Roads");
    Add(u"2010 Roads");
    // A GeoPackage open for writing takes multi-user edits; a read-only one does not (below).
    EXPECT_TRUE(catalog.HasCommonWorkspace());
}

TEST(LayerCatalogNaturalEarth, EveryLayerResolvesBack) {
    ComPtr<IWorkspace> workspace;
    ASSERT_EQ(KwOpenWorkspace(TestPath("data/natural-earth.gpkg").c_str(), workspace.Put()), S_OK);
    ComPtr<IFeatureWorkspace> features;
    ASSERT_TRUE(SUCCEEDED(workspace.As(features)));
    LayerCatalog catalog;
    for (const char16_t* name :
         {u"countries", u"states_provinces", u"lakes", u"populated_places", u"rivers",
          u"populated_places_50m", u"rivers_50m", u"airports", u"ports", u"ports_webmercator"}) {
        ComPtr<IFeatureClass> featureClass;
        BString n(name);
        ASSERT_EQ(features->OpenFeatureClass(n.Get(), featureClass.Put()), S_OK) << U8(name);
        catalog.AddLayer(name, featureClass.Get(), {{u"name", u"name"}, {u"geom", u"geom"}});
    }
    for (size_t i = 0; i < catalog.Count(); ++i) {
        // These table names are XML names already, so cleaning must leave them unchanged.
        EXPECT_EQ(catalog.GetTypeName(i), catalog.m_tableNames[i]);
        // The prefix differs from the "app:" of the other tests and is cut off just the same.
        EXPECT_EQ(catalog.GetTableName(u"ne:" + catalog.GetTypeName(i)), catalog.m_tableNames[i]);
        EXPECT_EQ(catalog.GetGeometryFieldName(catalog.GetTypeName(i)), u"geom");
    }
}

// Uses EXPECT because ASSERT cannot be used in a function that returns a value. A failure comes
// back as a null pointer, which callers have to assert on. The helper is released on return, and
// the server object is used after that.
ComPtr<IServerObject> ServerObjectFor(const server_config::ServiceConfig& config) {
    ComPtr<IServerObjectHelper> helper;
    EXPECT_EQ(server_config::CreateServerObjectHelper(config, helper.Put()), S_OK);
    ComPtr<IServerObject> serverObject;
    if (helper) helper->get_ServerObject(serverObject.Put());
    return serverObject;
}

TEST_F(CatalogFixture, BuildFromTheHostsService) {
    server_config::ServiceConfig config;
    config.data = path;
    server_config::LayerConfig roads;
    // No name is set, so the layer is published under its table name.
    roads.table = "2010 Roads";
    roads.fieldAliases = {{"name", "Street name"}, {"lanes", "1st lanes"}};
    roads.hiddenFields = {"built"};
    server_config::LayerConfig cities;
    // This name replaces the table name towards clients. The catalog then knows the layer by it,
    // and the database table is named in the configuration alone.
    cities.name =
        "Gro\xC3\x9F St\xC3\xA4"
        "dte";
    cities.table =
        "St\xC3\xA4"
        "dte";
    server_config::LayerConfig owners;  // no geometry: published without a geometry property
    owners.table = "owners";
    config.layers = {roads, cities, owners};
    ComPtr<IServerObject> serverObject = ServerObjectFor(config);
    ASSERT_TRUE(serverObject);

    catalog.Build(serverObject.Get());
    ASSERT_EQ(catalog.Count(), 3u);
    EXPECT_EQ(catalog.GetTypeName(2), u"owners");
    // A table without geometry still has a feature class in the catalog; just its geometry field
    // name is empty.
    EXPECT_TRUE(catalog.m_featureClasses[2]);
    EXPECT_EQ(catalog.GetGeometryFieldName(u"owners"), u"");
    EXPECT_EQ(catalog.GetOidFieldName(u"owners"), u"fid");
    EXPECT_EQ(catalog.m_tableNames[0], u"2010 Roads");
    EXPECT_EQ(catalog.GetTypeName(0), u"_010_Roads");
    // m_tableNames holds the configured layer name here, not the database table that the layer
    // reads.
    EXPECT_EQ(catalog.m_tableNames[1], u"Gro\u00df St\u00e4dte");
    EXPECT_EQ(catalog.GetTypeName(1), u"Gro\u00df_St\u00e4dte");
    EXPECT_EQ(catalog.GetTableName(u"app:GRO\u00df_ST\u00c4DTE"), u"Gro\u00df St\u00e4dte");
    // The layer can be named by its table name, as here, or by its cleaned type name, as in the
    // geometry lookup below.
    EXPECT_EQ(catalog.GetFieldName(u"2010 Roads", u"Street_name"), u"name");
    EXPECT_EQ(catalog.GetFieldName(u"2010 Roads", u"_st_lanes"), u"lanes");
    EXPECT_EQ(catalog.GetPropertyName(u"2010 Roads", u"name"), u"Street_name");
    // A field the service hides is no property.
    EXPECT_EQ(catalog.GetFieldName(u"2010 Roads", u"built"), u"");
    EXPECT_EQ(catalog.GetGeometryFieldName(u"_010_Roads"), u"geom");
    ComPtr<IFields> fields;
    catalog.GetFields(u"2010 roads", fields);
    ASSERT_TRUE(fields);
    LONG count = 0;
    fields->get_FieldCount(&count);
    for (LONG i = 0; i < count; ++i) {
        ComPtr<IField> field;
        fields->get_Field(i, field.Put());
        BString name, alias;
        field->get_Name(name.Put());
        field->get_AliasName(alias.Put());
        // Checked for each field in the collection, published or not, so hidden fields need
        // well-formed aliases as well.
        EXPECT_EQ(XmlParseProblem(u"<" + std::u16string(alias.View()) + u"/>"), "");
        // The object id and the hidden field may be in the collection, so code that walks it has
        // to ask IsFieldPublished before it shows a field.
        if (name.View() == u"built" || name.View() == u"fid")
            EXPECT_FALSE(IsFieldPublished(field.Get())) << U8(name.View());
        else
            EXPECT_TRUE(IsFieldPublished(field.Get())) << U8(name.View());
    }
}

// The catalog of the natural-earth data, opened read-only as a service that never edits opens it,
// and from a writable copy: both list every table; only the writable one takes edits.
TEST(LayerCatalogNaturalEarth, BuildListsEveryTable) {
    TempDir dir;
    const std::string copy = dir.Path() + "/natural-earth.gpkg";
    std::filesystem::copy_file(TestPath("data/natural-earth.gpkg"), copy);
    // copy_file can carry over a read-only mode from the source, and the editable case needs a
    // file it can write. The add option leaves the other permission bits alone.
    std::filesystem::permissions(copy, std::filesystem::perms::owner_write,
                                 std::filesystem::perm_options::add);
    struct Case {
        std::string data;
        bool editable;
    };
    for (const Case& c : {Case{KwReadOnlyConnection(TestPath("data/natural-earth.gpkg")), false},
                          Case{copy, true}}) {
        // Both rounds run the same checks, so the trace tells which data source a failure belongs
        // to.
        SCOPED_TRACE(c.data);
        ComPtr<IServerObject> serverObject =
            ServerObjectFor(server_config::ServiceConfig::ForDataSource(c.data));
        ASSERT_TRUE(serverObject);
        LayerCatalog catalog;
        catalog.Build(serverObject.Get());
        // A lower bound, so tables can be added to the data set without breaking the test.
        EXPECT_GE(catalog.Count(), 10u);
        for (size_t i = 0; i < catalog.Count(); ++i) {
            const std::u16string type = catalog.GetTypeName(i);
            EXPECT_EQ(XmlParseProblem(u"<" + type + u"/>"), "") << U8(type);
            EXPECT_EQ(catalog.GetTableName(type), catalog.m_tableNames[i]);
            ExceptionReport report;
            EXPECT_EQ(catalog.validateTypeName(u"ne:" + type, &report), type);
            // The attribute-only table is published too, without a geometry property.
            EXPECT_EQ(catalog.GetGeometryFieldName(type), type == u"country_codes" ? u"" : u"geom")
                << U8(type);
            EXPECT_EQ(catalog.GetOidFieldName(catalog.m_tableNames[i]), u"fid");
        }
        // Without editing support there are no transactions.
        EXPECT_EQ(catalog.HasCommonWorkspace(), c.editable);
    }
}

// Every published type and property of the sample data set is an XML name that leads back to
// its table and field.
TEST(LayerCatalogSample, TypesAndPropertiesResolveBack) {
    TempDir dir;
    const std::string path = dir.Path() + "/sample.gpkg";
    std::string error;
    ASSERT_TRUE(gpkg_fixture::WriteSample(path, &error)) << error;
    // The sample's layers as a service publishes them under names that are no XML names.
    server_config::ServiceConfig config = server_config::ServiceConfig::ForDataSource(path);
    server_config::LayerConfig places;
    places.table = gpkg_fixture::kPoints;
    places.name =
        "Orte 2010 (St\xC3\xA4"
        "dte)";
    places.fieldAliases = {{"name", "Place name"}, {"pop", "Einwohner/km\xC2\xB2"}};
    server_config::LayerConfig roads;
    roads.table = gpkg_fixture::kLines;
    roads.name = "1st roads";
    server_config::LayerConfig utm;
    utm.table = gpkg_fixture::kProjected;
    // Replaces the whole layer list, so exactly these three are published, in this order.
    config.layers = {places, roads, utm};
    ComPtr<IServerObject> serverObject = ServerObjectFor(config);
    ASSERT_TRUE(serverObject);
    LayerCatalog catalog;
    catalog.Build(serverObject.Get());
    ASSERT_EQ(catalog.Count(), 3u);
    // The space and the bracket before the umlaut word each become an underscore, hence the double
    // one. The digits stay because they are not in first position.
    EXPECT_EQ(catalog.GetTypeName(0), u"Orte_2010__St\u00e4dte_");
    EXPECT_EQ(catalog.GetTypeName(1), u"_st_roads");
    // The slash and the superscript two are both replaced, so "Einwohner/km²" becomes
    // "Einwohner_km_".
    EXPECT_EQ(catalog.GetFieldName(u"Orte 2010 (St\u00e4dte)", u"Einwohner_km_"), u"pop");
    // Proves that the loops met a configured alias; without it they would also pass if the aliases
    // were ignored.
    bool sawAlias = false;
    for (size_t i = 0; i < catalog.Count(); ++i) {
        const std::u16string type = catalog.GetTypeName(i);
        const std::u16string& table = catalog.m_tableNames[i];
        EXPECT_EQ(XmlParseProblem(u"<" + type + u"/>"), "") << U8(type);
        EXPECT_EQ(catalog.GetTableName(u"app:" + type), table);
        ComPtr<IFields> fields;
        catalog.GetFields(table, fields);
        ASSERT_TRUE(fields);
        LONG count = 0;
        fields->get_FieldCount(&count);
        for (LONG k = 0; k < count; ++k) {
            ComPtr<IField> field;
            fields->get_Field(k, field.Put());
            BString name, alias;
            field->get_Name(name.Put());
            field->get_AliasName(alias.Put());
            const std::u16string property(alias.View());
            EXPECT_EQ(XmlParseProblem(u"<" + property + u"/>"), "") << U8(property);
            // Holds for every field in the collection. The way back is checked for published
            // fields alone, since a request cannot name the others.
            EXPECT_EQ(catalog.GetPropertyName(table, name.View()), property);
            if (IsFieldPublished(field.Get())) {
                EXPECT_EQ(catalog.GetFieldName(table, u"app:" + property), name.View());
            }
            sawAlias = sawAlias || property == u"Place_name";
        }
    }
    EXPECT_TRUE(sawAlias);
}

TEST(LayerCatalogNaturalEarth, NoServerObjectGivesAnEmptyCatalog) {
    LayerCatalog catalog;
    // A null server object is accepted and leaves the catalog empty.
    catalog.Build(nullptr);
    EXPECT_EQ(catalog.Count(), 0u);
    EXPECT_FALSE(catalog.HasCommonWorkspace());
}

}  // namespace
