/*
 * Writes the schema declarations of one table to an XML writer. put_Table has to come first;
 * Serialize then resolves the namespace prefixes, asks the name manager for the table's type name,
 * writes an empty global element and opens a complex type whose sequence receives one
 * WriteFieldElement call per published field. The compliance flag read in Serialize is kept in the
 * object and decides the form WriteFieldElement gives each declaration. A writer error ends the
 * run at once and leaves the elements opened so far unclosed.
 */
#include "classic/gml_feature_type.h"

#include "classic/gml_feature_type_functions.h"
#include "classic/wfs_name_manager_interface.h"
#include "com/factory.h"
#include "core/string.h"
#include "core/variant.h"
#include "gdb/gdb_types.h"
#include "gml/gml_utils.h"
#include "module/class_factory.h"
#include "xml/xml_constants.h"

KW_OBJECT_MAP_CLASS(GMLFeatureType)

namespace {

// A per-table or context value that must be a 32-bit integer, else fallback.
LONG IntegerProperty(IPropertySet* properties, const OLECHAR* name, LONG fallback) {
    if (!properties) return fallback;
    Variant value;
    // The variant is not converted, so a number stored as text or as a 16-bit integer gives the
    // fallback too.
    if (FAILED(properties->GetProperty(name, value.Put())) || value.vt != VT_I4) return fallback;
    return value.lVal;
}

// The prefix the writer has bound to namespaceUri, else fallback.
BString PrefixOr(IXMLWriter* writer, const OLECHAR* namespaceUri, const OLECHAR* fallback) {
    BString prefix;
    if (FAILED(writer->LookupPrefix(namespaceUri, prefix.Put())) || prefix.IsNull())
        return BString(fallback);
    return prefix;
}

// A fresh attribute list; null when it cannot be made (the element then goes out without).
ComPtr<IXMLAttributes> NewAttributes() {
    ComPtr<IXMLAttributes> attributes;
    KwCreateInstance(CLSID_XmlAttributes, attributes);
    return attributes;
}

void Add(IXMLAttributes* attributes, const OLECHAR* name, const OLECHAR* value) {
    // Skipping a null list lets callers pass on the result of NewAttributes without a check of
    // their own.
    if (attributes) attributes->Add(name, nullptr, value);
}

// With empty true the element is complete at once. With false the caller owes one EndElement,
// which the counted loops in Serialize and WriteFieldElement pay back.
HRESULT StartXsd(IXMLWriter* writer, const OLECHAR* localName, IXMLAttributes* attributes,
                 bool empty) {
    return writer->StartElement(localName, c_xml_ns_xsd, attributes, nullptr,
                                empty ? VARIANT_TRUE : VARIANT_FALSE);
}

}  // namespace

HRESULT GMLFeatureType::put_Table(ITable* table) {
    if (!table) return E_POINTER;
    // Setting the same table again changes nothing; a different one replaces the table held so
    // far.
    if (table == m_table.Get()) return S_OK;
    m_table = ComPtr<ITable>(table);
    return S_OK;
}

HRESULT GMLFeatureType::Deserialize(IXMLReader* reader, IPropertySet*, IXMLFlags*) {
    if (!reader) return E_POINTER;
    return E_NOTIMPL;
}

HRESULT GMLFeatureType::get_MinNamespaceSupported(BSTR* namespaceUri) {
    if (!namespaceUri) return E_POINTER;
    *namespaceUri = SysAllocString(c_xml_ns_vorn_93);
    return *namespaceUri ? S_OK : E_OUTOFMEMORY;
}

