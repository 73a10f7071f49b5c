// TransactionReader: reads a WFS-T request file (Insert, Update and Delete of WFS 1.0.0, 1.1.0
// and 2.0.0) into a Request whose values are checked against the published tables.
#pragma once

#include <memory>

#include "com/kw_object.h"
#include "transaction/transaction.h"
#include "transaction/transaction_model.h"

namespace transaction {

class TransactionReader final
    : public KwObject<ITransactionReader, ITransactionClasses, ITransactionFault> {
  public:
    HRESULT Read(BSTR path, IUnknown* nameManager, IPropertySet* context,
                 IXMLFlags* flags) override;
    HRESULT GetIds(BSTR className, LONG kind, IIdSet** ids) override;
    HRESULT get_LockId(BSTR* lockId) override;
    HRESULT RecordInsertedIds(BSTR className, IUnknown* ids) override;
    HRESULT get_Classes(IEnumDatasetName** classes) override;
    HRESULT get_Locator(BSTR* locator) override;

    // The request read last; null before a successful Read.
    std::shared_ptr<Request> Content() const { return request_; }

  private:
    TouchedClass* FindClass(std::u16string_view datasetName);
    std::shared_ptr<Request> request_;
    std::string faultLocator_;
};

}  // namespace transaction
