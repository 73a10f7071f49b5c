// WFSGetCapabilities: a GetCapabilities request read from XML by the serializer.
#pragma once

#include "classic/wfs_get_capabilities_interface.h"
#include "core/bstring.h"
#include "module/class_ids.h"
#include "module/com_class.h"
#include "xml/xml_object.h"

// Keeps one parsed GetCapabilities request as two texts and three string lists, which callers read
// through IWFSGetCapabilities. The serializer interfaces sit on the same object, so the instance
// that Deserialize fills is the one callers then query. ReadItems takes its target list as a
// parameter, so the same routine can serve more than one kind of block.
class WFSGetCapabilities final : public ComClass<WFSGetCapabilities, IWFSGetCapabilities,
                                                 IXMLObjectElement, IXMLVersionSupport> {
  public:
    static constexpr const OLECHAR* kClassName = u"WFSGetCapabilities";
    static constexpr CLSID kClsid = CLSID_WFSGetCapabilities;

    explicit WFSGetCapabilities(IUnknown* outer);

    HRESULT get_AcceptVersions(IStringList** versions) override;
    HRESULT get_Sections(IStringList** sections) override;
    HRESULT get_AcceptFormats(IStringList** formats) override;
    HRESULT get_UpdateSequence(BSTR* updateSequence) override;
    HRESULT get_Service(BSTR* service) override;

    HRESULT Serialize(IXMLWriter* writer, IPropertySet* context, IXMLFlags* flags,
                      LPCOLESTR elementName, LPCOLESTR namespaceUri) override;
    HRESULT Deserialize(IXMLReader* reader, IPropertySet* context, IXMLFlags* context2) override;

    HRESULT get_MinNamespaceSupported(BSTR* namespaceUri) override;

  private:
    // Reads the items of the block the reader stands on into list.
    HRESULT ReadItems(IXMLReader* reader, const OLECHAR* itemName, bool required,
                      IStringList* list);
    HRESULT ReportMessage(unsigned messageId, const OLECHAR* argument);

    // Holds WFS before anything is read, whereas m_updateSequence starts empty.
    BString m_service{u"WFS"};
    BString m_updateSequence;
    // Each ComPtr owns a reference, so a list stays alive until its member is reassigned or this
    // object goes away.
    ComPtr<IStringList> m_acceptVersions;
    ComPtr<IStringList> m_sections;
    ComPtr<IStringList> m_acceptFormats;
};
