/*
 * Reads a FES 2.0 temporal predicate into an operator code, a property name and a literal.
 * Deserialize checks the namespace, looks the element name up in a table and then reads the first
 * two children in a fixed order, property before literal. The getters hand out the stored parts,
 * so they have something to give only after a successful read.
 */
#include "classic/ogc_filter_temporal_operation.h"

#include <string_view>

#include "classic/ogc_filter_element.h"
#include "core/case_map.h"
#include "module/class_factory.h"
#include "xml/xml_constants.h"

KW_OBJECT_MAP_CLASS(OGCFilterTemporalOperation)

namespace {

// The string table has no temporal message; the spatial one serves.
constexpr unsigned kMsgSpatialInvalid = 12042;

// The position in this table is the operator code and must match OGCFilterTemporalCode: During
// stands at index 5 and ogcTemporalDuring is 5. A new name goes at the same place in both.
constexpr std::u16string_view kOperators[] = {
    u"After", u"Before",  u"Begins", u"BegunBy", u"TContains", u"During",       u"EndedBy",
    u"Ends",  u"TEquals", u"Meets",  u"MetBy",   u"TOverlaps", u"OverlappedBy", u"AnyInteracts",
};

}  // namespace

HRESULT OGCFilterTemporalOperation::get_Operator(LONG* op) {
    if (!op) return E_POINTER;
    *op = m_operator;
    return S_OK;
}

// Returns what Deserialize stored; the member stays null if the child gave no property name
// object.
HRESULT OGCFilterTemporalOperation::get_PropertyName(IOGCFilterExpPropertyName** propertyName) {
    return m_propertyName.CopyTo(propertyName);
}

HRESULT OGCFilterTemporalOperation::get_Literal(IOGCFilterExpLiteral** literal) {
    return m_literal.CopyTo(literal);
}

HRESULT OGCFilterTemporalOperation::Serialize(IXMLWriter* writer, IPropertySet*, IXMLFlags*,
                                              LPCOLESTR, LPCOLESTR) {
    if (!writer) return E_POINTER;
    return ogc_filter::SerializeNotOffered();
}

// Returns the HRESULT of the report, so a failing step can report and leave in one statement.
HRESULT OGCFilterTemporalOperation::Fail(const OLECHAR* detail) {
    return ogc_filter::ReportFilterMessage(this, IID_IOGCFilterTemporalOperation,
                                           kMsgSpatialInvalid, detail);
}

HRESULT OGCFilterTemporalOperation::Deserialize(IXMLReader* reader, IPropertySet* context,
                                                IXMLFlags* context2) {
    if (!reader) return E_POINTER;
    BString ns = ogc_filter::NamespaceUri(reader);
    // Temporal operators exist in FES 2.0 only; the client is told so rather than left with a
    // generic failure.
    if (ns.IsEmpty() || !ns.EqualsNoCase(c_xml_ns_fes))
        return Fail(u"temporal operators belong to the FES 2.0 namespace.");
    BString name = ogc_filter::LocalName(reader);
    // -1 marks no match, because 0 is already the code of After. Case is ignored in the
    // comparison.
    LONG code = -1;
    for (size_t i = 0; i < std::size(kOperators); ++i)
        if (KwEqualsNoCase(name.View(), kOperators[i])) code = static_cast<LONG>(i);
    if (code < 0) return Fail(u"unrecognized temporal operator.");
    m_operator = code;

    ogc_filter::ChildWalk children(reader);
    // An element without children fails here, before anything is read; one with a single child
    // fails below, at the step to the literal.
    if (!children.Entered()) return Fail(u"operator w/o operands.");
    ComPtr<IUnknown> object;
    HRESULT hr = ogc_filter::ReadChild(reader, context, context2, c_xml_ns_fes,
                                       u"OGCFilterExpPropertyName", object.Put());
    if (FAILED(hr)) return hr;
    if (object) object.As(m_propertyName);
    if (!children.Next()) return Fail(u"operator w/o Literal child element");
    // The pointer is used for both children; clearing it keeps the property object from being
    // taken for the literal if the second read yields nothing.
    object.Reset();
    hr = ogc_filter::ReadChild(reader, context, context2, c_xml_ns_fes, u"OGCFilterExpLiteral",
                               object.Put());
    if (FAILED(hr)) return hr;
    if (object) object.As(m_literal);
    return S_OK;
}
