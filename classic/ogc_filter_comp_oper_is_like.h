// OGCFilterCompOperIsLike: PropertyIsLike, a PropertyName matched against a Literal pattern.
#pragma once

#include "classic/ogc_filter_comparison_interface.h"
#include "core/bstring.h"
#include "module/class_ids.h"
#include "module/com_class.h"
#include "xml/xml_object.h"

// Holds the parts of a pattern match: the property, the literal pattern and the characters with a
// special meaning in it. Deserialize fills them and the getters pass them on unchanged, so
// choosing a default for a character that was not given is left to the caller.
class OGCFilterCompOperIsLike final
    : public ComClass<OGCFilterCompOperIsLike, IOGCFilterOperation, IOGCFilterComparisonOperation,
                      IOGCFilterCompOperIsLike, IXMLObjectElement> {
  public:
    static constexpr const OLECHAR* kClassName = u"OGCFilterCompOperIsLike";
    static constexpr CLSID kClsid = CLSID_OGCFilterCompOperIsLike;
    explicit OGCFilterCompOperIsLike(IUnknown* outer) : ComClass(outer) {}

    HRESULT get_PropertyName(IOGCFilterExpPropertyName** propertyName) override;
    HRESULT get_Literal(IOGCFilterExpLiteral** literal) override;
    HRESULT get_WildCard(BSTR* wildCard) override;
    HRESULT get_SingleChar(BSTR* singleChar) override;
    HRESULT get_EscapeChar(BSTR* escapeChar) override;

    HRESULT Serialize(IXMLWriter* writer, IPropertySet* context, IXMLFlags* flags,
                      LPCOLESTR elementName, LPCOLESTR namespaceUri) override;
    HRESULT Deserialize(IXMLReader* reader, IPropertySet* context, IXMLFlags* context2) override;

  private:
    // Reports the message for an invalid PropertyIsLike with this detail and returns the failure
    // code, so callers can return its result directly.
    HRESULT Fail(const OLECHAR* detail);

    // Each is null when its attribute is absent or empty.
    BString m_wildCard;
    BString m_singleChar;
    BString m_escapeChar;
    // Either node can be null after a successful read, if reading the child produced no object of
    // the expected interface.
    ComPtr<IOGCFilterExpPropertyName> m_propertyName;
    ComPtr<IOGCFilterExpLiteral> m_literal;
};