HRESULT GMLFeatureType::Serialize(IXMLWriter* writer, IPropertySet* context, IXMLFlags* flags,
                                  LPCOLESTR, LPCOLESTR) {
    if (!writer || !context) return E_POINTER;
    if (!m_table) return E_FAIL;

    // Attribute values such as type and base carry qualified names as plain text, so their
    // prefixes have to be the ones the writer has bound. The application namespace has no
    // fallback: if the writer has no prefix for it, the call ends with E_UNEXPECTED before
    // anything is written.
    BString xsd = PrefixOr(writer, c_xml_ns_xsd, c_xml_nsprefix_xsd);
    BString gml = PrefixOr(writer, c_xml_ns_gml, c_xml_nsprefix_gml);
    BString appUri;
    if (FAILED(GMLUtils::GetAppXmlSchemaUri(context, appUri.Put()))) return E_UNEXPECTED;
    BString app;
    if (FAILED(writer->LookupPrefix(appUri.Get(), app.Put())) || app.IsNull()) return E_UNEXPECTED;
    const LONG outputFormat =
        IntegerProperty(context, GMLUtils::c_output_format_property, wfsOutputFormatGml311Sf0);
    // With null flags the member keeps its value from an earlier call, or false in a new object.
    if (flags) flags->Get(u"be10Compliant", &m_be10Compliant);
    const bool compliant = m_be10Compliant != VARIANT_FALSE;

    ComPtr<IWFSNameManager2> names;
    HRESULT hr = KwCreateInstance(CLSID_WFSNameManager, names);
    if (FAILED(hr)) return hr;
    // The name manager looks entries up by the table's name object, so this has to be fetched
    // before the properties and the type name.
    ComPtr<IUnknown> nameObject;
    if (FAILED(hr = TableNameObject(m_table.Get(), nameObject))) return hr;
    ComPtr<IPropertySet> properties;
    if (FAILED(hr = names->GetTableProperties(nameObject.Get(), properties.Put()))) return hr;
    BString typeName, elementName;
    if (FAILED(hr = names->GetTypeName(nameObject.Get(), typeName.Put()))) return hr;
    if (FAILED(hr = names->StripTypeSuffix(typeName.Get(), elementName.Put()))) return hr;
    // -1 equals no loop index, so a table without this property has no field skipped on its
    // account.
    const LONG rasterIndex =
        IntegerProperty(properties.Get(), GMLUtils::c_tableprop_rasterFieldIndex, -1);

    ComPtr<IXMLAttributes> attributes = NewAttributes();
    Add(attributes.Get(), u"name", elementName.Get());
    Add(attributes.Get(), u"type", GMLUtils::QualifyXmlName(app.Get(), typeName.Get()).Get());
    Add(attributes.Get(), u"substitutionGroup",
        GMLUtils::QualifyXmlName(
            gml.Get(), outputFormat == wfsOutputFormatGml321 ? u"AbstractFeature" : u"_Feature")
            .Get());
    if (FAILED(hr = StartXsd(writer, u"element", attributes.Get(), true))) return hr;

    // Each element gets a new list, because adding to the old one would repeat the attributes of
    // the element before.
    attributes = NewAttributes();
    Add(attributes.Get(), u"name", typeName.Get());
    // complexType, complexContent, extension and sequence stay open around the field declarations.
    // The loop at the end of the method closes them, innermost first, so its count of 4 must match
    // the elements opened here.
    if (FAILED(hr = StartXsd(writer, u"complexType", attributes.Get(), false))) return hr;
    if (FAILED(hr = StartXsd(writer, u"complexContent", nullptr, false))) return hr;
    attributes = NewAttributes();
    Add(attributes.Get(), u"base",
        GMLUtils::QualifyXmlName(gml.Get(), u"AbstractFeatureType").Get());
    if (FAILED(hr = StartXsd(writer, u"extension", attributes.Get(), false))) return hr;
    if (FAILED(hr = StartXsd(writer, u"sequence", nullptr, false))) return hr;

    // The object id, area and length fields are left out of the compliant form alone; in the plain
    // form they are declared like other fields.
    LONG oidIndex = -1, areaIndex = -1, lengthIndex = -1;
    if (compliant) {
        oidIndex = IntegerProperty(properties.Get(), GMLUtils::c_tableprop_objIDIndex, -1);
        areaIndex = IntegerProperty(properties.Get(), u"areaIdx", -1);
        lengthIndex = IntegerProperty(properties.Get(), u"lenIdx", -1);
    }
    ComPtr<IFields> fields;
    LONG count = 0;
    // If the fields cannot be read, count stays 0 and the type is written with an empty sequence.
    if (SUCCEEDED(m_table->get_Fields(fields.Put())) && fields) fields->get_FieldCount(&count);
    for (LONG i = 0; i < count; ++i) {
        if (i == rasterIndex && IsPlainOutputFormat(outputFormat)) continue;
        if (compliant && (i == oidIndex || i == areaIndex || i == lengthIndex)) continue;
        ComPtr<IField> field;
        if (FAILED(fields->get_Field(i, field.Put())) || !field) continue;
        BString fieldName, exposed;
        LONG length = 0;
        field->get_Name(fieldName.Put());
        field->get_Length(&length);
        names->GetExposedFieldName(nameObject.Get(), fieldName.Get(), exposed.Put());
        // Starting as hidden keeps a field out of the schema unless the name manager reports it as
        // visible. A field without an exposed name is dropped too, as its declaration would have
        // no name to carry.
        VARIANT_BOOL visible = VARIANT_FALSE;
        names->get_FieldVisible(nameObject.Get(), fieldName.Get(), &visible);
        if (visible != VARIANT_TRUE || exposed.IsEmpty()) continue;
        // A half-written declaration would leave the document malformed.
        hr = WriteFieldElement(outputFormat, writer, xsd.Get(), gml.Get(), field.Get(),
                               exposed.Get(), length);
        if (FAILED(hr)) return hr;
    }

    for (int i = 0; i < 4; ++i)
        if (FAILED(hr = writer->EndElement())) return hr;
    return S_OK;
}

