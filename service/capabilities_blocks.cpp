/*
 * Turns plain strings into the small XML elements that capabilities documents repeat: contact
 * blocks, links, request end points, parameters and single text elements. Everything goes straight
 * to the caller's IXMLWriter in document order. An element started with VARIANT_FALSE stays open
 * until its matching EndElement, while one started with VARIANT_TRUE is complete at once and takes
 * no EndElement. The value blocks own their strings from construction on and lend pointers to them
 * only while WriteXML runs. Failures travel back as HRESULTs.
 */
#include "service/capabilities_blocks.h"

#include <utility>

#include "com/factory.h"
#include "xml/xml_constants.h"
#include "xml/xml_lists.h"

namespace {

// A fresh attribute list holding one unqualified or namespaced attribute.
ComPtr<IXMLAttributes> OneAttribute(const OLECHAR* name, const OLECHAR* ns, const OLECHAR* value) {
    ComPtr<IXMLAttributes> attributes;
    if (SUCCEEDED(KwCreateInstance(CLSID_XmlAttributes, attributes)))
        attributes->Add(name, ns, value);
    // A null pointer means that the list could not be created; EmptyWithAttribute turns that into
    // E_OUTOFMEMORY.
    return attributes;
}

// Writes an element that consists of its start tag and one attribute. VARIANT_TRUE closes it in
// the same call, so a caller must not add an EndElement, which would close the parent instead.
HRESULT EmptyWithAttribute(IXMLWriter* writer, const OLECHAR* name, const OLECHAR* ns,
                           const OLECHAR* attribute, const OLECHAR* attributeNs,
                           const OLECHAR* value) {
    ComPtr<IXMLAttributes> attributes = OneAttribute(attribute, attributeNs, value);
    // The attribute is all that such an element carries, so without it nothing is written.
    if (!attributes) return E_OUTOFMEMORY;
    return writer->StartElement(name, ns, attributes.Get(), nullptr, VARIANT_TRUE);
}

// Writes each child; the first failure is kept, the rest still written.
HRESULT ChildElements(IXMLWriter* writer, const OLECHAR* ns,
                      std::initializer_list<std::pair<const OLECHAR*, const std::u16string*>> c) {
    HRESULT first = S_OK;
    for (const auto& [name, text] : c) {
        // The list holds pointers to the caller's member strings, which outlive this call. An
        // empty member still gives an element, because c_str() is never null.
        HRESULT hr = WriteSimpleElement(writer, name, ns, text->c_str());
        // If the second and the fourth child fail, the result is the second one's code.
        if (FAILED(hr) && SUCCEEDED(first)) first = hr;
    }
    return first;
}

}  // namespace

// All six parameters have the same type, so swapped arguments would compile and end up under the
// wrong element names. The strings are taken by value and moved into the members.
OWSAddress::OWSAddress(std::u16string deliveryPoint, std::u16string city,
                       std::u16string administrativeArea, std::u16string postalCode,
                       std::u16string country, std::u16string electronicMailAddress)
    : m_deliveryPoint(std::move(deliveryPoint)),
      m_city(std::move(city)),
      m_administrativeArea(std::move(administrativeArea)),
      m_postalCode(std::move(postalCode)),
      m_country(std::move(country)),
      m_electronicMailAddress(std::move(electronicMailAddress)) {}

// The children are written in the order listed here, which is the sequence the OWS schema
// prescribes for an address; keep it when editing. Empty members are written as empty elements.
HRESULT OWSAddress::WriteXML(IXMLWriter* writer, const OLECHAR* name, const OLECHAR* ns) {
    HRESULT hr = writer->StartElement(name, ns, nullptr, nullptr, VARIANT_FALSE);
    if (FAILED(hr)) return hr;
    HRESULT children = ChildElements(writer, ns,
                                     {{u"DeliveryPoint", &m_deliveryPoint},
                                      {u"City", &m_city},
                                      {u"AdministrativeArea", &m_administrativeArea},
                                      {u"PostalCode", &m_postalCode},
                                      {u"Country", &m_country},
                                      {u"ElectronicMailAddress", &m_electronicMailAddress}});
    // Called even after a child has failed. The child's error is still the one returned, because
    // it came first.
    hr = writer->EndElement();
    return FAILED(children) ? children : hr;
}

