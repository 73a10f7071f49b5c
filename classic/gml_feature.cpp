/*
 * Turns one feature into a GML element and back, holding it as a list of values and a list of
 * fields that share the same index. PutRow or Deserialize fills the pair, and Serialize refuses to
 * run until both are there. Serialize takes its format and special column indexes from the context
 * and its mode from the flags, then writes one child element per column, with WriteGeometry
 * handling shapes. Deserialize walks the child elements, finds each column by name and has
 * ReadValue convert the text, which passes shapes to ReadGeometry.
 */
#include "classic/gml_feature.h"

#include <cstring>
#include <string>

#include "classic/gml_feature_type_functions.h"
#include "classic/wfs_name_manager_interface.h"
#include "com/factory.h"
#include "core/value_converter.h"
#include "core/variant.h"
#include "gdb/gdb_types.h"
#include "geometry/geometry.h"
#include "gml/gml_geometry.h"
#include "gml/gml_utils.h"
#include "module/class_factory.h"
#include "xml/xml_constants.h"

KW_OBJECT_MAP_CLASS(GMLFeature)

namespace {

// Only an entry stored as VT_I4 counts; a missing entry, another type or a null context gives the
// fallback. The found flag lets a caller tell a stored -1 from a fallback of -1.
LONG IntegerEntry(IPropertySet* context, const OLECHAR* name, LONG fallback, bool* found) {
    if (found) *found = false;
    if (!context) return fallback;
    Variant value;
    if (FAILED(context->GetProperty(BString(name), value.Put())) || value.vt != VT_I4)
        return fallback;
    if (found) *found = true;
    return value.lVal;
}

// In these formats Serialize leaves out null values and the column at the raster index. In other
// formats, 1 or 2 for example, a null is written as a nil element.
bool PlainFormat(LONG format) {
    return format == 0 || format == 3 || format == 4 || format == 5 || format == 6;
}

// The bytes of a base64 text (blanks ignored); false for any other character.
bool DecodeBase64(std::u16string_view text, std::string* out) {
    out->clear();
    unsigned buffer = 0;
    int bits = 0;
    for (char16_t c : text) {
        int v;
        if (c >= u'A' && c <= u'Z')
            v = c - u'A';
        else if (c >= u'a' && c <= u'z')
            v = c - u'a' + 26;
        else if (c >= u'0' && c <= u'9')
            v = c - u'0' + 52;
        else if (c == u'+')
            v = 62;
        else if (c == u'/')
            v = 63;
        else if (c == u'=' || c == u' ' || c == u'\n' || c == u'\r' || c == u'\t')
            continue;
        else
            return false;
        // Each character adds six bits and a byte leaves as soon as eight are waiting. For "TWFu",
        // T is 19 and W is 22, so the buffer holds 1238 with 12 bits; shifted right by 4 that
        // gives 77, the letter M, and 4 bits stay for the next byte. Older bits run off the top of
        // the unsigned buffer without harm, since fewer than eight are still needed.
        buffer = (buffer << 6) | unsigned(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out->push_back(static_cast<char>((buffer >> bits) & 0xFF));
        }
    }
    // Fewer than eight leftover bits are dropped: "TQ==" brings 12 bits, yields the one byte M and
    // leaves 4. Empty text succeeds with no bytes.
    return true;
}

}  // namespace

// Copies a row's values and keeps its field list. The old pair is dropped first and the new one is
// stored only after every value has been read, so a failure leaves the feature empty and Serialize
// then answers E_UNEXPECTED.
HRESULT GMLFeature::PutRow(IRecord* row) {
    if (!row) return E_POINTER;
    m_values.Reset();
    m_fields.Reset();
    ComPtr<IFeatureValueList> values;
    HRESULT hr = KwCreateInstance(CLSID_FeatureValueList, values);
    if (FAILED(hr)) return hr;
    ComPtr<IFields> fields;
    if (FAILED(hr = row->get_Fields(fields.Put()))) return hr;
    LONG count = 0;
    if (FAILED(hr = fields->get_FieldCount(&count))) return hr;
    for (LONG i = 0; i < count; ++i) {
        Variant value;
        if (FAILED(hr = row->get_Value(i, value.Put()))) return hr;
        // Values are added in field order, so position i in the list belongs to field i.
        values->Add(value);
    }
    m_fields = fields;
    m_values = values;
    return S_OK;
}

