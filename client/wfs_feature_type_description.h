// WFSFeatureTypeDescription: one FeatureType of a remote capabilities document (names, texts,
// reference systems, operations, output formats, bounding box, metadata URLs).
#pragma once

#include "client/wfs_feature_type_description_interface.h"
#include "core/bstring.h"
#include "module/class_ids.h"
#include "module/com_class.h"
#include "xml/xml_object.h"
#include "xml/xml_reader.h"

// Meant to be filled once, by AddOperations and then Deserialize, and read through the getters
// afterwards. The order matters: only the reading of the element's own Operations skips texts
// already listed, so calling AddOperations last could leave duplicates.
class WFSFeatureTypeDescription final
    : public ComClass<WFSFeatureTypeDescription, IWFSFeatureTypeDescription, IXMLObjectElement> {
  public:
    static constexpr const OLECHAR* kClassName = u"WFSFeatureTypeDescription";
    static constexpr CLSID kClsid = CLSID_WFSFeatureTypeDescription;

    explicit WFSFeatureTypeDescription(IUnknown* outer);

    HRESULT get_Name(BSTR* name) override;
    HRESULT get_Title(BSTR* title) override;
    HRESULT get_Abstract(BSTR* abstract) override;
    HRESULT get_Keywords(IStringList** keywords) override;
    HRESULT get_DefaultSRS(BSTR* srsName) override;
    HRESULT get_OtherSRS(IStringList** srsNames) override;
    HRESULT get_NoSRS(VARIANT_BOOL* noSRS) override;
    HRESULT get_Operations(IStringList** operations) override;
    HRESULT AddOperations(IStringList* operations) override;
    HRESULT get_OutputFormats(IStringList** formats) override;
    HRESULT get_BoundingBox(IEnvelope** box) override;
    HRESULT get_MetadataURLs(IStringList** urls) override;

    HRESULT Serialize(IXMLWriter* writer, IPropertySet* context, IXMLFlags* flags,
                      LPCOLESTR elementName, LPCOLESTR namespaceUri) override;
    // Reads the FeatureType element the reader stands on; context holds the document's version
    // code under "version".
    HRESULT Deserialize(IXMLReader* reader, IPropertySet* context, IXMLFlags* context2) override;

  private:
    // Handles the one child the reader stands on and leaves the reader there; unknown names are
    // ignored.
    HRESULT ReadChild100(IXMLReader* reader);
    // Also serves 2.0.0 documents, since Deserialize sends every version but 1.0.0 here.
    HRESULT ReadChild110(IXMLReader* reader);
    // Takes the four coordinates from attributes of the element.
    HRESULT ReadLatLongBoundingBox(IXMLReader* reader);
    // Takes the coordinates from the texts of the first two children, each holding an "x y" pair.
    HRESULT ReadWGS84BoundingBox(IXMLReader* reader);

    BString m_name;
    BString m_title;
    BString m_abstract;
    ComPtr<IStringList> m_keywords;
    BString m_defaultSRS;
    ComPtr<IStringList> m_otherSRS;
    ComPtr<IStringList> m_operations;
    ComPtr<IStringList> m_outputFormats;
    ComPtr<IEnvelope> m_boundingBox;
    // Grows by three entries per element, so its length must stay a multiple of three.
    ComPtr<IStringList> m_metadataURLs;
    // Reading only ever switches this on.
    VARIANT_BOOL m_noSRS = VARIANT_FALSE;
};
