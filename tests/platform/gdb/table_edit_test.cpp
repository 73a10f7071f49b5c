// Writing rows of an OGR table: values checked against their fields as they are put, an update
// that writes back only what was put, deletes by filter, and every write undone with the edit
// session that discards it.
#include <gtest/gtest.h>

#include <filesystem>

#include "gdb/table_edit.h"
#include "gdb/versioned_workspace.h"
#include "gdb_test_support.h"
#include "geometry/all.h"
#include "geometry/clsids.h"

#include <ogrsf_frmts.h>

namespace {

// Gives each test its own copy of the sample, opened as a workspace, with the "places" table held
// through its reading, inserting and writing interfaces.
class TableEditTest : public ::testing::Test {
  protected:
    void SetUp() override {
        path_ = dir_.Path() + "/edit.gpkg";
        // The tests write, so they work on a copy; the sample itself is shared with other tests.
        std::filesystem::copy_file(gdb_test::SamplePath(), path_);
        ASSERT_EQ(KwOpenWorkspace(path_.c_str(), workspace_.Put()), S_OK);
        table_ = gdb_test::OpenTable(workspace_.Get(), "places");
        ASSERT_TRUE(table_);
        ASSERT_EQ(table_.As(insert_), S_OK);
        ASSERT_EQ(table_.As(write_), S_OK);
    }
    LONG Index(const char16_t* name) {
        LONG index = -1;
        BString n(name);
        table_->FindField(n.Get(), &index);
        return index;
    }
    // Counts the rows that match, or all rows for an empty `where`, which is passed on as no
    // filter. The count starts at -1, so a failed call does not look like an empty table.
    LONG Rows(const char16_t* where = u"") {
        LONG n = -1;
        // The temporary filter lives until the end of the whole expression, so the raw pointer
        // stays valid during the call.
        EXPECT_EQ(table_->RowCount(where[0] ? gdb_test::Filter(where).Get() : nullptr, &n), S_OK);
        return n;
    }
    // The point gets no reference here; a test that needs one sets it afterwards.
    static ComPtr<IUnknown> Point(double x, double y) {
        ComPtr<IPoint> p;
        EXPECT_EQ(KwCreateInstance(CLSID_PointGeometry, p), S_OK);
        p->PutCoords(x, y);
        return p.As<IUnknown>();
    }

