// WFSClient: DescribeFeatureType, the remote XML Schema of a type turned into fields.
#include <array>

#include "client/wfs_client.h"
#include "com/factory.h"
#include "core/case_map.h"
#include "core/clone.h"
#include "core/string.h"
#include "core/variant.h"
#include "gdb/field.h"
#include "gml/gml_utils.h"

namespace {

constexpr OLECHAR kObjectId[] = u"OBJECTID";

// Pairs the local name of a GML property type with the number that goes into the field's geometry
// definition.
struct GeometryProperty {
    std::u16string_view name;
    LONG geometryType;
};
// Several names may share a number: curves and line strings both give 3, surfaces and polygons
// both give 4. The 0 of GeometryPropertyType leaves the kind of shape open.
constexpr std::array<GeometryProperty, 7> kGeometryProperties{{
    {u"PointPropertyType", 1},
    {u"MultiPointPropertyType", 2},
    {u"MultiCurvePropertyType", 3},
    {u"MultiSurfacePropertyType", 4},
    {u"MultiLineStringPropertyType", 3},
    {u"MultiPolygonPropertyType", 4},
    {u"GeometryPropertyType", 0},
}};

// Gives an empty string both for an attribute that is absent and for one that cannot be read, so
// callers only test for emptiness.
BString Attribute(IXMLReader* reader, const OLECHAR* name) {
    BString value;
    ComPtr<IXMLAttributes> attributes;
    reader->get_Attributes(attributes.Put());
    LONG index = -1;
    if (attributes && SUCCEEDED(attributes->Find(name, nullptr, &index)) && index >= 0)
        attributes->get_Value(index, value.Put());
    return value;
}

BString LocalName(IXMLReader* reader) {
    BString name;
    reader->get_LocalName(name.Put());
    return name;
}

// Starts from true, so a query that fails without an answer ends the caller's loop instead of
// letting it run on.
bool IsLast(IXMLReader* reader) {
    VARIANT_BOOL last = VARIANT_TRUE;
    reader->get_IsLastChild(&last);
    return last != VARIANT_FALSE;
}

// Descends until *entered reaches times, which is a total and not a number of further steps: with
// *entered at 2, asking for 3 goes down one level. On failure *entered holds the levels really
// entered, the number LeaveTimes needs to climb back.
HRESULT EnterTimes(IXMLReader* reader, int times, int* entered) {
    for (; *entered < times; ++*entered) {
        HRESULT hr = reader->EnterChildren();
        if (FAILED(hr)) return hr;
    }
    return S_OK;
}

void LeaveTimes(IXMLReader* reader, int times) {
    for (int i = 0; i < times; ++i) reader->BackToParent();
}

// The unqualified type that the schema's element declaration of the feature type names; empty
// when the schema declares no such element. The reader stands on the root before and after.
std::u16string DeclaredType(IXMLReader* reader, const std::u16string& typeName) {
    std::u16string declared;
    // A failed descent has not moved the reader, so this path returns without BackToParent.
    if (FAILED(reader->EnterChildren())) return declared;
    for (;;) {
        // An element named "Roads" with the type "ns:RoadsType" gives "RoadsType". The first match
        // ends the search, and letter case is ignored.
        if (LocalName(reader).EqualsNoCase(u"element") &&
            Attribute(reader, u"name").EqualsNoCase(typeName)) {
            const BString type = Attribute(reader, u"type");
            declared = GMLUtils::UnqualifyXmlName(type.Get() ? type.Get() : u"").View();
            break;
        }
        if (IsLast(reader) || FAILED(reader->NextSibling())) break;
    }
    reader->BackToParent();
    return declared;
}

// Whether a complexType of that name describes the feature type: the type its element names,
// or one of the names servers give it (<T>_Type, <T>Type, and <T>FeatureType as our WFS 2.0
// engine writes).
bool DescribesType(const BString& complexType, const std::u16string& typeName,
                   const std::u16string& declared) {
    // A complexType without a name must be turned away first; it cannot be tied to a feature type
    // by its name.
    if (complexType.View().empty()) return false;
    if (!declared.empty() && complexType.EqualsNoCase(declared)) return true;
    // For "Roads" this accepts "Roads_Type", "RoadsType" and "RoadsFeatureType". These names are
    // tried even when the schema declares a type for the element.
    for (const char16_t* suffix : {u"_Type", u"Type", u"FeatureType"})
        if (complexType.EqualsNoCase(typeName + suffix)) return true;
    return false;
}

}  // namespace

