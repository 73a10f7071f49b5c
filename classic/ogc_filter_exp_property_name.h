// OGCFilterExpPropertyName: a PropertyName (or FES 2.0 ValueReference) of a classic filter, mapped
// to its geodatabase field through the reading context's name manager.
#pragma once

#include "classic/ogc_filter_expression_interface.h"
#include "core/bstring.h"
#include "module/class_ids.h"
#include "module/com_class.h"
#include "xml/xml_object.h"

class OGCFilterExpPropertyName final
    : public ComClass<OGCFilterExpPropertyName, IOGCFilterExpPropertyName, IOGCFilterExpression,
                      IXMLObjectElement> {
  public:
    static constexpr const OLECHAR* kClassName = u"OGCFilterExpPropertyName";
    static constexpr CLSID kClsid = CLSID_OGCFilterExpPropertyName;
    explicit OGCFilterExpPropertyName(IUnknown* outer) : ComClass(outer) {}

    HRESULT get_Name(BSTR* name) override;

    HRESULT Serialize(IXMLWriter* writer, IPropertySet* context, IXMLFlags* flags,
                      LPCOLESTR elementName, LPCOLESTR namespaceUri) override;
    HRESULT Deserialize(IXMLReader* reader, IPropertySet* context, IXMLFlags* context2) override;

  private:
    BString m_name;
};