// The caller gets its own reference and must release it. Before any row is set the result is a
// null pointer with S_OK.
HRESULT GMLFeature::get_Values(IFeatureValueList** values) {
    if (!values) return E_POINTER;
    *values = m_values.Get();
    if (*values) (*values)->AddRef();
    return S_OK;
}

HRESULT GMLFeature::put_RasterTempDir(BSTR folder) {
    m_rasterTempDir = BString(folder);
    return S_OK;
}

// The caller owns the returned string and frees it with SysFreeString.
HRESULT GMLFeature::get_MinNamespaceSupported(BSTR* namespaceUri) {
    if (!namespaceUri) return E_POINTER;
    *namespaceUri = SysAllocString(c_xml_ns_vorn_93);
    return S_OK;
}

// Writes one property element with the GML shape inside it. The column's declared geometry type,
// not the value, picks the writer class.
HRESULT GMLFeature::WriteGeometry(IXMLWriter* writer, IPropertySet* context, IXMLFlags* flags,
                                  IField* field, const VARIANT& value, const OLECHAR* name,
                                  const OLECHAR* namespaceUri) {
    ComPtr<IGeometryDef> definition;
    LONG geometryType = 0;
    if (SUCCEEDED(field->get_GeometryDef(definition.Put())) && definition)
        definition->get_GeometryType(&geometryType);
    // The geometry type is the index into this table. Entry 0 is a null placeholder, so the range
    // check that follows has to match the table's length or the lookup would dereference null or
    // run past the end.
    static constexpr const CLSID* kClasses[] = {nullptr, &CLSID_GmlPointWriter,
                                                &CLSID_GmlMultipointWriter,
                                                &CLSID_GmlPolylineWriter, &CLSID_GmlPolygonWriter};
    // A field without a geometry definition also ends here, because its type stays 0.
    if (geometryType < 1 || geometryType > 4)
        return ReportError(E_FAIL, 0, u"The geometry type can't be serialized to GML.",
                           IID_IGMLFeature);
    ComPtr<IGmlGeometry> gml;
    HRESULT hr = KwCreateInstance(*kClasses[geometryType], gml);
    if (FAILED(hr)) return hr;
    ComPtr<IGeometry> geometry;
    if (value.vt == VT_UNKNOWN && value.punkVal) ComPtr<IUnknown>(value.punkVal).As(geometry);
    gml->putref_Geometry(geometry.Get());
    // The serializer is created before the element is opened, so a failed creation leaves no
    // half-written property in the output.
    ComPtr<IXMLSerializer> serializer;
    if (FAILED(hr = KwCreateInstance(CLSID_XmlSerializer, serializer))) return hr;
    if (FAILED(hr = writer->StartElement(name, namespaceUri, nullptr, nullptr, VARIANT_FALSE)))
        return hr;
    if (FAILED(hr = serializer->WriteObject(writer, context, flags, nullptr, nullptr, gml.Get())))
        return hr;
    return writer->EndElement();
}

