/*
 * Reads a range test from three children in fixed order: the tested expression, LowerBoundary and
 * UpperBoundary. Deserialize steps through them with one child walk and leaves each boundary to
 * ReadBoundary, which opens a second walk inside that element to reach the expression it wraps. A
 * failure at any step ends the read at once, and slots filled before it keep their nodes.
 */
#include "classic/ogc_filter_comp_oper_is_between.h"

#include "classic/ogc_filter_element.h"
#include "module/class_factory.h"
#include "xml/xml_constants.h"

KW_OBJECT_MAP_CLASS(OGCFilterCompOperIsBetween)

namespace {
constexpr unsigned kMsgElementNotFound = 12017;
constexpr unsigned kMsgNoChildren = 12034;
constexpr unsigned kMsgNoBoundary = 12035;
}  // namespace

HRESULT OGCFilterCompOperIsBetween::get_Expression(IOGCFilterExpression** expression) {
    return m_expression.CopyTo(expression);
}

HRESULT OGCFilterCompOperIsBetween::get_LowerBoundary(IOGCFilterExpression** lower) {
    return m_lower.CopyTo(lower);
}

HRESULT OGCFilterCompOperIsBetween::get_UpperBoundary(IOGCFilterExpression** upper) {
    return m_upper.CopyTo(upper);
}

HRESULT OGCFilterCompOperIsBetween::Serialize(IXMLWriter*, IPropertySet*, IXMLFlags*, LPCOLESTR,
                                              LPCOLESTR) {
    return ogc_filter::SerializeNotOffered();
}

HRESULT OGCFilterCompOperIsBetween::ReadBoundary(IXMLReader* reader, IPropertySet* context,
                                                 IXMLFlags* context2, LPCOLESTR elementName,
                                                 ComPtr<IOGCFilterExpression>& slot) {
    // Checking the name keeps the limits from being swapped silently: an UpperBoundary standing in
    // second place fails instead of becoming the lower limit.
    if (!ogc_filter::IsFilterElement(reader, elementName))
        return ogc_filter::ReportFilterMessage(this, IID_IOGCFilterCompOperIsBetween,
                                               kMsgNoBoundary);
    // This inner walk ends with the method, before the outer walk in Deserialize moves on to the
    // next child.
    ogc_filter::ChildWalk boundary(reader);
    if (!boundary.Entered())
        return ogc_filter::ReportFilterMessage(this, IID_IOGCFilterCompOperIsBetween,
                                               kMsgNoBoundary);
    // Only the boundary's first child counts.
    return ReadFilterExpressionInto(reader, context, context2, slot);
}

HRESULT OGCFilterCompOperIsBetween::Deserialize(IXMLReader* reader, IPropertySet* context,
                                                IXMLFlags* context2) {
    if (!reader) return E_POINTER;
    if (!ogc_filter::IsFilterElement(reader, u"PropertyIsBetween"))
        return ogc_filter::ReportFilterMessage(this, IID_IOGCFilterCompOperIsBetween,
                                               kMsgElementNotFound, u"PropertyIsBetween");
    ogc_filter::ChildWalk children(reader);
    if (!children.Entered())
        return ogc_filter::ReportFilterMessage(this, IID_IOGCFilterCompOperIsBetween,
                                               kMsgNoChildren);
    // The tested operand must carry an expression name; a nested comparison, for example, is
    // refused with E_INVALIDARG before it is read.
    HRESULT hr = ReadFilterExpressionInto(reader, context, context2, m_expression);
    if (FAILED(hr)) return hr;
    // A missing, misnamed or empty boundary gives the same message, whichever of the two it is.
    if (!children.Next())
        return ogc_filter::ReportFilterMessage(this, IID_IOGCFilterCompOperIsBetween,
                                               kMsgNoBoundary);
    hr = ReadBoundary(reader, context, context2, u"LowerBoundary", m_lower);
    if (FAILED(hr)) return hr;
    if (!children.Next())
        return ogc_filter::ReportFilterMessage(this, IID_IOGCFilterCompOperIsBetween,
                                               kMsgNoBoundary);
    return ReadBoundary(reader, context, context2, u"UpperBoundary", m_upper);
}
