/*
 * Reads a property reference and settles which field name the rest of the filter will use. With a
 * name manager in the context, the name is mapped to a published field of the context's type, and
 * an unknown one is an error. Without one, the unqualified name is stored and checked later
 * against the table.
 */
#include "classic/ogc_filter_exp_property_name.h"

#include <string>

#include "classic/ogc_filter_element.h"
#include "xml/xml_constants.h"
#include "classic/published_field.h"
#include "classic/wfs_name_manager_interface.h"
#include "core/case_map.h"
#include "core/variant.h"
#include "gml/gml_utils.h"
#include "module/class_factory.h"
#include "module/messages.h"

KW_OBJECT_MAP_CLASS(OGCFilterExpPropertyName)

namespace {
constexpr unsigned kMsgElementNotFound = 12017;
}  // namespace

HRESULT OGCFilterExpPropertyName::get_Name(BSTR* name) {
    if (!name) return E_FAIL;
    return m_name.CopyTo(name);
}

HRESULT OGCFilterExpPropertyName::Serialize(IXMLWriter*, IPropertySet*, IXMLFlags*, LPCOLESTR,
                                            LPCOLESTR) {
    return ogc_filter::SerializeNotOffered();
}

HRESULT OGCFilterExpPropertyName::Deserialize(IXMLReader* reader, IPropertySet* context,
                                              IXMLFlags*) {
    if (!reader) return E_POINTER;
    ComPtr<IWFSNameManager2> nameManager;
    BString typeName;
    // Null is a normal outcome here and selects the unmapped path further down.
    ogc_filter::ContextNameManager(context, IidOf<IWFSNameManager2>(), nameManager.PutVoid());
    if (nameManager) {
        // Asked for only when a name manager exists, because the mapping needs both and a missing
        // type name is an error.
        HRESULT hr =
            ogc_filter::ContextTypeName(this, IID_IOGCFilterExpPropertyName, context, &typeName);
        if (FAILED(hr)) return hr;
    }
    if (!ogc_filter::IsPropertyReference(reader)) {
        // The element a FES 2.0 filter (its own or GML 3.2 elements) names a property with.
        const BString ns = ogc_filter::NamespaceUri(reader);
        // Picks the element name the message tells the client to use; any namespace other than
        // these two gets PropertyName.
        const bool fes = ns.EqualsNoCase(c_xml_ns_fes) || ns.EqualsNoCase(c_xml_ns_gml32);
        return ogc_filter::ReportFilterMessage(this, IID_IOGCFilterExpPropertyName,
                                               kMsgElementNotFound,
                                               fes ? u"ValueReference" : u"PropertyName");
    }

    BString text;
    reader->get_Text(text.Put());
    // A null text is read as empty. The raw text is kept beside the short name because the next
    // test needs the prefix.
    BString name = GMLUtils::UnqualifyXmlName(text.Get() ? text.Get() : u"");
    // Must look at the text as written: once its prefix is gone, gml:name would look like a table
    // field called name and be matched to it.
    if (GMLUtils::IsGmlQualified(text.View())) {
        std::u16string message = u"The property " + std::u16string(text.View()) +
                                 u" is GML's own, not a property of the feature type " +
                                 std::u16string(typeName.View()) + u".";
        return ReportError(E_INVALIDARG, 0, message.c_str(), IID_IOGCFilterExpPropertyName);
    }
    if (!nameManager) {
        // Request text: the translator checks it against the queried table's fields.
        m_name = std::move(name);
        return S_OK;
    }

    BString field;
    // Two outcomes mean no field: a failure code, passed on as it is, and a success with an empty
    // field, which is reported as an unknown property.
    HRESULT hr =
        classic_names::PublishedField(nameManager.Get(), name.View(), typeName.View(), &field);
    if (FAILED(hr)) return hr;
    if (field.IsEmpty()) {
        // An unknown property must not reach the where clause as an empty name.
        std::u16string message = u"The property " + std::u16string(name.View()) +
                                 u" is not a property of the feature type " +
                                 std::u16string(typeName.View()) + u".";
        return ReportError(E_INVALIDARG, 0, message.c_str(), IID_IOGCFilterExpPropertyName);
    }
    // Stored only after every check, so a failed read leaves the earlier name in place.
    m_name = std::move(field);
    return S_OK;
}
