// WFSClient: a remote WFS read into geodatabase fields and tables. The version comes from the
// URL and is never negotiated; every request is a KVP GET.
#pragma once

#include <string>

#include "client/wfs_client_interface.h"
#include "client/wfs_get_capabilities_resp_interface.h"
#include "core/bstring.h"
#include "core/feature_value_list.h"
#include "module/class_ids.h"
#include "module/com_class.h"
#include "xml/xml_lists.h"
#include "xml/xml_reader.h"

class WFSClient final : public ComClass<WFSClient, IWFSClient> {
  public:
    static constexpr const OLECHAR* kClassName = u"WFSClient";
    static constexpr CLSID kClsid = CLSID_WFSClient;

    explicit WFSClient(IUnknown* outer);

    HRESULT Open(BSTR url) override;
    HRESULT GetFeatureTypeNames(IEnumBSTR** names, IPropertySet** typeSRS) override;
    HRESULT DescribeFeatureType(BSTR typeName, BSTR* geometryFieldName, IFields** fields) override;
    HRESULT GetFeature(BSTR typeName, IGeometry* extent, IFields* copierFields, IFields* gmlFields,
                       ITable* target) override;

    // Schema reading, open to tests: the reader stands on the schema's root.
    HRESULT ReadSchemaFields(IXMLReader* reader, BSTR typeName, BSTR* geometryFieldName,
                             IFields** fields);
    // S_FALSE (and SmallInteger) for a type outside the table.
    static HRESULT FieldTypeForXsdType(std::u16string_view elementName, std::u16string_view type,
                                       LONG* fieldType);
    static bool IsGeometryPropertyType(std::u16string_view type);
    static LONG GeometryTypeForPropertyType(std::u16string_view type);
    // "&bbox=..." for the extent in srsName's system, latitude first when the flag and the
    // system say so.
    static HRESULT MakeBBoxParameter(IGeometry* extent, const OLECHAR* srsName,
                                     LONG latLongAxisOrder, BSTR* parameter);
    // A path in the temporary folder: "wfs" and 32 hexadecimal digits of a new GUID.
    static HRESULT MakeTempFilePath(BSTR* path);

    LONG Version() const { return m_version; }
    std::u16string_view BaseURL() const { return m_baseURL.View(); }

  private:
    HRESULT RequestCapabilities(ComPtr<IWFSGetCapabilitiesResp>& out);
    HRESULT LoadTypeNameMap(IPropertySet* map);
    HRESULT QualifiedName(BSTR typeName, BString* name);
    HRESULT FetchXml(const std::u16string& url, ComPtr<IXMLReader>& reader);
    HRESULT ReadFieldElement(IXMLReader* reader, BSTR typeName, IField** field);
    HRESULT ReadRestrictedType(IXMLReader* reader, std::u16string_view elementName, LONG* fieldType,
                               LONG* length);
    HRESULT MakeGeometryDef(BSTR typeName, std::u16string_view type, IGeometryDef** out);
    HRESULT TypeSRS(BSTR typeName, BString* srs);
    HRESULT SetShapeSpatialReference(const OLECHAR* srsName, IFields* fields);
    HRESULT ReadFeatureMember(const BString& xml, IPropertySet* context, IXMLFlags* flags,
                              ComPtr<IFeatureValueList>& values);
    HRESULT CopyFeatures(const BString& path, IPropertySet* context, IXMLFlags* flags,
                         LONG oidIndex, IFields* copierFields, ITable* target);

    LONG m_version = 0;
    BString m_baseURL{u""};
    ComPtr<IEnumBSTR> m_typeNames;
    ComPtr<IPropertySet> m_typeSRS;
    LONG m_latLongAxisOrder = 1;
};

// The text with everything but letters, digits and "-._~:" percent-encoded (UTF-8 bytes), so a
// type name cannot add parameters to a request.
std::u16string UrlEncodeValue(std::u16string_view text);
// "&bbox=" parameter text of a rectangle, six decimals.
std::u16string BBoxText(double a, double b, double c, double d);
