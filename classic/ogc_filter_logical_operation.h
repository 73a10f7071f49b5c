// OGCFilterLogicalOperation: And, Or and Not over predicate operands.
#pragma once

#include <vector>

#include "classic/ogc_filter_logical_interface.h"
#include "module/class_ids.h"
#include "module/com_class.h"
#include "xml/xml_object.h"

// The node answers for two roles: IOGCFilterOperation lets it stand as an operand of another
// logical node, and IOGCFilterLogicalOperation exposes its own operator and operands.
class OGCFilterLogicalOperation final
    : public ComClass<OGCFilterLogicalOperation, IOGCFilterOperation, IOGCFilterLogicalOperation,
                      IXMLObjectElement> {
  public:
    static constexpr const OLECHAR* kClassName = u"OGCFilterLogicalOperation";
    static constexpr CLSID kClsid = CLSID_OGCFilterLogicalOperation;
    explicit OGCFilterLogicalOperation(IUnknown* outer) : ComClass(outer) {}

    HRESULT get_Operands(IInterfaceArray** operands) override;
    HRESULT get_Operator(LONG* op) override;

    HRESULT Serialize(IXMLWriter* writer, IPropertySet* context, IXMLFlags* flags,
                      LPCOLESTR elementName, LPCOLESTR namespaceUri) override;
    HRESULT Deserialize(IXMLReader* reader, IPropertySet* context, IXMLFlags* context2) override;

  private:
    // Reports the detail under the logical message and returns the resulting HRESULT, so that
    // callers can return it directly.
    HRESULT Fail(const OLECHAR* detail);

    // 0 And, 1 Or, 2 Not; it reads as And until Deserialize has set it.
    LONG m_operator = 0;
    // Holds a reference to each operand, in document order.
    std::vector<ComPtr<IOGCFilterOperation>> m_operands;
};
