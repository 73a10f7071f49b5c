/*
 * Collects the ids of a run of sibling id elements into one string list. Deserialize starts on the
 * first id element and moves the reader along the siblings itself; IdKind classifies each element,
 * and the kind then selects the attribute to read. The first element fixes the kind for the whole
 * run, and get_IDs hands out the list that was filled.
 */
#include "classic/ogc_filter_object_ids.h"

#include <new>

#include "classic/ogc_filter_element.h"
#include "com/factory.h"
#include "module/class_factory.h"
#include "xml/xml_constants.h"
#include "xml/xml_utils.h"

KW_OBJECT_MAP_CLASS(OGCFilterObjectIDs)

namespace {
constexpr unsigned kMsgNotAnIdElement = 12040;
constexpr unsigned kMsgMixedIds = 12041;

constexpr LONG kKindFeatureId = 0;
constexpr LONG kKindGmlObjectId = 1;
constexpr LONG kKindResourceId = 2;  // FES 2.0

// ResourceId exists in FES 2.0 only; the filter 1.x id elements keep any namespace.
LONG IdKind(const BString& name, IXMLReader* reader) {
    // Names are compared without regard to case. A ResourceId outside the FES namespace matches no
    // branch and gives -1, which the caller reports as not being an id element.
    if (name.EqualsNoCase(u"GmlObjectId")) return kKindGmlObjectId;
    if (name.EqualsNoCase(u"FeatureId")) return kKindFeatureId;
    if (name.EqualsNoCase(u"ResourceId") &&
        ogc_filter::NamespaceUri(reader).EqualsNoCase(c_xml_ns_fes))
        return kKindResourceId;
    return -1;
}

// The id attribute of each kind: gml:id, fid (unqualified) and rid (unqualified).
LPCOLESTR IdAttribute(LONG kind) {
    return kind == kKindGmlObjectId ? u"id" : kind == kKindResourceId ? u"rid" : u"fid";
}

LPCOLESTR IdAttributeNamespace(LONG kind) {
    return kind == kKindGmlObjectId  ? c_xml_ns_gml
           : kind == kKindResourceId ? c_xml_ns_fes
                                     : c_xml_ns_xsd;
}
}  // namespace

OGCFilterObjectIDs::OGCFilterObjectIDs(IUnknown* outer) : ComClass(outer) {
    // A constructor has no HRESULT to return, so failure is thrown. Once construction succeeds
    // m_ids is set, and Deserialize adds to it without a test.
    if (FAILED(KwCreateInstance(CLSID_StringList, m_ids))) throw std::bad_alloc();
}

HRESULT OGCFilterObjectIDs::get_IDs(IStringList** ids) {
    return m_ids.CopyTo(ids);
}

HRESULT OGCFilterObjectIDs::Serialize(IXMLWriter*, IPropertySet*, IXMLFlags*, LPCOLESTR,
                                      LPCOLESTR) {
    return ogc_filter::SerializeNotOffered();
}

HRESULT OGCFilterObjectIDs::Deserialize(IXMLReader* reader, IPropertySet*, IXMLFlags*) {
    if (!reader) return E_POINTER;
    bool first = true;
    for (;;) {
        BString name = ogc_filter::LocalName(reader);
        LONG kind = IdKind(name, reader);
        // Any sibling that is no id element fails the whole read, so ids and predicates cannot
        // stand side by side in one run.
        if (kind < 0)
            return ogc_filter::ReportFilterMessage(
                this, IID_IOGCFilterObjectIDs, kMsgNotAnIdElement, name.Get() ? name.Get() : u"");
        // For FeatureId, FeatureId, GmlObjectId the kinds are 0, 0, 1: the first sets m_idKind to
        // 0, the second agrees, and the third ends the read with the mixed-ids message.
        if (first)
            m_idKind = kind;
        else if (kind != m_idKind)
            return ogc_filter::ReportFilterMessage(this, IID_IOGCFilterObjectIDs, kMsgMixedIds);
        first = false;

        ComPtr<IXMLAttributes> attributes;
        reader->get_Attributes(attributes.Put());
        BString id;
        // An element without any attribute lacks the id just as one without the id attribute.
        HRESULT hr = attributes ? XmlUtils::GetAttribute(attributes.Get(), IdAttribute(kind),
                                                         IdAttributeNamespace(kind), id.Put())
                                : E_INVALIDARG;
        // WFS 2.0 clients write the GML 3.2 gml:id.
        if (FAILED(hr) && kind == kKindGmlObjectId && attributes)
            hr = XmlUtils::GetAttribute(attributes.Get(), u"id", c_xml_ns_gml32, id.Put());
        if (FAILED(hr)) {
            const std::u16string attribute = kind == kKindGmlObjectId  ? u"gml:id"
                                             : kind == kKindResourceId ? u"rid"
                                                                       : u"fid";
            std::u16string text = u"The " + std::u16string(name.View()) + u" element has no " +
                                  attribute + u" attribute.";
            return ReportError(E_INVALIDARG, 0, text.c_str(), IID_IOGCFilterObjectIDs);
        }
        // An attribute that is present but empty is no error: it adds nothing to the list, which
        // can therefore be shorter than the run of elements, or even empty.
        if (!id.IsEmpty()) {
            hr = m_ids->Add(id.Get());
            if (FAILED(hr)) return hr;
        }

        // Starting from true makes the loop end if the reader gives no answer, rather than go on
        // without a known end.
        VARIANT_BOOL last = VARIANT_TRUE;
        reader->get_IsLastChild(&last);
        if (last || FAILED(reader->NextSibling())) return S_OK;
    }
}
