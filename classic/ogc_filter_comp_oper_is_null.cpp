/*
 * Reads a null test by entering the element and reading its first child as a property name, which
 * the getter then hands to the translator.
 */
#include "classic/ogc_filter_comp_oper_is_null.h"

#include "classic/ogc_filter_element.h"
#include "module/class_factory.h"
#include "xml/xml_constants.h"

KW_OBJECT_MAP_CLASS(OGCFilterCompOperIsNull)

namespace {
constexpr unsigned kMsgNoPropertyName = 12037;
}  // namespace

HRESULT OGCFilterCompOperIsNull::get_PropertyName(IOGCFilterExpPropertyName** propertyName) {
    return m_propertyName.CopyTo(propertyName);
}

HRESULT OGCFilterCompOperIsNull::Serialize(IXMLWriter*, IPropertySet*, IXMLFlags*, LPCOLESTR,
                                           LPCOLESTR) {
    return ogc_filter::SerializeNotOffered();
}

HRESULT OGCFilterCompOperIsNull::Deserialize(IXMLReader* reader, IPropertySet* context,
                                             IXMLFlags* context2) {
    if (!reader) return E_POINTER;
    ogc_filter::ChildWalk children(reader);
    // An element without children names nothing to test, so it fails instead of giving an empty
    // node.
    if (!children.Entered())
        return ogc_filter::ReportFilterMessage(this, IID_IOGCFilterCompOperIsNull,
                                               kMsgNoPropertyName);
    ComPtr<IUnknown> object;
    HRESULT hr = ogc_filter::ReadChild(reader, context, context2, c_xml_ns_ogc,
                                       u"OGCFilterExpPropertyName", object.Put());
    if (FAILED(hr)) return hr;
    // A read that succeeds without producing an object still returns S_OK and leaves the property
    // name unset.
    if (object) object.As(m_propertyName);
    return S_OK;
}
