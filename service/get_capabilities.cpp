/*
 * Answers the GetCapabilities operation: the request is deserialized, its accepted versions are
 * reduced to one, and that version picks either the operator's custom document or a generated one.
 * A custom document is copied to the output byte for byte, over the web when its location starts
 * with http: or https:, else from a file. Versions that are all unknown do not fail the request;
 * they are logged and 2.0.0 is answered.
 */
#include "service/get_capabilities.h"

#include "classic/wfs_get_capabilities_interface.h"
#include "com/factory.h"
#include "core/case_map.h"
#include "core/string.h"
#include "gml/gml_utils.h"
#include "module/messages.h"
#include "service/capabilities_writers.h"
#include "service/ostrel.h"
#include "xml/xml.h"

namespace {

constexpr unsigned kMsgUnrecognizedVersion = 12076;
constexpr ULONG kFetchBufferSize = 1024;

bool StartsWithNoCase(std::u16string_view text, std::u16string_view prefix) {
    return text.size() >= prefix.size() && KwEqualsNoCase(text.substr(0, prefix.size()), prefix);
}

// Copies in chunks until a read yields no bytes, so the size need not be known beforehand. The
// output is looked at only once the fetch has succeeded. A failure midway leaves the chunks
// already written in the stream.
HRESULT CopyFetched(const std::u16string& url, IStream* stream) {
    ComPtr<IWebUtility> web;
    HRESULT hr = KwCreateInstance(CLSID_WebUtility, web);
    if (FAILED(hr)) return hr;
    ComPtr<IStream> fetched;
    hr = web->Fetch(url.c_str(), fetched.Put());
    if (FAILED(hr)) return hr;
    ComPtr<ISequentialStream> out;
    if (!stream || FAILED(ComPtr<IStream>(stream).As(out))) return E_FAIL;
    BYTE buffer[kFetchBufferSize];
    for (;;) {
        ULONG read = 0;
        hr = fetched->Read(buffer, kFetchBufferSize, &read);
        if (FAILED(hr)) return hr;
        if (read == 0) return S_OK;
        ULONG written = 0;
        hr = out->Write(buffer, read, &written);
        if (FAILED(hr)) return hr;
    }
}

// A load failure comes back as E_INVALIDARG whatever the loader returned, and an empty file as
// E_FAIL, so neither passes for an answered request.
HRESULT CopyFile(const std::u16string& location, IStream* stream) {
    ComPtr<IXMLStringStream> file;
    HRESULT hr = KwCreateInstance(CLSID_XmlStringStream, file);
    if (FAILED(hr)) return hr;
    if (FAILED(file->Load(location.c_str()))) return E_INVALIDARG;
    const BYTE* data = nullptr;
    ULONG size = 0;
    hr = file->GetContent(&data, &size);
    if (FAILED(hr)) return hr;
    if (size == 0) return E_FAIL;
    ComPtr<ISequentialStream> out;
    if (!stream || FAILED(ComPtr<IStream>(stream).As(out))) return E_FAIL;
    ULONG written = 0;
    return out->Write(data, size, &written);
}

}  // namespace

LONG NegotiateCapabilitiesVersion(IUnknown* acceptVersions, bool* unrecognised) {
    *unrecognised = false;
    ComPtr<IStringList> list;
    LONG count = 0;
    if (acceptVersions) ComPtr<IUnknown>(acceptVersions).As(list);
    if (list) list->get_Count(&count);
    // A null object, one that is no string list and an empty list all end here with count 0; none
    // of them counts as unrecognised.
    if (count == 0) return wfsVersion200;
    LONG best = wfsVersionUnknown;
    for (LONG i = 0; i < count; ++i) {
        BString item;
        list->get_Item(i, item.Put());
        LONG code = GMLUtils::ToWfsVersion(item.Get());
        // This relies on the version constants growing with the version. The order of the list
        // does not matter: 1.1.0 followed by 1.0.0 still gives 1.1.0.
        if (code > best) best = code;
    }
    if (best == wfsVersionUnknown) {
        *unrecognised = true;
        return wfsVersion200;
    }
    return best;
}

std::u16string CustomCapabilitiesLocation(std::u16string_view prefix, LONG version) {
    // A version other than 1.0.0 and 1.1.0 falls to 200. The prefix is used as it stands, so
    // "caps/wfs" with 1.1.0 gives "caps/wfs110.xml".
    int number = version == wfsVersion100 ? 100 : version == wfsVersion110 ? 110 : 200;
    return String::Format(u"%s%03d.xml", prefix, number).Std();
}

HRESULT Ostrel::GetCapabilities(IXMLReader* reader, IStream* stream) {
    Ostrel& service = *this;
    ComPtr<IXMLSerializer> serializer;
    HRESULT hr = KwCreateInstance(CLSID_XmlSerializer, serializer);
    if (FAILED(hr)) return hr;
    ComPtr<IUnknown> object;
    hr = serializer->ReadObject(reader, nullptr, nullptr, c_xml_ns_wfs, u"WFSGetCapabilities",
                                object.Put());
    if (FAILED(hr)) return hr;
    ComPtr<IWFSGetCapabilities> request;
    if (!object || FAILED(object.As(request))) return E_UNEXPECTED;
    ComPtr<IStringList> versions;
    request->get_AcceptVersions(versions.Put());

    bool unrecognised = false;
    LONG version = NegotiateCapabilitiesVersion(versions.Get(), &unrecognised);
    if (unrecognised) {
        BString text = LoadFormattedMessage(kMsgUnrecognizedVersion, nullptr);
        service.Logger().LogMessage(2, u"Ostrel.GetData", 92027, text.Get());
    }

    if (KwEqualsNoCase(service.GetServiceProperty(u"CustomGetCapabilities").View(), u"true")) {
        std::u16string location = CustomCapabilitiesLocation(
            service.GetServiceProperty(u"PathToCustomGetCapabilitiesFiles").View(), version);
        if (StartsWithNoCase(location, u"http:") || StartsWithNoCase(location, u"https:"))
            return CopyFetched(location, stream);
        return CopyFile(location, stream);
    }

    if (version == wfsVersion100) return WriteCapabilities100(service, stream);
    if (version == wfsVersion110) return WriteCapabilities110(service, stream);
    return WriteCapabilities200(service, stream);
}
