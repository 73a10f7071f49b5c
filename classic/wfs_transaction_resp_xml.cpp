/*
 * Creates the namespace and attribute lists that the response writers hand to StartElement.
 */
#include "classic/wfs_transaction_resp_xml.h"

#include "com/factory.h"
#include "core/bstring.h"

namespace transaction_resp_xml {

HRESULT DeclareMissing(IXMLWriter* writer, std::initializer_list<Binding> bindings,
                       ComPtr<IXMLNamespaces>& declarations) {
    HRESULT hr = KwCreateInstance(CLSID_XmlNamespaces, declarations);
    if (FAILED(hr)) return hr;
    for (const auto& [uri, prefix] : bindings) {
        BString bound;
        // Any prefix already bound to the URI will do, even an unconventional one. A failed lookup
        // counts as unbound, so the namespace is then declared.
        if (SUCCEEDED(writer->LookupPrefix(uri, bound.Put())) && !bound.IsNull()) continue;
        hr = declarations->Add(prefix, uri);
        if (FAILED(hr)) return hr;
    }
    return S_OK;
}

HRESULT NewAttributes(ComPtr<IXMLAttributes>& attributes) {
    return KwCreateInstance(CLSID_XmlAttributes, attributes);
}

}  // namespace transaction_resp_xml
