/*
 * Builds XML Schema text that describes feature types to clients of one GML version. The exported
 * functions only choose a Flavour: whole schemas go through WriteSchema, which writes the root and
 * the GML import and then calls FeatureTypeSchema once per distinct type name, while single types
 * go to FeatureTypeSchema directly. That function wraps the property elements that
 * AppendFieldLines derives from the catalog's fields. No failure is reported: a field that cannot
 * be read or mapped is left out, and a type whose fields cannot be had still gets a complex type
 * with an empty sequence.
 */
#include "wfs2/engine/app_schema.h"

#include "core/bstring.h"
#include "gdb/field.h"
#include "gdb/gdb_types.h"
#include "geometry/geometry.h"
#include "wfs2/engine/wfs2_query.h"
#include "wfs2/intake/intake_text.h"
#include "wfs2/intake/layer_catalog.h"
#include "wfs2/intake/request_checks.h"

namespace {

enum class Flavour { GML212, GML311, GML321 };

// The texts are pasted in as they stand, so gmlNamespace brings its own leading space and
// gmlImport its own line break.
struct FlavourTexts {
    const char16_t* gmlNamespace;
    const char16_t* gmlImport;
    const char16_t* substitutionGroup;
};

const FlavourTexts& TextsOf(Flavour flavour) {
    static const FlavourTexts k212{
        u" xmlns:gml=\"http://www.opengis.net/gml\"",
        u"<xsd:import namespace=\"http://www.opengis.net/gml\" "
        u"schemaLocation=\"http://schemas.opengis.net/gml/2.1.2/feature.xsd\"/>\n",
        u"gml:_Feature"};
    // GML 2.1.2 and 3.1.1 share one namespace URI, so only the schema location tells these two
    // flavours apart.
    static const FlavourTexts k311{
        u" xmlns:gml=\"http://www.opengis.net/gml\"",
        u"<xsd:import namespace=\"http://www.opengis.net/gml\" "
        u"schemaLocation=\"http://schemas.opengis.net/gml/3.1.1/base/gml.xsd\"/>\n",
        u"gml:_Feature"};
    // GML 3.2 moved to a namespace of its own and renamed the abstract feature element, so all
    // three texts change together.
    static const FlavourTexts k321{
        u" xmlns:gml=\"http://www.opengis.net/gml/3.2\"",
        u"<xsd:import namespace=\"http://www.opengis.net/gml/3.2\" "
        u"schemaLocation=\"http://schemas.opengis.net/gml/3.2.1/gml.xsd\"/>\n",
        u"gml:AbstractFeature"};
    // Without a default label a compiler can warn about a new flavour that has no case; GML321
    // leaves the switch so that the function ends in a return.
    switch (flavour) {
        case Flavour::GML212:
            return k212;
        case Flavour::GML311:
            return k311;
        case Flavour::GML321:
            break;
    }
    return k321;
}

// Lines and polygons are declared as multi types in each flavour, so a shape of several parts fits
// as well as one of a single part. Null makes AppendFieldLines leave the field out.
const char16_t* GeometryXsdType(Flavour flavour, LONG geometryType) {
    switch (geometryType) {
        case geometryPoint:
            return u"gml:PointPropertyType";
        case geometryMultipoint:
            return u"gml:MultiPointPropertyType";
        case geometryPolyline:
            return flavour == Flavour::GML212 ? u"gml:MultiLineStringPropertyType"
                                              : u"gml:MultiCurvePropertyType";
        case geometryPolygon:
            return flavour == Flavour::GML212 ? u"gml:MultiPolygonPropertyType"
                                              : u"gml:MultiSurfacePropertyType";
        default:
            return nullptr;
    }
}

// Any failure becomes geometryNull, for which GeometryXsdType has no case, so an unreadable
// geometry field is dropped from the schema instead of being declared with a wrong type.
LONG GeometryTypeOf(IField* field) {
    ComPtr<IGeometryDef> definition;
    if (field->get_GeometryDef(definition.Put()) != S_OK || !definition) return geometryNull;
    LONG type = geometryNull;
    if (FAILED(definition->get_GeometryType(&type))) return geometryNull;
    return type;
}

// The XSD type of a field's values; null for a field the schema does not declare.
const char16_t* XsdType(Flavour flavour, IField* field, LONG fieldType, bool datesOnly) {
    switch (fieldType) {
        // xsd:int has 32 bits, so it holds the values of the small integers too.
        case fieldTypeSmallInteger:
        case fieldTypeInteger:
            return u"xsd:int";
        case fieldTypeSingle:
            // Single values carry fractions; an int declaration makes clients truncate them.
            return u"xsd:float";
        case fieldTypeDouble:
            return u"xsd:double";
        case fieldTypeString:
            return u"xsd:string";
        case fieldTypeDate:
            // The feature writers keep the time of day unless dates are cut to the day.
            return datesOnly ? u"xsd:date" : u"xsd:dateTime";
        case fieldTypeGeometry:
            return GeometryXsdType(flavour, GeometryTypeOf(field));
        // The feature writers still write an element for these, which the schema must allow.
        case fieldTypeGUID:
        case fieldTypeXML:
            return u"xsd:string";
        case fieldTypeBlob:
        case fieldTypeRaster:
            return u"xsd:base64Binary";
        default:
            return nullptr;
    }
}

// A field that does not answer counts as nullable, which gives the looser declaration: a schema
// that allows nil also accepts documents without it.
bool IsNullable(IField* field) {
    VARIANT_BOOL nullable = VARIANT_TRUE;
    if (FAILED(field->get_IsNullable(&nullable))) return true;
    // VARIANT_TRUE is -1, not 1, so the test is against VARIANT_FALSE.
    return nullable != VARIANT_FALSE;
}

// Appends one element per declared field, in the order of the table's fields. An xsd:sequence
// fixes the order of its children, so the feature documents must write their properties in this
// order.
void AppendFieldLines(const AppSchemaContext& context, Flavour flavour,
                      std::u16string_view typeName, std::u16string& text) {
    if (!context.catalog) return;
    ComPtr<IFields> fields;
    context.catalog->GetFields(context.catalog->GetTableName(typeName), fields);
    LONG count = 0;
    if (!fields || FAILED(fields->get_FieldCount(&count))) return;
    for (LONG i = 0; i < count; ++i) {
        ComPtr<IField> field;
        // A field that fails is skipped alone; the ones after it are still declared.
        if (FAILED(fields->get_Field(i, field.Put())) || !field) continue;
        if (!IsFieldPublished(field.Get())) continue;
        LONG fieldType = -1;
        if (FAILED(field->get_Type(&fieldType))) continue;
        const char16_t* xsdType = XsdType(flavour, field.Get(), fieldType, context.datesOnly);
        if (!xsdType) continue;
        // The catalog keeps the published (XML-safe) name as the alias; the feature
        // documents name their property elements by it.
        BString name;
        // The name is fetched before anything is appended, so a failure leaves no half-written
        // element in text.
        if (FAILED(field->get_AliasName(name.Put()))) continue;
        text += u"        <xsd:element minOccurs=\"0\" maxOccurs=\"1\" name=\"";
        text += name.View();
        text += u'"';
        // The nillable attribute is for 3.2.1 only, and the field is not asked about nulls for the
        // other flavours.
        if (flavour == Flavour::GML321 && IsNullable(field.Get())) text += u" nillable=\"true\"";
        text += u" type=\"";
        text += xsdType;
        text += u"\"/>\n";
    }
}

// For prefix "city" and type "Roads" the element gets the type city:RoadsFeatureType, and the
// complex type is named RoadsFeatureType without a prefix, as a schema's own definitions must be.
// The result is a fragment: the xsd, gml and application prefixes have to be bound by the element
// around it.
std::u16string FeatureTypeSchema(const AppSchemaContext& context, Flavour flavour,
                                 std::u16string_view typeName) {
    std::u16string text;
    text += u"<xsd:element name=\"";
    text += typeName;
    text += u"\" type=\"";
    text += context.prefix;
    text += u':';
    text += typeName;
    text += u"FeatureType\" substitutionGroup=\"";
    text += TextsOf(flavour).substitutionGroup;
    text += u"\"/>\n";
    text += u"<xsd:complexType name=\"";
    text += typeName;
    text += u"FeatureType\">\n";
    text += u"  <xsd:complexContent>\n";
    // This base type has the same local name in all three flavours; the gml prefix decides which
    // one is meant.
    text += u"    <xsd:extension base=\"gml:AbstractFeatureType\">\n";
    text += u"      <xsd:sequence>\n";
    AppendFieldLines(context, flavour, typeName, text);
    text += u"      </xsd:sequence>\n";
    text += u"    </xsd:extension>\n";
    text += u"  </xsd:complexContent>\n";
    text += u"</xsd:complexType>\n";
    return text;
}

void WriteSchema(const AppSchemaContext& context, Flavour flavour,
                 const std::vector<std::unique_ptr<WFS2Query>>& types, std::u16string& schema) {
    const FlavourTexts& texts = TextsOf(flavour);
    // The namespace comes from the configuration and goes into attribute values.
    const std::u16string uri = intake::XmlEscaped(context.uri);
    schema += u"<xsd:schema xmlns:";
    schema += context.prefix;
    schema += u"=\"" + uri + u"\"";
    schema += u" xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\"";
    schema += texts.gmlNamespace;
    // The target namespace must equal the one bound to the prefix above, or the prefixed type
    // references would not find the types defined here.
    schema += u" targetNamespace=\"" + uri + u"\"";
    schema += u" elementFormDefault=\"qualified\"";
    schema += u" attributeFormDefault=\"unqualified\">\n";
    schema += texts.gmlImport;
    // The views point into the records' m_typeName strings, which stay unchanged during the call.
    // Names A, B, A give A and B, in order of first appearance.
    std::vector<std::u16string_view> written;
    for (const std::unique_ptr<WFS2Query>& record : types) {
        if (!record) continue;
        const std::u16string& typeName = record->m_typeName;
        bool seen = false;
        for (std::u16string_view done : written) seen = seen || done == typeName;
        if (seen) continue;
        written.push_back(typeName);
        schema += FeatureTypeSchema(context, flavour, typeName);
    }
    schema += u"</xsd:schema>\n";
}

}  // namespace

