/*
 * Turns an Add, Sub, Mul or Div element into a node holding an operator code and two operand
 * expressions. Deserialize checks the element, derives the code from its name and reads the first
 * two children in document order. The getters hand out what it stored, so they have meaning only
 * after it has succeeded.
 */
#include "classic/ogc_filter_exp_binary.h"

#include "classic/ogc_filter_element.h"
#include "core/case_map.h"
#include "module/class_factory.h"
#include "xml/xml_constants.h"

KW_OBJECT_MAP_CLASS(OGCFilterExpBinary)

namespace {
constexpr unsigned kMsgBinaryInvalid = 12038;
}  // namespace

HRESULT OGCFilterExpBinary::get_Left(IOGCFilterExpression** left) {
    return m_left.CopyTo(left);
}

HRESULT OGCFilterExpBinary::get_Right(IOGCFilterExpression** right) {
    return m_right.CopyTo(right);
}

HRESULT OGCFilterExpBinary::get_Operator(LONG* op) {
    if (!op) return E_POINTER;
    *op = m_operator;
    return S_OK;
}

HRESULT OGCFilterExpBinary::Serialize(IXMLWriter*, IPropertySet*, IXMLFlags*, LPCOLESTR,
                                      LPCOLESTR) {
    return ogc_filter::SerializeNotOffered();
}

HRESULT OGCFilterExpBinary::Fail(const OLECHAR* detail) {
    return ogc_filter::ReportFilterMessage(this, IID_IOGCFilterExpBinary, kMsgBinaryInvalid,
                                           detail);
}

HRESULT OGCFilterExpBinary::Deserialize(IXMLReader* reader, IPropertySet* context,
                                        IXMLFlags* context2) {
    if (!reader) return E_POINTER;
    BString name = ogc_filter::LocalName(reader);
    // The lookup ignores case and goes by local name alone; a name of another node class, or of
    // none, is refused before the cursor moves.
    if (!KwEqualsNoCase(FilterElementClassName(name.Get()), kClassName))
        return Fail(u"Element doesn't represent a binary operator");
    if (name.EqualsNoCase(u"Sub"))
        m_operator = 1;
    else if (name.EqualsNoCase(u"Mul"))
        m_operator = 2;
    else if (name.EqualsNoCase(u"Div"))
        m_operator = 3;
    else
        m_operator = 0;

    // Counts this operator while its operands are read, since an operand may be an operator itself
    // and come back here.
    const ogc_filter::NestingLevel level;
    if (level.TooDeep()) return Fail(ogc_filter::kTooDeepDetail);
    ogc_filter::ChildWalk children(reader);
    if (!children.Entered()) return Fail(u"ExpressionBinary operator missing children elements");
    // Order matters for Sub and Div: a Sub holding 7 and then 2 gives code 1, left 7, right 2. A
    // success can still leave the slot empty.
    HRESULT hr = ReadFilterExpressionInto(reader, context, context2, m_left);
    if (FAILED(hr)) return hr;
    if (!children.Next()) return Fail(u"ExpressionBinary operator missing second operand");
    hr = ReadFilterExpressionInto(reader, context, context2, m_right);
    if (FAILED(hr)) return hr;
    return S_OK;
}
