/*
 * Reads a function call into a name and a list of literal operands. Deserialize takes the name
 * while the cursor is still on the element, then reads each child as a filter node and keeps the
 * literals in document order. get_Operands later packs them into an array for the translator,
 * which checks the name and the operand count itself.
 */
#include "classic/ogc_filter_exp_function.h"

#include "classic/ogc_filter_element.h"
#include "com/factory.h"
#include "core/case_map.h"
#include "module/class_factory.h"
#include "xml/xml_constants.h"

KW_OBJECT_MAP_CLASS(OGCFilterExpFunction)

namespace {
constexpr unsigned kMsgFunctionInvalid = 12077;
}  // namespace

HRESULT OGCFilterExpFunction::get_Name(BSTR* name) {
    if (!name) return E_FAIL;
    return m_name.CopyTo(name);
}

HRESULT OGCFilterExpFunction::get_Operands(IInterfaceArray** operands) {
    if (!operands) return E_POINTER;
    *operands = nullptr;
    // Filled privately and handed over with Detach once every Add has succeeded, so a failure
    // leaves the caller with null and the partial array is released here.
    ComPtr<IInterfaceArray> array;
    HRESULT hr = KwCreateInstance(CLSID_InterfaceArray, array);
    if (FAILED(hr)) return hr;
    for (const ComPtr<IOGCFilterExpLiteral>& operand : m_operands) {
        hr = array->Add(operand.Get());
        if (FAILED(hr)) return hr;
    }
    *operands = array.Detach();
    return S_OK;
}

HRESULT OGCFilterExpFunction::Serialize(IXMLWriter*, IPropertySet*, IXMLFlags*, LPCOLESTR,
                                        LPCOLESTR) {
    return ogc_filter::SerializeNotOffered();
}

HRESULT OGCFilterExpFunction::Fail(const OLECHAR* detail) {
    return ogc_filter::ReportFilterMessage(this, IID_IOGCFilterExpFunction, kMsgFunctionInvalid,
                                           detail);
}

HRESULT OGCFilterExpFunction::Deserialize(IXMLReader* reader, IPropertySet* context,
                                          IXMLFlags* context2) {
    if (!reader) return E_POINTER;
    BString name = ogc_filter::Attribute(reader, u"name", c_xml_ns_fes);
    // A missing or empty attribute leaves the name as it was, empty on a new node; the reader
    // accepts that, and the translator then finds no function under it.
    if (!name.IsEmpty()) m_name = std::move(name);
    if (!ogc_filter::IsFilterNamespace(ogc_filter::NamespaceUri(reader))) return E_FAIL;

    const ogc_filter::NestingLevel level;
    if (level.TooDeep()) return Fail(ogc_filter::kTooDeepDetail);
    ogc_filter::ChildWalk children(reader);
    if (!children.Entered()) return Fail(u"Function operator w/o operands.");
    do {
        BString childName = ogc_filter::LocalName(reader);
        const OLECHAR* className = FilterElementClassName(childName.Get());
        // An empty class name means an unknown element. Object identifiers are a known node class
        // but are refused as an operand.
        if (!*className || KwEqualsNoCase(className, u"OGCFilterObjectIDs"))
            return Fail(
                u"invalid operand for Function operator. Expected Spatial, Logical, or "
                u"ComparisonOperator.");
        ComPtr<IUnknown> object;
        HRESULT hr = ogc_filter::ReadChildEitherNamespace(reader, context, context2, className,
                                                          object.Put());
        if (FAILED(hr)) return hr;
        if (!object) return E_UNEXPECTED;
        // Other operands were read for their validity; only literals become arguments.
        ComPtr<IOGCFilterExpLiteral> literal;
        // A POWER with Literal SIZE and Literal 2 keeps two operands. With PropertyName SIZE in
        // the first place it would keep one, and the translator's count check would refuse it.
        if (SUCCEEDED(object.As(literal)) && literal) m_operands.push_back(std::move(literal));
    } while (children.Next());
    return S_OK;
}
