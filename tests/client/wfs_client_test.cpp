// The WFS client without a network: Open's URL rules, the XSD type table, the schema walk into
// fields, the BBOX parameter and the temporary file names.
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "client/wfs_client.h"
#include "com/errorinfo.h"
#include "com/factory.h"
#include "core/bstring.h"
#include "core/variant.h"
#include "geometry/clsids.h"
#include "geometry/envelope.h"
#include "gml/gml_utils.h"
#include "module/exports.h"
#include "xml/xml.h"

namespace {

// Drives WFSClient with no service to talk to, so what is checked is the client's own parsing,
// mapping and text building. The fixture registers the server's classes first, because the schema
// helper creates its XML objects by CLSID. Schema tests then run in a fixed order: SetTypeSRS puts
// the type's reference system into the client's cache, ReadSchema feeds a schema text through a
// stream and a reader into ReadSchemaFields, and Describe flattens the resulting fields for
// comparison. The type mapping, BBOX, file name and URL encoding tests call static members or free
// functions and depend on no client state.
class Client : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(vornDllRegisterServer(), S_OK);
        client_ = new WFSClient(nullptr);
        // handle_ keeps the object alive through its interface while client_ reaches the class's
        // own members, so client_ is valid just as long as handle_ holds the object.
        handle_.Attach(static_cast<IWFSClient*>(client_));
    }

    // The constructor's empty map is the cache the schema walk reads DefaultSRS from.
    void SetTypeSRS(const OLECHAR* type, const OLECHAR* srs) {
        // The names are not used here; the call is made for the map it also returns. It must come
        // before any Open in a test, since Open drops the cache and the call would then go to the
        // network.
        ComPtr<IEnumBSTR> names;
        ComPtr<IPropertySet> map;
        ASSERT_EQ(client_->GetFeatureTypeNames(names.Put(), map.Put()), S_OK);
        // Writing into the returned map changes what the schema walk later finds, which works
        // because the client hands out its cached map itself. The key is the feature type's name
        // as it is later passed to ReadSchema.
        ASSERT_EQ(map->SetProperty(BString(type).Get(), Variant(srs)), S_OK);
    }

    // Returns the result of the schema walk unchecked, so that tests of failures can look at it.
    // The setup steps use EXPECT because the ASSERT macros return without a value and compile just
    // in void functions.
    HRESULT ReadSchema(const std::u16string& xml, const OLECHAR* type, ComPtr<IFields>& fields,
                       BString& geometryName) {
        ComPtr<IXMLTextStream> stream;
        EXPECT_EQ(KwCreateInstance(CLSID_XmlTextStream, stream), S_OK);
        stream->SetText(xml.c_str());
        ComPtr<IXMLReader> reader;
        EXPECT_EQ(KwCreateInstance(CLSID_XmlReader, reader), S_OK);
        EXPECT_EQ(reader->Load(stream.Get()), S_OK);
        return client_->ReadSchemaFields(reader.Get(), BString(type).Get(), geometryName.Put(),
                                         fields.Put());
    }

    // Does not own the object; handle_ does.
    WFSClient* client_ = nullptr;
    ComPtr<IWFSClient> handle_;
};

// A plain copy of the four field properties the schema tests compare, so that an expected field
// can be written as one initializer.
struct FieldInfo {
    std::u16string name;
    LONG type;
    LONG length;
    bool nullable;
};

// Keeps the order of the field collection, which the tests rely on when they index into the
// result.
std::vector<FieldInfo> Describe(IFields* fields) {
    std::vector<FieldInfo> out;
    LONG count = 0;
    fields->get_FieldCount(&count);
    for (LONG i = 0; i < count; ++i) {
        ComPtr<IField> f;
        fields->get_Field(i, f.Put());
        BString name;
        // These starting values remain if a getter writes nothing. A type of -1 then shows up in
        // the comparison as a mismatch.
        LONG type = -1, length = 0;
        VARIANT_BOOL nullable = VARIANT_FALSE;
        f->get_Name(name.Put());
        f->get_Type(&type);
        f->get_Length(&length);
        f->get_IsNullable(&nullable);
        // VARIANT_TRUE is -1, so the flag is compared with VARIANT_FALSE instead of with 1 or
        // true.
        out.push_back({std::u16string(name.View()), type, length, nullable != VARIANT_FALSE});
    }
    return out;
}

