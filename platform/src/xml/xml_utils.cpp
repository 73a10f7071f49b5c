/*
 * Checks and lookups over the XML reader and attribute interfaces, in which a null string counts
 * as an empty one when names are compared.
 */
#include "xml/xml_utils.h"

#include "core/bstring.h"

namespace XmlUtils {

namespace {
std::u16string_view View(LPCOLESTR s) {
    return s ? std::u16string_view(s) : std::u16string_view();
}
}  // namespace

// A null namespaceUri matches just an element without a namespace; it does not mean any namespace.
// A failing getter reads as no match.
bool ValidateElement(IXMLReader* reader, LPCOLESTR localName, LPCOLESTR namespaceUri) {
    if (!reader || !localName) return false;
    BString name, ns;
    if (FAILED(reader->get_LocalName(name.Put())) || name.View() != View(localName)) return false;
    if (FAILED(reader->get_NamespaceURI(ns.Put()))) return false;
    return ns.View() == View(namespaceUri);
}

HRESULT GetAttribute(IXMLAttributes* attributes, LPCOLESTR localName, LPCOLESTR namespaceUri,
                     BSTR* value) {
    if (!value) return E_POINTER;
    *value = nullptr;
    if (!attributes || !localName) return E_POINTER;
    LONG index = -1;
    HRESULT hr = attributes->Find(localName, namespaceUri, &index);
    if (FAILED(hr)) return hr;
    // An attribute not found under the given namespace is looked for once more without one, so a
    // qualified match wins over an unqualified one.
    if (index < 0 && namespaceUri && *namespaceUri) {
        hr = attributes->Find(localName, nullptr, &index);
        if (FAILED(hr)) return hr;
    }
    if (index < 0) return E_INVALIDARG;
    return attributes->get_Value(index, value);
}

}  // namespace XmlUtils