// Writes the feature element, its ID attribute and then the columns in field order. A failure
// inside the loop returns at once with the elements opened so far still open, so the output is
// usable only when the result is a success.
HRESULT GMLFeature::Serialize(IXMLWriter* writer, IPropertySet* context, IXMLFlags* flags,
                              LPCOLESTR elementName, LPCOLESTR namespaceUri) {
    if (!elementName || !*elementName || !namespaceUri || !*namespaceUri) return E_INVALIDARG;
    if (!writer) return E_POINTER;
    if (!m_values || !m_fields) return E_UNEXPECTED;

    // Compliant mode is off unless the flag is present and true; null flags are accepted. It
    // changes the names of geometry elements, cuts dates to their day and leaves out some columns.
    bool compliant = false;
    VARIANT_BOOL flag = VARIANT_FALSE;
    if (flags && SUCCEEDED(flags->Get(u"be10Compliant", &flag)) && flag == VARIANT_TRUE)
        compliant = true;
    const LONG format = IntegerEntry(context, GMLUtils::c_output_format_property, 3, nullptr);
    // The index fallback of -1 equals no column position, so an unset index switches its rule off.
    const LONG rasterIndex =
        IntegerEntry(context, GMLUtils::c_tableprop_rasterFieldIndex, -1, nullptr);
    bool hasIdIndex = false;
    const LONG idIndex = IntegerEntry(context, GMLUtils::c_tableprop_objIDIndex, -1, &hasIdIndex);
    Variant classId;
    if (context) context->GetProperty(BString(GMLUtils::c_tableprop_objClassID), classId.Put());
    // Outside compliant mode these entries are not even looked up, and area and length columns are
    // written like the others.
    const LONG areaIndex = compliant ? IntegerEntry(context, u"areaIdx", -1, nullptr) : -1;
    const LONG lengthIndex = compliant ? IntegerEntry(context, u"lenIdx", -1, nullptr) : -1;

    ComPtr<IXMLAttributes> attributes;
    HRESULT hr = KwCreateInstance(CLSID_XmlAttributes, attributes);
    if (FAILED(hr)) return hr;
    // An ID is written only when both the ID column and the class ID text are in the context.
    // Format 3 puts it in the GML id attribute and format 0 in an fid attribute without a
    // namespace. Any other format is refused here, before anything is written, though the same
    // format passes when the context has no ID entries.
    if (hasIdIndex && classId.vt == VT_BSTR) {
        Variant idValue;
        m_values->get_Item(idIndex, idValue.Put());
        Variant asLong;
        LONG objectId = 0;
        if (SUCCEEDED(VariantChangeType(asLong.Put(), &idValue, 0, VT_I4))) objectId = asLong.lVal;
        BString id = GMLUtils::CreateGmlID(objectId, classId.bstrVal);
        if (format == 3)
            attributes->Add(u"id", c_xml_ns_gml, id.Get());
        else if (format == 0)
            attributes->Add(u"fid", nullptr, id.Get());
        else
            return ReportError(E_INVALIDARG, 0, u"GMLFeature: unsupported output format.",
                               IID_IGMLFeature);
    }
    if (FAILED(hr = writer->StartElement(elementName, namespaceUri, attributes.Get(), nullptr,
                                         VARIANT_FALSE)))
        return hr;

    // One nil attribute set is built up front and shared by all null columns.
    ComPtr<IXMLAttributes> nil;
    if (FAILED(hr = KwCreateInstance(CLSID_XmlAttributes, nil))) return hr;
    nil->Add(c_bstr_xml_attr_nil, c_bstr_xml_ns_xsi, u"true");
    const bool plain = PlainFormat(format);
    LONG count = 0;
    m_fields->get_FieldCount(&count);
    ComPtr<IWFSNameManager2> names;
    if (FAILED(hr = KwCreateInstance(CLSID_WFSNameManager, names))) return hr;
    ComPtr<IUnknown> table;
    // The element name doubles as the key for finding the table. If no table is found, the
    // visibility test in the loop skips every column and the feature element comes out without
    // properties.
    names->GetTable(const_cast<BSTR>(BString(elementName).Get()), table.Put());
    // Created at the first compliant date and reused for later ones, so features without dates
    // don't pay for it.
    ComPtr<IValueConverter> converter;

    for (LONG i = 0; i < count; ++i) {
        Variant value;
        if (FAILED(hr = m_values->get_Item(i, value.Put()))) return hr;
        // An empty value means there is nothing to say about the column, so it is left out in
        // every format. A null is different: it is left out in the plain formats and written as
        // nil in the others.
        if (value.vt == VT_EMPTY) continue;
        if (i == rasterIndex && plain) continue;
        ComPtr<IField> field;
        if (FAILED(hr = m_fields->get_Field(i, field.Put()))) return hr;
        BString fieldName;
        field->get_Name(fieldName.Put());
        VARIANT_BOOL visible = VARIANT_FALSE;
        // A failed visibility lookup counts as hidden.
        if (!table || FAILED(names->get_FieldVisible(table.Get(), fieldName, &visible)) || !visible)
            continue;
        if (value.vt == VT_NULL && plain) continue;
        BString exposed;
        names->GetExposedFieldName(table.Get(), fieldName, exposed.Put());
        // A column without an exposed name keeps its own field name.
        if (exposed.IsEmpty()) exposed = fieldName;
        if (value.vt == VT_NULL) {
            // This StartElement passes VARIANT_TRUE as its last argument and has no matching
            // EndElement, unlike the calls that open an element with content.
            if (FAILED(hr = writer->StartElement(exposed, namespaceUri, nil.Get(), nullptr,
                                                 VARIANT_TRUE)))
                return hr;
            continue;
        }
        LONG type = -1;
        field->get_Type(&type);
        // This comes after the null branch, so in a format that writes nulls, a null in one of
        // these columns still appears as a nil element.
        if (compliant && (type == fieldTypeOID || i == areaIndex || i == lengthIndex)) continue;
        if (type == fieldTypeGeometry) {
            BString name = exposed;
            const OLECHAR* ns = namespaceUri;
            // In compliant mode the property is named after the kind of geometry in the column and
            // moves to the GML namespace; otherwise it keeps the column's exposed name and the
            // feature's namespace.
            if (compliant) {
                GetGeometryPropertyName(field.Get(), format, name.Put());
                ns = c_xml_ns_gml;
            }
            // The geometry fits the property named for its column.
            if (flags)
                flags->Set(c_gml_serialize_singlePart, compliant && SinglePartGeometry(field.Get())
                                                           ? VARIANT_TRUE
                                                           : VARIANT_FALSE);
            // The single-part flag has to be set before this call, because the same flags object
            // goes on to the serializer. It is set to false as well as to true, so one geometry
            // column's setting does not carry over to the next.
            if (FAILED(hr = WriteGeometry(writer, context, flags, field.Get(), value, name, ns)))
                return hr;
            continue;
        }
        // Opens the property for all remaining types, and the EndElement at the bottom of the loop
        // closes it. Geometry has left the loop body by now because WriteGeometry writes its own
        // element.
        if (FAILED(
                hr = writer->StartElement(exposed, namespaceUri, nullptr, nullptr, VARIANT_FALSE)))
            return hr;
        if (type == fieldTypeRaster) {
            // Both raster cases end the whole feature with an error. The plain formats avoid this
            // for the column at the raster index, which was skipped earlier.
            if (m_rasterTempDir.IsEmpty())
                return ReportError(E_UNEXPECTED, 0,
                                   u"Raster temp dir not available to generate raster temp files.",
                                   IID_IGMLFeature);
            // No raster dataset reaches a row on this platform, so there is nothing to export.
            return ReportError(E_NOTIMPL, 0, u"Raster values cannot be exported to TIFF here.",
                               IID_IGMLFeature);
        } else if (type == fieldTypeBlob) {
            // A blob must be an object that offers IMemoryBlobStream; any other non-null value
            // ends with E_UNEXPECTED.
            ComPtr<IMemoryBlobStream> blob;
            if (value.vt == VT_UNKNOWN && value.punkVal) ComPtr<IUnknown>(value.punkVal).As(blob);
            Variant bytes;
            if (!blob) return E_UNEXPECTED;
            if (FAILED(hr = blob->ExportToVariant(bytes.Put()))) return hr;
            if (FAILED(hr = writer->WriteBytes(&bytes))) return hr;
        } else if (compliant && type == fieldTypeDate) {
            if (!converter && FAILED(hr = KwCreateInstance(CLSID_ValueConverter, converter)))
                return hr;
            Variant date;
            // The conversion also accepts a value that is not stored as a date, as long as
            // Automation can turn it into one.
            if (FAILED(hr = VariantChangeType(date.Put(), &value, 0, VT_DATE))) return hr;
            BString text;
            if (FAILED(hr = converter->DateToText(date.date, text.Put()))) return hr;
            std::u16string_view view = text.View();
            // Keeps the part before the T: "2020-05-01T10:30:00" has it at position 10 and becomes
            // "2020-05-01". The search starts at 1, so a text that begins with T is not cut to
            // nothing, and a text without a T is written whole.
            size_t t = view.size() > 1 ? view.find(u'T', 1) : std::u16string_view::npos;
            BString part(view.substr(0, t));
            if (FAILED(hr = writer->WriteText(part))) return hr;
        } else if (FAILED(hr = writer->WriteValue(&value))) {
            return hr;
        }
        if (FAILED(hr = writer->EndElement())) return hr;
    }
    return writer->EndElement();
}