TEST_F(Client, OpenTakesTheVersionFromTheUrlAndDropsTheQuery) {
    // A row gives the URL, the result of Open, and the version value and base address the client
    // holds afterwards. A URL that names no version gives 3, and parameter names match in either
    // case (VERSION, version). The path keeps its case, as "/Wfs" shows. A null base means the
    // base address is not checked, as in the row whose version is refused.
    struct Case {
        const char16_t* url;
        HRESULT hr;
        LONG version;
        const char16_t* base;
    } cases[] = {
        {u"http://h/wfs?SERVICE=WFS&VERSION=1.0.0", S_OK, 2, u"http://h/wfs"},
        {u"http://h/wfs", S_OK, 3, u"http://h/wfs"},
        {u"http://h/wfs?service=WFS", S_OK, 3, u"http://h/wfs"},
        {u"http://h/Wfs?version=2.0.0&typename=a", S_OK, 4, u"http://h/Wfs"},
        {u"http://h/wfs?version=3.0.0", E_FAIL, 1, nullptr},
    };
    // The rows share one client, so they also show that Open replaces what the last one left. The
    // first URL sets version 2 and the second, which names none, goes to 3 instead of keeping 2;
    // the refused 3.0.0 moves it from 4 to 1.
    for (const Case& c : cases) {
        // Copying char16_t units one by one into a std::string narrows them, which is enough for
        // these ASCII addresses.
        SCOPED_TRACE(std::string(c.url, c.url + std::char_traits<char16_t>::length(c.url)));
        EXPECT_EQ(client_->Open(BString(c.url).Get()), c.hr);
        EXPECT_EQ(client_->Version(), c.version);
        if (c.base) {
            EXPECT_EQ(client_->BaseURL(), std::u16string_view(c.base));
        }
    }
}

TEST_F(Client, OpenDropsTheCachedNames) {
    ComPtr<IEnumBSTR> names;
    ComPtr<IPropertySet> map;
    // Before any Open this succeeds from the constructor's cache. The map has to be non-null here,
    // or the null check at the end would prove nothing.
    ASSERT_EQ(client_->GetFeatureTypeNames(names.Put(), map.Put()), S_OK);
    EXPECT_TRUE(map);
    // Open succeeds although nothing can be reached at this address, so it does not contact the
    // service itself.
    ASSERT_EQ(client_->Open(BString(u"http://127.0.0.1:1/none").Get()), S_OK);
    // The cache is gone, so the next call asks the (unreachable) service and fails.
    EXPECT_TRUE(FAILED(client_->GetFeatureTypeNames(names.Put(), map.Put())));
    // The variable still held the first map when the call was made, so this also checks that a
    // failed call leaves no stale map in its out parameter.
    EXPECT_FALSE(map);
}

