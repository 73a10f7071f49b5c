/*
 * Runs the sample data generator as a separate process, then opens the file it wrote and adds up
 * the rows of the named tables. It is skipped when the program has not been built.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "gdb_test_support.h"

namespace {

using namespace gdb_test;

// The generator writes the fixture's layers, a few thousand features in all.
TEST(SampleDataTool, WritesTheSampleDataSet) {
    const std::string tool = std::string(OSTREL_BIN_DIR) + "/ostrel-sample-data";
    if (!std::filesystem::exists(tool)) GTEST_SKIP() << tool << " is not built";
    TempDir dir;
    const std::string path = dir.Path() + "/sample.gpkg";
    // The call waits for the program to finish, so the file is complete when it is opened.
    ASSERT_EQ(std::system((tool + " " + path + " > /dev/null").c_str()), 0);
    ComPtr<IWorkspace> ws;
    ASSERT_EQ(KwOpenWorkspace(path.c_str(), ws.Put()), S_OK);
    LONG total = 0;
    for (const char* name : {"places", "roads", "parcels", "regions", "rivers", "stations",
                             "owners", "utm_sites", "empty_layer", "Städte"}) {
        LONG count = -1;
        ASSERT_EQ(OpenTable(ws.Get(), name)->RowCount(nullptr, &count), S_OK) << name;
        total += count;
    }
    // Only the sum has a lower bound, so a single table may be empty.
    EXPECT_GT(total, 4000);
    // Without a path it refuses to run.
    EXPECT_NE(std::system((tool + " > /dev/null 2>&1").c_str()), 0);
}

}  // namespace