// The prefix is dropped before the comparison, so "gml:PointPropertyType" and "PointPropertyType"
// are the same.
bool WFSClient::IsGeometryPropertyType(std::u16string_view type) {
    const BString local = GMLUtils::UnqualifyXmlName(std::u16string(type).c_str());
    for (const GeometryProperty& p : kGeometryProperties)
        if (KwEqualsNoCase(local.View(), p.name)) return true;
    return false;
}

// Returns 0 both for GeometryPropertyType and for a name outside the table; a caller that must
// tell them apart asks IsGeometryPropertyType first.
LONG WFSClient::GeometryTypeForPropertyType(std::u16string_view type) {
    const BString local = GMLUtils::UnqualifyXmlName(std::u16string(type).c_str());
    for (const GeometryProperty& p : kGeometryProperties)
        if (KwEqualsNoCase(local.View(), p.name)) return p.geometryType;
    return 0;
}

HRESULT WFSClient::FieldTypeForXsdType(std::u16string_view elementName, std::u16string_view type,
                                       LONG* fieldType) {
    if (!fieldType) return E_POINTER;
    const BString local = GMLUtils::UnqualifyXmlName(std::u16string(type).c_str());
    const std::u16string_view t = local.View();
    auto is = [&](std::u16string_view name) { return KwEqualsNoCase(t, name); };
    // The order of the tests decides. Binary, date and double types win over the element's name,
    // so an OBJECTID declared as double becomes a Double field. The three special names win over
    // the types below them, so an OBJECTID declared as int becomes the OID and a GUID declared as
    // string becomes a GUID.
    if (is(u"base64Binary"))
        *fieldType = fieldTypeBlob;
    else if (is(u"dateTime") || is(u"date"))
        *fieldType = fieldTypeDate;
    else if (is(u"double") || is(u"decimal"))
        *fieldType = fieldTypeDouble;
    else if (KwEqualsNoCase(elementName, kObjectId))
        *fieldType = fieldTypeOID;
    else if (KwEqualsNoCase(elementName, u"GlobalID"))
        *fieldType = fieldTypeGlobalID;
    else if (KwEqualsNoCase(elementName, u"GUID"))
        *fieldType = fieldTypeGUID;
    // Wider whole numbers read as Integer: the GML reader keeps values beyond 32 bits.
    else if (is(u"int") || is(u"long") || is(u"integer"))
        *fieldType = fieldTypeInteger;
    else if (is(u"float"))
        *fieldType = fieldTypeSingle;
    else if (is(u"short"))
        *fieldType = fieldTypeSmallInteger;
    else if (is(u"string"))
        *fieldType = fieldTypeString;
    else if (IsGeometryPropertyType(t))
        *fieldType = fieldTypeGeometry;
    else {
        *fieldType = fieldTypeSmallInteger;
        return S_FALSE;
    }
    return S_OK;
}

// Asks the service for the schema by the prefixed name but hands the caller's own name to
// ReadSchemaFields, since the schema is searched by unprefixed names.
HRESULT WFSClient::DescribeFeatureType(BSTR typeName, BSTR* geometryFieldName, IFields** fields) {
    if (!fields) return E_POINTER;
    *fields = nullptr;
    BString qualified;
    HRESULT hr = QualifiedName(typeName, &qualified);
    if (FAILED(hr)) return hr;
    const std::u16string url =
        std::u16string(m_baseURL.View()) + u"?request=describefeaturetype&typename=" +
        UrlEncodeValue(qualified.View()) + u"&service=WFS&version=" + GMLUtils::ToString(m_version);
    ComPtr<IXMLReader> reader;
    if (FAILED(hr = FetchXml(url, reader))) return hr;
    return ReadSchemaFields(reader.Get(), typeName, geometryFieldName, fields);
}

