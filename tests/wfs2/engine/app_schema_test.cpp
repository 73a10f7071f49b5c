// The application-schema writers over a hand-made catalog: XSD types by field type and
// flavour, which fields are left out, nillable, and the order and uniqueness of types.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "com/factory.h"
#include "core/bstring.h"
#include "gdb/field.h"
#include "gdb/gdb_types.h"
#include "gdb/table.h"
#include "geometry/geometry.h"
#include "tests/wfs2/intake/xml_test_support.h"
#include "wfs2/engine/app_schema.h"
#include "wfs2/engine/wfs2_query.h"
#include "wfs2/intake/layer_catalog.h"

namespace {

// One field of a hand-made table. The defaults give a nullable, visible field without geometry.
// The members are filled by position, so an entry that changes nullable or visible has to spell
// out geometryType first, as area does with geometryNull.
struct FieldSpec {
    const char16_t* name;   // geodatabase name
    const char16_t* alias;  // published name
    LONG type;
    LONG geometryType = geometryNull;
    bool nullable = true;
    bool visible = true;
};

// Builds the list through the edit interfaces and hands it back as the read interface of the same
// object. The checks are EXPECT because gtest's ASSERT macros return without a value and so need a
// void function.
ComPtr<IFields> MakeFields(const std::vector<FieldSpec>& specs) {
    ComPtr<IFieldsEdit> list;
    EXPECT_EQ(KwCreateInstance(CLSID_FieldDescriptorList, list), S_OK);
    for (const FieldSpec& spec : specs) {
        ComPtr<IFieldEdit> field;
        EXPECT_EQ(KwCreateInstance(CLSID_FieldDescriptor, field), S_OK);
        BString name(spec.name), alias(spec.alias);
        field->put_Name(name.Get());
        field->put_AliasName(alias.Get());
        field->put_Type(spec.type);
        field->put_IsNullable(spec.nullable ? VARIANT_TRUE : VARIANT_FALSE);
        field->put_Visible(spec.visible ? VARIANT_TRUE : VARIANT_FALSE);
        if (spec.type == fieldTypeGeometry) {
            ComPtr<IGeometryDefEdit> def;
            EXPECT_EQ(KwCreateInstance(CLSID_GeometryDescriptor, def), S_OK);
            def->put_GeometryType(spec.geometryType);
            field->putref_GeometryDef(def.Get());
        }
        list->AddField(field.Get());
    }
    ComPtr<IFields> fields;
    list.As(fields);
    return fields;
}

// Appends one entry to each of the four catalog lists, so that one index means the same type in
// all of them. The feature class entry is left empty, a placeholder that keeps the lists in step.
void AddType(LayerCatalog& catalog, const char16_t* name, const std::vector<FieldSpec>& specs) {
    catalog.m_tableNames.emplace_back(name);
    catalog.m_typeNames.emplace_back(name);
    catalog.m_featureClasses.emplace_back();
    catalog.m_fields.push_back(MakeFields(specs));
}

// Makes one record per name, in the given order and with repeats kept, so a test can ask for a
// type twice. The type name is set directly instead of being read from a request.
std::vector<std::unique_ptr<WFS2Query>> Records(std::initializer_list<const char16_t*> names) {
    std::vector<std::unique_ptr<WFS2Query>> records;
    for (const char16_t* name : names) {
        auto record = std::make_unique<WFS2Query>(u"", nullptr, nullptr, u"2.0.0", u"", nullptr);
        record->m_typeName = name;
        records.push_back(std::move(record));
    }
    return records;
}

// Every line of text that declares a property, in order.
std::vector<std::string> PropertyLines(const std::u16string& text) {
    std::vector<std::string> lines;
    const std::string utf8 = Utf16ToUtf8(text);
    // Global declarations start with the name attribute instead of minOccurs, so this search
    // passes over them. Each piece runs to the end of its line, or to the end of the text if no
    // newline follows.
    for (size_t at = utf8.find("<xsd:element minOccurs"); at != std::string::npos;
         at = utf8.find("<xsd:element minOccurs", at + 1))
        lines.push_back(utf8.substr(at, utf8.find('\n', at) - at));
    return lines;
}

// gtest builds a new fixture object for each test, so the catalog is filled afresh and a test
// cannot disturb the next one through it.
class AppSchemaTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Twelve fields, of which nine are expected in a schema: OBJECTID, gid and secret drop
        // out. OBJECTID and area are not nullable, and owner name is the one field whose alias
        // differs from its name.
        AddType(catalog_, u"parcels",
                {{u"OBJECTID", u"OBJECTID", fieldTypeOID, geometryNull, false},
                 {u"rank", u"rank", fieldTypeSmallInteger},
                 {u"ratio", u"ratio", fieldTypeSingle},
                 {u"area", u"area", fieldTypeDouble, geometryNull, false},
                 {u"owner name", u"owner_name", fieldTypeString},
                 {u"founded", u"founded", fieldTypeDate},
                 {u"SHAPE", u"SHAPE", fieldTypeGeometry, geometryPolygon},
                 {u"uid", u"uid", fieldTypeGUID},
                 {u"photo", u"photo", fieldTypeBlob},
                 {u"gid", u"gid", fieldTypeGlobalID},
                 {u"secret", u"secret", fieldTypeString, geometryNull, true, false},
                 {u"pop", u"pop", fieldTypeInteger}});
        AddType(catalog_, u"roads", {{u"SHAPE", u"SHAPE", fieldTypeGeometry, geometryPolyline}});
        AddType(catalog_, u"places", {{u"SHAPE", u"SHAPE", fieldTypeGeometry, geometryPoint}});
        AddType(catalog_, u"stations",
                {{u"SHAPE", u"SHAPE", fieldTypeGeometry, geometryMultipoint}});
        AddType(catalog_, u"boxes", {{u"SHAPE", u"SHAPE", fieldTypeGeometry, geometryEnvelope}});
    }
    // The context holds a pointer to catalog_, so it must not outlive the fixture.
    AppSchemaContext Context(bool datesOnly = false) const {
        return {u"ne", u"http://example.org/ne", &catalog_, datesOnly};
    }
    LayerCatalog catalog_;
};

