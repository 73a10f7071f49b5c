/*
 * Reads a DescribeFeatureType element into an output format and a list of type names. Deserialize
 * checks the root element, lets the base read the common request data, settles the format and then
 * walks the TypeName children, stopping at the first error.
 */
#include "classic/wfs_describe_feature_type.h"

#include <new>

#include "com/factory.h"
#include "module/class_factory.h"
#include "module/messages.h"
#include "xml/xml_utils.h"

KW_OBJECT_MAP_CLASS(WFSDescribeFeatureType)

namespace {
constexpr unsigned kMsgElementNotFound = 12017;
constexpr unsigned kMsgElementNotExpected = 12018;
}  // namespace

// The list exists from construction on, so Deserialize adds to it without a null check; failure to
// create it surfaces as bad_alloc.
WFSDescribeFeatureType::WFSDescribeFeatureType(IUnknown* outer) : WFSRequest(outer) {
    if (FAILED(KwCreateInstance(CLSID_StringList, m_typeNames))) throw std::bad_alloc();
}

HRESULT WFSDescribeFeatureType::InternalQueryInterface(REFIID iid, void** out) {
    if (iid == IidOf<IXMLVersionSupport>()) {
        if (!out) return E_POINTER;
        *out = nullptr;
        // Refused here before the base class is asked, with the out pointer cleared as COM
        // requires.
        return E_NOINTERFACE;
    }
    return WFSRequest::InternalQueryInterface(iid, out);
}

HRESULT WFSDescribeFeatureType::get_OutputFormat(BSTR* outputFormat) {
    return m_outputFormat.CopyTo(outputFormat);
}

HRESULT WFSDescribeFeatureType::get_TypeNames(IStringList** typeNames) {
    return m_typeNames.CopyTo(typeNames);
}

HRESULT WFSDescribeFeatureType::ReportMessage(unsigned messageId, const OLECHAR* argument) {
    BString text = LoadFormattedMessage(messageId, argument);
    return ReportError(E_INVALIDARG, 0, text.Get(), IidOf<IWFSDescribeFeatureType>());
}

HRESULT WFSDescribeFeatureType::Deserialize(IXMLReader* reader, IPropertySet*, IXMLFlags*) {
    if (!reader) return E_POINTER;
    if (!IsWFSElement(reader, u"DescribeFeatureType"))
        return ReportMessage(kMsgElementNotFound, u"DescribeFeatureType");
    HRESULT hr = ReadRequestBase(reader);
    if (FAILED(hr)) return hr;

    // Versions other than these two keep the format the member was initialized with. A non-empty
    // outputFormat attribute replaces any of these defaults.
    if (m_version == wfsVersion200)
        m_outputFormat = GMLUtils::c_output_format_gml321;
    else if (m_version == wfsVersion100)
        m_outputFormat = GMLUtils::c_output_format_gml212;
    ComPtr<IXMLAttributes> attributes;
    reader->get_Attributes(attributes.Put());
    if (attributes) {
        BString format;
        XmlUtils::GetAttribute(attributes.Get(), u"outputFormat", c_xml_ns_wfs, format.Put());
        if (!format.IsEmpty()) m_outputFormat = format;
    }

    VARIANT_BOOL hasChildren = VARIANT_FALSE;
    reader->get_HasChildren(&hasChildren);
    if (!hasChildren) return S_OK;
    // Children that can't be entered count as none, which leaves the type list empty and still
    // succeeds.
    if (FAILED(reader->EnterChildren())) return reader->BackToParent(), S_OK;
    do {
        if (!IsWFSElement(reader, u"TypeName")) {
            BString name;
            reader->get_LocalName(name.Put());
            hr = ReportMessage(kMsgElementNotExpected, name.Get());
            break;
        }
        BString text;
        reader->get_Text(text.Put());
        BString local = GMLUtils::UnqualifyXmlName(text.Get());
        hr = m_typeNames->Add(local.Get());
        // A failing NextSibling is the normal end of the loop, so its result isn't kept in hr.
        // Leaving by break still passes BackToParent, which returns the reader to the request
        // element. Names added before an error remain in the list.
        if (FAILED(hr)) break;
    } while (SUCCEEDED(reader->NextSibling()));
    reader->BackToParent();
    return FAILED(hr) ? hr : S_OK;
}