// Reads the schema in two passes, because the element that names the type may stand before or
// after the complexType itself. The reader must be on the root for both, and each pass brings it
// back there. If the schema has no OBJECTID of its own, one is put in front of the fields read.
HRESULT WFSClient::ReadSchemaFields(IXMLReader* reader, BSTR typeName, BSTR* geometryFieldName,
                                    IFields** fields) {
    if (!fields || !reader) return E_POINTER;
    *fields = nullptr;
    ComPtr<IFieldsEdit> list;
    HRESULT hr = KwCreateInstance(CLSID_FieldDescriptorList, list);
    if (FAILED(hr)) return hr;
    const std::u16string name(BstrView(typeName));
    const std::u16string declared = DeclaredType(reader, name);
    bool described = false;
    if (SUCCEEDED(reader->EnterChildren())) {
        hr = [&]() -> HRESULT {
            for (;;) {
                if (LocalName(reader).EqualsNoCase(u"complexType")) {
                    if (DescribesType(Attribute(reader, u"name"), name, declared)) {
                        described = true;
                        int entered = 0;
                        // Four levels lead from the complexType to its first field in the usual
                        // GML shape: complexContent, extension, sequence, element. If one is
                        // missing, hr fails and the field loop is skipped.
                        HRESULT hr = EnterTimes(reader, 4, &entered);
                        for (; SUCCEEDED(hr);) {
                            ComPtr<IField> field;
                            if (FAILED(hr = ReadFieldElement(reader, typeName, field.Put()))) break;
                            LONG type = -1;
                            field->get_Type(&type);
                            if (type == fieldTypeGeometry && geometryFieldName) {
                                // The string already there is freed, so the caller must pass in
                                // null or a valid BSTR. With several geometry fields the last
                                // one's name remains.
                                SysFreeString(*geometryFieldName);
                                field->get_Name(geometryFieldName);
                            }
                            if (FAILED(hr = list->AddField(field.Get()))) break;
                            if (IsLast(reader) || FAILED(reader->NextSibling())) break;
                        }
                        // The reader climbs back before the failure is returned, because
                        // BackToParent after the lambda counts on standing at the level of the
                        // complexType.
                        LeaveTimes(reader, entered);
                        if (FAILED(hr)) return hr;
                    }
                }
                if (IsLast(reader) || FAILED(reader->NextSibling())) return S_OK;
            }
        }();
        reader->BackToParent();
        if (FAILED(hr)) return hr;
    }
    // A schema that does not describe the type would give features without their values.
    if (!described)
        return ReportError(E_FAIL, 0,
                           (u"The schema does not describe the type " + name + u".").c_str(),
                           IID_IWFSClient);
    LONG index = -1;
    if (FAILED(hr = list->FindField(BString(kObjectId).Get(), &index))) return hr;
    // A schema that brings its own OBJECTID needs no added field, and the list goes out as it was
    // read.
    if (index >= 0) {
        *fields = static_cast<IFields*>(list.Detach());
        return S_OK;
    }
    // A second list is built so that the new field can come first: NAME and SHAPE become OBJECTID,
    // NAME and SHAPE.
    ComPtr<IFieldsEdit> result;
    ComPtr<IFieldEdit> oid;
    if (FAILED(hr = KwCreateInstance(CLSID_FieldDescriptorList, result))) return hr;
    if (FAILED(hr = KwCreateInstance(CLSID_FieldDescriptor, oid))) return hr;
    oid->put_Name(BString(kObjectId).Get());
    oid->put_Type(fieldTypeOID);
    oid->put_IsNullable(VARIANT_FALSE);
    if (FAILED(hr = result->AddField(oid.Get()))) return hr;
    LONG count = 0;
    list->get_FieldCount(&count);
    for (LONG i = 0; i < count; ++i) {
        ComPtr<IField> field;
        if (FAILED(hr = list->get_Field(i, field.Put()))) return hr;
        if (FAILED(hr = result->AddField(field.Get()))) return hr;
    }
    *fields = static_cast<IFields*>(result.Detach());
    return S_OK;
}

