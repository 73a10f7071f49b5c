// OGCFilterObjectIDs: the GmlObjectId, FeatureId or (FES 2.0) ResourceId elements a filter holds
// instead of a predicate, read from the first id element on through its following siblings.
#pragma once

#include "classic/ogc_filter_logical_interface.h"
#include "module/class_ids.h"
#include "module/com_class.h"
#include "xml/xml_object.h"

class OGCFilterObjectIDs final
    : public ComClass<OGCFilterObjectIDs, IOGCFilterObjectIDs, IXMLObjectElement> {
  public:
    static constexpr const OLECHAR* kClassName = u"OGCFilterObjectIDs";
    static constexpr CLSID kClsid = CLSID_OGCFilterObjectIDs;
    explicit OGCFilterObjectIDs(IUnknown* outer);

    HRESULT get_IDs(IStringList** ids) override;

    HRESULT Serialize(IXMLWriter* writer, IPropertySet* context, IXMLFlags* flags,
                      LPCOLESTR elementName, LPCOLESTR namespaceUri) override;
    HRESULT Deserialize(IXMLReader* reader, IPropertySet* context, IXMLFlags* context2) override;

  private:
    // 1 for GmlObjectId elements, 0 for FeatureId elements, 2 for ResourceId elements.
    LONG m_idKind = 0;
    ComPtr<IStringList> m_ids;
};
