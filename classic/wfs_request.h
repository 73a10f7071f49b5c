// WFSRequest: the base of the classic requests that carry service, version and handle
// (DescribeFeatureType, GetFeature). It answers IWFSRequest, IXMLObjectElement and
// IXMLVersionSupport; the derived class adds its own interfaces and reads its own root element,
// calling ReadRequestBase once it has checked the root.
#pragma once

#include "classic/wfs_request_interface.h"
#include "core/bstring.h"
#include "gml/gml_utils.h"
#include "module/com_class.h"
#include "xml/xml_constants.h"
#include "xml/xml_object.h"

// Reads the service, version and handle attributes of the element reader stands on into the
// three fields; E_INVALIDARG with "Unsupported service." for a service other than WFS.
HRESULT ReadWFSRequestAttributes(IXMLReader* reader, BString* service, LONG* version,
                                 BString* handle);

// Whether the reader stands on localName in a WFS namespace (1.x or 2.0).
bool IsWFSElement(IXMLReader* reader, const OLECHAR* localName);

// Sets thread error info that holds only a description.
void SetBareErrorInfo(const OLECHAR* description);

template <class Derived, class... More>
class WFSRequest
    : public ComClass<Derived, IWFSRequest, IXMLObjectElement, IXMLVersionSupport, More...> {
  public:
    explicit WFSRequest(IUnknown* outer)
        : ComClass<Derived, IWFSRequest, IXMLObjectElement, IXMLVersionSupport, More...>(outer) {}

    HRESULT get_Service(BSTR* service) override { return m_service.CopyTo(service); }
    HRESULT get_Version(LONG* version) override {
        if (!version) return E_POINTER;
        *version = m_version;
        return S_OK;
    }
    HRESULT get_Handle(BSTR* handle) override { return m_handle.CopyTo(handle); }

    HRESULT Serialize(IXMLWriter*, IPropertySet*, IXMLFlags*, LPCOLESTR, LPCOLESTR) override {
        return E_NOTIMPL;
    }
    HRESULT get_MinNamespaceSupported(BSTR* namespaceUri) override {
        if (!namespaceUri) return E_POINTER;
        *namespaceUri = SysAllocString(c_xml_ns_vorn_93);
        return S_OK;
    }

  protected:
    HRESULT ReadRequestBase(IXMLReader* reader) {
        return ReadWFSRequestAttributes(reader, &m_service, &m_version, &m_handle);
    }

    BString m_service{u"WFS"};
    LONG m_version = wfsVersion200;
    BString m_handle;
};
