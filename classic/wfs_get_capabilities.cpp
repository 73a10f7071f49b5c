/*
 * Reads a GetCapabilities element into a service name, an update sequence and three lists for
 * versions, sections and formats. Deserialize takes the attributes first, then sends each known
 * child through ReadItems, which fills the matching list. A version attribute ends the reading
 * early. The three lists are created with the object and handed out by reference.
 */
#include "classic/wfs_get_capabilities.h"

#include <new>

#include "classic/wfs_request.h"
#include "com/factory.h"
#include "module/class_factory.h"
#include "module/messages.h"
#include "xml/xml_constants.h"
#include "xml/xml_utils.h"

KW_OBJECT_MAP_CLASS(WFSGetCapabilities)

namespace {

constexpr unsigned kMsgElementNotFound = 12017;
constexpr unsigned kMsgElementNotExpected = 12018;

// Throws instead of returning null, so the constructor never leaves a list member empty.
ComPtr<IStringList> NewList() {
    ComPtr<IStringList> list;
    if (FAILED(KwCreateInstance(CLSID_StringList, list))) throw std::bad_alloc();
    return list;
}

// The caller gets its own reference to the same list, not a copy, so additions made through it are
// seen by this request as well.
HRESULT HandOut(IStringList* list, IStringList** out) {
    if (!out) return E_POINTER;
    *out = list;
    if (list) list->AddRef();
    return S_OK;
}

BString LocalName(IXMLReader* reader) {
    BString name;
    reader->get_LocalName(name.Put());
    return name;
}

bool IsOwsElement(IXMLReader* reader, const OLECHAR* localName) {
    // 2.0 requests carry their items in OWS 1.1.
    return XmlUtils::ValidateElement(reader, localName, c_xml_ns_ows) ||
           XmlUtils::ValidateElement(reader, localName, c_xml_ns_ows11);
}

}  // namespace

WFSGetCapabilities::WFSGetCapabilities(IUnknown* outer)
    : ComClass(outer),
      m_acceptVersions(NewList()),
      m_sections(NewList()),
      m_acceptFormats(NewList()) {}

HRESULT WFSGetCapabilities::get_AcceptVersions(IStringList** versions) {
    return HandOut(m_acceptVersions.Get(), versions);
}
HRESULT WFSGetCapabilities::get_Sections(IStringList** sections) {
    return HandOut(m_sections.Get(), sections);
}
HRESULT WFSGetCapabilities::get_AcceptFormats(IStringList** formats) {
    return HandOut(m_acceptFormats.Get(), formats);
}
HRESULT WFSGetCapabilities::get_UpdateSequence(BSTR* updateSequence) {
    if (!updateSequence) return E_POINTER;
    *updateSequence = m_updateSequence.Get();
    return S_OK;
}
HRESULT WFSGetCapabilities::get_Service(BSTR* service) {
    if (!service) return E_POINTER;
    *service = m_service.Get();
    return S_OK;
}

HRESULT WFSGetCapabilities::Serialize(IXMLWriter*, IPropertySet*, IXMLFlags*, LPCOLESTR,
                                      LPCOLESTR) {
    return E_NOTIMPL;
}

HRESULT WFSGetCapabilities::get_MinNamespaceSupported(BSTR* namespaceUri) {
    if (!namespaceUri) return E_POINTER;
    *namespaceUri = SysAllocString(c_xml_ns_vorn_93);
    return S_OK;
}

HRESULT WFSGetCapabilities::ReportMessage(unsigned messageId, const OLECHAR* argument) {
    BString text = LoadFormattedMessage(messageId, argument);
    return ReportError(E_INVALIDARG, 0, text.Get(), IidOf<IWFSGetCapabilities>());
}

