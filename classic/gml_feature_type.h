// GMLFeatureType: writes the XML Schema declarations of one published table - the global feature
// element, its complex type derived from the GML feature type, and one element per published
// field. Created by class id per table and written once through the serializer.
#pragma once

#include "classic/gml_feature_type_interface.h"
#include "com/types.h"
#include "core/property_set.h"
#include "module/class_ids.h"
#include "module/com_class.h"
#include "xml/xml_object.h"

class GMLFeatureType final
    : public ComClass<GMLFeatureType, IGMLFeatureType, IXMLObjectElement, IXMLVersionSupport> {
  public:
    static constexpr const OLECHAR* kClassName = u"GMLFeatureType";
    static constexpr CLSID kClsid = CLSID_GMLFeatureType;

    explicit GMLFeatureType(IUnknown* outer) : ComClass(outer) {}

    HRESULT put_Table(ITable* table) override;
    // Writes the table's declarations into writer; the element name and namespace are not used.
    HRESULT Serialize(IXMLWriter* writer, IPropertySet* context, IXMLFlags* flags,
                      LPCOLESTR elementName, LPCOLESTR namespaceUri) override;
    // Write only: E_NOTIMPL.
    HRESULT Deserialize(IXMLReader* reader, IPropertySet* context, IXMLFlags* context2) override;
    HRESULT get_MinNamespaceSupported(BSTR* namespaceUri) override;

    // The declaration of one field, in the plain or the 1.0-compliant form.
    HRESULT WriteFieldElement(LONG outputFormat, IXMLWriter* writer, const OLECHAR* xsdPrefix,
                              const OLECHAR* gmlPrefix, IField* field, const OLECHAR* exposedName,
                              LONG length);

  private:
    ComPtr<ITable> m_table;
    VARIANT_BOOL m_be10Compliant = VARIANT_FALSE;
};
