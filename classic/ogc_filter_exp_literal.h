// OGCFilterExpLiteral: a Literal of a classic filter, its text kept as written.
#pragma once

#include "classic/ogc_filter_expression_interface.h"
#include "core/bstring.h"
#include "module/class_ids.h"
#include "module/com_class.h"
#include "xml/xml_object.h"

// The expression interface lets a literal fill an operand slot; the literal interface is what the
// function reader and the translator query for to tell it from other nodes.
class OGCFilterExpLiteral final : public ComClass<OGCFilterExpLiteral, IOGCFilterExpLiteral,
                                                  IOGCFilterExpression, IXMLObjectElement> {
  public:
    static constexpr const OLECHAR* kClassName = u"OGCFilterExpLiteral";
    static constexpr CLSID kClsid = CLSID_OGCFilterExpLiteral;
    static constexpr bool kHasErrorSource = false;
    explicit OGCFilterExpLiteral(IUnknown* outer) : ComClass(outer) {}

    HRESULT get_Value(BSTR* value) override;

    HRESULT Serialize(IXMLWriter* writer, IPropertySet* context, IXMLFlags* flags,
                      LPCOLESTR elementName, LPCOLESTR namespaceUri) override;
    HRESULT Deserialize(IXMLReader* reader, IPropertySet* context, IXMLFlags* context2) override;

  private:
    // Kept as text even for numbers: 5 is held as the character, and quoting is left to the
    // translator.
    BString m_value;
};