// Expects the reader on the property element and steps into its first child, the shape itself. The
// exits after that step go through BackToParent, since Deserialize continues from the property
// element, to test it for blank text or to move to its sibling.
HRESULT GMLFeature::ReadGeometry(IXMLReader* reader, IPropertySet* context, IXMLFlags* context2,
                                 VARIANT* value) {
    HRESULT hr = reader->EnterChildren();
    if (FAILED(hr)) return hr;
    BString localName, ns;
    reader->get_LocalName(localName.Put());
    reader->get_NamespaceURI(ns.Put());
    // The shape must be in the GML namespace; the same local name in another one is refused.
    if (localName.IsEmpty() || ns.View() != std::u16string_view(c_xml_ns_gml)) {
        reader->BackToParent();
        return ReportError(E_INVALIDARG, 0,
                           u"Expected gml:<geometry> (eg gml:Point) element wasn't found.",
                           IID_IGMLFeature);
    }
    // Stays null when the shape has no srsDimension attribute, and the type lookup is then given a
    // null pointer instead of a dimension text.
    BString dimension;
    ComPtr<IXMLAttributes> attributes;
    if (SUCCEEDED(reader->get_Attributes(attributes.Put())) && attributes) {
        LONG at = -1;
        if (SUCCEEDED(attributes->Find(u"srsDimension", nullptr, &at)) && at >= 0)
            attributes->get_Value(at, dimension.Put());
    }
    const OLECHAR* typeName = GMLUtils::GetTypeNameForGMLGeometry(
        localName, dimension.IsNull() ? nullptr : dimension.Get());
    if (!typeName || !*typeName) {
        reader->BackToParent();
        return ReportError(E_UNEXPECTED, 0, u"Unrecognized gml geometry type.", IID_IGMLFeature);
    }
    ComPtr<IXMLSerializer> serializer;
    ComPtr<IUnknown> object;
    if (SUCCEEDED(hr = KwCreateInstance(CLSID_XmlSerializer, serializer)))
        hr =
            serializer->ReadObject(reader, context, context2, c_xml_ns_gml, typeName, object.Put());
    if (FAILED(hr)) {
        reader->BackToParent();
        return hr;
    }
    // The serializer may succeed with an object of another kind, so the interface is checked
    // before the geometry is taken out.
    ComPtr<IGmlGeometry> gml = object.As<IGmlGeometry>();
    ComPtr<IGeometry> geometry;
    if (!gml || FAILED(gml->get_Geometry(geometry.Put()))) {
        reader->BackToParent();
        return ReportError(E_UNEXPECTED, 0, u"Unable to deserialize GML geometry.",
                           IID_IGMLFeature);
    }
    // The value is filled only after every check has passed. Detach hands the geometry's reference
    // over to it, so whoever clears the value releases the geometry.
    value->vt = VT_UNKNOWN;
    value->punkVal = geometry.Detach();
    return reader->BackToParent();
}

