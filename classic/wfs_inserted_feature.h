// WFSInsertedFeature: one Feature entry of a TransactionResponse's InsertResults. Write-only.
#pragma once

#include "classic/wfs_inserted_feature_interface.h"
#include "core/bstring.h"
#include "module/class_ids.h"
#include "module/com_class.h"
#include "xml/xml_object.h"

// Carries a handle and a feature id from the code that sets them to Serialize, which writes them
// as XML. The id is required for writing and the handle is optional.
class WFSInsertedFeature final
    : public ComClass<WFSInsertedFeature, IWFSInsertedFeature, IXMLObjectElement> {
  public:
    static constexpr const OLECHAR* kClassName = u"WFSInsertedFeature";
    static constexpr CLSID kClsid = CLSID_WFSInsertedFeature;

    explicit WFSInsertedFeature(IUnknown* outer) : ComClass(outer) {}

    HRESULT get_Handle(BSTR* handle) override;
    HRESULT put_Handle(BSTR handle) override;
    HRESULT get_FeatureId(BSTR* featureId) override;
    HRESULT put_FeatureId(BSTR featureId) override;

    HRESULT Serialize(IXMLWriter* writer, IPropertySet* context, IXMLFlags* flags,
                      LPCOLESTR elementName, LPCOLESTR namespaceUri) override;
    HRESULT Deserialize(IXMLReader* reader, IPropertySet* context, IXMLFlags* context2) override;

  private:
    // While this is empty, no handle attribute is written.
    BString m_handle;
    // Starts empty, and Serialize fails with E_UNEXPECTED until it is set.
    BString m_featureId;
};
