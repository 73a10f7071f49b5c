// OGCFilterCompOperIsNull: PropertyIsNull over one PropertyName.
#pragma once

#include "classic/ogc_filter_comparison_interface.h"
#include "module/class_ids.h"
#include "module/com_class.h"
#include "xml/xml_object.h"

// Holds the one property whose absence of a value is tested. Deserialize sets it from the first
// child element, and get_PropertyName passes it on.
class OGCFilterCompOperIsNull final
    : public ComClass<OGCFilterCompOperIsNull, IOGCFilterOperation, IOGCFilterComparisonOperation,
                      IOGCFilterCompOperIsNull, IXMLObjectElement> {
  public:
    static constexpr const OLECHAR* kClassName = u"OGCFilterCompOperIsNull";
    static constexpr CLSID kClsid = CLSID_OGCFilterCompOperIsNull;
    explicit OGCFilterCompOperIsNull(IUnknown* outer) : ComClass(outer) {}

    HRESULT get_PropertyName(IOGCFilterExpPropertyName** propertyName) override;

    HRESULT Serialize(IXMLWriter* writer, IPropertySet* context, IXMLFlags* flags,
                      LPCOLESTR elementName, LPCOLESTR namespaceUri) override;
    HRESULT Deserialize(IXMLReader* reader, IPropertySet* context, IXMLFlags* context2) override;

  private:
    // Null before Deserialize, and possibly after it when the child gave no property name node;
    // test it before use.
    ComPtr<IOGCFilterExpPropertyName> m_propertyName;
};
