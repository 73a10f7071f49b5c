/*
 * Maps table fields to schema types and GML property names, and supplies small helpers to the
 * schema writer. Both geometry mappings start from SchemaGeometryType, which reduces the stored
 * geometry code to the few the switches know. FieldTypeToSchemaType answers an unknown type with
 * an empty text, while GeometryTypeToPropertyName fails with error info set, so callers have to
 * treat the two differently. The functions keep no state between calls.
 */
#include "classic/gml_feature_type_functions.h"

#include "classic/wfs_request.h"
#include "gdb/gdb_types.h"
#include "gml/gml_utils.h"
#include "xml/xml_constants.h"

namespace {

// Geometry type codes of the platform geometry objects.
constexpr LONG kPoint = 1;
constexpr LONG kMultipoint = 2;
constexpr LONG kPolyline = 3;
constexpr LONG kPolygon = 4;
// The path, ring and line codes have no case in the switches below; SchemaGeometryType turns them
// into polyline or polygon first.
constexpr LONG kPath = 6;
constexpr LONG kRing = 11;
constexpr LONG kLine = 13;

// GML 2 has no curve or surface types, so code 3 gives MultiLineStringPropertyType there and
// MultiCurvePropertyType in the other formats. Whether the column is single part plays no role in
// the type, unlike in the property name.
const OLECHAR* GeometrySchemaType(LONG geometryType, LONG outputFormat) {
    const bool gml2 = outputFormat == wfsOutputFormatGml212;
    switch (geometryType) {
        case kPoint:
            return u"PointPropertyType";
        case kMultipoint:
            return u"MultiPointPropertyType";
        case kPolyline:
            return gml2 ? u"MultiLineStringPropertyType" : u"MultiCurvePropertyType";
        case kPolygon:
            return gml2 ? u"MultiPolygonPropertyType" : u"MultiSurfacePropertyType";
        default:
            // Every GML version has it, so a field of any other geometry stays declared.
            return u"GeometryPropertyType";
    }
}

}  // namespace

LONG SchemaGeometryType(IField* field) {
    if (!field) return 0;
    ComPtr<IGeometryDef> definition;
    LONG type = 0;
    // An unreadable definition counts as no geometry type. The resulting 0 leads to the generic
    // type in GeometrySchemaType and to an error in GeometryTypeToPropertyName.
    if (FAILED(field->get_GeometryDef(definition.Put())) || !definition ||
        FAILED(definition->get_GeometryType(&type)))
        return 0;
    // For example, a column of code 13 is reported as 3 and one of code 11 as 4, while 1 and 2
    // pass through unchanged.
    if (type == kPath || type == kLine) return kPolyline;
    if (type == kRing) return kPolygon;
    return type;
}

bool SinglePartGeometry(IField* field) {
    ComPtr<IGeometryDef> definition;
    VARIANT_BOOL single = VARIANT_FALSE;
    if (!field || FAILED(field->get_GeometryDef(definition.Put())) || !definition ||
        FAILED(definition->get_SinglePart(&single)))
        return false;
    // The folded type is tested, so a single-part column of paths (6) counts as lines. Points and
    // multipoints give false whatever the column declares.
    const LONG type = SchemaGeometryType(field);
    return single != VARIANT_FALSE && (type == kPolyline || type == kPolygon);
}