// Runs the same five types through each GML flavour. The flavours differ in the polygon and line
// property types and in nillable, which is expected from 3.2 alone; the simple field types, points
// and multipoints are the same in all three.
TEST_F(AppSchemaTest, FieldTypesByFlavour) {
    using Writer = std::u16string (*)(const AppSchemaContext&, std::u16string_view);
    struct Case {
        const char* flavour;
        Writer writer;
        const char* polygon;
        const char* line;
        bool nillable;
    } cases[] = {
        {"2.1.2", &WriteFeatureTypeSchemaGML212, "gml:MultiPolygonPropertyType",
         "gml:MultiLineStringPropertyType", false},
        {"3.1.1", &WriteFeatureTypeSchemaGML311, "gml:MultiSurfacePropertyType",
         "gml:MultiCurvePropertyType", false},
        {"3.2", &WriteFeatureTypeSchemaGML321, "gml:MultiSurfacePropertyType",
         "gml:MultiCurvePropertyType", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flavour);
        // For 3.2 the nillable attribute stands between name and type, so rank is expected with it
        // and area, which is not nullable, without it. In the other flavours neither gets it.
        const std::string n = c.nillable ? " nillable=\"true\"" : "";
        auto line = [&](const std::string& name, const std::string& type, bool nullable = true) {
            return "<xsd:element minOccurs=\"0\" maxOccurs=\"1\" name=\"" + name + "\"" +
                   (nullable ? n : "") + " type=\"" + type + "\"/>";
        };
        // Object id, global id and hidden fields are not published; the published name is used.
        const std::vector<std::string> expected = {
            line("rank", "xsd:int"),
            line("ratio", "xsd:float"),
            line("area", "xsd:double", false),
            line("owner_name", "xsd:string"),
            line("founded", "xsd:dateTime"),
            line("SHAPE", c.polygon),
            line("uid", "xsd:string"),
            line("photo", "xsd:base64Binary"),
            line("pop", "xsd:int"),
        };
        // Comparing whole lists also checks the order and that nothing extra is declared.
        EXPECT_EQ(PropertyLines(c.writer(Context(), u"parcels")), expected);
        EXPECT_EQ(PropertyLines(c.writer(Context(), u"roads")),
                  std::vector<std::string>{line("SHAPE", c.line)});
        EXPECT_EQ(PropertyLines(c.writer(Context(), u"places")),
                  std::vector<std::string>{line("SHAPE", "gml:PointPropertyType")});
        EXPECT_EQ(PropertyLines(c.writer(Context(), u"stations")),
                  std::vector<std::string>{line("SHAPE", "gml:MultiPointPropertyType")});
        // An envelope geometry gets no property type, so the field is left out and no property
        // remains.
        EXPECT_TRUE(PropertyLines(c.writer(Context(), u"boxes")).empty());
    }
}

