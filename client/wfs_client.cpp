/*
 * Turns a service URL into a version, a base URL and cached capabilities that the client's other
 * requests build on. Open comes before any request: it picks the version and empties the cache of
 * type names and their coordinate systems. GetFeatureTypeNames fills that cache, and the axis
 * order with it, from one capabilities answer; TypeSRS reads it and has it loaded when needed.
 * QualifiedName instead asks the service anew on each call for the prefixed name that a request
 * must carry.
 */
#include "client/wfs_client.h"

#include <vector>

#include "client/enum_bstr.h"
#include "com/factory.h"
#include "core/case_map.h"
#include "core/variant.h"
#include "gml/gml_utils.h"
#include "module/class_factory.h"
#include "xml/web_utility.h"
#include "xml/xml_object.h"

KW_OBJECT_MAP_CLASS(WFSClient)

std::u16string UrlEncodeValue(std::u16string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    const std::string bytes = BString(std::u16string(text).c_str()).Utf8();
    std::u16string out;
    out.reserve(bytes.size());
    for (unsigned char c : bytes) {
        // Bytes, not characters, are encoded: "a b" gives "a%20b", and U+00E9, two bytes in UTF-8,
        // gives "%C3%A9". The colon stays, so a prefixed name such as "ns:Roads" passes unchanged.
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
            c == '-' || c == '.' || c == '_' || c == '~' || c == ':') {
            out.push_back(c);
        } else {
            out.push_back(u'%');
            out.push_back(static_cast<char16_t>(kHex[c >> 4]));
            out.push_back(static_cast<char16_t>(kHex[c & 15]));
        }
    }
    return out;
}

// An empty map counts as a loaded cache, so before Open GetFeatureTypeNames answers with this map
// and null names and sends no request.
WFSClient::WFSClient(IUnknown* outer) : ComClass(outer) {
    KwCreateInstance(CLSID_PropertySet, m_typeSRS);
}

HRESULT WFSClient::Open(BSTR url) {
    std::u16string text(BstrView(url));
    const size_t query = text.find(u'?');
    LONG version = 3;
    if (query != std::u16string::npos) {
        std::u16string lower = text;
        // Lower-casing one character at a time keeps the length, so an offset found in lower is
        // also valid in text.
        for (char16_t& c : lower) c = KwToLower(c);
        const size_t at = lower.find(u"version=");
        if (at != std::u16string::npos && at > 0) {
            // Takes the five characters after the eight of "version=":
            // "?service=WFS&version=1.0.0" gives "1.0.0".
            const std::u16string code = text.substr(at + 8, 5);
            version = GMLUtils::ToWfsVersion(code.c_str());
            if (version < 2) {
                m_version = version;
                return E_FAIL;
            }
        }
        text.resize(query);
    }
    m_version = version;
    m_baseURL = BString(text.c_str());
    // The cached names belong to the previous URL. A null m_typeSRS is what makes
    // GetFeatureTypeNames load again.
    m_typeNames.Reset();
    m_typeSRS.Reset();
    return S_OK;
}

HRESULT WFSClient::FetchXml(const std::u16string& url, ComPtr<IXMLReader>& reader) {
    ComPtr<IWebFetch> web;
    HRESULT hr = KwCreateInstance(CLSID_WebUtility, web);
    if (FAILED(hr)) return hr;
    ComPtr<IStream> stream;
    if (FAILED(hr = web->Fetch(url.c_str(), stream.Put()))) return hr;
    ComPtr<IXMLReader> xml;
    if (FAILED(hr = KwCreateInstance(CLSID_XmlReader, xml))) return hr;
    if (FAILED(hr = xml->Load(stream.Get()))) return hr;
    // The caller's reader is replaced only once fetching and loading have both succeeded.
    reader = std::move(xml);
    return S_OK;
}

HRESULT WFSClient::RequestCapabilities(ComPtr<IWFSGetCapabilitiesResp>& out) {
    const std::u16string url = std::u16string(m_baseURL.View()) +
                               u"?request=getcapabilities&service=WFS&version=" +
                               GMLUtils::ToString(m_version);
    ComPtr<IXMLReader> reader;
    HRESULT hr = FetchXml(url, reader);
    if (FAILED(hr)) return hr;
    ComPtr<IXMLObjectElement> element;
    if (FAILED(hr = KwCreateInstance(CLSID_WFSGetCapabilitiesResp, element))) return hr;
    if (FAILED(hr = element->Deserialize(reader.Get(), nullptr, nullptr))) return hr;
    return element.As(out);
}