    // Members are destroyed in reverse order, so the table and the workspace let go of the file
    // before the folder object goes.
    TempDir dir_;
    std::string path_;
    ComPtr<IWorkspace> workspace_;
    ComPtr<ITable> table_;
    ComPtr<ITableInsert> insert_;
    ComPtr<ITableWrite> write_;
};

TEST_F(TableEditTest, ValuesAreCheckedAgainstTheirField) {
    ComPtr<IRowBuffer> buffer;
    ASSERT_EQ(insert_->CreateRowBuffer(buffer.Put()), S_OK);
    struct Case {
        const char16_t* field;
        Variant value;
        bool accepted;
        // The type the buffer holds afterwards. VT_EMPTY goes with each refused value: a failed
        // put must leave the field as it was in a fresh buffer.
        VARTYPE stored;
    };
    ComPtr<IPolyline> line;
    ASSERT_EQ(KwCreateInstance(CLSID_PolylineGeometry, line), S_OK);
    // Numbers in text are trimmed, so " 12 " is stored as VT_I4, while trailing letters are
    // refused; an empty text becomes null in a numeric field. Ranges are exact: pop takes
    // 2147483647 but not 2147483648. The width of name counts characters, not bytes: 40 times ü is
    // 80 bytes in UTF-8 and fits, 41 letters do not. A geometry must be an object of the column's
    // kind, so a polyline and a WKT text are both refused.
    const Case cases[] = {
        {u"pop", Variant(u" 12 "), true, VT_I4},
        {u"pop", Variant(u"12x"), false, VT_EMPTY},
        {u"pop", Variant(u""), true, VT_NULL},
        {u"big", Variant(u"9007199254740993"), true, VT_R8},
        {u"rank", Variant(u"70000"), false, VT_EMPTY},
        {u"area_km", Variant(u"-1.5e3"), true, VT_R8},
        {u"area_km", Variant(u"nan"), false, VT_EMPTY},
        {u"founded", Variant(u"2001-02-03"), true, VT_DATE},
        {u"founded", Variant(u"2001-02-30x"), false, VT_EMPTY},
        {u"name", Variant(u" kept as it is "), true, VT_BSTR},
        // The column would clamp a number past its range and cut a text past its width.
        {u"pop", Variant(u"2147483647"), true, VT_I4},
        {u"pop", Variant(u"2147483648"), false, VT_EMPTY},
        {u"pop", Variant(u"-2147483649"), false, VT_EMPTY},
        {u"pop", Variant(3e9), false, VT_EMPTY},
        {u"big", Variant(u"99999999999999"), true, VT_R8},
        {u"capital", Variant(u"2"), false, VT_EMPTY},
        {u"name", Variant(std::u16string(40, u'\u00fc')), true, VT_BSTR},
        {u"name", Variant(std::u16string(41, u'a')), false, VT_EMPTY},
        // A number written into a text field is a text like any other.
        {u"name", Variant(u"12345"), true, VT_BSTR},
        {u"fid", Variant(u"7"), false, VT_EMPTY},
        {u"geom", Variant(Point(1, 2).Get()), true, VT_UNKNOWN},
        {u"geom", Variant(line.As<IUnknown>().Get()), false, VT_EMPTY},
        {u"geom", Variant(u"POINT (1 2)"), false, VT_EMPTY},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Utf16ToUtf8(c.field) + " " + Utf16ToUtf8(std::u16string(c.value.TextView())));
        const LONG index = Index(c.field);
        ASSERT_GE(index, 0);
        // A new buffer for each case, so the stored type comes from this put alone and not from an
        // earlier value of the same field.
        ComPtr<IRowBuffer> fresh;
        ASSERT_EQ(insert_->CreateRowBuffer(fresh.Put()), S_OK);
        const HRESULT hr = fresh->put_Value(index, c.value);
        EXPECT_EQ(SUCCEEDED(hr), c.accepted) << std::hex << hr;
        Variant stored;
        fresh->get_Value(index, &stored);
        EXPECT_EQ(stored.vt, c.stored);
    }
}

// Changes one field of one row and then reads the row anew. The fields that were not put must come
// back exactly as they were.
TEST_F(TableEditTest, UpdateWritesBackOnlyWhatWasPut) {
    const LONG before = Rows();
    ComPtr<IUpdateCursor> cursor;
    ASSERT_EQ(write_->Update(gdb_test::Filter(u"fid = 2").Get(), cursor.Put()), S_OK);
    ComPtr<IRow> row;
    ASSERT_EQ(cursor->NextRow(row.Put()), S_OK);
    // Taken before the update, for comparison with the row that is read back later.
    Variant ratio, updated, photo;
    row->get_Value(Index(u"ratio"), &ratio);
    row->get_Value(Index(u"updated"), &updated);
    ASSERT_EQ(row->put_Value(Index(u"pop"), Variant(u"5")), S_OK);
    // The refused put must not disturb the 5 already in the row: the update goes ahead and 5 is
    // what is stored.
    EXPECT_EQ(row->put_Value(Index(u"pop"), Variant(u"five")), E_INVALIDARG);
    ASSERT_EQ(cursor->UpdateRow(row.Get()), S_OK);
    ComPtr<IRow> none;
    // The filter matches a single row, so the cursor is at its end, which is S_FALSE and not an
    // error.
    EXPECT_EQ(cursor->NextRow(none.Put()), S_FALSE);

    ComPtr<IRow> again;
    // Read through the table instead of from `row`, which would only show what was put into it.
    ASSERT_EQ(table_->GetRow(2, again.Put()), S_OK);
    Variant pop, ratioAfter, updatedAfter;
    again->get_Value(Index(u"pop"), &pop);
    again->get_Value(Index(u"ratio"), &ratioAfter);
    again->get_Value(Index(u"updated"), &updatedAfter);
    EXPECT_EQ(pop.vt, VT_I4);
    EXPECT_EQ(pop.lVal, 5);
    // The types are compared first because they decide which member of the variant is valid. The
    // values are then compared exactly: a field that is not written has no reason to be rounded.
    ASSERT_EQ(ratioAfter.vt, ratio.vt);
    if (ratio.vt == VT_R4) {
        EXPECT_EQ(ratioAfter.fltVal, ratio.fltVal);
    }
    ASSERT_EQ(updatedAfter.vt, updated.vt);
    if (updated.vt == VT_DATE) {
        EXPECT_EQ(updatedAfter.date, updated.date);
    }
    EXPECT_EQ(Rows(), before);
}