// Passing true for datesOnly turns founded from xsd:dateTime into xsd:date. The search text begins
// at the name, so it fixes the order of the attributes as well.
TEST_F(AppSchemaTest, DatesCutToTheDayAreDeclaredAsDates) {
    const std::string text = Utf16ToUtf8(WriteFeatureTypeSchemaGML321(Context(true), u"parcels"));
    EXPECT_NE(text.find("name=\"founded\" nillable=\"true\" type=\"xsd:date\"/>"),
              std::string::npos)
        << text;
}

TEST_F(AppSchemaTest, SchemasCompileAndKeepRequestOrderOnce) {
    using Writer = void (*)(const AppSchemaContext&, const std::vector<std::unique_ptr<WFS2Query>>&,
                            std::u16string&);
    struct Case {
        const char* flavour;
        Writer writer;
        const char* import;
        const char* group;
    } cases[] = {
        {"2.1.2", &WriteSchemaGML212, "http://schemas.opengis.net/gml/2.1.2/feature.xsd",
         "gml:_Feature"},
        {"3.1.1", &WriteSchemaGML311, "http://schemas.opengis.net/gml/3.1.1/base/gml.xsd",
         "gml:_Feature"},
        {"3.2", &WriteSchemaGML321, "http://schemas.opengis.net/gml/3.2.1/gml.xsd",
         "gml:AbstractFeature"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flavour);
        std::u16string schema = u"\n";
        // The request names roads before parcels, while the catalog holds parcels first, so the
        // expected order can only come from the request. The second roads shows that a repeated
        // type is declared once.
        c.writer(Context(), Records({u"roads", u"parcels", u"roads", u"places", u"stations"}),
                 schema);
        const std::string text = "<?xml version=\"1.0\" encoding=\"utf-8\"?>" + Utf16ToUtf8(schema);
        EXPECT_NE(text.find(std::string("schemaLocation=\"") + c.import + "\"/>"),
                  std::string::npos);
        EXPECT_NE(text.find(std::string("substitutionGroup=\"") + c.group + "\""),
                  std::string::npos);
        const size_t roads = text.find("<xsd:element name=\"roads\"");
        const size_t parcels = text.find("<xsd:element name=\"parcels\"");
        // Both must be found before going on: with roads at npos, roads + 1 would wrap to 0 and
        // the later search would start from the beginning.
        ASSERT_NE(roads, std::string::npos);
        ASSERT_NE(parcels, std::string::npos);
        EXPECT_LT(roads, parcels);
        // A second global declaration of one name would not compile.
        EXPECT_EQ(text.find("<xsd:element name=\"roads\"", roads + 1), std::string::npos);
        ValidationResult v = ValidateXml(text);
        EXPECT_TRUE(v.valid) << v.output << text;
    }
}

// The configured namespace holds an ampersand and two quotes, which would break the attribute it
// is written into. They are expected as entities, and the schema must still parse.
TEST_F(AppSchemaTest, NamespaceFromConfigurationIsEscaped) {
    AppSchemaContext context = Context();
    context.uri = u"http://example.org/a?x=1&y=\"2\"";
    std::u16string schema;
    WriteSchemaGML321(context, Records({u"places"}), schema);
    const std::string text = Utf16ToUtf8(schema);
    EXPECT_NE(text.find("targetNamespace=\"http://example.org/a?x=1&amp;y=&quot;2&quot;\""),
              std::string::npos)
        << text;
    EXPECT_TRUE(XmlParseProblem(schema).empty()) << XmlParseProblem(schema);
}

}  // namespace
