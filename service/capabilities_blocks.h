// The pieces the capabilities and stored-query writers share: the OWS value blocks and the small
// element writers. None of them reads configuration; the document writers hand them every value.
#pragma once

#include <string>

#include "com/types.h"
#include "xml/xml_writer.h"

// One block of a document that writes itself as an element of the given name and namespace.
// Created as local values, never deleted through this base.
class XMLObjectElement {
  public:
    virtual HRESULT WriteXML(IXMLWriter* writer, const OLECHAR* name, const OLECHAR* ns) = 0;

  protected:
    ~XMLObjectElement() = default;
};

class OWSAddress final : public XMLObjectElement {
  public:
    OWSAddress(std::u16string deliveryPoint, std::u16string city, std::u16string administrativeArea,
               std::u16string postalCode, std::u16string country,
               std::u16string electronicMailAddress);
    HRESULT WriteXML(IXMLWriter* writer, const OLECHAR* name, const OLECHAR* ns) override;

  private:
    std::u16string m_deliveryPoint, m_city, m_administrativeArea, m_postalCode, m_country,
        m_electronicMailAddress;
};

class OWSTelephone final : public XMLObjectElement {
  public:
    OWSTelephone(std::u16string voice, std::u16string facsimile);
    HRESULT WriteXML(IXMLWriter* writer, const OLECHAR* name, const OLECHAR* ns) override;

  private:
    std::u16string m_voice, m_facsimile;
};

class OWSOnlineResource final : public XMLObjectElement {
  public:
    explicit OWSOnlineResource(std::u16string href);
    HRESULT WriteXML(IXMLWriter* writer, const OLECHAR* name, const OLECHAR* ns) override;

  private:
    std::u16string m_href;
};

class OWSCodeType final : public XMLObjectElement {
  public:
    explicit OWSCodeType(std::u16string value);
    HRESULT WriteXML(IXMLWriter* writer, const OLECHAR* name, const OLECHAR* ns) override;

  private:
    std::u16string m_codeSpace;
    std::u16string m_value;
};

// <name>text</name> in ns, also for an empty text.
HRESULT WriteSimpleElement(IXMLWriter* writer, const OLECHAR* name, const OLECHAR* ns,
                           const OLECHAR* text);
// The WFS 1.0.0 request end points: a Get DCPType at endpoint + "?", a Post one at endpoint.
HRESULT WriteDCPType(IXMLWriter* writer, const OLECHAR* ns, const OLECHAR* endpoint);
// The OWS DCP block: HTTP with Get (endpoint + "?") and Post (endpoint) as XLink hrefs.
HRESULT WriteDCP(IXMLWriter* writer, const OLECHAR* ns, const OLECHAR* xlinkNs,
                 const OLECHAR* endpoint);
// An OWS 1.0 Parameter with one or two Value children (second may be null).
HRESULT WriteParameter(IXMLWriter* writer, const OLECHAR* name, const OLECHAR* ns,
                       const OLECHAR* first, const OLECHAR* second = nullptr);
// An OWS 1.1 Parameter whose AllowedValues hold one to three Values (the later ones may be null).
HRESULT WriteAllowedValuesParameter(IXMLWriter* writer, const OLECHAR* name, const OLECHAR* ns,
                                    const OLECHAR* first, const OLECHAR* second = nullptr,
                                    const OLECHAR* third = nullptr);
// The text with every '/' turned into '_' (a configuration name as default title).
std::u16string SlashesToUnderscores(std::u16string_view text);
