/*
 * Opens the sample data source and checks what a workspace tells its clients: the datasets it
 * lists, the tables it opens by name, its SQL syntax and the extents of its layers. Listing,
 * opening and the full name of a table have to lead to the same objects, which the tests follow in
 * a circle. Failed opens are checked for the error text as well as the code. Apart from one small
 * text file, the tests only read.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>

#include "gdb_test_support.h"
#include "geometry/all.h"

namespace {

using namespace gdb_test;

// Collects the enumeration into a map, so the order in which names arrive does not matter to a
// comparison. The loop ends at the first result other than S_OK.
std::map<std::string, LONG> DatasetTypes(IWorkspace* ws, LONG type = datasetTypeAny) {
    std::map<std::string, LONG> out;
    ComPtr<IEnumDatasetName> names;
    // An expectation is used because a fatal assertion can only stand in a function that returns
    // void.
    EXPECT_EQ(ws->get_DatasetNames(type, names.Put()), S_OK);
    ComPtr<IDatasetName> name;
    while (names->Next(name.Put()) == S_OK) {
        BString n;
        LONG t = 0;
        name->get_Name(n.Put());
        name->get_Type(&t);
        out[n.Utf8()] = t;
    }
    return out;
}

TEST(Workspace, ListsEveryTableWithItsDatasetType) {
    ComPtr<IWorkspace> ws = OpenSample();
    std::map<std::string, LONG> types = DatasetTypes(ws.Get());
    const std::map<std::string, LONG> expected = {
        {"places", datasetTypeFeatureClass},    {"roads", datasetTypeFeatureClass},
        {"parcels", datasetTypeFeatureClass},   {"regions", datasetTypeFeatureClass},
        {"rivers", datasetTypeFeatureClass},    {"stations", datasetTypeFeatureClass},
        {"utm_sites", datasetTypeFeatureClass}, {"empty_layer", datasetTypeFeatureClass},
        {"owners", datasetTypeTable},           {"Städte", datasetTypeFeatureClass}};
    // Comparing whole maps also catches a table that should not be listed, not just a missing one.
    EXPECT_EQ(types, expected);
    // The filter must leave out the feature classes: of the tables in the sample, only owners has
    // no geometry.
    EXPECT_EQ(DatasetTypes(ws.Get(), datasetTypeTable),
              (std::map<std::string, LONG>{{"owners", datasetTypeTable}}));
    LONG kind = -1;
    ws->get_Type(&kind);
    EXPECT_EQ(kind, workspaceTypeLocalDatabase);
}

TEST(Workspace, ADatasetHasOneNameObjectThatOpensTheSameTable) {
    ComPtr<IWorkspace> ws = OpenSample();
    ComPtr<IEnumDatasetName> names;
    ws->get_DatasetNames(datasetTypeAny, names.Put());
    ComPtr<IDatasetName> first;
    ASSERT_EQ(names->Next(first.Put()), S_OK);
    BString name;
    first->get_Name(name.Put());

    ComPtr<IName> nameObject = first.As<IName>();
    ASSERT_TRUE(nameObject);
    EXPECT_TRUE(first.As<ITableName>());
    ComPtr<IUnknown> opened;
    ASSERT_EQ(nameObject->Open(opened.Put()), S_OK);
    ComPtr<ITable> byName = OpenTable(ws.Get(), name.Utf8().c_str());
    // Compares object identity rather than content: the name object and OpenTable have to give the
    // same table, not two that look alike.
    EXPECT_TRUE(KwIsSameObject(opened.Get(), byName.Get()));

    // The table's full name is that very name object, and so is a second enumeration's.
    ComPtr<IName> fullName;
    ASSERT_EQ(byName.As<IDataset>()->get_FullName(fullName.Put()), S_OK);
    // This closes the circle from name to table and back to the name.
    EXPECT_TRUE(KwIsSameObject(fullName.Get(), first.Get()));
    ComPtr<IEnumDatasetName> again;
    ws->get_DatasetNames(datasetTypeAny, again.Put());
    ComPtr<IDatasetName> firstAgain;
    again->Next(firstAgain.Put());
    EXPECT_TRUE(KwIsSameObject(firstAgain.Get(), first.Get()));

    ComPtr<IWorkspace> tableWs;
    ASSERT_EQ(byName.As<IDataset>()->get_Workspace(tableWs.Put()), S_OK);
    EXPECT_TRUE(KwIsSameObject(tableWs.Get(), ws.Get()));
}

TEST(Workspace, TablesOpenByNameWithoutCaseAndUnknownNamesFailWithAMessage) {
    ComPtr<IWorkspace> ws = OpenSample();
    ComPtr<IFeatureWorkspace> fws = ws.As<IFeatureWorkspace>();
    ComPtr<ITable> table;
    BString upper(u"PLACES"), missing(u"nowhere"), owners(u"owners");
    EXPECT_EQ(fws->OpenTable(upper.Get(), table.Put()), S_OK);
    EXPECT_EQ(fws->OpenTable(missing.Get(), table.Put()), GDB_E_TABLE_NOT_FOUND);
    // The message has to contain the name that was asked for, so the caller can tell which table
    // is missing.
    EXPECT_NE(LastError().find("nowhere"), std::string::npos);
    // A table without geometry opens as a feature class without a shape field; the table itself
    // still says it is none.
    ComPtr<IFeatureClass> fc;
    EXPECT_EQ(fws->OpenFeatureClass(owners.Get(), fc.Put()), S_OK);
    ASSERT_TRUE(fc);
    BString shape;
    EXPECT_EQ(fc->get_ShapeFieldName(shape.Put()), S_OK);
    EXPECT_TRUE(shape.IsEmpty());
    LONG rows = -1;
    EXPECT_EQ(fc->FeatureCount(nullptr, &rows), S_OK);
    EXPECT_GT(rows, 0);
    // The pointer is a feature class, yet asking the object for that interface gives nothing. Code
    // that tests for it therefore still treats owners as a plain table.
    EXPECT_FALSE(fc.As<IFeatureClass>());
    EXPECT_EQ(fws->OpenFeatureClass(missing.Get(), fc.Put()), GDB_E_TABLE_NOT_FOUND);
    // The pointer held owners before the failed call, so this shows that a failure clears the
    // result and leaves no stale object in it.
    EXPECT_FALSE(fc);
}

TEST(Workspace, NamesOutsideAsciiOpenAndQuery) {
    ComPtr<IWorkspace> ws = OpenSample();
    // The name is given in capitals, with Ä for ä. SQLite's built-in case folding covers ASCII
    // only, so a match has to fold the wider letters itself.
    ComPtr<ITable> cities = OpenTable(ws.Get(), "STÄDTE");
    ASSERT_TRUE(cities);
    BString name;
    cities.As<IDataset>()->get_Name(name.Put());
    EXPECT_EQ(name.Utf8(), "Städte");
    EXPECT_EQ(Oids(cities.Get(), Filter(u"\"Größe\" > 500", u"Größe").Get()),
              (std::vector<LONG>{1}));
    LONG index = -1;
    // The ß stays as it is among capitals: its usual upper-case form SS would be a different name
    // with one more letter.
    BString upper(u"GRÖßE");
    cities->FindField(upper.Get(), &index);
    EXPECT_EQ(index, 2);
}

TEST(Workspace, ObjectClassIdsAreDistinctAndStableAcrossReopening) {
    std::map<std::string, LONG> first, second;
    // Each round opens the source anew, so equal maps mean that the ids do not depend on one
    // particular workspace object.
    for (auto* ids : {&first, &second}) {
        ComPtr<IWorkspace> ws = OpenSample();
        for (const auto& [name, type] : DatasetTypes(ws.Get())) {
            LONG id = -1;
            ASSERT_EQ(OpenTable(ws.Get(), name.c_str()).As<IObjectClass>()->get_ObjectClassID(&id),
                      S_OK);
            (*ids)[name] = id;
        }
    }
    EXPECT_EQ(first, second);
    std::set<LONG> distinct;
    for (const auto& [name, id] : first) {
        EXPECT_GT(id, 0) << name;
        distinct.insert(id);
    }
    // A set drops repeated values, so it is as large as the map only if no two tables share an id.
    EXPECT_EQ(distinct.size(), first.size());
}

TEST(Workspace, AMissingDataSourceFailsWithItsName) {
    ComPtr<IWorkspace> ws;
    EXPECT_TRUE(FAILED(KwOpenWorkspace("/nonexistent/none.gpkg", ws.Put())));
    // A failed open leaves no workspace behind, so the caller has nothing to release.
    EXPECT_FALSE(ws);
    EXPECT_NE(LastError().find("/nonexistent/none.gpkg"), std::string::npos);
}

TEST(Workspace, ADataSourceThatCannotBeOpenedSaysWhy) {
    TempDir dir;
    std::string text = dir.Path() + "/notes.gpkg";
    // The file has the right extension and the wrong content, which separates "cannot be read"
    // from "does not exist". The temporary stream closes here, before the file is opened.
    std::ofstream(text) << "not a GeoPackage\n";
    // The last case puts a path below a regular file. Nothing can exist there, so the reason is
    // the missing path and not the unreadable file above it.
    struct Case {
        std::string path;
        const char* why;
    } cases[] = {
        {"/nonexistent/none.gpkg", "it does not exist"},
        {text, "it is not a data source this server can read"},
        {text + "/inside.gpkg", "it does not exist"},
    };
    for (const Case& c : cases) {
        ComPtr<IWorkspace> ws;
        EXPECT_TRUE(FAILED(KwOpenWorkspace(c.path.c_str(), ws.Put()))) << c.path;
        std::string error = LastError();
        // The expected fragment joins path and reason, so a right reason given for the wrong path
        // fails too.
        EXPECT_NE(error.find("'" + c.path + "': " + c.why), std::string::npos) << error;
    }
}

TEST(Workspace, SqlSyntaxGivesTheDialectsCharactersAndSplitsNames) {
    // The workspace is a temporary, and the interface reference alone keeps the object alive for
    // the rest of the test.
    ComPtr<ISQLSyntax> syntax = OpenSample().As<ISQLSyntax>();
    ASSERT_TRUE(syntax);
    struct Case {
        LONG code;
        const char16_t* text;
    } cases[] = {{sqlWildcardManyMatch, u"%"},
                 {sqlWildcardSingleMatch, u"_"},
                 {sqlDelimitedIdentifierPrefix, u"\""},
                 {sqlDelimitedIdentifierSuffix, u"\""},
                 {sqlEscapeKeySuffix, u""},
                 {sqlEscapeKeyPrefix, u""}};
    for (const Case& c : cases) {
        BString text;
        ASSERT_EQ(syntax->GetSpecialCharacter(c.code, text.Put()), S_OK);
        EXPECT_EQ(text.View(), c.text) << c.code;
    }
    BString ignored;
    // A code outside the known set is an argument error, not an empty text with S_OK.
    EXPECT_EQ(syntax->GetSpecialCharacter(99, ignored.Put()), E_INVALIDARG);

    BString db, owner, table;
    // Dots separate the parts only outside quotes: this splits into gis, dbo.x and roads, and the
    // quotes themselves are dropped.
    BString full(u"gis.\"dbo.x\".roads");
    ASSERT_EQ(syntax->ParseTableName(full.Get(), db.Put(), owner.Put(), table.Put()), S_OK);
    EXPECT_EQ(db.View(), u"gis");
    EXPECT_EQ(owner.View(), u"dbo.x");
    EXPECT_EQ(table.View(), u"roads");
    BString plain(u"roads");
    ASSERT_EQ(syntax->ParseTableName(plain.Get(), db.Put(), owner.Put(), table.Put()), S_OK);
    // The same strings held gis and dbo.x a moment ago, so parts missing from a plain name have to
    // be written as empty and not left as they were.
    EXPECT_EQ(db.View(), u"");
    EXPECT_EQ(owner.View(), u"");
    EXPECT_EQ(table.View(), u"roads");
    BString qualified;
    BString spaced(u"my table");
    ASSERT_EQ(syntax->QualifyTableName(nullptr, nullptr, spaced.Get(), qualified.Put()), S_OK);
    // Absent qualifiers leave no dots behind, and the space in the name makes the quotes
    // necessary.
    EXPECT_EQ(qualified.View(), u"\"my table\"");
}

TEST(Workspace, ExtentsOfFeatureClasses) {
    ComPtr<IWorkspace> ws = OpenSample();
    ComPtr<IEnvelope> extent;
    ASSERT_EQ(OpenTable(ws.Get(), "places").As<IGeoDataset>()->get_Extent(extent.Put()), S_OK);
    double xmin, ymin, xmax, ymax;
    ASSERT_EQ(extent->QueryCoords(&xmin, &ymin, &xmax, &ymax), S_OK);
    EXPECT_DOUBLE_EQ(xmin, -87.9);
    EXPECT_DOUBLE_EQ(ymin, 0);
    EXPECT_DOUBLE_EQ(xmax, 139.69);
    EXPECT_DOUBLE_EQ(ymax, 50.06);
    ComPtr<ISpatialReference> sr;
    extent->get_SpatialReference(sr.Put());
    LONG code = 0;
    ASSERT_TRUE(sr);
    sr->get_FactoryCode(&code);
    // 4326 is the EPSG code for WGS 84 longitude and latitude, which fits the degrees above.
    EXPECT_EQ(code, 4326);

    ASSERT_EQ(OpenTable(ws.Get(), "utm_sites").As<IGeoDataset>()->get_Extent(extent.Put()), S_OK);
    extent->QueryCoords(&xmin, &ymin, &xmax, &ymax);
    EXPECT_DOUBLE_EQ(xmin, 500000);
    EXPECT_DOUBLE_EQ(ymax, 5010000);
    ComPtr<ISpatialReference> utm;
    OpenTable(ws.Get(), "utm_sites").As<IGeoDataset>()->get_SpatialReference(utm.Put());
    utm->get_FactoryCode(&code);
    // 32633 is UTM zone 33 north, in metres, where an easting of 500000 lies on the central
    // meridian.
    EXPECT_EQ(code, 32633);

    // A layer without rows still answers with S_OK and an envelope marked empty, so callers have
    // to ask get_IsEmpty before they use the coordinates.
    ASSERT_EQ(OpenTable(ws.Get(), "empty_layer").As<IGeoDataset>()->get_Extent(extent.Put()), S_OK);
    VARIANT_BOOL empty = VARIANT_FALSE;
    extent->get_IsEmpty(&empty);
    EXPECT_EQ(empty, VARIANT_TRUE);
}

}  // namespace
