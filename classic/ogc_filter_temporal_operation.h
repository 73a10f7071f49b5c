// OGCFilterTemporalOperation: an FES 2.0 temporal predicate (After, Before, ..., AnyInteracts)
// over a PropertyName and a Literal.
#pragma once

#include "classic/ogc_filter_spatial_interface.h"
#include "module/class_ids.h"
#include "module/com_class.h"
#include "xml/xml_object.h"

// Holds one temporal predicate as an operator code, a property name and a literal, and exposes
// them through getters and XML reading and writing. A new object starts with the After operator
// but no operands, and OGCFilter::TranslateTemporalOperation refuses it in that state because it
// requires both.
class OGCFilterTemporalOperation final
    : public ComClass<OGCFilterTemporalOperation, IOGCFilterOperation, IOGCFilterTemporalOperation,
                      IXMLObjectElement> {
  public:
    static constexpr const OLECHAR* kClassName = u"OGCFilterTemporalOperation";
    static constexpr CLSID kClsid = CLSID_OGCFilterTemporalOperation;
    explicit OGCFilterTemporalOperation(IUnknown* outer) : ComClass(outer) {}

    HRESULT get_Operator(LONG* op) override;
    HRESULT get_PropertyName(IOGCFilterExpPropertyName** propertyName) override;
    HRESULT get_Literal(IOGCFilterExpLiteral** literal) override;

    HRESULT Serialize(IXMLWriter* writer, IPropertySet* context, IXMLFlags* flags,
                      LPCOLESTR elementName, LPCOLESTR namespaceUri) override;
    HRESULT Deserialize(IXMLReader* reader, IPropertySet* context, IXMLFlags* context2) override;

  private:
    HRESULT Fail(const OLECHAR* detail);

    // The code doubles as the row index into kTemporal during translation, so its numbering and
    // the order of that table must stay in step.
    LONG m_operator = ogcTemporalAfter;
    ComPtr<IOGCFilterExpPropertyName> m_propertyName;
    ComPtr<IOGCFilterExpLiteral> m_literal;
};
