/*
 * Recognizes WFS request elements and reads the attributes that such requests share into fields
 * the caller owns. Service and handle come from the element's attribute list, the version from
 * GMLUtils, and a rejected service also leaves a description in the thread's error info.
 */
#include "classic/wfs_request.h"

#include "com/errorinfo.h"
#include "core/case_map.h"
#include "xml/xml_utils.h"

namespace {

// The attribute's value when it is present and not empty.
BString PresentAttribute(IXMLAttributes* attributes, const OLECHAR* name) {
    BString value;
    if (attributes) XmlUtils::GetAttribute(attributes, name, c_xml_ns_wfs, value.Put());
    return value;
}

}  // namespace

void SetBareErrorInfo(const OLECHAR* description) {
    ComPtr<ICreateErrorInfo> create;
    // Error info is best effort: if no object can be made, the thread keeps what it had and the
    // caller's HRESULT still reports the failure.
    if (FAILED(CreateErrorInfo(create.Put())) || !create) return;
    create->SetDescription(description);
    ComPtr<IErrorInfo> info;
    if (SUCCEEDED(create.As(info))) SetErrorInfo(0, info.Get());
}

bool IsWFSElement(IXMLReader* reader, const OLECHAR* localName) {
    // WFS 2.0 clients post their requests in the 2.0 namespace.
    return XmlUtils::ValidateElement(reader, localName, c_xml_ns_wfs) ||
           XmlUtils::ValidateElement(reader, localName, c_xml_ns_wfs20);
}

HRESULT ReadWFSRequestAttributes(IXMLReader* reader, BString* service, LONG* version,
                                 BString* handle) {
    if (!reader) return E_POINTER;
    ComPtr<IXMLAttributes> attributes;
    reader->get_Attributes(attributes.Put());
    BString serviceText = PresentAttribute(attributes.Get(), u"service");
    // An absent or empty service leaves the caller's value alone, so a preset default survives;
    // "wfs" passes and is kept in that spelling.
    if (!serviceText.IsEmpty()) {
        *service = serviceText;
        if (!KwEqualsNoCase(serviceText.View(), u"WFS")) {
            SetBareErrorInfo(u"Unsupported service.");
            return E_INVALIDARG;
        }
    }
    // Any failure up to here returns before the handle is touched.
    HRESULT hr = GMLUtils::GetWFSVersion(reader, version);
    if (FAILED(hr)) return hr;
    BString handleText = PresentAttribute(attributes.Get(), u"handle");
    *handle = handleText.IsEmpty() ? BString() : handleText;
    return S_OK;
}
