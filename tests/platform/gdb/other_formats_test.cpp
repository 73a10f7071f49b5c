/*
 * Writes a small GeoJSON file, opens it as a workspace and compares plain, filtered and ordered
 * searches and a filtered count with known ids.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "gdb_test_support.h"

namespace {

using namespace gdb_test;

// A data source other than a GeoPackage: OGR's own SQL runs the where and order clauses.
TEST(OtherFormats, AGeoJsonFileIsSearchedThroughOgrSql) {
    TempDir dir;
    const std::string path = dir.Path() + "/points.geojson";
    // The stream is a temporary, closed at the end of this statement, so the file is complete
    // before it is opened.
    std::ofstream(path) << R"({"type": "FeatureCollection", "features": [
 {"type": "Feature", "properties": {"name": "b", "pop": 5}, "geometry": {"type": "Point", "coordinates": [1, 1]}},
 {"type": "Feature", "properties": {"name": "a", "pop": 50}, "geometry": {"type": "Point", "coordinates": [2, 2]}},
 {"type": "Feature", "properties": {"name": "c", "pop": 500}, "geometry": {"type": "Point", "coordinates": [3, 3]}}
]})";
    ComPtr<IWorkspace> ws;
    ASSERT_EQ(KwOpenWorkspace(path.c_str(), ws.Put()), S_OK) << LastError();
    LONG kind = -1;
    ws->get_Type(&kind);
    EXPECT_EQ(kind, workspaceTypeFileSystem);
    ComPtr<ITable> table = OpenTable(ws.Get(), "points");
    ASSERT_TRUE(table);
    // The features carry no ids, so they are numbered from 0 in file order.
    EXPECT_EQ(Oids(table.Get(), nullptr), (std::vector<LONG>{0, 1, 2}));
    HRESULT hr = S_OK;
    // The condition drops b (5) and keeps a (50) and c (500), which are ids 1 and 2 in name order.
    EXPECT_EQ(Oids(table.Get(), Filter(u"pop > 10", u"*", u"ORDER BY name").Get(), &hr),
              (std::vector<LONG>{1, 2}));
    EXPECT_EQ(hr, S_OK) << LastError();
    LONG count = 0;
    ASSERT_EQ(table->RowCount(Filter(u"pop > 10").Get(), &count), S_OK);
    EXPECT_EQ(count, 2);
    // The helper returns an empty list on failure; only hr tells an unknown column from a search
    // without hits.
    Oids(table.Get(), Filter(u"nosuch > 1").Get(), &hr);
    EXPECT_TRUE(FAILED(hr));
}

}  // namespace
