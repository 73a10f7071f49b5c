// What an object implements to read itself from and write itself as XML, and the serializer
// that drives it.
#pragma once

#include "com/bstr.h"
#include "com/types.h"
#include "xml/xml_lists.h"
#include "xml/xml_reader.h"
#include "xml/xml_writer.h"

struct IPropertySet;

struct IXMLObjectElement : IUnknown {
    KW_IID("77D57DDA-E1E3-459A-91D1-192126BC344A");
    // Writes the object as an element; elementName and namespaceUri may be null when the object
    // knows its own element.
    virtual HRESULT Serialize(IXMLWriter* writer, IPropertySet* context, IXMLFlags* flags,
                              LPCOLESTR elementName, LPCOLESTR namespaceUri) = 0;
    // Reads the element the reader stands on and leaves the reader there.
    virtual HRESULT Deserialize(IXMLReader* reader, IPropertySet* context, IXMLFlags* context2) = 0;
};

// The oldest platform XML namespace a class supports.
struct IXMLVersionSupport : IUnknown {
    KW_IID("72CA65B9-13DE-48B7-8443-717B69B72A99");
    virtual HRESULT get_MinNamespaceSupported(BSTR* namespaceUri) = 0;
};

// Creates objects by class name and has them read or write themselves. The class of a name is
// the one registered under the ProgID "vornGeoDatabaseDistributed." + name.
struct IXMLSerializer : IUnknown {
    KW_IID("DEA199D0-371C-4955-844C-B67705E1EDB2");
    // Has the object (answering IXMLObjectElement) write itself into the writer.
    virtual HRESULT WriteObject(IXMLWriter* writer, IPropertySet* context, IXMLFlags* flags,
                                LPCOLESTR elementName, LPCOLESTR namespaceUri,
                                IUnknown* object) = 0;
    // The object's XML as a text (no XML declaration).
    virtual HRESULT WriteToText(IUnknown* object, IPropertySet* context, IXMLFlags* flags,
                                BSTR* text) = 0;
    // Creates the class registered for className, has it read the element the reader stands on
    // and hands it out. The object's failure and error info pass through unchanged; an empty or
    // unknown class name fails. The reader is left on the element read. The namespace is the
    // element's expected namespace; the object checks its element itself.
    virtual HRESULT ReadObject(IXMLReader* reader, IPropertySet* context, IXMLFlags* context2,
                               LPCOLESTR namespaceUri, LPCOLESTR className, IUnknown** object) = 0;
};

inline constexpr CLSID CLSID_XmlSerializer = KwGuid("4FE5C28E-35E6-403F-8431-E16B1F99AE4E");
// The ProgID prefix of the classes the serializer creates by name.
inline constexpr OLECHAR c_xml_serializer_progid_prefix[] = u"vornGeoDatabaseDistributed.";
