// WFSTransactionResp: the TransactionResponse document of a classic transaction. Write-only.
#pragma once

#include <vector>

#include "classic/wfs_transaction_resp_interface.h"
#include "core/bstring.h"
#include "module/class_ids.h"
#include "module/com_class.h"
#include "xml/xml_object.h"

// Answers to the service through IWFSTransactionResp, which fills it, and to a serializer through
// IXMLObjectElement, which writes it. The setters check nothing and may come in any order, since
// the values are looked at only when the document is written.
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
    // Serves the default form only; the other two need just the ids and get them from InsertedIds.
    HRESULT WriteInsertResults(IXMLWriter* writer, IPropertySet* context, IXMLFlags* flags);
    // The forms of WFS 1.0.0 (WFS_TransactionResponse) and 2.0.0 (the WFS 2.0 namespace, ids as
    // fes:ResourceId); wfs_transaction_resp_forms.cpp.
    HRESULT Serialize100(IXMLWriter* writer);
    HRESULT Serialize200(IXMLWriter* writer);
    // The feature ids of the insert results, in order.
    HRESULT InsertedIds(std::vector<BString>* ids);

    // Default for a response whose version is never put, matching the form written when the
    // context asks for none.
    BString m_version{u"1.1.0"};
    // Starts as not set, which differs from 0: an untouched total is left out of the document.
    LONG m_totalInserted = -1;
    LONG m_totalUpdated = -1;
    LONG m_totalDeleted = -1;
    // Null until a list is put; both InsertedIds and WriteInsertResults take null as no inserted
    // features.
    ComPtr<IInterfaceArray> m_insertResults;
};
