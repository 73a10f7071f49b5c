// WFSQuery: one Query element of a classic GetFeature request: its type names, srsName, the
// requested properties as geodatabase field names, and its filter with the sort settings.
#pragma once

#include "classic/ogc_filter_interface.h"
#include "classic/wfs_get_feature_interface.h"
#include "classic/wfs_name_manager_interface.h"
#include "core/bstring.h"
#include "module/class_ids.h"
#include "module/com_class.h"
#include "xml/xml_object.h"

class WFSQuery final : public ComClass<WFSQuery, IWFSQuery, IXMLObjectElement, IXMLVersionSupport> {
  public:
    static constexpr const OLECHAR* kClassName = u"WFSQuery";
    static constexpr CLSID kClsid = CLSID_WFSQuery;

    explicit WFSQuery(IUnknown* outer);

    HRESULT get_Handle(BSTR* handle) override { return m_handle.CopyTo(handle); }
    HRESULT get_TypeNames(IStringList** typeNames) override;
    HRESULT get_SrsName(BSTR* srsName) override { return m_srsName.CopyTo(srsName); }
    HRESULT get_PropertyNames(IStringList** propertyNames) override;
    HRESULT get_Filter(IOGCFilter** filter) override;
    // Reached only on the class.
    HRESULT get_FeatureVersion(BSTR* featureVersion) {
        return m_featureVersion.CopyTo(featureVersion);
    }

    HRESULT Serialize(IXMLWriter*, IPropertySet*, IXMLFlags*, LPCOLESTR, LPCOLESTR) override {
        return E_NOTIMPL;
    }
    HRESULT Deserialize(IXMLReader* reader, IPropertySet* context, IXMLFlags* context2) override;
    HRESULT get_MinNamespaceSupported(BSTR* namespaceUri) override;

  private:
    HRESULT ReportMessage(unsigned messageId, const OLECHAR* argument);
    HRESULT UnknownProperty(const BString& name);
    // The field registered for a property of the query's type; fails for an unknown one.
    HRESULT FieldOfProperty(IWFSNameManager2* names, const BString& text, BString* field);
    HRESULT ReadChildren(IXMLReader* reader, IPropertySet* context, IXMLFlags* context2);
    HRESULT ReadFilter(IXMLReader* reader, IWFSNameManager2* names, IPropertySet*& context,
                       IXMLFlags* context2, ComPtr<IPropertySet>& ownContext);
    HRESULT ReadSortBy(IXMLReader* reader, IWFSNameManager2* names);

    BString m_handle;
    BString m_featureVersion;
    BString m_srsName;
    ComPtr<IStringList> m_typeNames;
    ComPtr<IStringList> m_propertyNames;
    ComPtr<IOGCFilter> m_filter;
    BString m_typeName;
    ComPtr<IStringList> m_sortNames;
    ComPtr<IStringList> m_sortOrders;
};
