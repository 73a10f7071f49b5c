/*
 * Reads attributes and tests element names where an XML reader currently stands, without moving
 * it, and fetches configuration values as text. Failed calls are not passed on: they become an
 * empty string or false, so callers can't tell a missing attribute from an empty one.
 */
#include "wfs2/intake/engine_helpers.h"

#include "core/bstring.h"
#include "core/property_set.h"
#include "core/variant.h"
#include "wfs2/intake/intake_text.h"
#include "xml/xml_reader.h"

std::u16string ReadAttribute(IXMLReader* reader, const char16_t* namespaceUri,
                             std::u16string_view localName) {
    if (!reader) return {};
    ComPtr<IXMLAttributes> attributes;
    if (reader->get_Attributes(attributes.Put()) != S_OK || !attributes) return {};
    const std::u16string name(localName);
    LONG index = -1;
    // The index starts at -1, so a Find that succeeds without setting it also counts as not found.
    if (FAILED(attributes->Find(name.c_str(), namespaceUri, &index)) || index < 0) return {};
    BString value;
    if (FAILED(attributes->get_Value(index, value.Put()))) return {};
    return std::u16string(value.View());
}

long ReadIntAttribute(IXMLReader* reader, std::u16string_view name, long defaultValue) {
    std::u16string text = ReadAttribute(reader, nullptr, name);
    // The default stands in only for a missing or empty attribute; other text goes to AsLong.
    if (text.empty()) return defaultValue;
    return intake::AsLong(text);
}

namespace {

bool ElementIn(IXMLReader* reader, std::u16string_view localName, std::u16string_view ns1,
               std::u16string_view ns2) {
    if (!reader) return false;
    BString name, uri;
    if (FAILED(reader->get_LocalName(name.Put())) || FAILED(reader->get_NamespaceURI(uri.Put())))
        return false;
    if (uri.IsNull() || uri.IsEmpty()) return false;
    // Names compare with case, and either of two namespaces will do, so elements of both schema
    // generations are accepted.
    return (uri.View() == ns1 || uri.View() == ns2) && name.View() == localName;
}

}  // namespace

bool IsFilterElement(IXMLReader* reader, std::u16string_view localName) {
    return ElementIn(reader, localName, u"http://www.opengis.net/ogc",
                     u"http://www.opengis.net/fes/2.0");
}

bool IsFilterElement(IXMLReader* reader, const char16_t* localName) {
    // A null name becomes an empty view, since building a view from a null pointer is undefined.
    return IsFilterElement(reader,
                           localName ? std::u16string_view(localName) : std::u16string_view());
}

bool IsGmlElement(IXMLReader* reader, std::u16string_view localName) {
    return ElementIn(reader, localName, u"http://www.opengis.net/gml",
                     u"http://www.opengis.net/gml/3.2");
}

bool IsWfsElement(IXMLReader* reader, std::u16string_view localName) {
    return ElementIn(reader, localName, u"http://www.opengis.net/wfs",
                     u"http://www.opengis.net/wfs/2.0");
}

// Ignores the namespace; readReplacePOST therefore checks it separately.
bool IsElementNamed(IXMLReader* reader, std::u16string_view localName) {
    if (!reader) return false;
    BString name;
    if (FAILED(reader->get_LocalName(name.Put()))) return false;
    return name.View() == localName;
}

// Cuts at the last colon, then trims: "a:b: Roads " gives "Roads".
std::u16string LocalName(std::u16string_view name) {
    size_t colon = name.rfind(u':');
    return intake::Trim(colon == std::u16string_view::npos ? name : name.substr(colon + 1));
}

std::u16string GetProperty(IPropertySet* config, std::u16string_view key) {
    if (!config) return {};
    BString name(key);
    Variant value;
    if (config->GetProperty(name.Get(), value.Put()) != S_OK) return {};
    // Strings are returned directly; other types are converted, so the integer 5 gives "5".
    if (value.vt == VT_BSTR) return std::u16string(BstrView(value.bstrVal));
    Variant text;
    if (FAILED(VariantChangeType(text.Put(), &value, 0, VT_BSTR)) || text.vt != VT_BSTR) return {};
    return std::u16string(BstrView(text.bstrVal));
}
