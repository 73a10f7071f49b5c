// OGCFilterExpFunction: a Function of a classic filter. It also stands as a predicate, and keeps
// only its Literal operands, whose texts become the function's arguments.
#pragma once

#include <vector>

#include "classic/ogc_filter_expression_interface.h"
#include "classic/ogc_filter_node_interface.h"
#include "core/bstring.h"
#include "module/class_ids.h"
#include "module/com_class.h"
#include "xml/xml_object.h"

class OGCFilterExpFunction final
    : public ComClass<OGCFilterExpFunction, IOGCFilterExpression, IOGCFilterExpFunction,
                      IOGCFilterOperation, IXMLObjectElement> {
  public:
    static constexpr const OLECHAR* kClassName = u"OGCFilterExpFunction";
    static constexpr CLSID kClsid = CLSID_OGCFilterExpFunction;
    static constexpr bool kHasErrorSource = false;
    explicit OGCFilterExpFunction(IUnknown* outer) : ComClass(outer) {}

    HRESULT get_Name(BSTR* name) override;
    HRESULT get_Operands(IInterfaceArray** operands) override;

    HRESULT Serialize(IXMLWriter* writer, IPropertySet* context, IXMLFlags* flags,
                      LPCOLESTR elementName, LPCOLESTR namespaceUri) override;
    HRESULT Deserialize(IXMLReader* reader, IPropertySet* context, IXMLFlags* context2) override;

  private:
    HRESULT Fail(const OLECHAR* detail);

    BString m_name{u""};
    std::vector<ComPtr<IOGCFilterExpLiteral>> m_operands;
};
