// ChangeSet and ChangeImporter: the actions of a read request, and their application to the
// versioned workspace inside its open edit session.
#pragma once

#include <memory>
#include <vector>

#include "com/kw_object.h"
#include "core/bstring.h"
#include "transaction/transaction.h"
#include "transaction/transaction_model.h"

namespace transaction {

class ChangeSet final : public KwObject<IChangeSet, IChangeSetContent> {
  public:
    HRESULT Init(IUnknown* transactionReader) override;
    HRESULT get_ActionCount(LONG* count) override;
    std::shared_ptr<Request> Content() const { return request_; }

  private:
    std::shared_ptr<Request> request_;
};

class ChangeImporter final : public KwObject<IChangeImporter, IChangeImporterInsertedIds> {
  public:
    HRESULT Import(IUnknown* workspaceName, IUnknown* changeSet, LONG option1, LONG option2,
                   LONG option3, LONG option4, VARIANT_BOOL* conflict) override;
    HRESULT get_InsertedIds(IEnumInsertedIds** ids) override;

  private:
    struct Inserted {
        BString className;
        ComPtr<IIdSet> ids;
    };
    std::vector<Inserted> inserted_;
};

}  // namespace transaction