BString FieldTypeToSchemaType(IField* field, const OLECHAR* xsdPrefix, const OLECHAR* gmlPrefix,
                              LONG outputFormat) {
    LONG type = -1;
    // An empty text stands for failure as well as for an unmapped type; WriteFieldElement replaces
    // either with the string type.
    if (!field || FAILED(field->get_Type(&type))) return BString(u"");
    const OLECHAR* xsdType = nullptr;
    switch (type) {
        case fieldTypeSmallInteger:
            xsdType = c_xml_type_xsd_short;
            break;
        case fieldTypeInteger:
        // Object ids share the 32-bit integer type with ordinary integer fields.
        case fieldTypeOID:
            xsdType = c_xml_type_xsd_int;
            break;
        case fieldTypeSingle:
            xsdType = c_xml_type_xsd_float;
            break;
        case fieldTypeDouble:
            xsdType = c_xml_type_xsd_double;
            break;
        case fieldTypeString:
        // Identifiers and XML columns are declared as text, so the schema puts no constraint on
        // their form.
        case fieldTypeGUID:
        case fieldTypeGlobalID:
        case fieldTypeXML:
            xsdType = c_xml_type_xsd_string;
            break;
        case fieldTypeDate:
            xsdType = c_xml_type_xsd_dateTime;
            break;
        case fieldTypeBlob:
        // Raster fields get this far just for formats where IsPlainOutputFormat is false, since
        // Serialize skips them in the others.
        case fieldTypeRaster:
            xsdType = c_xml_type_xsd_base64Binary;
            break;
        // Returns from inside the switch because a geometry type needs the GML prefix, whereas the
        // types chosen above share the schema prefix added at the end.
        case fieldTypeGeometry:
            return GMLUtils::QualifyXmlName(
                gmlPrefix, GeometrySchemaType(SchemaGeometryType(field), outputFormat));
        default:
            return BString(u"");
    }
    return GMLUtils::QualifyXmlName(xsdPrefix, xsdType);
}

// On success the caller owns the string in *name and frees it; on failure *name is null once the
// pointer check has passed.
HRESULT GeometryTypeToPropertyName(LONG geometryType, LONG outputFormat, BSTR* name,
                                   bool singlePart) {
    if (!name) return E_POINTER;
    *name = nullptr;
    const bool gml2 = outputFormat == wfsOutputFormatGml212;
    const OLECHAR* text = nullptr;
    // Lines and areas may have several parts, so they take the aggregate properties, unless
    // the column is declared to hold one part each.
    switch (geometryType) {
        case kPoint:
            text = u"pointProperty";
            break;
        case kMultipoint:
            text = u"multiPointProperty";
            break;
        case kPolyline:
            // singlePart is tested before the format, so a single-part polyline is a
            // lineStringProperty in GML 2 and GML 3 alike.
            text = singlePart ? u"lineStringProperty"
                   : gml2     ? u"multiLineStringProperty"
                              : u"multiCurveProperty";
            break;
        case kPolygon:
            text = singlePart ? u"polygonProperty"
                   : gml2     ? u"multiPolygonProperty"
                              : u"multiSurfaceProperty";
            break;
        // Code 0, which SchemaGeometryType gives for a field without a geometry definition, ends
        // here too.
        default:
            return ReportArgumentError(u"The geometry type can't be serialized to GML.");
    }
    *name = SysAllocString(text);
    return *name ? S_OK : E_OUTOFMEMORY;
}

HRESULT GetGeometryPropertyName(IField* field, LONG outputFormat, BSTR* name) {
    if (!field || !name) return E_POINTER;
    return GeometryTypeToPropertyName(SchemaGeometryType(field), outputFormat, name,
                                      SinglePartGeometry(field));
}

// Returning the code from here lets a caller set the error text and leave in one statement.
HRESULT ReportArgumentError(const OLECHAR* text) {
    SetBareErrorInfo(text);
    return E_INVALIDARG;
}

// Goes from the table to its dataset, from there to the full name, and on to that name's table
// name interface. A missing link gives E_UNEXPECTED, and nameObject is assigned in the last step
// alone.
HRESULT TableNameObject(ITable* table, ComPtr<IUnknown>& nameObject) {
    ComPtr<IDataset> dataset;
    // The temporary pointer takes its own reference for the query, so the caller's reference to
    // the table is left as it was.
    HRESULT hr = ComPtr<ITable>(table).As(dataset);
    if (FAILED(hr) || !dataset) return E_UNEXPECTED;
    ComPtr<IName> name;
    if (FAILED(hr = dataset->get_FullName(name.Put())) || !name) return E_UNEXPECTED;
    ComPtr<ITableName> tableName;
    if (FAILED(name.As(tableName)) || !tableName) return E_UNEXPECTED;
    return tableName.As(nameObject);
}

bool IsPlainOutputFormat(LONG outputFormat) {
    return outputFormat == wfsOutputFormatGml212 || outputFormat == wfsOutputFormatGml311Sf0 ||
           outputFormat == wfsOutputFormatGml311Sf1 || outputFormat == wfsOutputFormatGml321Sf0 ||
           outputFormat == wfsOutputFormatGml321;
}
