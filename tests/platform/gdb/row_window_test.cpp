/*
 * Checks the window of a query filter, an offset and a row count that cut a page out of a
 * selection. The first test joins pages of several sizes and compares them with the same query run
 * without a window; the second sets a window on a spatial filter. The reference is always an
 * unwindowed search of the same table, so no object ids are written down here.
 */
#include <gtest/gtest.h>

#include <numeric>

#include "gdb_test_support.h"
#include "geometry/clsids.h"
#include "geometry/envelope.h"

namespace {

using namespace gdb_test;

// A window of the selection: the same rows in the same order whichever way the platform runs
// the query (a plain scan, SQL with the window, or rows tested one by one after SQL), and the
// count of the selection ignores it.
TEST(RowWindow, PagesPutTogetherAreTheSelection) {
    ComPtr<IWorkspace> ws = OpenSample();
    ComPtr<ITable> places = OpenTable(ws.Get(), "places");
    ASSERT_TRUE(places);
    struct Case {
        const char* label;
        const char16_t* where;
        const char16_t* postfix;
    };
    const Case cases[] = {{"every row", u"", u""},
                          {"a where clause", u"code <> 'ORD'", u""},
                          {"an order", u"", u"ORDER BY name DESC"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ComPtr<IQueryFilter> whole = Filter(c.where, u"*", c.postfix);
        const std::vector<LONG> all = Oids(places.Get(), whole.Get());
        // With at least four rows, every page size below needs more than one page.
        ASSERT_GE(all.size(), 4u);
        for (LONG size : {1, 2, 3}) {
            std::vector<LONG> pages;
            // Runs past the end on purpose. With four rows and size 2 the offsets are 0, 2 and 4,
            // and the page at 4 must come back empty.
            for (LONG offset = 0; offset < LONG(all.size()) + 2; offset += size) {
                ComPtr<IQueryFilter> page = Filter(c.where, u"*", c.postfix);
                ComPtr<IQueryFilterWindow> window = page.As<IQueryFilterWindow>();
                ASSERT_TRUE(window);
                ASSERT_EQ(window->SetWindow(offset, size), S_OK);
                // Each page is a search of its own, so the joined pages match only if the row
                // order is the same from one search to the next.
                std::vector<LONG> ids = Oids(places.Get(), page.Get());
                EXPECT_LE(ids.size(), size_t(size));
                pages.insert(pages.end(), ids.begin(), ids.end());
                LONG count = -1;
                ASSERT_EQ(places->RowCount(page.Get(), &count), S_OK);
                EXPECT_EQ(count, LONG(all.size()));
            }
            EXPECT_EQ(pages, all) << "page size " << size;
        }
    }
    ComPtr<IQueryFilter> bad = Filter(u"", u"*", u"");
    // Negative offsets and counts are refused when the window is set, before any search runs.
    EXPECT_EQ(bad.As<IQueryFilterWindow>()->SetWindow(-1, 2), E_INVALIDARG);
    EXPECT_EQ(bad.As<IQueryFilterWindow>()->SetWindow(0, -2), E_INVALIDARG);
}

TEST(RowWindow, RowsTestedAfterTheQueryAreWindowedToo) {
    ComPtr<IWorkspace> ws = OpenSample();
    ComPtr<ITable> places = OpenTable(ws.Get(), "places");
    ASSERT_TRUE(places);
    ComPtr<ISpatialFilter> spatial;
    ASSERT_EQ(KwCreateInstance(CLSID_SpatialFilter, spatial), S_OK);
    ComPtr<IEnvelope> box;
    ASSERT_EQ(KwCreateInstance(CLSID_EnvelopeGeometry, box), S_OK);
    box->PutCoords(-10, 30, 30, 60);  // Zürich and Kraków
    spatial->putref_Geometry(ComPtr<IEnvelope>(box).As<IGeometry>().Get());
    spatial->put_SpatialRel(spatialRelIntersects);
    // This is another interface of the same filter object, so the box and relation set above apply
    // to it.
    ComPtr<IQueryFilter> filter = ComPtr<ISpatialFilter>(spatial).As<IQueryFilter>();
    const std::vector<LONG> all = Oids(places.Get(), filter.Get());
    ASSERT_EQ(all.size(), 2u);
    // Skips one of the two rows and asks for five, more than are left, so only the second remains.
    // The filter is changed in place, which is why the full list had to be read first.
    filter.As<IQueryFilterWindow>()->SetWindow(1, 5);
    EXPECT_EQ(Oids(places.Get(), filter.Get()), std::vector<LONG>{all[1]});
    LONG count = -1;
    // Counts with the window still set and must nevertheless report both rows.
    ASSERT_EQ(places->RowCount(filter.Get(), &count), S_OK);
    EXPECT_EQ(count, 2);
}

}  // namespace
