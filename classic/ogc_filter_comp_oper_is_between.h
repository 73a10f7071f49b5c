// OGCFilterCompOperIsBetween: PropertyIsBetween with its LowerBoundary and UpperBoundary.
#pragma once

#include "classic/ogc_filter_comparison_interface.h"
#include "module/class_ids.h"
#include "module/com_class.h"
#include "xml/xml_object.h"

// Keeps the tested expression and the two limits of a range test as separate nodes for the
// translator to fetch. Deserialize fills them in document order through ReadBoundary. The limits
// are not compared with each other here, so a lower limit above the upper one is stored as it
// came.
class OGCFilterCompOperIsBetween final
    : public ComClass<OGCFilterCompOperIsBetween, IOGCFilterOperation,
                      IOGCFilterComparisonOperation, IOGCFilterCompOperIsBetween,
                      IXMLObjectElement> {
  public:
    static constexpr const OLECHAR* kClassName = u"OGCFilterCompOperIsBetween";
    static constexpr CLSID kClsid = CLSID_OGCFilterCompOperIsBetween;
    explicit OGCFilterCompOperIsBetween(IUnknown* outer) : ComClass(outer) {}

    HRESULT get_Expression(IOGCFilterExpression** expression) override;
    HRESULT get_LowerBoundary(IOGCFilterExpression** lower) override;
    HRESULT get_UpperBoundary(IOGCFilterExpression** upper) override;

    HRESULT Serialize(IXMLWriter* writer, IPropertySet* context, IXMLFlags* flags,
                      LPCOLESTR elementName, LPCOLESTR namespaceUri) override;
    HRESULT Deserialize(IXMLReader* reader, IPropertySet* context, IXMLFlags* context2) override;

  private:
    // Expects the cursor on the boundary element itself; elementName says which boundary must
    // stand there, and slot receives the expression inside it.
    HRESULT ReadBoundary(IXMLReader* reader, IPropertySet* context, IXMLFlags* context2,
                         LPCOLESTR elementName, ComPtr<IOGCFilterExpression>& slot);

    // On a fresh node a read that fails midway leaves the later slots null: without an
    // UpperBoundary, only m_upper is missing.
    ComPtr<IOGCFilterExpression> m_expression;
    ComPtr<IOGCFilterExpression> m_lower;
    ComPtr<IOGCFilterExpression> m_upper;
};
