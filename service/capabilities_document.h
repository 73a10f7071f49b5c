// CapabilitiesDocument: the XML writer of one capabilities document, keeping the first failure.
// Once a step fails every later step is skipped and Result() gives that failure, so a writer can
// lay its document out step by step and still end at the first error.
#pragma once

#include <initializer_list>
#include <string>
#include <utility>

#include "com/stream.h"
#include "com/types.h"
#include "core/bstring.h"
#include "xml/xml_lists.h"
#include "xml/xml_writer.h"

class Ostrel;

class CapabilitiesDocument {
  public:
    // Creates the writer on stream and begins the document.
    explicit CapabilitiesDocument(IStream* stream);

    HRESULT Result() const { return m_hr; }
    bool Ok() const { return SUCCEEDED(m_hr); }
    IXMLWriter* Writer() const { return m_writer.Get(); }
    // Records the result of a step made directly on Writer().
    void Check(HRESULT hr) {
        if (Ok() && FAILED(hr)) m_hr = hr;
    }
    // Runs step (returning an HRESULT) unless an earlier one failed.
    template <class Step>
    void Do(Step step) {
        if (Ok()) Check(step(m_writer.Get()));
    }

    void Start(const OLECHAR* name, const OLECHAR* ns, IXMLAttributes* attributes = nullptr,
               IXMLNamespaces* namespaces = nullptr);
    void Empty(const OLECHAR* name, const OLECHAR* ns, IXMLAttributes* attributes = nullptr);
    // <name name="value"/>, as operators and operands are listed.
    void Named(const OLECHAR* name, const OLECHAR* ns, const OLECHAR* value) {
        auto attributes = Attributes({{u"name", nullptr, value}});
        Empty(name, ns, attributes.Get());
    }
    void Text(const OLECHAR* text);
    void Integer(LONG value);
    void Double(double value);
    void End();
    // <name>text</name>, also for an empty text.
    void Simple(const OLECHAR* name, const OLECHAR* ns, const OLECHAR* text);
    void Simple(const OLECHAR* name, const OLECHAR* ns, const std::u16string& text) {
        Simple(name, ns, text.c_str());
    }

    // A new attribute list of (local name, namespace or null, value).
    static ComPtr<IXMLAttributes> Attributes(
        std::initializer_list<std::tuple<const OLECHAR*, const OLECHAR*, const OLECHAR*>> list);
    // A new list of namespace declarations (prefix, URI).
    static ComPtr<IXMLNamespaces> Namespaces(
        std::initializer_list<std::pair<const OLECHAR*, const OLECHAR*>> list);

  private:
    ComPtr<IXMLWriter> m_writer;
    HRESULT m_hr = S_OK;
};

// The spatial operators the classic filters translate, each a <SpatialOperator name="..."/> of
// namespace ns (Beyond and DWithin are read but refused, so they are not offered).
inline constexpr const OLECHAR* kClassicSpatialOperators[] = {
    u"BBOX",    u"Equals", u"Disjoint", u"Intersects", u"Crosses",
    u"Touches", u"Within", u"Contains", u"Overlaps"};
inline constexpr const OLECHAR* kClassicGeometryOperands[] = {u"Envelope", u"Point", u"Polygon",
                                                              u"LineString"};

// The text of a service property ("" when missing).
std::u16string CapabilitiesProperty(Ostrel& service, const OLECHAR* key);
// The Title: the configured one, else the configuration name with '/' turned into '_'.
std::u16string CapabilitiesTitle(Ostrel& service);

// Where the OGC publishes its schemas.
inline constexpr OLECHAR kOgcSchemaBase[] = u"http://schemas.opengis.net/";
