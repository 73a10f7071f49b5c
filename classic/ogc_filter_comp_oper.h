// OGCFilterCompOper: the six binary comparisons (PropertyIsEqualTo ... GreaterThanOrEqualTo).
#pragma once

#include "classic/ogc_filter_comparison_interface.h"
#include "module/class_ids.h"
#include "module/com_class.h"
#include "xml/xml_object.h"

// Holds one binary comparison, which Deserialize fills and the getters pass on. A fresh node
// already looks like an EqualTo with matching case and null operands, so its getters describe a
// real element only after Deserialize has succeeded.
class OGCFilterCompOper final
    : public ComClass<OGCFilterCompOper, IOGCFilterOperation, IOGCFilterComparisonOperation,
                      IOGCFilterCompOper, IXMLObjectElement> {
  public:
    static constexpr const OLECHAR* kClassName = u"OGCFilterCompOper";
    static constexpr CLSID kClsid = CLSID_OGCFilterCompOper;
    explicit OGCFilterCompOper(IUnknown* outer) : ComClass(outer) {}

    HRESULT get_FirstExpression(IOGCFilterExpression** expression) override;
    HRESULT get_SecondExpression(IOGCFilterExpression** expression) override;
    HRESULT get_MatchCase(VARIANT_BOOL* matchCase) override;
    HRESULT get_Operator(LONG* op) override;

    HRESULT Serialize(IXMLWriter* writer, IPropertySet* context, IXMLFlags* flags,
                      LPCOLESTR elementName, LPCOLESTR namespaceUri) override;
    HRESULT Deserialize(IXMLReader* reader, IPropertySet* context, IXMLFlags* context2) override;

  private:
    // Runs from 0 to 5, the index of the element name in the table that Deserialize searches.
    LONG m_operator = ogcCompEqualTo;
    VARIANT_BOOL m_matchCase = VARIANT_TRUE;
    // An operand can be null even after a successful read, when its child was no expression, so
    // users of the node must test for it.
    ComPtr<IOGCFilterExpression> m_first;
    ComPtr<IOGCFilterExpression> m_second;
};