TEST_F(Client, XsdTypesMapToFieldTypes) {
    // The element name counts as well as the type. An element called objectid in any case becomes
    // the OID field if its type is an integer, but OBJECTID as xsd:double stays a double; GlobalID
    // as a string becomes a global id. The type is matched without its prefix, so "xsd:", "xs:"
    // and no prefix behave alike. A type the table does not know, such as xsd:anyURI, still yields
    // a small integer, and S_FALSE tells the caller that it is a fallback.
    struct Case {
        const char16_t* element;
        const char16_t* type;
        LONG fieldType;
        HRESULT hr;
    } cases[] = {
        {u"a", u"xsd:base64Binary", fieldTypeBlob, S_OK},
        {u"a", u"xs:dateTime", fieldTypeDate, S_OK},
        {u"a", u"date", fieldTypeDate, S_OK},
        {u"OBJECTID", u"xsd:double", fieldTypeDouble, S_OK},
        {u"objectid", u"xsd:int", fieldTypeOID, S_OK},
        {u"GlobalID", u"xsd:string", fieldTypeGlobalID, S_OK},
        {u"a", u"xsd:int", fieldTypeInteger, S_OK},
        {u"a", u"integer", fieldTypeInteger, S_OK},
        {u"a", u"xsd:long", fieldTypeInteger, S_OK},
        {u"a", u"xsd:decimal", fieldTypeDouble, S_OK},
        {u"a", u"xsd:float", fieldTypeSingle, S_OK},
        {u"a", u"xsd:short", fieldTypeSmallInteger, S_OK},
        {u"a", u"xsd:string", fieldTypeString, S_OK},
        {u"a", u"gml:MultiSurfacePropertyType", fieldTypeGeometry, S_OK},
        {u"a", u"gml:GeometryPropertyType", fieldTypeGeometry, S_OK},
        {u"a", u"xsd:anyURI", fieldTypeSmallInteger, S_FALSE},
    };
    for (const Case& c : cases) {
        // Reset for each row, so a call that writes nothing cannot pass on the value of the row
        // before.
        LONG type = -1;
        EXPECT_EQ(WFSClient::FieldTypeForXsdType(c.element, c.type, &type), c.hr);
        EXPECT_EQ(type, c.fieldType) << std::string(c.type, c.type + 12);
    }
    // The shape comes from the property type's name, again with or without a prefix.
    // GeometryPropertyType names no particular shape and gives 0.
    EXPECT_EQ(WFSClient::GeometryTypeForPropertyType(u"gml:MultiCurvePropertyType"), 3);
    EXPECT_EQ(WFSClient::GeometryTypeForPropertyType(u"PointPropertyType"), 1);
    EXPECT_EQ(WFSClient::GeometryTypeForPropertyType(u"gml:GeometryPropertyType"), 0);
}

// Asked for "roads", this schema has two complex types that match, roads_Type and RoadsType, with
// otherType between them to show that a type that does not match is passed over. It declares no
// object id. The string fields carry their type in a nested restriction, one with a maxLength and
// one without, while the others carry it in the type attribute. The element lanes has no
// minOccurs, which in XML Schema means 1, so it must not become nullable.
constexpr char16_t kSchema[] =
    uR"(<xsd:schema xmlns:xsd="http://www.w3.org/2001/XMLSchema" xmlns:gml="http://www.opengis.net/gml">
  <xsd:element name="roads" type="app:roadsType"/>
  <xsd:complexType name="roads_Type"><xsd:complexContent><xsd:extension base="gml:AbstractFeatureType"><xsd:sequence>
    <xsd:element name="name" minOccurs="0">
      <xsd:simpleType><xsd:restriction base="xsd:string"><xsd:maxLength value="50"/></xsd:restriction></xsd:simpleType>
    </xsd:element>
    <xsd:element name="code" minOccurs="1">
      <xsd:simpleType><xsd:restriction base="xsd:string"><xsd:pattern/></xsd:restriction></xsd:simpleType>
    </xsd:element>
  </xsd:sequence></xsd:extension></xsd:complexContent></xsd:complexType>
  <xsd:complexType name="otherType"><xsd:complexContent><xsd:extension base="gml:AbstractFeatureType"><xsd:sequence>
    <xsd:element name="ignored" type="xsd:int"/>
  </xsd:sequence></xsd:extension></xsd:complexContent></xsd:complexType>
  <xsd:complexType name="RoadsType"><xsd:complexContent><xsd:extension base="gml:AbstractFeatureType"><xsd:sequence>
    <xsd:element name="lanes" type="xsd:short"/>
    <xsd:element name="width" type="xsd:decimal" minOccurs="0"/>
    <xsd:element name="centerline" type="gml:MultiCurvePropertyType" minOccurs="0"/>
  </xsd:sequence></xsd:extension></xsd:complexContent></xsd:complexType>
