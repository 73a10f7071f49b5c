/*
 * Reads a pattern match: three optional attributes that name the special characters of the
 * pattern, then a property name and a literal as children. Deserialize takes the attributes first,
 * while the cursor is on the PropertyIsLike element, and then the two children in that order. The
 * pattern is not interpreted here; the characters and the literal are only stored for the
 * translator.
 */
#include "classic/ogc_filter_comp_oper_is_like.h"

#include "classic/ogc_filter_element.h"
#include "module/class_factory.h"
#include "xml/xml_constants.h"

KW_OBJECT_MAP_CLASS(OGCFilterCompOperIsLike)

namespace {
constexpr unsigned kMsgIsLikeInvalid = 12036;

// An absent or empty attribute stays null.
BString NonEmptyAttribute(IXMLReader* reader, LPCOLESTR name) {
    // Folding an empty value into null gives users of the getters a single test for "not given".
    BString value = ogc_filter::Attribute(reader, name, c_xml_ns_ogc);
    if (value.IsEmpty()) return BString();
    return value;
}
}  // namespace

HRESULT OGCFilterCompOperIsLike::get_PropertyName(IOGCFilterExpPropertyName** propertyName) {
    return m_propertyName.CopyTo(propertyName);
}

HRESULT OGCFilterCompOperIsLike::get_Literal(IOGCFilterExpLiteral** literal) {
    return m_literal.CopyTo(literal);
}

HRESULT OGCFilterCompOperIsLike::get_WildCard(BSTR* wildCard) {
    return m_wildCard.CopyTo(wildCard);
}

HRESULT OGCFilterCompOperIsLike::get_SingleChar(BSTR* singleChar) {
    return m_singleChar.CopyTo(singleChar);
}

HRESULT OGCFilterCompOperIsLike::get_EscapeChar(BSTR* escapeChar) {
    return m_escapeChar.CopyTo(escapeChar);
}

HRESULT OGCFilterCompOperIsLike::Serialize(IXMLWriter*, IPropertySet*, IXMLFlags*, LPCOLESTR,
                                           LPCOLESTR) {
    return ogc_filter::SerializeNotOffered();
}

// Malformed shapes share one message id, and the detail text tells them apart.
HRESULT OGCFilterCompOperIsLike::Fail(const OLECHAR* detail) {
    return ogc_filter::ReportFilterMessage(this, IID_IOGCFilterCompOperIsLike, kMsgIsLikeInvalid,
                                           detail);
}

HRESULT OGCFilterCompOperIsLike::Deserialize(IXMLReader* reader, IPropertySet* context,
                                             IXMLFlags* context2) {
    if (!reader) return E_POINTER;
    if (!ogc_filter::IsFilterElement(reader, u"PropertyIsLike"))
        return Fail(u"invalid name for PropertyIsLike operator");
    m_wildCard = NonEmptyAttribute(reader, u"wildCard");
    m_singleChar = NonEmptyAttribute(reader, u"singleChar");
    m_escapeChar = NonEmptyAttribute(reader, u"escapeChar");

    ogc_filter::ChildWalk children(reader);
    if (!children.Entered()) return Fail(u"PropertyIsLike operator w/o children elements");
    ComPtr<IUnknown> object;
    // The class is given outright instead of being looked up by the child's name, so the first
    // child is always read as a property name.
    HRESULT hr = ogc_filter::ReadChild(reader, context, context2, c_xml_ns_ogc,
                                       u"OGCFilterExpPropertyName", object.Put());
    if (FAILED(hr)) return hr;
    if (object) object.As(m_propertyName);
    if (!children.Next()) return Fail(u"PropertyIsLike operator w/o Literal child element");
    // Cleared so that a second read yielding no object cannot leave the property name node to be
    // taken for the literal.
    object.Reset();
    hr = ogc_filter::ReadChild(reader, context, context2, c_xml_ns_ogc, u"OGCFilterExpLiteral",
                               object.Put());
    if (FAILED(hr)) return hr;
    if (object) object.As(m_literal);
    return S_OK;
}
