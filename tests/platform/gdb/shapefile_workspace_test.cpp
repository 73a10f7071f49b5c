/*
 * Writes shapefiles through the workspace interfaces into a temporary folder and reads them back
 * with GDAL, so the writer is checked by an independent reader. The field list is borrowed from
 * the sample's "places" table, and values go into a buffer by their index in that list. An insert
 * cursor turns the buffer into features, which are flushed and released before GDAL opens the
 * folder. CreateWorkspace is the way in for both tests; the second uses it to try names that must
 * be refused.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "gdb/shapefile_workspace.h"
#include "gdb_test_support.h"
#include "geometry/clsids.h"
#include "geometry/geometry.h"
#include "geometry/point.h"

#include <gdal_priv.h>
#include <ogrsf_frmts.h>

namespace {

using namespace gdb_test;

// A failing Create is no test failure here: its code goes out through `hr` with an empty pointer,
// so a caller can expect the refusal. A factory that cannot be made, or a new workspace that
// cannot be opened, does fail the test.
ComPtr<IFeatureWorkspaceWrite> CreateWorkspace(const std::string& parent, const char16_t* name,
                                               HRESULT* hr = nullptr) {
    ComPtr<IShapefileWorkspaceFactory> factory;
    EXPECT_EQ(KwCreateInstance(CLSID_ShapefileWorkspaceFactory, factory), S_OK);
    ComPtr<IName> workspaceName;
    const HRESULT created = factory->Create(BString::FromUtf8(parent).Get(), BString(name).Get(),
                                            nullptr, 0, workspaceName.Put());
    if (hr) *hr = created;
    if (FAILED(created)) return {};
    ComPtr<IUnknown> opened;
    EXPECT_EQ(workspaceName->Open(opened.Put()), S_OK);
    return opened.As<IFeatureWorkspaceWrite>();
}

// Gives null if the table does not open, which the caller has to check.
ComPtr<IFields> FieldsOf(IWorkspace* ws, const char* table) {
    ComPtr<ITable> t = OpenTable(ws, table);
    ComPtr<IFields> fields;
    if (t) t->get_Fields(fields.Put());
    return fields;
}

// Starts at -1, so a name that is not found cannot pass for the first column.
LONG IndexOf(IFields* fields, const char16_t* name) {
    LONG index = -1;
    fields->FindField(BString(name).Get(), &index);
    return index;
}

// Rows of a feature class reach the files with their values and shapes; a buffer starts empty
// again after each insert, so a feature without values is all nulls and has no shape.
TEST(ShapefileWorkspace, WritesFeaturesWithTheirValuesAndShapes) {
    // Declared first so that it is destroyed last, after everything that uses the folder.
    TempDir dir;
    ComPtr<IWorkspace> source = OpenSample();
    ComPtr<IFields> fields = FieldsOf(source.Get(), "places");
    ASSERT_TRUE(fields);
    {
        // The block releases cursor, buffer, class and workspace before GDAL opens the folder, so
        // what is read back is what the finished writer left.
        ComPtr<IFeatureWorkspaceWrite> ws = CreateWorkspace(dir.Path(), u"out");
        ASSERT_TRUE(ws);
        ComPtr<IFeatureClassWrite> fc;
        ASSERT_EQ(ws->CreateFeatureClass(BString(u"places").Get(), fields.Get(), nullptr, nullptr,
                                         1, BString(u"Shape").Get(), nullptr, fc.Put()),
                  S_OK);
        // One name, one shapefile.
        ComPtr<IFeatureClassWrite> again;
        // "PLACES" differs from the existing class in case only and must still be refused.
        EXPECT_NE(ws->CreateFeatureClass(BString(u"PLACES").Get(), fields.Get(), nullptr, nullptr,
                                         1, BString(u"Shape").Get(), nullptr, again.Put()),
                  S_OK);
        ComPtr<IFeatureBuffer> buffer;
        ComPtr<IFeatureInsertCursor> cursor;
        ASSERT_EQ(fc->CreateFeatureBuffer(buffer.Put()), S_OK);
        ASSERT_EQ(fc->Insert(VARIANT_TRUE, cursor.Put()), S_OK);

        ComPtr<IPoint> point;
        ASSERT_EQ(KwCreateInstance(CLSID_PointGeometry, point), S_OK);
        point->PutCoords(8.5, 47.25);
        // A null is put on purpose, to show that it reaches the file as a null and not as 0.
        Variant null;
        null.vt = VT_NULL;
        // The umlaut and the quotes check that text is neither re-encoded wrongly nor escaped on
        // its way to the file.
        ASSERT_EQ(buffer->put_Value(IndexOf(fields.Get(), u"name"), Variant(u"Z\u00fcrich \"&\"")),
                  S_OK);
        ASSERT_EQ(buffer->put_Value(IndexOf(fields.Get(), u"pop"), Variant(LONG(421878))), S_OK);
        ASSERT_EQ(buffer->put_Value(IndexOf(fields.Get(), u"ratio"), null), S_OK);
        ASSERT_EQ(buffer->put_Value(IndexOf(fields.Get(), u"area_km"), Variant(87.88)), S_OK);
        ASSERT_EQ(buffer->putref_Shape(ComPtr<IPoint>(point).As<IGeometry>().Get()), S_OK);
        Variant id;
        ASSERT_EQ(cursor->InsertFeature(buffer.Get(), &id), S_OK);
        // Nothing is put between the two inserts, so this feature shows whether the first insert
        // emptied the buffer. A buffer that kept its values would write Zürich twice.
        ASSERT_EQ(cursor->InsertFeature(buffer.Get(), &id), S_OK);
        ASSERT_EQ(cursor->Flush(), S_OK);
    }
    // GDAL opens the folder as one dataset with a layer for each shapefile, named after the file.
    GDALDataset* ds = GDALDataset::FromHandle(
        GDALOpenEx((dir.Path() + "/out").c_str(), GDAL_OF_VECTOR, nullptr, nullptr, nullptr));
    ASSERT_TRUE(ds);
    OGRLayer* layer = ds->GetLayerByName("places");
    ASSERT_TRUE(layer);
    EXPECT_EQ(layer->GetFeatureCount(), 2);
    OGRFeature* first = layer->GetNextFeature();
    ASSERT_TRUE(first);
    // GDAL returns UTF-8, where the ü is the two bytes C3 BC.
    EXPECT_STREQ(first->GetFieldAsString("name"), "Z\xc3\xbcrich \"&\"");
    EXPECT_EQ(first->GetFieldAsInteger64("pop"), 421878);
    EXPECT_DOUBLE_EQ(first->GetFieldAsDouble("area_km"), 87.88);
    EXPECT_FALSE(first->IsFieldSetAndNotNull(first->GetFieldIndex("ratio")));
    ASSERT_TRUE(first->GetGeometryRef());
    EXPECT_DOUBLE_EQ(first->GetGeometryRef()->toPoint()->getX(), 8.5);
    EXPECT_DOUBLE_EQ(first->GetGeometryRef()->toPoint()->getY(), 47.25);
    // GetNextFeature passes ownership to the caller, so each feature is destroyed here, before the
    // dataset is closed.
    OGRFeature::DestroyFeature(first);
    OGRFeature* second = layer->GetNextFeature();
    ASSERT_TRUE(second);
    EXPECT_FALSE(second->IsFieldSetAndNotNull(second->GetFieldIndex("name")));
    EXPECT_FALSE(second->IsFieldSetAndNotNull(second->GetFieldIndex("pop")));
    // A reader may give a feature without a shape either no geometry or an empty one; both are
    // accepted.
    EXPECT_TRUE(second->GetGeometryRef() == nullptr || second->GetGeometryRef()->IsEmpty());
    OGRFeature::DestroyFeature(second);
    // The object id and the blob have no column.
    EXPECT_LT(layer->GetLayerDefn()->GetFieldIndex("fid"), 0);
    EXPECT_LT(layer->GetLayerDefn()->GetFieldIndex("photo"), 0);
    GDALClose(GDALDataset::ToHandle(ds));
}

// A workspace is always new: an existing folder, or a name that leaves the parent, is refused.
TEST(ShapefileWorkspace, RefusesFoldersThatAreNotNew) {
    TempDir dir;
    std::filesystem::create_directory(dir.Path() + "/taken");
    // "taken" exists already, ".." climbs out of the parent, "a/b" names more than one level, and
    // the empty name would be the parent itself.
    for (const char16_t* name : {u"taken", u"..", u"a/b", u""}) {
        // Starts as success, so the failure checked below can only come from Create.
        HRESULT hr = S_OK;
        EXPECT_FALSE(CreateWorkspace(dir.Path(), name, &hr)) << Utf16ToUtf8(name);
        EXPECT_TRUE(FAILED(hr));
    }
}

}  // namespace