// Writes one complete declaration and closes whatever it opens, so the caller's sequence is again
// the innermost open element on success. The form depends on m_be10Compliant as the last Serialize
// left it.
HRESULT GMLFeatureType::WriteFieldElement(LONG outputFormat, IXMLWriter* writer,
                                          const OLECHAR* xsdPrefix, const OLECHAR* gmlPrefix,
                                          IField* field, const OLECHAR* exposedName, LONG length) {
    if (!writer || !field) return E_POINTER;
    LONG type = -1;
    field->get_Type(&type);
    BString schemaType = FieldTypeToSchemaType(field, xsdPrefix, gmlPrefix, outputFormat);
    // A type the mapping does not know still gets a declaration its values fit.
    if (schemaType.IsEmpty())
        schemaType = GMLUtils::QualifyXmlName(xsdPrefix, c_xml_type_xsd_string);
    const bool optional = GMLUtils::IsGMLPropertyOptional(field);
    HRESULT hr;
    ComPtr<IXMLAttributes> attributes = NewAttributes();

    if (m_be10Compliant == VARIANT_FALSE) {
        if (optional) Add(attributes.Get(), u"minOccurs", u"0");
        Add(attributes.Get(), u"name", exposedName);
        // A string field of length 50 becomes an element holding a simpleType, a restriction of
        // the string type and a maxLength of 50. Other types, and strings with no positive length,
        // need just a type attribute on an empty element.
        if (type != fieldTypeString || length <= 0) {
            Add(attributes.Get(), u"type", schemaType.Get());
            return StartXsd(writer, u"element", attributes.Get(), true);
        }
        // This element gets no type attribute: XML Schema does not allow one beside an inline
        // simpleType.
        if (FAILED(hr = StartXsd(writer, u"element", attributes.Get(), false))) return hr;
        if (FAILED(hr = StartXsd(writer, u"simpleType", nullptr, false))) return hr;
        attributes = NewAttributes();
        Add(attributes.Get(), u"base", schemaType.Get());
        if (FAILED(hr = StartXsd(writer, u"restriction", attributes.Get(), false))) return hr;
        attributes = NewAttributes();
        Add(attributes.Get(), u"value", String::Format(u"%d", length).c_str());
        if (FAILED(hr = StartXsd(writer, u"maxLength", attributes.Get(), true))) return hr;
        // Closes restriction, simpleType and element; maxLength was written as an empty element
        // and needs no close.
        for (int i = 0; i < 3; ++i)
            if (FAILED(hr = writer->EndElement())) return hr;
        return S_OK;
    }

    // Codes 1 to 4 are the ones GeometryTypeToPropertyName has a name for. Any other code would
    // make it fail and end the whole schema, so those fields take the path by type below.
    const LONG geometryType = type == fieldTypeGeometry ? SchemaGeometryType(field) : 0;
    // GML 3.2 has no line and polygon property elements to refer to.
    if (type == fieldTypeGeometry && geometryType >= 1 && geometryType <= 4 &&
        outputFormat != wfsOutputFormatGml321) {
        BString property;
        if (FAILED(hr = GetGeometryPropertyName(field, outputFormat, property.Put()))) return hr;
        // A reference takes its name from the element it points to, and XML Schema forbids name
        // and ref together, so the exposed name is not used here.
        Add(attributes.Get(), u"ref",
            GMLUtils::QualifyXmlName(c_xml_nsprefix_gml, property.Get()).Get());
        Add(attributes.Get(), u"minOccurs", u"0");
        return StartXsd(writer, u"element", attributes.Get(), true);
    }
    // Other geometries have no property element of their own: they are declared by their type.
    Add(attributes.Get(), u"name", exposedName);
    // The shared mapping gives dateTime for date fields; the compliant form declares them as plain
    // dates instead.
    if (type == fieldTypeDate)
        Add(attributes.Get(), u"type",
            GMLUtils::QualifyXmlName(xsdPrefix, c_xml_type_xsd_date).Get());
    else
        Add(attributes.Get(), u"type", schemaType.Get());
    // Geometry may be absent in this form even when the field itself is not optional.
    if (optional || type == fieldTypeGeometry) Add(attributes.Get(), u"minOccurs", u"0");
    return StartXsd(writer, u"element", attributes.Get(), true);
}