HRESULT WFSGetCapabilities::Deserialize(IXMLReader* reader, IPropertySet*, IXMLFlags*) {
    if (!reader) return E_POINTER;
    if (!IsWFSElement(reader, u"GetCapabilities"))
        return ReportMessage(kMsgElementNotFound, u"GetCapabilities");

    ComPtr<IXMLAttributes> attributes;
    reader->get_Attributes(attributes.Put());
    if (attributes) {
        BString value;
        XmlUtils::GetAttribute(attributes.Get(), u"service", c_xml_ns_ows, value.Put());
        if (!value.IsEmpty()) m_service = value;
        XmlUtils::GetAttribute(attributes.Get(), u"updateSequence", c_xml_ns_ows, value.Put());
        if (!value.IsEmpty()) m_updateSequence = value;
        XmlUtils::GetAttribute(attributes.Get(), u"version", c_xml_ns_wfs, value.Put());
        // An explicit version becomes the single accepted version of this reading, and the child
        // elements, AcceptVersions included, are not looked at.
        if (!value.IsEmpty()) return m_acceptVersions->Add(value.Get());
    }

    VARIANT_BOOL hasChildren = VARIANT_FALSE;
    reader->get_HasChildren(&hasChildren);
    if (!hasChildren) return S_OK;
    if (FAILED(reader->EnterChildren())) return reader->BackToParent(), S_OK;

    // One flag per known child, since each may occur at most once.
    bool seenVersions = false, seenSections = false, seenFormats = false;
    HRESULT hr = S_OK;
    do {
        BString name = LocalName(reader);
        bool* seen = nullptr;
        const OLECHAR* item = nullptr;
        IStringList* list = nullptr;
        bool required = false;
        // Children are recognized by local name alone; the namespace is checked only on the items
        // inside them. AcceptVersions is the one list that must not be empty.
        if (name == u"AcceptVersions") {
            seen = &seenVersions, item = u"Version", list = m_acceptVersions.Get();
            required = true;
        } else if (name == u"Sections") {
            seen = &seenSections, item = u"Section", list = m_sections.Get();
        } else if (name == u"AcceptFormats") {
            seen = &seenFormats, item = u"OutputFormat", list = m_acceptFormats.Get();
        } else {
            // In a do-while loop this jumps to the condition, so the reader still moves on to the
            // next sibling. Unknown children are skipped without an error.
            continue;
        }
        // A second Sections element, for example, is refused instead of being merged into the
        // first.
        if (*seen) {
            hr = ReportMessage(kMsgElementNotExpected, name.Get());
            break;
        }
        *seen = true;
        hr = ReadItems(reader, item, required, list);
        if (FAILED(hr)) break;
    } while (SUCCEEDED(reader->NextSibling()));
    // Reached after an error too, so the reader is back on the request element whatever the
    // outcome.
    reader->BackToParent();
    return FAILED(hr) ? hr : S_OK;
}

// Adds the text of each child to list and stops at the first child that isn't the expected item.
// Every path leaves the reader on the element it was given, which the sibling loop in Deserialize
// depends on.
HRESULT WFSGetCapabilities::ReadItems(IXMLReader* reader, const OLECHAR* itemName, bool required,
                                      IStringList* list) {
    if (FAILED(reader->EnterChildren())) {
        reader->BackToParent();
        // An empty AcceptVersions is reported as a missing Version, while an empty Sections or
        // AcceptFormats just leaves its list as it is.
        return required ? ReportMessage(kMsgElementNotFound, itemName) : S_OK;
    }
    HRESULT hr = S_OK;
    do {
        if (!IsOwsElement(reader, itemName)) {
            hr = ReportMessage(kMsgElementNotFound, itemName);
            break;
        }
        BString text;
        reader->get_Text(text.Put());
        hr = list->Add(text.Get());
        if (FAILED(hr)) break;
    } while (SUCCEEDED(reader->NextSibling()));
    // The end of the siblings isn't an error, so hr holds only a wrong item or a failed Add.
    reader->BackToParent();
    return hr;
}
