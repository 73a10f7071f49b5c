/*
 * Reads an And, Or or Not element into an operator code and a list of predicate operands.
 * Deserialize checks namespace and name, then has the shared element reader build an object for
 * each child, so a nested logical operator comes back through the same code one level deeper.
 * get_Operator and get_Operands hand out what it stored in m_operator and m_operands, so they are
 * meaningful only after it has succeeded.
 */
#include "classic/ogc_filter_logical_operation.h"

#include "classic/ogc_filter_element.h"
#include "com/factory.h"
#include "core/case_map.h"
#include "module/class_factory.h"
#include "xml/xml_constants.h"

KW_OBJECT_MAP_CLASS(OGCFilterLogicalOperation)

namespace {
constexpr unsigned kMsgLogicalInvalid = 12039;
constexpr const OLECHAR* kInvalidOperand =
    u"invalid operand for logical operator. Expected Spatial, Logical, or ComparisonOperator.";
}  // namespace

HRESULT OGCFilterLogicalOperation::get_Operands(IInterfaceArray** operands) {
    if (!operands) return E_POINTER;
    *operands = nullptr;
    // The array is filled through a local pointer and detached at the end, so a failed Add
    // releases the partial array and the caller is left with null.
    ComPtr<IInterfaceArray> array;
    HRESULT hr = KwCreateInstance(CLSID_InterfaceArray, array);
    if (FAILED(hr)) return hr;
    for (const ComPtr<IOGCFilterOperation>& operand : m_operands) {
        hr = array->Add(operand.Get());
        if (FAILED(hr)) return hr;
    }
    *operands = array.Detach();
    return S_OK;
}

HRESULT OGCFilterLogicalOperation::get_Operator(LONG* op) {
    if (!op) return E_POINTER;
    *op = m_operator;
    return S_OK;
}

HRESULT OGCFilterLogicalOperation::Serialize(IXMLWriter* writer, IPropertySet*, IXMLFlags*,
                                             LPCOLESTR, LPCOLESTR) {
    if (!writer) return E_POINTER;
    return ogc_filter::SerializeNotOffered();
}

HRESULT OGCFilterLogicalOperation::Fail(const OLECHAR* detail) {
    return ogc_filter::ReportFilterMessage(this, IID_IOGCFilterLogicalOperation, kMsgLogicalInvalid,
                                           detail);
}

HRESULT OGCFilterLogicalOperation::Deserialize(IXMLReader* reader, IPropertySet* context,
                                               IXMLFlags* context2) {
    if (!reader) return E_POINTER;
    BString name = ogc_filter::LocalName(reader);
    if (!ogc_filter::IsFilterNamespace(ogc_filter::NamespaceUri(reader))) return E_FAIL;
    if (name.EqualsNoCase(u"And"))
        m_operator = 0;
    else if (name.EqualsNoCase(u"Or"))
        m_operator = 1;
    else if (name.EqualsNoCase(u"Not"))
        m_operator = 2;
    else
        return Fail(u"unrecognized logical operator. Expected And, Or, or Not.");

    // The level object lives until return and so spans the reading of the children, nested
    // operators included. It is asked before the walk starts, which stops an overly deep filter
    // before another level is entered.
    const ogc_filter::NestingLevel level;
    if (level.TooDeep()) return Fail(ogc_filter::kTooDeepDetail);
    ogc_filter::ChildWalk children(reader);
    if (!children.Entered()) return Fail(u"logical operator w/o operands.");
    do {
        BString childName = ogc_filter::LocalName(reader);
        const OLECHAR* className = FilterElementClassName(childName.Get());
        // An empty class name marks an element with no class to read it. Id elements do have one,
        // but it yields a list of ids and no predicate, so a FeatureId inside And fails here.
        if (!*className || KwEqualsNoCase(className, u"OGCFilterObjectIDs"))
            return Fail(kInvalidOperand);
        ComPtr<IUnknown> object;
        HRESULT hr = ogc_filter::ReadChildEitherNamespace(reader, context, context2, className,
                                                          object.Put());
        if (FAILED(hr)) return hr;
        if (!object) return E_UNEXPECTED;
        ComPtr<IOGCFilterOperation> operation;
        // A child can be read well and still be no predicate; an object without
        // IOGCFilterOperation is refused.
        if (FAILED(object.As(operation)) || !operation) return Fail(kInvalidOperand);
        m_operands.push_back(std::move(operation));
    } while (children.Next());

    // The count is known only after the walk: Not with two children fails, And with one fails, Or
    // with three passes and keeps all three in this one node.
    if (m_operator == 2) {
        if (m_operands.size() != 1)
            return Fail(u"Not logical operator requires exactly one operand");
    } else if (m_operands.size() < 2) {
        return Fail(u"And and Or logical operators require at least 2 operands");
    }
    return S_OK;
}