void WriteSchemaGML212(const AppSchemaContext& context,
                       const std::vector<std::unique_ptr<WFS2Query>>& types,
                       std::u16string& schema) {
    WriteSchema(context, Flavour::GML212, types, schema);
}

void WriteSchemaGML311(const AppSchemaContext& context,
                       const std::vector<std::unique_ptr<WFS2Query>>& types,
                       std::u16string& schema) {
    WriteSchema(context, Flavour::GML311, types, schema);
}

void WriteSchemaGML321(const AppSchemaContext& context,
                       const std::vector<std::unique_ptr<WFS2Query>>& types,
                       std::u16string& schema) {
    WriteSchema(context, Flavour::GML321, types, schema);
}

std::u16string WriteFeatureTypeSchemaGML212(const AppSchemaContext& context,
                                            std::u16string_view typeName) {
    return FeatureTypeSchema(context, Flavour::GML212, typeName);
}

std::u16string WriteFeatureTypeSchemaGML311(const AppSchemaContext& context,
                                            std::u16string_view typeName) {
    return FeatureTypeSchema(context, Flavour::GML311, typeName);
}

std::u16string WriteFeatureTypeSchemaGML321(const AppSchemaContext& context,
                                            std::u16string_view typeName) {
    return FeatureTypeSchema(context, Flavour::GML321, typeName);
}
