/*
 * Walks a real GeoPackage from its list of dataset names down to the single rows, and for tables
 * with geometry on to the extent and the coordinate system. It is skipped when the data file is
 * absent.
 */
#include "support/test_paths.h"
#include <gtest/gtest.h>

#include <filesystem>

#include "gdb_test_support.h"

namespace {

using namespace gdb_test;

const std::string kNaturalEarth = TestPath("data/natural-earth.gpkg");

// The real data set: every table opens, reads to its end with the count it reports, and every
// feature class has a non-empty extent and an EPSG code.
TEST(NaturalEarth, EveryTableReadsCompletely) {
    if (!std::filesystem::exists(kNaturalEarth)) GTEST_SKIP() << kNaturalEarth << " is not here";
    ComPtr<IWorkspace> ws;
    ASSERT_EQ(KwOpenWorkspace(kNaturalEarth.c_str(), ws.Put()), S_OK);
    ComPtr<IEnumDatasetName> names;
    ASSERT_EQ(ws->get_DatasetNames(datasetTypeAny, names.Put()), S_OK);
    int tables = 0, featureClasses = 0;
    ComPtr<IDatasetName> name;
    while (names->Next(name.Put()) == S_OK) {
        BString n;
        name->get_Name(n.Put());
        SCOPED_TRACE(n.Utf8());
        ++tables;
        ComPtr<IUnknown> opened;
        // The name object opens its table by itself, without a call to the workspace.
        ASSERT_EQ(name.As<IName>()->Open(opened.Put()), S_OK);
        ComPtr<ITable> table = opened.As<ITable>();
        LONG count = -1;
        // A null filter selects all rows, here and in the search below, so both numbers describe
        // the same selection.
        ASSERT_EQ(table->RowCount(nullptr, &count), S_OK);
        EXPECT_GT(count, 0);
        ComPtr<ICursor> cursor;
        ASSERT_EQ(table->Search(nullptr, VARIANT_TRUE, cursor.Put()), S_OK);
        LONG read = 0;
        ComPtr<IRow> row;
        HRESULT hr;
        while ((hr = cursor->NextRow(row.Put())) == S_OK) ++read;
        // A read error would end the loop too. Only S_FALSE tells that the cursor reached its
        // regular end.
        EXPECT_EQ(hr, S_FALSE);
        EXPECT_EQ(read, count);
        // Tables without geometry do not offer this interface and skip the spatial checks.
        if (ComPtr<IGeoDataset> geo = table.As<IGeoDataset>()) {
            ++featureClasses;
            ComPtr<IEnvelope> extent;
            ASSERT_EQ(geo->get_Extent(extent.Put()), S_OK);
            double xmin, ymin, xmax, ymax;
            extent->QueryCoords(&xmin, &ymin, &xmax, &ymax);
            EXPECT_LT(xmin, xmax);
            EXPECT_LT(ymin, ymax);
            ComPtr<ISpatialReference> sr;
            geo->get_SpatialReference(sr.Put());
            LONG code = 0;
            ASSERT_TRUE(sr);
            sr->get_FactoryCode(&code);
            EXPECT_GT(code, 0);
        }
    }
    // Without these lower bounds an enumeration that yields nothing would pass, as the loop would
    // never run.
    EXPECT_GE(tables, 2);
    EXPECT_GE(featureClasses, 1);
}

}  // namespace