// Converts the current element's text by column type. Simple types set the type tag before the
// reader fills in the number, so after a failure the value may carry a tag without valid content
// and must be cleared before reuse.
HRESULT GMLFeature::ReadValue(IXMLReader* reader, IPropertySet* context, IXMLFlags* context2,
                              LONG type, LONG, VARIANT* value) {
    HRESULT hr;
    switch (type) {
        case fieldTypeSmallInteger:
            value->vt = VT_I2;
            return reader->get_ShortValue(&value->iVal);
        case fieldTypeInteger:
        case fieldTypeOID:
            // Only ordinary integer columns take the wide route; an object ID is read directly as
            // a 32-bit number.
            if (type == fieldTypeInteger) {
                // A whole number beyond 32 bits reads as the data give it (a double), not as an
                // overflow.
                BString text;
                ComPtr<IValueConverter> converter;
                int64_t whole = 0;
                if (FAILED(hr = reader->get_Text(text.Put()))) return hr;
                if (FAILED(hr = KwCreateInstance(CLSID_ValueConverter, converter))) return hr;
                if (FAILED(hr = converter->TextToInt64(text, &whole))) return hr;
                // For example, 2147483647 still becomes a VT_I4, while 3000000000 becomes a VT_R8.
                // Code that uses the values must therefore check the tag and not assume VT_I4 from
                // the field type. A double holds whole numbers exactly up to 2^53.
                if (whole >= INT32_MIN && whole <= INT32_MAX) {
                    value->vt = VT_I4;
                    value->lVal = static_cast<LONG>(whole);
                } else {
                    value->vt = VT_R8;
                    value->dblVal = static_cast<double>(whole);
                }
                return S_OK;
            }
            value->vt = VT_I4;
            return reader->get_LongValue(&value->lVal);
        case fieldTypeSingle:
            value->vt = VT_R4;
            return reader->get_FloatValue(&value->fltVal);
        case fieldTypeDouble:
            value->vt = VT_R8;
            return reader->get_DoubleValue(&value->dblVal);
        case fieldTypeDate:
            value->vt = VT_DATE;
            return reader->get_DateValue(&value->date);
        case fieldTypeString:
        case fieldTypeGUID:
        case fieldTypeGlobalID: {
            BString text;
            if (FAILED(hr = reader->get_Text(text.Put()))) return hr;
            value->vt = VT_BSTR;
            // An element without text becomes an empty string, not a null. A null string comes
            // only from a nil attribute or from the field's default.
            value->bstrVal = text.IsNull() ? SysAllocString(u"") : text.Detach();
            return S_OK;
        }
        case fieldTypeGeometry:
            return ReadGeometry(reader, context, context2, value);
        case fieldTypeBlob: {
            // The writer gives a blob as base64: read back, the feature keeps the same bytes.
            BString text;
            if (FAILED(hr = reader->get_Text(text.Put()))) return hr;
            std::string bytes;
            // A bad character rejects the whole blob, so no partly decoded bytes reach the
            // feature.
            if (!DecodeBase64(text.View(), &bytes))
                return ReportError(E_INVALIDARG, 0, u"A blob property is not base64 text.",
                                   IID_IGMLFeature);
            SAFEARRAY* array = SafeArrayCreateVector(VT_UI1, 0, static_cast<ULONG>(bytes.size()));
            if (!array) return E_OUTOFMEMORY;
            // Empty text gives an array of length zero, and the copy is skipped because such an
            // array may have no data pointer.
            if (!bytes.empty()) std::memcpy(array->pvData, bytes.data(), bytes.size());
            Variant content;
            content.vt = VT_ARRAY | VT_UI1;
            content.parray = array;
            ComPtr<IMemoryBlobStream> blob;
            if (FAILED(hr = KwCreateInstance(CLSID_MemoryBlobStream, blob))) return hr;
            if (FAILED(hr = blob->ImportFromVariant(content))) return hr;
            value->vt = VT_UNKNOWN;
            value->punkVal = blob.Detach();
            return S_OK;
        }
        default:
            // Raster and other unlisted types can't be read. Deserialize forgives only a type
            // mismatch, so this code ends the read unless the element is nil.
            return E_UNEXPECTED;
    }
}