// Makes one field from the element the reader stands on and leaves the reader on that element, so
// that the caller can move to the next sibling.
HRESULT WFSClient::ReadFieldElement(IXMLReader* reader, BSTR typeName, IField** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    ComPtr<IFieldEdit> field;
    HRESULT hr = KwCreateInstance(CLSID_FieldDescriptor, field);
    if (FAILED(hr)) return hr;
    const BString name = Attribute(reader, u"name");
    const BString minOccurs = Attribute(reader, u"minOccurs");
    // Only minOccurs="0" makes a field nullable. Without the attribute XML Schema takes 1, which
    // means the value is required.
    const VARIANT_BOOL nullable = minOccurs.EqualsNoCase(u"0") ? VARIANT_TRUE : VARIANT_FALSE;
    const BString type = Attribute(reader, u"type");
    LONG fieldType = fieldTypeSmallInteger, length = -1;
    if (!type.View().empty()) {
        // The S_FALSE for an unknown type is not treated as an error; the field then becomes a
        // SmallInteger.
        FieldTypeForXsdType(name.View(), type.View(), &fieldType);
    } else {
        // An element without a type attribute must declare its type inline, so one that has no
        // children either cannot be turned into a field.
        VARIANT_BOOL children = VARIANT_FALSE;
        reader->get_HasChildren(&children);
        if (!children) return E_FAIL;
        if (FAILED(hr = ReadRestrictedType(reader, name.View(), &fieldType, &length))) return hr;
    }
    switch (fieldType) {
        case fieldTypeOID:
            // Special fields get their fixed spelling: an element named "objectid" still gives a
            // field named "OBJECTID".
            field->put_Name(BString(kObjectId).Get());
            field->put_Type(fieldTypeOID);
            field->put_IsNullable(nullable);
            break;
        case fieldTypeGlobalID:
            field->put_Name(BString(u"GlobalID").Get());
            field->put_Type(fieldTypeGlobalID);
            field->put_IsNullable(nullable);
            break;
        case fieldTypeGUID:
            field->put_Name(BString(u"GUID").Get());
            field->put_Type(fieldTypeGUID);
            field->put_IsNullable(nullable);
            break;
        default:
            field->put_Name(name.Get());
            field->put_IsNullable(nullable);
            if (fieldType == fieldTypeGeometry) {
                field->put_Type(fieldTypeGeometry);
                ComPtr<IGeometryDef> definition;
                // This may load the capabilities, since the geometry's system comes from there and
                // not from the schema.
                if (FAILED(hr = MakeGeometryDef(typeName, type.View(), definition.Put())))
                    return hr;
                if (FAILED(hr = field->putref_GeometryDef(definition.Get()))) return hr;
            } else {
                field->put_Type(fieldType);
                // The -1 set at the start means that no length was read; only a type restricted
                // inline supplies one.
                if (length != -1) field->put_Length(length);
            }
    }
    *out = static_cast<IField*>(field.Detach());
    return S_OK;
}

// Reads an inline type: two levels down, past simpleType, stands the restriction with its base,
// and one level further its first facet. A string whose first facet is a maxLength of 50 gives a
// String field and the length 50.
HRESULT WFSClient::ReadRestrictedType(IXMLReader* reader, std::u16string_view elementName,
                                      LONG* fieldType, LONG* length) {
    int entered = 0;
    HRESULT hr = EnterTimes(reader, 2, &entered);
    if (SUCCEEDED(hr)) {
        const BString base = Attribute(reader, u"base");
        FieldTypeForXsdType(elementName, base.View(), fieldType);
        // The 3 counts from the element, and two levels are already entered, so this goes down one
        // more.
        hr = EnterTimes(reader, 3, &entered);
    }
    BString value;
    if (SUCCEEDED(hr)) value = Attribute(reader, u"value");
    // Climbs back by the levels really entered, before any return, so that the caller's walk over
    // the siblings goes on from the right place. The facet's value has been copied by then.
    LeaveTimes(reader, entered);
    if (FAILED(hr)) return hr;
    // A facet without a value gives the length 8.
    if (value.View().empty()) value = BString(u"8");
    *length = String(value.View()).AsLong();
    return S_OK;
}

HRESULT WFSClient::MakeGeometryDef(BSTR typeName, std::u16string_view type, IGeometryDef** out) {
    ComPtr<IGeometryDefEdit> definition;
    HRESULT hr = KwCreateInstance(CLSID_GeometryDescriptor, definition);
    if (FAILED(hr)) return hr;
    // The caller has already recognised the type as geometry, so a 0 here stands for an open kind
    // of shape and not for an unknown name.
    definition->put_GeometryType(GeometryTypeForPropertyType(type));
    definition->put_HasM(VARIANT_FALSE);
    definition->put_HasZ(VARIANT_FALSE);
    BString srs;
    if (FAILED(hr = TypeSRS(typeName, &srs))) return hr;
    ComPtr<ISpatialReference> sr;
    if (FAILED(hr = GMLUtils::MapSRSNameToSR(srs.Get(), sr.Put()))) return hr;
    // The field gets its own copy: callers may change the resolution of theirs.
    ComPtr<IClone> source, copy;
    ComPtr<ISpatialReference> own;
    // If any step of the cloning fails, own stays null and the mapped system itself is used below,
    // so a failed copy does not fail the field.
    if (SUCCEEDED(sr.As(source)) && SUCCEEDED(source->Clone(copy.Put())) && copy) copy.As(own);
    if (FAILED(hr = definition->putref_SpatialReference(own ? own.Get() : sr.Get()))) return hr;
    *out = static_cast<IGeometryDef*>(definition.Detach());
    return S_OK;
}
