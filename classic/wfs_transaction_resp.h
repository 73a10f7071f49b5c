// WFSTransactionResp: the TransactionResponse document of a classic transaction. Write-only.
#pragma once

#include "classic/wfs_transaction_resp_interface.h"
#include "core/bstring.h"
#include "module/class_ids.h"
#include "module/com_class.h"
#include "xml/xml_object.h"

class WFSTransactionResp final
    : public ComClass<WFSTransactionResp, IWFSTransactionResp, IXMLObjectElement> {
  public:
    static constexpr const OLECHAR* kClassName = u"WFSTransactionResp";
    static constexpr CLSID kClsid = CLSID_WFSTransactionResp;

    explicit WFSTransactionResp(IUnknown* outer) : ComClass(outer) {}

    HRESULT get_Version(BSTR* version) override;
    HRESULT put_Version(BSTR version) override;
    HRESULT get_TotalInserted(LONG* total) override;
    HRESULT put_TotalInserted(LONG total) override;
    HRESULT get_TotalUpdated(LONG* total) override;
    HRESULT put_TotalUpdated(LONG total) override;
    HRESULT get_TotalDeleted(LONG* total) override;
    HRESULT put_TotalDeleted(LONG total) override;
    HRESULT get_InsertResults(IInterfaceArray** features) override;
    HRESULT putref_InsertResults(IInterfaceArray* features) override;

    HRESULT Serialize(IXMLWriter* writer, IPropertySet* context, IXMLFlags* flags,
                      LPCOLESTR elementName, LPCOLESTR namespaceUri) override;
    HRESULT Deserialize(IXMLReader* reader, IPropertySet* context, IXMLFlags* context2) override;

  private:
    HRESULT WriteInsertResults(IXMLWriter* writer, IPropertySet* context, IXMLFlags* flags);

    BString m_version{u"1.1.0"};
    LONG m_totalInserted = -1;
    LONG m_totalUpdated = -1;
    LONG m_totalDeleted = -1;
    ComPtr<IInterfaceArray> m_insertResults;
};