namespace {

// Tells an element with no text, or only blanks, from one with unusable content. It is called
// after a failed conversion and reads the text again; if that fails too, the element does not
// count as blank and the first error stands.
bool IsBlankElement(IXMLReader* reader) {
    BString text;
    if (FAILED(reader->get_Text(text.Put()))) return false;
    for (char16_t c : text.View())
        if (c != u' ' && c != u'\t' && c != u'\n' && c != u'\r') return false;
    return true;
}

}  // namespace

// Rebuilds the feature from the reader's current element. The order matters: defaults first, then
// the spatial reference in the context, then the properties, because reading a geometry hands that
// context to the serializer.
HRESULT GMLFeature::Deserialize(IXMLReader* reader, IPropertySet* context, IXMLFlags* context2) {
    if (!reader || !context) return E_POINTER;
    m_values.Reset();
    m_fields.Reset();
    Variant entry;
    context->GetProperty(BString(u"GMLFeatureFields"), entry.Put());
    ComPtr<IFields> fields;
    // The field list must come from the caller through the context, since the XML alone does not
    // give the column types.
    if (entry.vt == VT_UNKNOWN && entry.punkVal) ComPtr<IUnknown>(entry.punkVal).As(fields);
    if (!fields)
        return ReportError(E_INVALIDARG, 0,
                           u"Fields not found in serialization environment. They are required to "
                           u"deserialize a GML feature.",
                           IID_IGMLFeature);
    m_fields = fields;
    ComPtr<IFeatureValueList> values;
    HRESULT hr = KwCreateInstance(CLSID_FeatureValueList, values);
    if (FAILED(hr)) return hr;
    LONG count = 0;
    fields->get_FieldCount(&count);
    LONG geometryIndex = -1;
    for (LONG i = 0; i < count; ++i) {
        ComPtr<IField> field;
        if (FAILED(hr = fields->get_Field(i, field.Put()))) return hr;
        Variant defaultValue;
        field->get_DefaultValue(defaultValue.Put());
        // Every column starts with its default, so one that is missing from the XML keeps it. This
        // also gives each field a slot for put_Item to replace later.
        values->Add(defaultValue);
        LONG type = -1;
        field->get_Type(&type);
        // With several geometry columns the last one supplies the spatial reference.
        if (type == fieldTypeGeometry) geometryIndex = i;
    }
    // The member and the local variable refer to the same list, so the properties read below show
    // up in the feature directly.
    m_values = values;

    Variant spatialRef;
    // An entry already in the context wins. Otherwise the geometry column's spatial reference is
    // added and stays in the context after this call, so a later feature read with the same
    // context finds it there.
    if ((FAILED(context->GetProperty(BString(u"spatialRef"), spatialRef.Put())) ||
         spatialRef.vt != VT_UNKNOWN) &&
        geometryIndex >= 0) {
        ComPtr<IField> field;
        ComPtr<IGeometryDef> definition;
        ComPtr<ISpatialReference> sr;
        if (FAILED(hr = fields->get_Field(geometryIndex, field.Put()))) return hr;
        // A success without a definition is treated as a failure too, since the next call needs
        // the object.
        if (FAILED(hr = field->get_GeometryDef(definition.Put())) || !definition)
            return FAILED(hr) ? hr : E_UNEXPECTED;
        if (FAILED(hr = definition->get_SpatialReference(sr.Put()))) return hr;
        if (FAILED(hr = context->SetProperty(BString(u"spatialRef"),
                                             Variant(static_cast<IUnknown*>(sr.Get())))))
            return hr;
    }

    if (FAILED(reader->EnterChildren()))
        return ReportError(E_INVALIDARG, 0, u"Found GMLFeature without properties.",
                           IID_IGMLFeature);
    for (;;) {
        BString localName;
        reader->get_LocalName(localName.Put());
        LONG index = -1;
        fields->FindField(localName, &index);
        ComPtr<IField> field;
        if (index < 0 || FAILED(fields->get_Field(index, field.Put())) || !field) {
            // An unknown element name does not end the read: the error is reported, the element's
            // value is dropped and the loop moves on to its next sibling.
            ReportError(E_INVALIDARG, 0,
                        (u"Input GMLFeature has an invalid property: " +
                         std::u16string(localName.View()) + u".")
                            .c_str(),
                        IID_IGMLFeature);
        } else {
            LONG type = -1, varType = VT_EMPTY;
            field->get_Type(&type);
            field->get_VarType(&varType);
            Variant value;
            // A nil element (as the full formats write a null) reads as null.
            ComPtr<IXMLAttributes> attributes;
            // The nil attribute is looked up in the xsi namespace and is checked before any
            // conversion, so the content of a nil element is ignored for every type. Both "true"
            // and "1" count.
            LONG nilAt = -1;
            BString nil;
            if (SUCCEEDED(reader->get_Attributes(attributes.Put())) && attributes &&
                SUCCEEDED(attributes->Find(c_bstr_xml_attr_nil, c_bstr_xml_ns_xsi, &nilAt)) &&
                nilAt >= 0)
                attributes->get_Value(nilAt, nil.Put());
            if (nil.View() == u"true" || nil.View() == u"1")
                value.vt = VT_NULL;
            else if (FAILED(hr =
                                ReadValue(reader, context, context2, type, varType, value.Put()))) {
                // An empty number or date is how several servers write a null.
                if (hr != DISP_E_TYPEMISMATCH || !IsBlankElement(reader)) return hr;
                // ReadValue may have left a number or date tag behind, so the value is cleared
                // before it is marked as null.
                value.Clear();
                value.vt = VT_NULL;
            }
            // A property that occurs twice overwrites the earlier value, so the last one stays.
            values->put_Item(index, value);
        }
        // Starts as true so that a failed query ends the loop instead of repeating it.
        VARIANT_BOOL last = VARIANT_TRUE;
        reader->get_IsLastChild(&last);
        if (last || FAILED(reader->NextSibling())) break;
    }
    // Undoes the EnterChildren before the loop, leaving the reader on the feature element where it
    // began.
    return reader->BackToParent();
}
