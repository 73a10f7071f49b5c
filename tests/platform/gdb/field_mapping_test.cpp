/*
 * Checks how OGR layers look through the geodatabase interfaces. The parameterized test gives type
 * and subtype codes straight to the mapping function and needs no file. The other tests open
 * layers of the shared sample GeoPackage and compare their field lists, geometry definitions and
 * shape types with fixed expectations. A table without geometry is recognised by the interfaces it
 * does not offer.
 */
#include <gtest/gtest.h>

#include "gdb/ogr_table.h"
#include "gdb_test_support.h"

#include <ogr_core.h>

namespace {

using namespace gdb_test;

struct OgrTypeCase {
    int type;
    int subType;
    LONG expected;
};

// Empty, as it only gives the test its parameter type.
class FieldTypeMapping : public testing::TestWithParam<OgrTypeCase> {};

TEST_P(FieldTypeMapping, MapsOgrTypesToFieldTypeCodes) {
    EXPECT_EQ(gdb::FieldTypeFromOgr(GetParam().type, GetParam().subType), GetParam().expected);
}

// The subtype refines the type: Int16 and Boolean both become small integers, Float32 a single and
// UUID a GUID, while JSON stays text. Integer64 becomes a double, which holds whole numbers
// exactly only up to 2^53. Times and string lists are presented as text.
INSTANTIATE_TEST_SUITE_P(Table, FieldTypeMapping,
                         testing::Values(OgrTypeCase{OFTInteger, OFSTNone, fieldTypeInteger},
                                         OgrTypeCase{OFTInteger, OFSTInt16, fieldTypeSmallInteger},
                                         OgrTypeCase{OFTInteger, OFSTBoolean,
                                                     fieldTypeSmallInteger},
                                         OgrTypeCase{OFTInteger64, OFSTNone, fieldTypeDouble},
                                         OgrTypeCase{OFTReal, OFSTNone, fieldTypeDouble},
                                         OgrTypeCase{OFTReal, OFSTFloat32, fieldTypeSingle},
                                         OgrTypeCase{OFTString, OFSTNone, fieldTypeString},
                                         OgrTypeCase{OFTString, OFSTUUID, fieldTypeGUID},
                                         OgrTypeCase{OFTString, OFSTJSON, fieldTypeString},
                                         OgrTypeCase{OFTDate, OFSTNone, fieldTypeDate},
                                         OgrTypeCase{OFTDateTime, OFSTNone, fieldTypeDate},
                                         OgrTypeCase{OFTTime, OFSTNone, fieldTypeString},
                                         OgrTypeCase{OFTBinary, OFSTNone, fieldTypeBlob},
                                         OgrTypeCase{OFTStringList, OFSTNone, fieldTypeString}));

struct TableField {
    const char* name;
    LONG type;
    bool nullable;
    // Nonzero only for name (40) and code (8); the other fields report 0, including the text
    // fields uid and note.
    LONG length;
};

TEST(TableFields, PlacesHaveTheOidTheShapeAndTheAttributesInOrder) {
    ComPtr<IWorkspace> ws = OpenSample();
    ComPtr<ITable> table = OpenTable(ws.Get(), "places");
    ComPtr<IFields> fields;
    ASSERT_EQ(table->get_Fields(fields.Put()), S_OK);
    // Order matters: the loop compares position by position, and the checks after it rely on the
    // geometry being at 1 and the name at 2.
    const TableField expected[] = {
        {"fid", fieldTypeOID, false, 0},
        {"geom", fieldTypeGeometry, true, 0},
        {"name", fieldTypeString, true, 40},
        {"pop", fieldTypeInteger, true, 0},
        {"big", fieldTypeDouble, true, 0},
        {"area_km", fieldTypeDouble, true, 0},
        {"ratio", fieldTypeSingle, true, 0},
        {"rank", fieldTypeSmallInteger, true, 0},
        {"capital", fieldTypeSmallInteger, true, 0},
        {"founded", fieldTypeDate, true, 0},
        {"updated", fieldTypeDate, true, 0},
        {"photo", fieldTypeBlob, true, 0},
        {"uid", fieldTypeString, true, 0},
        {"note", fieldTypeString, true, 0},
        {"code", fieldTypeString, false, 8},
    };
    LONG count = 0;
    fields->get_FieldCount(&count);
    // Has to stop the test on a mismatch, because the loop uses count to index the expected array.
    ASSERT_EQ(count, static_cast<LONG>(std::size(expected)));
    for (LONG i = 0; i < count; ++i) {
        ComPtr<IField> f;
        ASSERT_EQ(fields->get_Field(i, f.Put()), S_OK);
        BString name;
        // No expected row holds -1, so a getter that does not set its output fails the comparison.
        LONG type = -1, length = -1;
        VARIANT_BOOL nullable = 0;
        f->get_Name(name.Put());
        f->get_Type(&type);
        f->get_Length(&length);
        f->get_IsNullable(&nullable);
        SCOPED_TRACE(expected[i].name);
        EXPECT_EQ(name.Utf8(), expected[i].name);
        EXPECT_EQ(type, expected[i].type);
        // VARIANT_TRUE is -1, so the flag is turned into a bool before it is compared with one.
        EXPECT_EQ(nullable != VARIANT_FALSE, expected[i].nullable);
        EXPECT_EQ(length, expected[i].length);
    }
    // The geometry field carries its definition; others have none.
    ComPtr<IField> shape, name;
    fields->get_Field(1, shape.Put());
    fields->get_Field(2, name.Put());
    ComPtr<IGeometryDef> def;
    ASSERT_EQ(shape->get_GeometryDef(def.Put()), S_OK);
    LONG geometryType = 0;
    def->get_GeometryType(&geometryType);
    EXPECT_EQ(geometryType, geometryPoint);
    ComPtr<IGeometryDef> none;
    // S_FALSE passes a SUCCEEDED test, so callers have to look at the pointer to learn that there
    // is no definition.
    EXPECT_EQ(name->get_GeometryDef(none.Put()), S_FALSE);
    EXPECT_FALSE(none);

    // Lookup through the table ignores case just as the field list does, and a miss overwrites the
    // start value with -1.
    LONG index = -2;
    BString upper(u"NAME"), missing(u"nope");
    table->FindField(upper.Get(), &index);
    EXPECT_EQ(index, 2);
    table->FindField(missing.Get(), &index);
    EXPECT_EQ(index, -1);
}

TEST(TableFields, FeatureTypesAndShapeTypesOfTheLayers) {
    ComPtr<IWorkspace> ws = OpenSample();
    struct Case {
        const char* name;
        LONG shapeType;
    } cases[] = {{"places", geometryPoint},    {"roads", geometryPolyline},
                 {"parcels", geometryPolygon}, {"regions", geometryPolygon},
                 {"rivers", geometryPolyline}, {"stations", geometryMultipoint},
                 {"utm_sites", geometryPoint}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ComPtr<IFeatureClass> fc = OpenTable(ws.Get(), c.name).As<IFeatureClass>();
        // Guards the calls below against a null pointer. It leaves the whole test, so the layers
        // after a failing one are not checked.
        ASSERT_TRUE(fc);
        LONG shape = -1, featureType = -1;
        fc->get_ShapeType(&shape);
        fc->get_FeatureType(&featureType);
        EXPECT_EQ(shape, c.shapeType);
        EXPECT_EQ(featureType, featureTypeSimple);
    }
    // A table without geometry is neither a feature class nor a geo dataset, but still an object
    // class. Code that handles tables of both kinds can ask for the interface and test the result
    // for null.
    ComPtr<ITable> owners = OpenTable(ws.Get(), "owners");
    EXPECT_FALSE(owners.As<IFeatureClass>());
    EXPECT_FALSE(owners.As<IGeoDataset>());
    EXPECT_TRUE(owners.As<IObjectClass>());
}

}  // namespace
