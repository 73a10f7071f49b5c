// The feature-type schema writer: the field-to-schema-type mapping, the GML 2 property names of
// the 1.0-compliant form and the class's argument checks. Whole tables are written in
// tests/service/describe_feature_type_test.cpp, through the service that registers them.
#include <gtest/gtest.h>

#include <string>

#include "classic/gml_feature_type_functions.h"
#include "classic/gml_feature_type_interface.h"
#include "com/errorinfo.h"
#include "com/factory.h"
#include "core/bstring.h"
#include "core/property_set.h"
#include "core/variant.h"
#include "gdb/field.h"
#include "gdb/gdb_types.h"
#include "gml/gml_utils.h"
#include "module/class_ids.h"
#include "module/exports.h"
#include "support/temp_registry.h"
#include "xml/xml.h"

namespace {

// Checks the schema mapping on single field descriptors built in memory, with no table or database
// behind them. MakeField supplies the fields, tables of cases pair a field and output format with
// the expected name, and ErrorDescription fetches the message after a refusal. The last test
// drives the class itself through its argument checks. The single-part flag and geometry type
// passed to MakeField matter for geometry fields alone; other types get no geometry definition.
ComPtr<IField> MakeField(LONG type, LONG geometryType = 0, bool singlePart = false) {
    ComPtr<IFieldEdit> field;
    EXPECT_EQ(KwCreateInstance(CLSID_FieldDescriptor, field), S_OK);
    BString name(u"f");
    field->put_Name(name.Get());
    field->put_Type(type);
    if (type == fieldTypeGeometry) {
        ComPtr<IGeometryDefEdit> definition;
        EXPECT_EQ(KwCreateInstance(CLSID_GeometryDescriptor, definition), S_OK);
        definition->put_GeometryType(geometryType);
        definition->put_SinglePart(singlePart ? VARIANT_TRUE : VARIANT_FALSE);
        field->putref_GeometryDef(definition.Get());
    }
    return ComPtr<IField>(field.Get());
}

// GetErrorInfo takes the error object off the thread, so a second call without a new error returns
// the marker text. The source is read from the same object for that reason, and stays untouched
// when no error is set.
std::u16string ErrorDescription(BString* source = nullptr) {
    ComPtr<IErrorInfo> info;
    if (GetErrorInfo(0, info.Put()) != S_OK || !info) return u"<none>";
    BString d;
    info->GetDescription(d.Put());
    if (source) info->GetSource(source->Put());
    return std::u16string(d.View());
}

class GMLFeatureTypeTest : public ::testing::Test {
  protected:
    // Classes are created by class id in these tests, so registration has to succeed before a test
    // body runs.
    void SetUp() override { ASSERT_EQ(vornDllRegisterServer(), S_OK); }
    TempRegistry registry_;
};

// One row of the mapping table. The geometry type is 0 for fields that are not geometries, where
// MakeField ignores it.
struct FieldCase {
    LONG fieldType;
    LONG geometryType;
    LONG outputFormat;
    const char16_t* expected;
};

// The format changes the name for lines and polygons but not for points. Geometry type 3 gives
// MultiLineStringPropertyType in format 0 and MultiCurvePropertyType in format 3, while type 1
// gives PointPropertyType in both.
TEST_F(GMLFeatureTypeTest, FieldTypesMapToSchemaTypes) {
    const FieldCase cases[] = {
        {fieldTypeSmallInteger, 0, 3, u"xs:short"},
        {fieldTypeInteger, 0, 3, u"xs:int"},
        {fieldTypeSingle, 0, 3, u"xs:float"},
        {fieldTypeDouble, 0, 3, u"xs:double"},
        {fieldTypeString, 0, 3, u"xs:string"},
        {fieldTypeDate, 0, 0, u"xs:dateTime"},
        {fieldTypeOID, 0, 6, u"xs:int"},
        {fieldTypeBlob, 0, 3, u"xs:base64Binary"},
        {fieldTypeRaster, 0, 3, u"xs:base64Binary"},
        {fieldTypeGUID, 0, 3, u"xs:string"},
        {fieldTypeGlobalID, 0, 3, u"xs:string"},
        {fieldTypeXML, 0, 3, u"xs:string"},
        {fieldTypeGeometry, 1, 0, u"g:PointPropertyType"},
        {fieldTypeGeometry, 1, 3, u"g:PointPropertyType"},
        {fieldTypeGeometry, 2, 0, u"g:MultiPointPropertyType"},
        {fieldTypeGeometry, 2, 6, u"g:MultiPointPropertyType"},
        {fieldTypeGeometry, 3, 0, u"g:MultiLineStringPropertyType"},
        {fieldTypeGeometry, 3, 3, u"g:MultiCurvePropertyType"},
        {fieldTypeGeometry, 4, 0, u"g:MultiPolygonPropertyType"},
        {fieldTypeGeometry, 4, 6, u"g:MultiSurfacePropertyType"},
        // Paths and lines are written as polylines, rings as polygons.
        {fieldTypeGeometry, 6, 0, u"g:MultiLineStringPropertyType"},
        {fieldTypeGeometry, 13, 3, u"g:MultiCurvePropertyType"},
        {fieldTypeGeometry, 11, 3, u"g:MultiSurfacePropertyType"},
        // No geometry type of its own: still a declaration every GML version knows.
        {fieldTypeGeometry, 0, 3, u"g:GeometryPropertyType"},
        {fieldTypeGeometry, 5, 0, u"g:GeometryPropertyType"},
    };
    for (const FieldCase& c : cases) {
        ComPtr<IField> field = MakeField(c.fieldType, c.geometryType);
        // The two prefixes are supplied by the caller and come back in front of the type name: xs
        // for plain types, g for geometry types.
        BString type = FieldTypeToSchemaType(field.Get(), u"xs", u"g", c.outputFormat);
        EXPECT_EQ(type.View(), std::u16string_view(c.expected))
            << "field type " << c.fieldType << ", geometry " << c.geometryType << ", format "
            << c.outputFormat;
    }
}

TEST_F(GMLFeatureTypeTest, GeometryPropertyNamesOfTheCompliantForm) {
    const struct {
        LONG geometryType;
        LONG outputFormat;
        const char16_t* name;
    } cases[] = {{1, 0, u"pointProperty"},           {1, 3, u"pointProperty"},
                 {2, 0, u"multiPointProperty"},      {2, 3, u"multiPointProperty"},
                 {3, 0, u"multiLineStringProperty"}, {3, 3, u"multiCurveProperty"},
                 {4, 0, u"multiPolygonProperty"},    {4, 3, u"multiSurfaceProperty"}};
    // The name is asked for twice, once from the bare geometry code and once from a field of that
    // type. For a field not marked single-part both routes must agree.
    for (const auto& c : cases) {
        BString name;
        EXPECT_EQ(GeometryTypeToPropertyName(c.geometryType, c.outputFormat, name.Put()), S_OK);
        EXPECT_EQ(name.View(), std::u16string_view(c.name));
        BString fromField;
        EXPECT_EQ(GetGeometryPropertyName(MakeField(fieldTypeGeometry, c.geometryType).Get(),
                                          c.outputFormat, fromField.Put()),
                  S_OK);
        EXPECT_EQ(fromField.View(), std::u16string_view(c.name));
    }
    // A column declared to hold one line or polygon per feature takes the single-part property;
    // points and multipoints have no such choice.
    const struct {
        LONG geometryType;
        LONG outputFormat;
        const char16_t* name;
    } single[] = {{1, 0, u"pointProperty"},      {2, 3, u"multiPointProperty"},
                  {3, 0, u"lineStringProperty"}, {3, 3, u"lineStringProperty"},
                  {4, 0, u"polygonProperty"},    {4, 3, u"polygonProperty"}};
    // With the flag set, geometry type 3 gives lineStringProperty in formats 0 and 3 alike, where
    // the multi-part form above differs between them.
    for (const auto& c : single) {
        BString fromField;
        ComPtr<IField> field = MakeField(fieldTypeGeometry, c.geometryType, true);
        EXPECT_EQ(GetGeometryPropertyName(field.Get(), c.outputFormat, fromField.Put()), S_OK);
        EXPECT_EQ(fromField.View(), std::u16string_view(c.name)) << c.geometryType;
        // The flag is set on all of these fields, yet types 1 and 2 must still report false. The
        // function therefore weighs the geometry type as well as the flag.
        EXPECT_EQ(SinglePartGeometry(field.Get()), c.geometryType >= 3) << c.geometryType;
    }
    for (LONG code : {0L, 5L, 7L}) {
        // Clearing first makes sure that the message read below was set by this very call.
        SetErrorInfo(0, nullptr);
        BString name;
        BString source;
        EXPECT_EQ(GeometryTypeToPropertyName(code, 0, name.Put()), E_INVALIDARG) << code;
        // On refusal the output stays null, so a caller cannot mistake it for an empty name.
        EXPECT_TRUE(name.IsNull());
        EXPECT_EQ(ErrorDescription(&source), u"The geometry type can't be serialized to GML.");
        // The error carries a description but no source. The argument order doesn't matter here,
        // because the source was filled by the call on the line before.
        EXPECT_TRUE(source.IsEmpty()) << source.Utf8();
    }
}

// Walks one object through its refusals. The rejected put_Table leaves it without a table, and the
// later Serialize checks rely on that state.
TEST_F(GMLFeatureTypeTest, ArgumentsAndStateChecks) {
    ComPtr<IGMLFeatureType> type;
    ASSERT_EQ(KwCreateInstance(CLSID_GMLFeatureType, type), S_OK);
    EXPECT_EQ(type->put_Table(nullptr), E_POINTER);
    ComPtr<IXMLObjectElement> element;
    ASSERT_EQ(type.As(element), S_OK);
    ComPtr<IXMLWriter> writer;
    ASSERT_EQ(KwCreateInstance(CLSID_XmlWriter, writer), S_OK);
    ComPtr<IPropertySet> context;
    ASSERT_EQ(KwCreateInstance(CLSID_PropertySet, context), S_OK);
    // A null writer or context is reported as E_POINTER even though the table is missing too. With
    // both supplied, the missing table shows as E_FAIL, so the pointer checks come first.
    EXPECT_EQ(element->Serialize(nullptr, context.Get(), nullptr, nullptr, nullptr), E_POINTER);
    EXPECT_EQ(element->Serialize(writer.Get(), nullptr, nullptr, nullptr, nullptr), E_POINTER);
    EXPECT_EQ(element->Serialize(writer.Get(), context.Get(), nullptr, nullptr, nullptr), E_FAIL);

    ComPtr<IXMLReader> reader;
    ASSERT_EQ(KwCreateInstance(CLSID_XmlReader, reader), S_OK);
    // The null reader is checked before the answer that reading is not implemented, so the two
    // calls give different codes.
    EXPECT_EQ(element->Deserialize(nullptr, nullptr, nullptr), E_POINTER);
    EXPECT_EQ(element->Deserialize(reader.Get(), nullptr, nullptr), E_NOTIMPL);

    ComPtr<IXMLVersionSupport> version;
    ASSERT_EQ(type.As(version), S_OK);
    BString ns;
    EXPECT_EQ(version->get_MinNamespaceSupported(ns.Put()), S_OK);
    EXPECT_EQ(ns.View(), std::u16string_view(c_xml_ns_vorn_93));
}

}  // namespace