</xsd:schema>)";

TEST_F(Client, SchemaFieldsFromEveryMatchingComplexTypeAfterAnObjectId) {
    // Must come before the walk, because the centerline field gets its spatial reference from this
    // entry.
    SetTypeSRS(u"roads", u"urn:ogc:def:crs:EPSG::4326");
    ComPtr<IFields> fields;
    BString geometry;
    ASSERT_EQ(ReadSchema(kSchema, u"roads", fields, geometry), S_OK);
    std::vector<FieldInfo> got = Describe(fields.Get());
    // OBJECTID comes first although the schema lacks it, since the walk adds it; the rest follow
    // in document order across both matching types. The name field takes its length of 50 from
    // maxLength, and code, whose restriction has just a pattern, ends up with 8. minOccurs="0"
    // makes a field nullable.
    std::vector<FieldInfo> want = {
        {u"OBJECTID", fieldTypeOID, 0, false}, {u"name", fieldTypeString, 50, true},
        {u"code", fieldTypeString, 8, false},  {u"lanes", fieldTypeSmallInteger, 0, false},
        {u"width", fieldTypeDouble, 0, true},  {u"centerline", fieldTypeGeometry, 0, true},
    };
    // Stops the test on a wrong count, so that the loop below cannot index past the end of got.
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(got[i].name, want[i].name) << i;
        EXPECT_EQ(got[i].type, want[i].type) << i;
        // A length of 0 in the expected list means that the length is not compared.
        if (want[i].length) {
            EXPECT_EQ(got[i].length, want[i].length) << i;
        }
        EXPECT_EQ(got[i].nullable, want[i].nullable) << i;
    }
    EXPECT_EQ(geometry.View(), u"centerline");
    ComPtr<IField> shape;
    // Index 5 is centerline, the last of the six fields above.
    ASSERT_EQ(fields->get_Field(5, shape.Put()), S_OK);
    ComPtr<IGeometryDef> definition;
    ASSERT_EQ(shape->get_GeometryDef(definition.Put()), S_OK);
    LONG shapeType = -1, code = 0;
    definition->get_GeometryType(&shapeType);
    // 3 is the value GeometryTypeForPropertyType gives for gml:MultiCurvePropertyType.
    EXPECT_EQ(shapeType, 3);
    ComPtr<ISpatialReference> sr;
    ASSERT_EQ(definition->get_SpatialReference(sr.Put()), S_OK);
    ASSERT_TRUE(sr);
    sr->get_FactoryCode(&code);
    // The code 4326 comes from the URN that was put into the cache, as the schema itself names no
    // reference system.
    EXPECT_EQ(code, 4326);
}