HRESULT WFSClient::LoadTypeNameMap(IPropertySet* map) {
    ComPtr<IWFSGetCapabilitiesResp> capabilities;
    HRESULT hr = RequestCapabilities(capabilities);
    if (FAILED(hr)) return hr;
    ComPtr<IEnumWFSFeatureTypeDescriptions> types;
    if (FAILED(hr = capabilities->get_FeatureTypes(types.Put()))) return hr;
    types->Reset();
    for (;;) {
        ComPtr<IWFSFeatureTypeDescription> type;
        if (types->Next(type.Put()) != S_OK || !type) break;
        BString name;
        if (FAILED(hr = type->get_Name(name.Put()))) return hr;
        // "ns:Roads" is stored under "Roads", the form in which callers name a type, while the
        // value keeps the prefix.
        BString key = GMLUtils::UnqualifyXmlName(name.Get());
        if (FAILED(hr = map->SetProperty(key.Get(), Variant(name.Get())))) return hr;
    }
    return S_OK;
}

HRESULT WFSClient::QualifiedName(BSTR typeName, BString* name) {
    ComPtr<IPropertySet> map;
    HRESULT hr = KwCreateInstance(CLSID_PropertySet, map);
    if (FAILED(hr)) return hr;
    if (FAILED(hr = LoadTypeNameMap(map.Get()))) return hr;
    Variant value;
    map->GetProperty(typeName, value.Put());
    // Whatever GetProperty returned, only a string counts as a type that the service lists.
    if (value.vt != VT_BSTR) return E_FAIL;
    *name = BString(value.bstrVal);
    return S_OK;
}

HRESULT WFSClient::GetFeatureTypeNames(IEnumBSTR** names, IPropertySet** typeSRS) {
    if (!names || !typeSRS) return E_POINTER;
    *names = nullptr;
    *typeSRS = nullptr;
    if (!m_typeSRS) {
        // The steps run in a lambda so that each can return its own failure while the cache is
        // cleared in one place below.
        HRESULT hr = [&]() -> HRESULT {
            ComPtr<IPropertySet> map;
            HRESULT hr = KwCreateInstance(CLSID_PropertySet, map);
            if (FAILED(hr)) return hr;
            ComPtr<IWFSGetCapabilitiesResp> capabilities;
            if (FAILED(hr = RequestCapabilities(capabilities))) return hr;
            ComPtr<IEnumWFSFeatureTypeDescriptions> types;
            if (FAILED(hr = capabilities->get_FeatureTypes(types.Put()))) return hr;
            LONG order = 1;
            if (FAILED(hr = capabilities->get_LatLongAxisOrder(&order))) return hr;
            std::vector<std::u16string> list;
            types->Reset();
            for (;;) {
                ComPtr<IWFSFeatureTypeDescription> type;
                if (types->Next(type.Put()) != S_OK || !type) break;
                BString name, srs;
                if (FAILED(hr = type->get_Name(name.Put()))) return hr;
                if (FAILED(hr = type->get_DefaultSRS(srs.Put()))) return hr;
                BString key = GMLUtils::UnqualifyXmlName(name.Get());
                list.emplace_back(key.View());
                if (FAILED(hr = map->SetProperty(key.Get(), Variant(srs.Get())))) return hr;
            }
            // The members are set only after the whole list has been read, so an answer that fails
            // halfway is not cached.
            m_latLongAxisOrder = order;
            m_typeNames.Attach(new EnumBSTR(list));
            m_typeSRS = map;
            return S_OK;
        }();
        if (FAILED(hr)) {
            m_typeNames.Reset();
            m_typeSRS.Reset();
            return hr;
        }
    }
    *typeSRS = ComPtr<IPropertySet>(m_typeSRS).Detach();
    *names = m_typeNames ? ComPtr<IEnumBSTR>(m_typeNames).Detach() : nullptr;
    return S_OK;
}

HRESULT WFSClient::TypeSRS(BSTR typeName, BString* srs) {
    HRESULT hr;
    if (!m_typeSRS) {
        // Both results are dropped: the call is made for its effect on m_typeSRS, which is set
        // when it succeeds.
        ComPtr<IEnumBSTR> names;
        ComPtr<IPropertySet> map;
        if (FAILED(hr = GetFeatureTypeNames(names.Put(), map.Put()))) return hr;
    }
    // A value that is not a string gives an empty system name and still S_OK, so callers must
    // expect an empty one.
    Variant value;
    if (FAILED(hr = m_typeSRS->GetProperty(typeName, value.Put()))) return hr;
    *srs = value.vt == VT_BSTR ? BString(value.bstrVal) : BString();
    return S_OK;
}