OWSTelephone::OWSTelephone(std::u16string voice, std::u16string facsimile)
    : m_voice(std::move(voice)), m_facsimile(std::move(facsimile)) {}

// Same scheme as the address block: open, write the children, close, and report a child's failure
// ahead of one from EndElement.
HRESULT OWSTelephone::WriteXML(IXMLWriter* writer, const OLECHAR* name, const OLECHAR* ns) {
    HRESULT hr = writer->StartElement(name, ns, nullptr, nullptr, VARIANT_FALSE);
    if (FAILED(hr)) return hr;
    HRESULT children =
        ChildElements(writer, ns, {{u"Voice", &m_voice}, {u"Facsimile", &m_facsimile}});
    hr = writer->EndElement();
    return FAILED(children) ? children : hr;
}

OWSOnlineResource::OWSOnlineResource(std::u16string href) : m_href(std::move(href)) {}

// The address becomes an XLink href attribute rather than element text. An empty address is not
// checked for here; WriteServiceProvider does that before it builds the block.
HRESULT OWSOnlineResource::WriteXML(IXMLWriter* writer, const OLECHAR* name, const OLECHAR* ns) {
    return EmptyWithAttribute(writer, name, ns, u"href", c_xml_ns_xlink, m_href.c_str());
}

OWSCodeType::OWSCodeType(std::u16string value) : m_value(std::move(value)) {}

HRESULT OWSCodeType::WriteXML(IXMLWriter* writer, const OLECHAR* name, const OLECHAR* ns) {
    ComPtr<IXMLAttributes> attributes;
    if (!m_codeSpace.empty()) attributes = OneAttribute(u"codeSpace", nullptr, m_codeSpace.c_str());
    HRESULT hr = writer->StartElement(name, ns, attributes.Get(), nullptr, VARIANT_FALSE);
    if (FAILED(hr)) return hr;
    hr = writer->WriteText(m_value.c_str());
    // Closes the element whether or not the text could be written; an error from the text takes
    // precedence over one from closing.
    HRESULT end = writer->EndElement();
    return FAILED(hr) ? hr : end;
}

HRESULT WriteSimpleElement(IXMLWriter* writer, const OLECHAR* name, const OLECHAR* ns,
                           const OLECHAR* text) {
    HRESULT hr = writer->StartElement(name, ns, nullptr, nullptr, VARIANT_FALSE);
    if (FAILED(hr)) return hr;
    // A null text is treated as an empty one, so the element appears either way.
    hr = writer->WriteText(text ? text : u"");
    if (FAILED(hr)) return hr;
    return writer->EndElement();
}

// Writes two sibling DCPType elements, each with its own HTTP element around one method. For the
// endpoint "/wfs", Get is given "/wfs?" and Post "/wfs"; a null endpoint gives "?" and an empty
// string.
HRESULT WriteDCPType(IXMLWriter* writer, const OLECHAR* ns, const OLECHAR* endpoint) {
    // Must stay a named local: the methods array keeps only the pointer from c_str(), which has to
    // remain valid through the loop.
    std::u16string get = std::u16string(endpoint ? endpoint : u"") + u"?";
    const std::pair<const OLECHAR*, const OLECHAR*> methods[] = {
        {u"Get", get.c_str()}, {u"Post", endpoint ? endpoint : u""}};
    for (const auto& [method, address] : methods) {
        HRESULT hr = writer->StartElement(u"DCPType", ns, nullptr, nullptr, VARIANT_FALSE);
        if (SUCCEEDED(hr)) hr = writer->StartElement(u"HTTP", ns, nullptr, nullptr, VARIANT_FALSE);
        if (SUCCEEDED(hr))
            hr = EmptyWithAttribute(writer, method, ns, u"onlineResource", nullptr, address);
        // Closes HTTP, and the next call closes DCPType. The method element needs no call of its
        // own, since EmptyWithAttribute has already completed it.
        if (SUCCEEDED(hr)) hr = writer->EndElement();
        if (SUCCEEDED(hr)) hr = writer->EndElement();
        if (FAILED(hr)) return hr;
    }
    return S_OK;
}

