// WFSGetCapabilitiesResp: reads a WFS_Capabilities document (1.0.0, 1.1.0 or 2.0.0) and keeps
// what the client needs of it.
#pragma once

#include <vector>

#include "client/wfs_get_capabilities_resp_interface.h"
#include "core/bstring.h"
#include "module/class_ids.h"
#include "module/com_class.h"
#include "xml/xml_object.h"

// One object faces two sides: the serializer fills it through IXMLObjectElement, and the client
// reads it through the getters. The reading helpers return only an HRESULT, so whatever they find
// has to reach the getters through the fields below. Before a read, those fields hold the values
// that stand for a document that says nothing.
class WFSGetCapabilitiesResp final
    : public ComClass<WFSGetCapabilitiesResp, IWFSGetCapabilitiesResp, IXMLObjectElement,
                      IXMLVersionSupport> {
  public:
    static constexpr const OLECHAR* kClassName = u"WFSGetCapabilitiesResp";
    static constexpr CLSID kClsid = CLSID_WFSGetCapabilitiesResp;

    // outer is the controlling object under COM aggregation and goes to the base unchanged.
    explicit WFSGetCapabilitiesResp(IUnknown* outer) : ComClass(outer) {}

    HRESULT get_ServiceIdentification(BSTR* xml) override;
    HRESULT get_ServiceProvider(BSTR* xml) override;
    HRESULT get_OperationsMetadata(BSTR* xml) override;
    HRESULT get_FeatureTypes(IEnumWFSFeatureTypeDescriptions** types) override;
    HRESULT get_ServesGMLObjectTypeList(BSTR* xml) override;
    HRESULT get_SupportsGMLObjectTypeList(BSTR* xml) override;
    HRESULT get_FilterCapabilities(BSTR* xml) override;
    HRESULT get_LatLongAxisOrder(LONG* order) override;
    HRESULT get_DefaultMaxFeatures(LONG* count) override;

    HRESULT Serialize(IXMLWriter* writer, IPropertySet* context, IXMLFlags* flags,
                      LPCOLESTR elementName, LPCOLESTR namespaceUri) override;
    // Reads the document whose root the reader stands on; context2 goes on to every feature
    // type description.
    HRESULT Deserialize(IXMLReader* reader, IPropertySet* context, IXMLFlags* context2) override;

    HRESULT get_MinNamespaceSupported(BSTR* namespaceUri) override;

  private:
    // Both section readers take the same context and context2 as Deserialize, because
    // ReadFeatureTypes needs them for the type descriptions.
    HRESULT ReadSection100(IXMLReader* reader, IPropertySet* context, IXMLFlags* context2);
    HRESULT ReadSection110(IXMLReader* reader, IPropertySet* context, IXMLFlags* context2);
    HRESULT ReadOperationsMetadata(IXMLReader* reader);
    HRESULT ReadConstraint(IXMLReader* reader);
    HRESULT ReadExtendedCapabilities(IXMLReader* reader);
    // Reads the FeatureType children from the reader's position to the last sibling.
    HRESULT ReadFeatureTypes(IXMLReader* reader, IStringList* operations, IPropertySet* context,
                             IXMLFlags* context2);

    BString m_serviceIdentification;
    BString m_serviceProvider;
    BString m_operationsMetadata;
    LONG m_version = 0;
    // Each entry holds its own reference, so a description lives at least as long as its place in
    // this list.
    std::vector<ComPtr<IWFSFeatureTypeDescription>> m_featureTypes;
    BString m_servesGMLObjectTypeList;
    BString m_supportsGMLObjectTypeList;
    BString m_filterCapabilities;
    // Starts at 1, the answer for a service that states no axis order.
    LONG m_latLongAxisOrder = 1;
    // Starts at -1 so that an absent constraint can be told from a stated count of 0.
    LONG m_defaultMaxFeatures = -1;
};