// The complexType of a feature type goes by the name its element declaration gives it, or by one
// of the names servers use; one that only another element names describes another type.
TEST_F(Client, SchemaTypeNamedByTheElementOrByTheServersForms) {
    // The names are compared without regard to case, as PLACES_Type and the pair Orte and orte
    // show. Orte is accepted when the declaration of places points to it, and refused when just
    // the element other does. In the last row the declaration points to Orte, and placesFeatures
    // is none of the forms accepted without a declaration, so nothing describes places.
    struct Case {
        const char16_t* element;      // the element declaration of "places", or none
        const char16_t* complexType;  // the complexType's name
        // True if ReadSchema must succeed; false if it must give E_FAIL and no fields.
        bool described;
    };
    const Case cases[] = {
        {u"<xsd:element name=\"places\" type=\"app:placesFeatureType\"/>", u"placesFeatureType",
         true},
        {u"", u"placesFeatureType", true},
        {u"", u"PLACES_Type", true},
        {u"<xsd:element name=\"places\" type=\"app:Orte\"/>", u"Orte", true},
        {u"<xsd:element name=\"Places\" type=\"Orte\"/>", u"orte", true},
        {u"<xsd:element name=\"other\" type=\"app:Orte\"/>", u"Orte", false},
        {u"<xsd:element name=\"places\" type=\"app:Orte\"/>", u"placesFeatures", false},
    };
    // Set once for the whole loop, since the rows share the client and its cache. The where field
    // needs it in the rows that succeed.
    SetTypeSRS(u"places", u"EPSG:4326");
    for (const Case& c : cases) {
        const std::u16string xml =
            u"<xsd:schema xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\">" +
            std::u16string(c.element) + u"<xsd:complexType name=\"" + c.complexType +
            u"\"><xsd:complexContent><xsd:extension base=\"gml:AbstractFeatureType\">"
            u"<xsd:sequence><xsd:element name=\"pop\" type=\"xsd:int\"/>"
            u"<xsd:element name=\"where\" type=\"gml:PointPropertyType\"/></xsd:sequence>"
            u"</xsd:extension></xsd:complexContent></xsd:complexType></xsd:schema>";
        // Declared inside the loop so that the check for null fields in a failing row cannot see
        // the fields of an earlier one.
        ComPtr<IFields> fields;
        BString geometry;
        const HRESULT hr = ReadSchema(xml, u"places", fields, geometry);
        SCOPED_TRACE(std::string(
            c.complexType, c.complexType + std::char_traits<char16_t>::length(c.complexType)));
        if (!c.described) {
            EXPECT_EQ(hr, E_FAIL);
            EXPECT_FALSE(fields);
            continue;
        }
        ASSERT_EQ(hr, S_OK);
        std::vector<FieldInfo> got = Describe(fields.Get());
        // The added OBJECTID plus pop and where, which is why pop is expected at index 1 and not
        // 0.
        ASSERT_EQ(got.size(), 3u);
        EXPECT_EQ(got[1].name, u"pop");
        EXPECT_EQ(got[1].type, fieldTypeInteger);
        EXPECT_EQ(got[2].type, fieldTypeGeometry);
        EXPECT_EQ(geometry.View(), u"where");
    }
}

TEST_F(Client, SchemaFailures) {
    ComPtr<IFields> fields;
    BString geometry;
    // A DefaultSRS that names no system fails the geometry field.
    SetTypeSRS(u"roads", u"nonsense");
    // The schema itself is the one that succeeds elsewhere, so the failure comes from the
    // reference system alone. No partial field collection is handed out.
    EXPECT_TRUE(FAILED(ReadSchema(kSchema, u"roads", fields, geometry)));
    EXPECT_FALSE(fields);
    // A schema that does not describe the type would give features without values.
    SetErrorInfo(0, nullptr);
    EXPECT_EQ(ReadSchema(kSchema, u"rivers", fields, geometry), E_FAIL);
    ComPtr<IErrorInfo> info;
    // GetErrorInfo gives S_FALSE if no error object is set, so S_OK already shows that the client
    // reported one.
    ASSERT_EQ(GetErrorInfo(0, info.Put()), S_OK);
    BString text;
    info->GetDescription(text.Put());
    EXPECT_EQ(text.View(), u"The schema does not describe the type rivers.");
    // An element with neither a type nor content.
    EXPECT_EQ(ReadSchema(uR"(<xsd:schema xmlns:xsd="http://www.w3.org/2001/XMLSchema">
      <xsd:complexType name="aType"><xsd:complexContent><xsd:extension base="x"><xsd:sequence>
      <xsd:element name="bare"/></xsd:sequence></xsd:extension></xsd:complexContent>
      </xsd:complexType></xsd:schema>)",
                         u"a", fields, geometry),
              E_FAIL);
}

