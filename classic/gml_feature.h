// GMLFeature: one feature of a published table, written as a GML feature element through the
// XML writer and read back from one into values that match a given field collection. Reached
// through the XML serializer by its class name.
#pragma once

#include "classic/gml_feature_interface.h"
#include "com/types.h"
#include "core/bstring.h"
#include "gdb/field.h"
#include "module/class_ids.h"
#include "module/com_class.h"
#include "xml/xml_object.h"

// Hidden: GDAL, which every host loads, has a class of this name whose members would otherwise
// stand in for these.
class __attribute__((visibility("hidden"))) GMLFeature final
    : public ComClass<GMLFeature, IGMLFeature, IXMLObjectElement, IXMLVersionSupport> {
  public:
    static constexpr const OLECHAR* kClassName = u"GMLFeature";
    static constexpr CLSID kClsid = CLSID_GMLFeature;

    explicit GMLFeature(IUnknown* outer) : ComClass(outer) {}

    HRESULT PutRow(IRecord* row) override;
    HRESULT get_Values(IFeatureValueList** values) override;
    HRESULT put_RasterTempDir(BSTR folder) override;
    HRESULT Serialize(IXMLWriter* writer, IPropertySet* context, IXMLFlags* flags,
                      LPCOLESTR elementName, LPCOLESTR namespaceUri) override;
    HRESULT Deserialize(IXMLReader* reader, IPropertySet* context, IXMLFlags* context2) override;
    HRESULT get_MinNamespaceSupported(BSTR* namespaceUri) override;

  private:
    // The geometry property of one field (its definition gives the geometry type).
    HRESULT WriteGeometry(IXMLWriter* writer, IPropertySet* context, IXMLFlags* flags,
                          IField* field, const VARIANT& value, const OLECHAR* name,
                          const OLECHAR* namespaceUri);
    HRESULT ReadValue(IXMLReader* reader, IPropertySet* context, IXMLFlags* context2, LONG type,
                      LONG varType, VARIANT* value);
    HRESULT ReadGeometry(IXMLReader* reader, IPropertySet* context, IXMLFlags* context2,
                         VARIANT* value);

    BString m_rasterTempDir;
    ComPtr<IFeatureValueList> m_values;
    ComPtr<IFields> m_fields;
};
