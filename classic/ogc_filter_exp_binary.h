// OGCFilterExpBinary: the arithmetic expressions Add, Sub, Mul and Div of a classic filter.
#pragma once

#include "classic/ogc_filter_expression_interface.h"
#include "module/class_ids.h"
#include "module/com_class.h"
#include "xml/xml_object.h"

// Offering both expression interfaces lets one object sit in another node's operand slot and still
// give its operator and operands to whoever asks for the binary interface.
class OGCFilterExpBinary final : public ComClass<OGCFilterExpBinary, IOGCFilterExpression,
                                                 IOGCFilterExpBinary, IXMLObjectElement> {
  public:
    static constexpr const OLECHAR* kClassName = u"OGCFilterExpBinary";
    static constexpr CLSID kClsid = CLSID_OGCFilterExpBinary;
    explicit OGCFilterExpBinary(IUnknown* outer) : ComClass(outer) {}

    HRESULT get_Left(IOGCFilterExpression** left) override;
    HRESULT get_Right(IOGCFilterExpression** right) override;
    HRESULT get_Operator(LONG* op) override;

    HRESULT Serialize(IXMLWriter* writer, IPropertySet* context, IXMLFlags* flags,
                      LPCOLESTR elementName, LPCOLESTR namespaceUri) override;
    HRESULT Deserialize(IXMLReader* reader, IPropertySet* context, IXMLFlags* context2) override;

  private:
    HRESULT Fail(const OLECHAR* detail);

    // Holds a reference to the first operand, so the subtree lives as long as this node; empty
    // until Deserialize fills it.
    ComPtr<IOGCFilterExpression> m_left;
    ComPtr<IOGCFilterExpression> m_right;
    // Starts at the code for Add, so a node that was never read cannot be told from an Add by this
    // value.
    LONG m_operator = 0;
};
