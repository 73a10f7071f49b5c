/*
 * Turns one of the six binary comparison elements into an operator code, a case flag and two
 * operand nodes. Deserialize checks the namespace, finds the code by element name, reads the
 * matchCase attribute while the cursor is still on the comparison itself, and then walks into the
 * children to read the operands in document order. The first failure ends the read. The getters
 * hand the stored parts to whoever walks the filter tree.
 */
#include "classic/ogc_filter_comp_oper.h"

#include <string_view>

#include "classic/ogc_filter_element.h"
#include "com/factory.h"
#include "core/case_map.h"
#include "core/value_converter.h"
#include "module/class_factory.h"
#include "xml/xml_constants.h"

KW_OBJECT_MAP_CLASS(OGCFilterCompOper)

namespace {
constexpr unsigned kMsgUnknownComparison = 12032;
constexpr unsigned kMsgComparisonOperands = 12033;

// A name's index is its operator code, so the order must match OGCFilterComparisonCode:
// PropertyIsLessThan stands at index 2, which is ogcCompLessThan.
constexpr std::u16string_view kComparisonNames[] = {
    u"PropertyIsEqualTo",     u"PropertyIsNotEqualTo",        u"PropertyIsLessThan",
    u"PropertyIsGreaterThan", u"PropertyIsLessThanOrEqualTo", u"PropertyIsGreaterThanOrEqualTo",
};

// Reads the child at the cursor by its dispatch class; a node that is no expression is read in
// full and leaves slot empty.
HRESULT ReadOperand(IXMLReader* reader, IPropertySet* context, IXMLFlags* context2,
                    ComPtr<IOGCFilterExpression>& slot) {
    BString name = ogc_filter::LocalName(reader);
    ComPtr<IUnknown> object;
    // Any class of the dispatch table is accepted here, whereas ReadFilterExpressionInto refuses a
    // name outside the expression list with E_INVALIDARG.
    HRESULT hr = ogc_filter::ReadChild(reader, context, context2, c_xml_ns_ogc,
                                       FilterElementClassName(name.Get()), object.Put());
    if (FAILED(hr)) return hr;
    if (object) object.As(slot);
    return S_OK;
}
}  // namespace

HRESULT OGCFilterCompOper::get_FirstExpression(IOGCFilterExpression** expression) {
    return m_first.CopyTo(expression);
}

HRESULT OGCFilterCompOper::get_SecondExpression(IOGCFilterExpression** expression) {
    return m_second.CopyTo(expression);
}

HRESULT OGCFilterCompOper::get_MatchCase(VARIANT_BOOL* matchCase) {
    if (!matchCase) return E_POINTER;
    *matchCase = m_matchCase;
    return S_OK;
}

HRESULT OGCFilterCompOper::get_Operator(LONG* op) {
    if (!op) return E_POINTER;
    *op = m_operator;
    return S_OK;
}

HRESULT OGCFilterCompOper::Serialize(IXMLWriter* writer, IPropertySet* context, IXMLFlags* flags,
                                     LPCOLESTR, LPCOLESTR) {
    if (!writer || !context || !flags) return E_POINTER;
    return ogc_filter::SerializeNotOffered();
}

HRESULT OGCFilterCompOper::Deserialize(IXMLReader* reader, IPropertySet* context,
                                       IXMLFlags* context2) {
    if (!reader) return E_POINTER;
    if (!ogc_filter::IsFilterNamespace(ogc_filter::NamespaceUri(reader))) return E_FAIL;
    BString name = ogc_filter::LocalName(reader);
    // Zero is a real code (PropertyIsEqualTo), so -1 stands for "no name matched".
    LONG code = -1;
    for (LONG i = 0; i < LONG(std::size(kComparisonNames)); ++i)
        if (name.EqualsNoCase(kComparisonNames[i])) code = i;
    if (code < 0)
        return ogc_filter::ReportFilterMessage(this, IID_IOGCFilterCompOper, kMsgUnknownComparison,
                                               name.Get() ? name.Get() : u"");
    m_operator = code;

    BString matchCase = ogc_filter::Attribute(reader, u"matchCase", c_xml_ns_ogc);
    // The flag changes only when the converter answers exactly S_OK; an absent attribute, a
    // converter that cannot be created or an unreadable text leaves the default of true.
    if (!matchCase.IsEmpty()) {
        ComPtr<IValueConverter> converter;
        VARIANT_BOOL value = VARIANT_TRUE;
        if (SUCCEEDED(KwCreateInstance(CLSID_ValueConverter, converter)) &&
            converter->TextToBool(matchCase.Get(), &value) == S_OK)
            m_matchCase = value;
    }

    // This must come after the attribute read, because from here on the cursor belongs to the
    // children.
    ogc_filter::ChildWalk children(reader);
    if (!children.Entered())
        return ogc_filter::ReportFilterMessage(this, IID_IOGCFilterCompOper,
                                               kMsgComparisonOperands);
    HRESULT hr = ReadOperand(reader, context, context2, m_first);
    if (FAILED(hr)) return hr;
    // A comparison with a single operand ends here, with the first slot already filled.
    if (!children.Next())
        return ogc_filter::ReportFilterMessage(this, IID_IOGCFilterCompOper,
                                               kMsgComparisonOperands);
    hr = ReadOperand(reader, context, context2, m_second);
    if (FAILED(hr)) return hr;
    return S_OK;
}
