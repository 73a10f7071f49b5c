/*
 * Wraps an IXMLWriter so that a document can be written as a plain run of calls with one result to
 * check at the end, and gathers the title and options from the service. The constructor creates
 * the writer, binds it to the stream and begins the document; from then on m_hr carries the first
 * failure and the element methods do nothing once it is set. Each Start needs its own End,
 * innermost element first, whereas Empty and Simple close the element they open.
 */
#include "service/capabilities_document.h"

#include <tuple>

#include "com/factory.h"
#include "service/capabilities_blocks.h"
#include "service/capabilities_writers.h"
#include "service/ostrel.h"

CapabilitiesDocument::CapabilitiesDocument(IStream* stream) {
    m_hr = KwCreateInstance(CLSID_XmlWriter, m_writer);
    // Each step depends on the previous one: without a writer there is nothing to call, and the
    // output has to be set before the document begins.
    if (Ok()) Check(m_writer->SetOutput(stream));
    if (Ok()) Check(m_writer->BeginDocument());
}

void CapabilitiesDocument::Start(const OLECHAR* name, const OLECHAR* ns, IXMLAttributes* attributes,
                                 IXMLNamespaces* namespaces) {
    if (Ok()) Check(m_writer->StartElement(name, ns, attributes, namespaces, VARIANT_FALSE));
}

// The element is complete after this call, so it must not be followed by End().
void CapabilitiesDocument::Empty(const OLECHAR* name, const OLECHAR* ns,
                                 IXMLAttributes* attributes) {
    if (Ok()) Check(m_writer->StartElement(name, ns, attributes, nullptr, VARIANT_TRUE));
}

void CapabilitiesDocument::Text(const OLECHAR* text) {
    if (Ok()) Check(m_writer->WriteText(text));
}

void CapabilitiesDocument::Integer(LONG value) {
    if (Ok()) Check(m_writer->WriteInteger(value));
}

void CapabilitiesDocument::Double(double value) {
    if (Ok()) Check(m_writer->WriteDouble(value));
}

void CapabilitiesDocument::End() {
    if (Ok()) Check(m_writer->EndElement());
}

void CapabilitiesDocument::Simple(const OLECHAR* name, const OLECHAR* ns, const OLECHAR* text) {
    if (Ok()) Check(WriteSimpleElement(m_writer.Get(), name, ns, text));
}

// Being static, it has no m_hr to record in; a list that cannot be created comes back as a null
// pointer.
ComPtr<IXMLAttributes> CapabilitiesDocument::Attributes(
    std::initializer_list<std::tuple<const OLECHAR*, const OLECHAR*, const OLECHAR*>> list) {
    ComPtr<IXMLAttributes> attributes;
    if (FAILED(KwCreateInstance(CLSID_XmlAttributes, attributes))) return attributes;
    for (const auto& [name, ns, value] : list) attributes->Add(name, ns, value);
    return attributes;
}

ComPtr<IXMLNamespaces> CapabilitiesDocument::Namespaces(
    std::initializer_list<std::pair<const OLECHAR*, const OLECHAR*>> list) {
    ComPtr<IXMLNamespaces> namespaces;
    if (FAILED(KwCreateInstance(CLSID_XmlNamespaces, namespaces))) return namespaces;
    for (const auto& [prefix, uri] : list) namespaces->Add(prefix, uri);
    return namespaces;
}

// Copies the viewed text, so the result does not depend on how long the service's own string
// lives.
std::u16string CapabilitiesProperty(Ostrel& service, const OLECHAR* key) {
    return std::u16string(service.GetServiceProperty(key).View());
}

// A missing Title and an empty one are treated alike: with the configuration "city/parks" both
// give "city_parks".
std::u16string CapabilitiesTitle(Ostrel& service) {
    std::u16string title = CapabilitiesProperty(service, u"Title");
    if (title.empty()) title = SlashesToUnderscores(service.ConfigurationName().View());
    return title;
}

CapabilitiesOptions CapabilitiesOptions::Of(Ostrel& service) {
    CapabilitiesOptions options;
    options.enableTransactions = service.EnableTransactions();
    options.transactionsWithoutLocks = service.TransactionsWithoutLocks();
    // Records only whether there is a versioned workspace, not the pointer.
    options.hasVersionedWorkspace = service.VersionedWorkspace() != nullptr;
    options.enableDefMaxFeatures = service.EnableDefMaxFeatures();
    options.defMaxFeaturesValue = service.DefMaxFeaturesValue();
    options.axisOrder110 = service.AxisOrderWFS11();
    // 2.0.0 takes its swappable axis order from the service's rule for that version.
    LONG geometryFormat = 0, axisOrder = service.AxisOrderWFS11();
    // The call delivers the geometry format together with the axis order, and the format is
    // dropped here. If it fails, 2.0.0 gets the same axis order as 1.1.0.
    if (SUCCEEDED(service.GetGeometryFormatAndAxisOrder(4, &geometryFormat, &axisOrder)))
        options.axisOrder200 = axisOrder;
    else
        options.axisOrder200 = service.AxisOrderWFS11();
    return options;
}
