/*
 * Takes the text of a Literal element and hands it out again, with no parsing, so the use made of
 * the value decides whether it counts as a number, a text or a field name.
 */
#include "classic/ogc_filter_exp_literal.h"

#include "classic/ogc_filter_element.h"
#include "module/class_factory.h"

KW_OBJECT_MAP_CLASS(OGCFilterExpLiteral)

HRESULT OGCFilterExpLiteral::get_Value(BSTR* value) {
    return m_value.CopyTo(value);
}

HRESULT OGCFilterExpLiteral::Serialize(IXMLWriter*, IPropertySet*, IXMLFlags*, LPCOLESTR,
                                       LPCOLESTR) {
    return ogc_filter::SerializeNotOffered();
}

HRESULT OGCFilterExpLiteral::Deserialize(IXMLReader* reader, IPropertySet*, IXMLFlags*) {
    if (!reader) return E_POINTER;
    if (!ogc_filter::IsFilterElement(reader, u"Literal")) return E_FAIL;
    // Blanks belong to the value: a Literal of spaces compares with spaces.
    HRESULT hr = reader->get_Text(m_value.Put());
    // Folds other success codes, such as S_FALSE, into S_OK.
    return FAILED(hr) ? hr : S_OK;
}