// Unlike WriteDCPType, this puts both methods into a single HTTP element and takes the namespace
// of the href attribute from the caller.
HRESULT WriteDCP(IXMLWriter* writer, const OLECHAR* ns, const OLECHAR* xlinkNs,
                 const OLECHAR* endpoint) {
    std::u16string get = std::u16string(endpoint ? endpoint : u"") + u"?";
    HRESULT hr = writer->StartElement(u"DCP", ns, nullptr, nullptr, VARIANT_FALSE);
    if (SUCCEEDED(hr)) hr = writer->StartElement(u"HTTP", ns, nullptr, nullptr, VARIANT_FALSE);
    if (SUCCEEDED(hr)) hr = EmptyWithAttribute(writer, u"Get", ns, u"href", xlinkNs, get.c_str());
    // Each step runs only if the one before it succeeded, so hr ends up holding the first failure.
    if (SUCCEEDED(hr))
        hr = EmptyWithAttribute(writer, u"Post", ns, u"href", xlinkNs, endpoint ? endpoint : u"");
    if (SUCCEEDED(hr)) hr = writer->EndElement();
    if (SUCCEEDED(hr)) hr = writer->EndElement();
    return FAILED(hr) ? hr : S_OK;
}

// Here name is the value of the Parameter's name attribute, not an element name. The attribute
// itself has no namespace, while ns applies to the Parameter and Value elements.
HRESULT WriteParameter(IXMLWriter* writer, const OLECHAR* name, const OLECHAR* ns,
                       const OLECHAR* first, const OLECHAR* second) {
    ComPtr<IXMLAttributes> attributes = OneAttribute(u"name", nullptr, name);
    HRESULT hr = writer->StartElement(u"Parameter", ns, attributes.Get(), nullptr, VARIANT_FALSE);
    if (FAILED(hr)) return hr;
    HRESULT values = WriteSimpleElement(writer, u"Value", ns, first);
    // The second Value is written only when it is given and the first one succeeded, so values
    // keeps the earliest failure.
    if (second && SUCCEEDED(values)) values = WriteSimpleElement(writer, u"Value", ns, second);
    hr = writer->EndElement();
    return FAILED(values) ? values : hr;
}

// Differs from WriteParameter by the AllowedValues level between the Parameter and its Value
// elements, which is why two EndElement calls follow the loop.
HRESULT WriteAllowedValuesParameter(IXMLWriter* writer, const OLECHAR* name, const OLECHAR* ns,
                                    const OLECHAR* first, const OLECHAR* second,
                                    const OLECHAR* third) {
    ComPtr<IXMLAttributes> attributes = OneAttribute(u"name", nullptr, name);
    HRESULT hr = writer->StartElement(u"Parameter", ns, attributes.Get(), nullptr, VARIANT_FALSE);
    if (FAILED(hr)) return hr;
    hr = writer->StartElement(u"AllowedValues", ns, nullptr, nullptr, VARIANT_FALSE);
    if (FAILED(hr)) return hr;
    HRESULT values = S_OK;
    for (const OLECHAR* value : {first, second, third}) {
        // A null entry is skipped by itself and does not end the list: first and third without
        // second give two Value elements. After a failure the remaining values are left out.
        if (value && SUCCEEDED(values)) values = WriteSimpleElement(writer, u"Value", ns, value);
    }
    hr = writer->EndElement();
    if (FAILED(hr)) return hr;
    hr = writer->EndElement();
    return FAILED(values) ? values : hr;
}

// Works on a copy and replaces one character by one, so the length stays the same:
// "maps/city/roads" becomes "maps_city_roads".
std::u16string SlashesToUnderscores(std::u16string_view text) {
    std::u16string result(text);
    for (char16_t& c : result)
        if (c == u'/') c = u'_';
    return result;
}
