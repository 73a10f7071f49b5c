// ChangeSet: the actions of a read Transaction request, handed to the change importer.
#include "transaction/change_set.h"

#include "gdb/gdb_error.h"
#include "transaction/transaction_reader.h"

namespace transaction {

// Accepts only this module's TransactionReader, since the parsed request is not available through
// the interface, and only after a successful Read. A refused call leaves request_ as it was.
HRESULT ChangeSet::Init(IUnknown* transactionReader) {
    ComPtr<ITransactionReader> reader =
        transactionReader ? ComPtr<IUnknown>(transactionReader).As<ITransactionReader>() : nullptr;
    auto* ours = dynamic_cast<TransactionReader*>(reader.Get());
    if (!ours) return E_INVALIDARG;
    if (!ours->Content())
        return gdb::ReportError(E_UNEXPECTED, IidOf<IChangeSet>(),
                                "The transaction reader has not read a request.");
    // Shared, not copied: it stays alive here even if the reader drops it for another request.
    request_ = ours->Content();
    return S_OK;
}

HRESULT ChangeSet::get_ActionCount(LONG* count) {
    if (!count) return E_POINTER;
    *count = request_ ? static_cast<LONG>(request_->actions.size()) : 0;
    return S_OK;
}

KW_PLATFORM_CLASS(ChangeSet, CLSID_ChangeSet, u"vornPlatform.ChangeSet");

}  // namespace transaction
