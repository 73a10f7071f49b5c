/*
 * Checks the text of the SQL that gdb::BuildSearchPlan composes from a query filter; no statement
 * is run here. The fixture opens the parcels table of the sample, one helper builds spatial
 * filters and another turns a filter into its SQL. The tests compare that text literally, so a
 * change in quoting, spacing or column order shows up here.
 */
#include <gtest/gtest.h>

#include "gdb/ogr_table.h"
#include "gdb/search_plan.h"
#include "gdb_test_support.h"

namespace {

using namespace gdb_test;

// The SQL a search runs: R-tree prefilter for relations that need the boxes to meet, never for
// disjointness; ties of an order broken by the object id; only fetched columns selected.
class SearchPlanSql : public testing::Test {
  protected:
    void SetUp() override {
        ws_ = OpenSample();
        table_ = OpenTable(ws_.Get(), "parcels");
        // The plan builder needs the concrete class behind the interface. This pointer owns
        // nothing and is valid as long as table_ holds the object.
        ogr_ = dynamic_cast<gdb::OgrTable*>(table_.Get());
        ASSERT_TRUE(ogr_);
    }
    std::string Sql(IQueryFilter* filter) {
        gdb::SearchPlan plan;
        EXPECT_EQ(gdb::BuildSearchPlan(*ogr_, filter, false, plan), S_OK) << LastError();
        return plan.sql;
    }
    // Only the label is fetched, so a geometry column in the SQL must come from the spatial test.
    // The box has the spatial reference of the table.
    ComPtr<IQueryFilter> Spatial(LONG relation, const char16_t* pattern) {
        ComPtr<IQueryFilter> f = Filter(u"", u"label", nullptr, true);
        ComPtr<IEnvelope> box;
        EXPECT_EQ(KwCreateInstance(CLSID_EnvelopeGeometry, box), S_OK);
        box->PutCoords(1, 2, 3, 4);
        ComPtr<ISpatialReference> sr;
        table_.As<IGeoDataset>()->get_SpatialReference(sr.Put());
        box->putref_SpatialReference(sr.Get());
        ComPtr<ISpatialFilter> s = f.As<ISpatialFilter>();
        s->putref_Geometry(box.Get());
        s->put_SpatialRel(relation);
        BString p(pattern);
        s->put_SpatialRelDescription(p.Get());
        return f;
    }
    ComPtr<IWorkspace> ws_;
    ComPtr<ITable> table_;
    gdb::OgrTable* ogr_ = nullptr;
};

TEST_F(SearchPlanSql, SelectsOnlyTheFetchedColumns) {
    EXPECT_EQ(Sql(Filter(u"", u"label").Get()), "SELECT \"fid\", \"label\" FROM \"parcels\"");
    EXPECT_EQ(Sql(nullptr), "SELECT \"fid\", \"geom\", \"label\", \"value\" FROM \"parcels\"");
    EXPECT_EQ(Sql(Filter(u"value > 1", u"label", u"ORDER BY label DESC").Get()),
              "SELECT \"fid\", \"label\" FROM \"parcels\" WHERE (value > 1) ORDER BY label DESC, "
              "\"fid\"");
}

TEST_F(SearchPlanSql, TheRtreePrefiltersOnlyRelationsThatNeedTheBoxesToMeet) {
    // Two boxes meet when each starts before the other ends: for the box 1, 2 to 3, 4 that is minx
    // <= 3, maxx >= 1, miny <= 4 and maxy >= 2.
    const std::string rtree =
        "\"fid\" IN (SELECT id FROM \"rtree_parcels_geom\" WHERE minx <= 3 AND maxx >= 1 AND miny "
        "<= 4 AND maxy >= 2)";
    for (LONG relation :
         {spatialRelIntersects, spatialRelTouches, spatialRelWithin, spatialRelContains}) {
        const std::string sql = Sql(Spatial(relation, u"").Get());
        EXPECT_NE(sql.find(rtree), std::string::npos) << sql;
        // The geometry is read for the exact test even when it is not fetched.
        EXPECT_NE(sql.find("\"geom\""), std::string::npos) << sql;
    }
    // The leading T demands that the interiors meet, so the boxes must meet too.
    EXPECT_NE(Sql(Spatial(spatialRelRelation, u"T*F**FFF*").Get()).find("rtree_"),
              std::string::npos);
    // This pattern describes disjoint shapes; a prefilter on meeting boxes would drop rows that
    // belong in the result.
    EXPECT_EQ(Sql(Spatial(spatialRelRelation, u"FF*FF****").Get()).find("rtree_"),
              std::string::npos);
}

}  // namespace