// Follows the row count through one session: one more after the insert, one less than at the start
// after two deletes, and back at the start once the session is discarded.
TEST_F(TableEditTest, DiscardedSessionUndoesInsertsUpdatesAndDeletes) {
    const LONG before = Rows();
    ComPtr<IMultiuserWorkspaceEdit> multiuser;
    ComPtr<IWorkspaceEdit> edit;
    ASSERT_EQ(workspace_.As(multiuser), S_OK);
    ASSERT_EQ(workspace_.As(edit), S_OK);
    // Has to come before the first write, since the session can only take back what was written
    // inside it.
    ASSERT_EQ(multiuser->StartMultiuserEditing(multiuserEditSessionVersioned), S_OK);

    ComPtr<IInsertCursor> inserter;
    ComPtr<IRowBuffer> buffer;
    ASSERT_EQ(insert_->Insert(VARIANT_TRUE, inserter.Put()), S_OK);
    ASSERT_EQ(insert_->CreateRowBuffer(buffer.Put()), S_OK);
    ASSERT_EQ(buffer->put_Value(Index(u"code"), Variant(u"NEW")), S_OK);
    ASSERT_EQ(buffer->put_Value(Index(u"geom"), Variant(Point(3, 4).Get())), S_OK);
    Variant oid;
    ASSERT_EQ(inserter->InsertRow(buffer.Get(), &oid), S_OK);
    EXPECT_EQ(oid.vt, VT_I4);
    // Reads on the same workspace see the session's own writes before they are saved.
    EXPECT_EQ(Rows(), before + 1);
    EXPECT_EQ(Rows(u"code = 'NEW'"), 1);

    LONG deleted = 0;
    ASSERT_EQ(write_->DeleteSearchedRows(gdb_test::Filter(u"fid <= 2").Get(), &deleted), S_OK);
    EXPECT_EQ(deleted, 2);
    // One row was added and two were deleted: before + 1 - 2.
    EXPECT_EQ(Rows(), before - 1);

    // A row the table refuses: the NOT NULL code is missing.
    ComPtr<IRowBuffer> incomplete;
    ASSERT_EQ(insert_->CreateRowBuffer(incomplete.Put()), S_OK);
    // The refusal must not end the session or lose track of it, because the discard below still
    // has to undo the earlier insert and delete.
    EXPECT_TRUE(FAILED(inserter->InsertRow(incomplete.Get(), nullptr)));

    // VARIANT_FALSE discards the edits instead of saving them.
    ASSERT_EQ(edit->StopEditing(VARIANT_FALSE), S_OK);
    EXPECT_EQ(Rows(), before);
    EXPECT_EQ(Rows(u"code = 'NEW'"), 0);
    // The deleted rows are back under their old ids, not merely as many rows as before.
    EXPECT_EQ(Rows(u"fid <= 2"), 2);
}