TEST_F(Client, BBoxFollowsTheFlagAndTheSystemsAxisOrder) {
    ComPtr<ISpatialReference> wgs84;
    ASSERT_EQ(GMLUtils::MapSRSNameToSR(u"EPSG:4326", wgs84.Put()), S_OK);
    ComPtr<IEnvelope> box;
    ASSERT_EQ(KwCreateInstance(CLSID_EnvelopeGeometry, box), S_OK);
    box->PutCoords(-10.5, 40.25, 20, 60);
    // The box needs its own system, as MakeBBoxParameter has to convert it when the requested
    // system differs.
    box->putref_SpatialReference(wgs84.Get());
    // The box is x -10.5 to 20 and y 40.25 to 60. With flag 1 the latitude goes first, giving
    // 40.25,-10.5,60,20; with flag 0 the x values stay first. The URN and the short EPSG form give
    // the same text for flag 1, so the flag decides and not the spelling. Numbers are written with
    // six decimals.
    struct Case {
        const char16_t* srs;
        LONG flag;
        const char16_t* want;
    } cases[] = {
        {u"urn:ogc:def:crs:EPSG::4326", 1, u"&bbox=40.250000,-10.500000,60.000000,20.000000"},
        {u"urn:ogc:def:crs:EPSG::4326", 0, u"&bbox=-10.500000,40.250000,20.000000,60.000000"},
        {u"EPSG:4326", 1, u"&bbox=40.250000,-10.500000,60.000000,20.000000"},
    };
    for (const Case& c : cases) {
        BString parameter;
        ASSERT_EQ(WFSClient::MakeBBoxParameter(box.Get(), c.srs, c.flag, parameter.Put()), S_OK);
        EXPECT_EQ(parameter.View(), std::u16string_view(c.want));
    }
    // A projected system keeps x first whatever the flag; the box moves into it.
    BString parameter;
    ASSERT_EQ(WFSClient::MakeBBoxParameter(box.Get(), u"EPSG:3857", 1, parameter.Put()), S_OK);
    // -10.5 degrees is about -1168854.65 metres in this projection. "&bbox=" takes 6 characters
    // and the number 11, so the comparison of 17 stops at centimetres and does not depend on the
    // last digits of the conversion.
    EXPECT_EQ(parameter.View().substr(0, 17), u"&bbox=-1168854.65");
    // The caller's extent stays as it was.
    double xmin = 0;
    box->get_XMin(&xmin);
    EXPECT_EQ(xmin, -10.5);
}

TEST_F(Client, TempFileNamesAreUniqueGuids) {
    BString a, b;
    ASSERT_EQ(WFSClient::MakeTempFilePath(a.Put()), S_OK);
    ASSERT_EQ(WFSClient::MakeTempFilePath(b.Put()), S_OK);
    const std::string path = a.Utf8();
    // A GUID has 128 bits, hence 32 hexadecimal digits, here in upper case without braces or
    // hyphens. The $ also rules out a file extension.
    EXPECT_TRUE(std::regex_search(path, std::regex("/wfs[0-9A-F]{32}$"))) << path;
    EXPECT_NE(a.View(), b.View());
}

TEST_F(Client, TypeNamesInUrlsCannotAddParameters) {
    // The colon stays as it is, so prefixed type names remain readable in the URL.
    EXPECT_EQ(UrlEncodeValue(u"app:roads"), u"app:roads");
    // An unescaped & or = would end the value and begin another parameter. The space becomes %20
    // and not a plus sign.
    EXPECT_EQ(UrlEncodeValue(u"a&request=x b"), u"a%26request%3Dx%20b");
    // Characters beyond ASCII are escaped as their UTF-8 bytes: U+00E9 becomes C3 A9.
    EXPECT_EQ(UrlEncodeValue(u"\u00e9"), u"%C3%A9");
}

}  // namespace