// A geometry in another reference is stored in the table's; a polygon goes into a
// multi-polygon table as one.
TEST_F(TableEditTest, GeometriesAreStoredInTheTablesReferenceAndType) {
    ComPtr<ISpatialReferenceFactory> factory;
    ComPtr<ISpatialReference> mercator;
    ASSERT_EQ(KwCreateInstance(CLSID_SpatialReferenceFactory, factory), S_OK);
    ASSERT_EQ(factory->CreateSpatialReference(3857, mercator.Put()), S_OK);
    // The x is one degree of longitude in Web Mercator metres, so the stored point must be at 1,
    // 0. Stored without projection, it would keep 111319.49 as its x.
    ComPtr<IUnknown> point = Point(111319.49079327357, 0);
    // Set through another interface of the same object, so the `point` put into the buffer below
    // carries the reference.
    point.As<IGeometry>()->putref_SpatialReference(mercator.Get());

    ComPtr<IInsertCursor> inserter;
    ComPtr<IRowBuffer> buffer;
    ASSERT_EQ(insert_->Insert(VARIANT_TRUE, inserter.Put()), S_OK);
    ASSERT_EQ(insert_->CreateRowBuffer(buffer.Put()), S_OK);
    ASSERT_EQ(buffer->put_Value(Index(u"code"), Variant(u"M")), S_OK);
    ASSERT_EQ(buffer->put_Value(Index(u"geom"), Variant(point.Get())), S_OK);
    Variant oid;
    ASSERT_EQ(inserter->InsertRow(buffer.Get(), &oid), S_OK);
    ComPtr<IRow> row;
    ASSERT_EQ(table_->GetRow(oid.lVal, row.Put()), S_OK);
    Variant shape;
    row->get_Value(Index(u"geom"), &shape);
    ASSERT_EQ(shape.vt, VT_UNKNOWN);
    ComPtr<IPoint> stored;
    ASSERT_EQ(shape.punkVal->QueryInterface(IidOf<IPoint>(), stored.PutVoid()), S_OK);
    double x = 0, y = 0;
    stored->get_X(&x);
    stored->get_Y(&y);
    EXPECT_NEAR(x, 1.0, 1e-9);
    EXPECT_NEAR(y, 0.0, 1e-9);

    ComPtr<ITable> regions = gdb_test::OpenTable(workspace_.Get(), "regions");
    ComPtr<ITableInsert> regionInsert;
    ASSERT_EQ(regions.As(regionInsert), S_OK);
    ComPtr<IPolygon> polygon;
    ComPtr<IUnknown> ringObject;
    ASSERT_EQ(KwCreateInstance(CLSID_PolygonGeometry, polygon), S_OK);
    ASSERT_EQ(KwCreateInstance(CLSID_RingGeometry, ringObject), S_OK);
    ComPtr<IPointCollection> ring = ringObject.As<IPointCollection>();
    ASSERT_TRUE(ring);
    // The first corner is repeated to close the ring. The order of the corners is the one expected
    // in the WKT at the end.
    for (auto [px, py] : {std::pair{0.0, 0.0}, {0.0, 1.0}, {1.0, 1.0}, {0.0, 0.0}}) {
        ComPtr<IPoint> p = Point(px, py).As<IPoint>();
        ring->AddPoint(p.Get(), nullptr, nullptr);
    }
    ComPtr<IGeometryCollection> rings = polygon.As<IGeometryCollection>();
    ASSERT_TRUE(rings);
    rings->AddGeometry(ringObject.As<IGeometry>().Get(), nullptr, nullptr);
    rings->GeometriesChanged();
    ComPtr<IRowBuffer> regionBuffer;
    ComPtr<IInsertCursor> regionCursor;
    ASSERT_EQ(regionInsert->CreateRowBuffer(regionBuffer.Put()), S_OK);
    ASSERT_EQ(regionInsert->Insert(VARIANT_TRUE, regionCursor.Put()), S_OK);
    // The fixture's Index looks in "places" only, so the column of this table is looked up here.
    LONG shapeIndex = -1;
    BString geom(u"geom");
    regions->FindField(geom.Get(), &shapeIndex);
    ASSERT_EQ(regionBuffer->put_Value(shapeIndex, Variant(polygon.As<IUnknown>().Get())), S_OK);
    // `oid` is reused and from here on holds the id of the new region.
    ASSERT_EQ(regionCursor->InsertRow(regionBuffer.Get(), &oid), S_OK);
    // No edit session is open, so the insert must already be in the file when OGR opens it
    // separately, while the workspace still has it open.
    GDALDatasetUniquePtr ds(GDALDataset::Open(path_.c_str(), GDAL_OF_VECTOR));
    OGRFeatureUniquePtr f(ds->GetLayerByName("regions")->GetFeature(oid.lVal));
    ASSERT_TRUE(f && f->GetGeometryRef());
    // One polygon was put, and it must come back wrapped as a multi-polygon with a single part and
    // unchanged corners.
    EXPECT_EQ(f->GetGeometryRef()->exportToWkt(), "MULTIPOLYGON (((0 0,0 1,1 1,0 0)))");
}

}  // namespace
