// Ostrel::Transaction: a WFS Transaction on the classic engine. The request file is read by the
// platform's transaction reader; its changes are imported inside one multi-user edit session and
// edit operation of the versioned workspace, the TransactionResponse is written, and the session
// is saved (retried after a reconcile while another writer holds the data). Every failure after
// the session started discards it, so a failed transaction changes nothing.
#include <chrono>
#include <thread>

#include "classic/wfs_inserted_feature_interface.h"
#include "classic/wfs_lock_manager_interface.h"
#include "classic/wfs_transaction_resp_interface.h"
#include "com/errorinfo.h"
#include "com/factory.h"
#include "core/interface_array.h"
#include "core/variant.h"
#include "gdb/query_filter.h"
#include "gml/gml_utils.h"
#include "module/class_ids.h"
#include "module/messages.h"
#include "service/describe_feature_type.h"
#include "service/exception_report_writers.h"
#include "service/ostrel.h"
#include "transaction/transaction.h"
#include "xml/xml.h"

namespace {

constexpr const OLECHAR kTag[] = u"Ostrel.Transaction";
// As an unsigned literal 0x80041105 does not fit a signed 32-bit HRESULT. The cast makes it
// negative, so FAILED() holds for it and it compares equal to what StopEditing returns.
constexpr HRESULT kSaveConflict = static_cast<HRESULT>(0x80041105);
// Together with kRetryPauseMs this bounds the waiting in Transaction: 15 pauses of 3000 ms are 45
// seconds, plus the time the reconciles and saves take.
constexpr int kSaveRetries = 15;
constexpr unsigned kRetryPauseMs = 3000;

void RealSleep(unsigned milliseconds) {
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}
// The retry loop of Transaction pauses through this pointer. It belongs to the file and not to an
// Ostrel object, so one replacement changes the pause for every instance.
Ostrel::SleepFunction g_sleep = &RealSleep;

}  // namespace

// Returns the function that was in force, so a caller can put it back afterwards. Passing null
// selects RealSleep, which keeps g_sleep callable at any time.
Ostrel::SleepFunction Ostrel::SetTransactionSleep(SleepFunction sleep) {
    SleepFunction old = g_sleep;
    g_sleep = sleep ? sleep : &RealSleep;
    return old;
}

// Puts the description of the thread's pending COM error in place of the first "%s" of the text.
// GetErrorInfo takes the error object off the thread, so a second call finds nothing, and a caller
// that still needs the error must set it again. Without a pending error the marker gives way to an
// empty description, and a null text yields an empty line.
BString Ostrel::FormatWithErrorInfo(const OLECHAR* text) {
    ComPtr<IErrorInfo> info;
    BString description;
    if (GetErrorInfo(0, info.Put()) == S_OK && info) info->GetDescription(description.Put());
    std::u16string out(text ? text : u"");
    size_t at = out.find(u"%s");
    if (at != std::u16string::npos) out.replace(at, 2, description.View());
    return BString(out);
}

// Common exit for failures around the edit session. The session may be null when none was started.
// stopOperation is false once the edit operation has been closed and only the session is left to
// discard. The pending error is used up for the log line, so the callers set the client's report
// after this call.
void Ostrel::AbortEditAndLog(IWorkspaceEdit* edit, int code, bool stopOperation,
                             const OLECHAR* text) {
    // The line is built before the session is touched, because the stop calls below are COM calls
    // that may replace the pending error.
    BString line = FormatWithErrorInfo(text);
    if (edit) {
        if (stopOperation) edit->StopEditOperation();
        // VARIANT_FALSE ends the session without saving, which drops the imported changes.
        edit->StopEditing(VARIANT_FALSE);
    }
    m_logger.LogMessage(1, kTag, code, line.Get());
}

// Counterpart of AbortEditAndLog for outcomes that have a message of their own: the text comes
// from the message id and the pending error is not read. It closes no edit operation, so it fits
// only after StopEditOperation has succeeded.
void Ostrel::LogAndStopEditing(IWorkspaceEdit* edit, int code, unsigned messageId) {
    m_logger.LogMessage(1, kTag, code, LoadFormattedMessage(messageId, nullptr).Get());
    if (edit) edit->StopEditing(VARIANT_FALSE);
}

// Gives back the lock named in the request. The lock manager must exist already, since this method
// does not create it. S_FALSE means the request carries no lock id, which callers testing with
// FAILED() treat as success.
HRESULT Ostrel::RelaseLocks(IUnknown* transactionReader) {
    ComPtr<IWFSLockManagerUpdate> locks = m_lockManager.As<IWFSLockManagerUpdate>();
    if (!locks)
        return ReportError(E_UNEXPECTED, 0,
                           u"Ostrel::RelaseLocks was called, but LockManager hasn't been hydrated!",
                           IID_IOstrel);
    ComPtr<ITransactionReader> reader =
        ComPtr<IUnknown>(transactionReader).As<ITransactionReader>();
    BString lockId;
    HRESULT hr = reader ? reader->get_LockId(lockId.Put()) : E_NOINTERFACE;
    if (FAILED(hr)) return hr;
    if (lockId.IsEmpty()) return S_FALSE;
    return locks->ReleaseLock(lockId);
}

// Tells whether the request names at least one feature class, by fetching just the first entry of
// the reader's class list.
HRESULT Ostrel::HasTransactionActions(IUnknown* transactionReader, bool* hasActions) {
    if (!hasActions) return E_POINTER;
    *hasActions = false;
    ComPtr<ITransactionClasses> classes =
        ComPtr<IUnknown>(transactionReader).As<ITransactionClasses>();
    ComPtr<IEnumDatasetName> list;
    HRESULT hr = classes ? classes->get_Classes(list.Put()) : E_NOINTERFACE;
    if (FAILED(hr)) return hr;
    list->Reset();
    ComPtr<IDatasetName> first;
    *hasActions = list->Next(first.Put()) == S_OK && first;
    // Rewound again so that a later walk starts at the first class even if the reader hands out
    // the same enumerator.
    list->Reset();
    return S_OK;
}

// Goes from the dataset name to the exposed name, from there to a name object, and opens that. The
// name manager looks tables up by exposed name, so the dataset name cannot be passed to GetTable
// directly.
HRESULT Ostrel::OpenPublishedDataset(BSTR datasetName, ComPtr<IUnknown>& table) {
    BString exposed;
    HRESULT hr = m_nameManager->GetExposedNameForDataset(datasetName, exposed.Put());
    if (FAILED(hr)) return hr;
    ComPtr<IUnknown> nameObject;
    if (FAILED(hr = m_nameManager->GetTable(exposed, nameObject.Put()))) return hr;
    ComPtr<IName> name = nameObject.As<IName>();
    return name ? name->Open(table.Put()) : E_NOINTERFACE;
}

// The id stays -1 when the dataset cannot be opened or is no object class. The lock checks and the
// GML ids of new features are built on this number.
HRESULT Ostrel::ObjectClassIdOf(BSTR datasetName, LONG* objectClassId) {
    *objectClassId = -1;
    ComPtr<IUnknown> table;
    HRESULT hr = OpenPublishedDataset(datasetName, table);
    if (FAILED(hr)) return hr;
    ComPtr<IObjectClass> objectClass = table.As<IObjectClass>();
    if (!objectClass) return E_NOINTERFACE;
    return objectClass->get_ObjectClassID(objectClassId);
}

namespace {

// Walks the reader's classes in request order: f(dataset name) for each.
template <class F>
HRESULT ForEachClass(IUnknown* transactionReader, F f) {
    ComPtr<ITransactionClasses> classes =
        ComPtr<IUnknown>(transactionReader).As<ITransactionClasses>();
    ComPtr<IEnumDatasetName> list;
    HRESULT hr = classes ? classes->get_Classes(list.Put()) : E_NOINTERFACE;
    if (FAILED(hr)) return hr;
    list->Reset();
    for (;;) {
        ComPtr<IDatasetName> item;
        if (list->Next(item.Put()) != S_OK || !item) return S_OK;
        BString name;
        if (FAILED(hr = item->get_Name(name.Put()))) return hr;
        // Any result but S_OK ends the walk and is handed on. The callbacks use S_FALSE to stop
        // early without an error: they note their finding in a captured variable, and the caller,
        // testing only FAILED(), reads it there.
        if ((hr = f(name)) != S_OK) return hr;
    }
}

// The kind selects the list of a class: 0 for inserted, 1 for updated and 2 for deleted features.
// The inserted list is filled by ImportChanges through RecordInsertedIds.
HRESULT IdsOf(ITransactionReader* reader, BSTR className, LONG kind, ComPtr<IIdSet>& ids) {
    return reader->GetIds(className, kind, ids.Put());
}

}  // namespace

// Checks that the lock id of the request covers the features it updates or deletes. Without a lock
// id the result is S_FALSE with allLocked false, so a caller has to look at the lock id first, as
// Transaction does.
HRESULT Ostrel::CheckRequestLocks(IUnknown* transactionReader, VARIANT_BOOL* allLocked) {
    if (!allLocked) return E_POINTER;
    *allLocked = VARIANT_FALSE;
    ComPtr<ITransactionReader> reader =
        ComPtr<IUnknown>(transactionReader).As<ITransactionReader>();
    if (!reader) return E_NOINTERFACE;
    BString lockId;
    HRESULT hr = reader->get_LockId(lockId.Put());
    if (FAILED(hr)) return hr;
    if (lockId.IsEmpty()) return S_FALSE;
    // The lock manager has to exist before the next line asks it for its update interface.
    if (FAILED(hr = EnsureLockManager())) return hr;
    ComPtr<IWFSLockManagerUpdate> locks = m_lockManager.As<IWFSLockManagerUpdate>();
    if (!locks) return E_NOINTERFACE;
    bool missing = false;
    hr = ForEachClass(transactionReader, [&](BSTR className) -> HRESULT {
        ComPtr<IIdSet> updated, deleted, both;
        HRESULT r = IdsOf(reader.Get(), className, 1, updated);
        if (SUCCEEDED(r)) r = IdsOf(reader.Get(), className, 2, deleted);
        if (FAILED(r)) return r;
        ComPtr<IIdSetOperations> operations = updated.As<IIdSetOperations>();
        if (!operations) return E_NOINTERFACE;
        // HasLocks is asked once per class for both kinds of change: updates of 4 and 7 with a
        // delete of 9 become one question about 4, 7 and 9.
        if (FAILED(r = operations->Union(deleted.Get(), both.Put()))) return r;
        LONG classId = -1;
        if (FAILED(r = ObjectClassIdOf(className, &classId))) return r;
        VARIANT_BOOL has = VARIANT_FALSE;
        if (FAILED(r = locks->HasLocks(lockId, classId, both.Get(), &has))) return r;
        if (!has) {
            missing = true;
            // One class without its locks settles the answer, so the remaining classes are not
            // opened.
            return S_FALSE;
        }
        return S_OK;
    });
    if (FAILED(hr)) return hr;
    *allLocked = missing ? VARIANT_FALSE : VARIANT_TRUE;
    return S_OK;
}

// A feature locked by another client's GetFeatureWithLock may only be changed with that lock:
// a request without it is refused (whatever lock id it carries).
HRESULT Ostrel::CheckForeignLocks(IUnknown* transactionReader) {
    // CheckRequestLocks asks whether the request's own lock covers its changes; this check reads
    // the lock rows themselves and looks for other owners. It therefore also works for a request
    // that has no lock id.
    ComPtr<ITransactionReader> reader =
        ComPtr<IUnknown>(transactionReader).As<ITransactionReader>();
    if (!reader) return E_NOINTERFACE;
    BString lockId;
    HRESULT hr = reader->get_LockId(lockId.Put());
    if (FAILED(hr)) return hr;
    ComPtr<IRowLocks> rowLocks = m_versionedWorkspace.As<IRowLocks>();
    ComPtr<IFeatureWorkspace> tables = m_versionedWorkspace.As<IFeatureWorkspace>();
    if (!rowLocks || !tables) return E_NOINTERFACE;
    BString tableName;
    // This call only yields the table's name; the table itself is opened through the feature
    // workspace below.
    if (FAILED(hr = rowLocks->OpenLocksTable(m_versionedWorkspace.Get(), tableName.Put())))
        return hr;
    ComPtr<ITable> locksTable;
    if (FAILED(hr = tables->OpenTable(tableName, locksTable.Put()))) return hr;
    // The column positions are looked up once, because the same table is searched for each class
    // in the walk.
    LONG lockIdIndex = -1, rowIdIndex = -1;
    locksTable->FindField(BString(c_fnRltLockID), &lockIdIndex);
    locksTable->FindField(BString(c_fnRltRowID), &rowIdIndex);
    bool foreign = false;
    hr = ForEachClass(transactionReader, [&](BSTR className) -> HRESULT {
        ComPtr<IIdSet> updated, deleted;
        HRESULT r = IdsOf(reader.Get(), className, 1, updated);
        if (SUCCEEDED(r)) r = IdsOf(reader.Get(), className, 2, deleted);
        if (FAILED(r)) return r;
        LONG updatedCount = 0, deletedCount = 0;
        updated->get_Count(&updatedCount);
        deleted->get_Count(&deletedCount);
        // Lock rows are matched against ids of existing features, so a class that only receives
        // new features needs no search.
        if (updatedCount + deletedCount == 0) return S_OK;
        LONG classId = -1;
        if (FAILED(r = ObjectClassIdOf(className, &classId))) return r;
        ComPtr<IQueryFilter> filter;
        if (FAILED(r = KwCreateInstance(CLSID_QueryFilter, filter))) return r;
        // Only a number reaches the where clause; the lock ids are compared here.
        filter->put_WhereClause(BString(std::u16string(c_fnRltObjectClassID) + u" = " +
                                        Utf8ToUtf16(std::to_string(classId)))
                                    .Get());
        ComPtr<ICursor> cursor;
        if (FAILED(r = locksTable->Search(filter.Get(), VARIANT_TRUE, cursor.Put()))) return r;
        for (;;) {
            ComPtr<IRow> row;
            r = cursor->NextRow(row.Put());
            if (FAILED(r)) return r;
            if (r != S_OK || !row) break;
            Variant owner, rowId;
            row->get_Value(lockIdIndex, &owner);
            row->get_Value(rowIdIndex, &rowId);
            // lVal is the valid member of the variant only for VT_I4, so a row whose id has
            // another type is passed over.
            if (rowId.vt != VT_I4) continue;
            // A row under the request's own lock id is no obstacle. A row whose owner is not a
            // string is not skipped here and counts as held by someone else.
            if (owner.vt == VT_BSTR && BstrView(owner.bstrVal) == lockId.View()) continue;
            VARIANT_BOOL inUpdated = VARIANT_FALSE, inDeleted = VARIANT_FALSE;
            updated->Find(rowId.lVal, &inUpdated);
            deleted->Find(rowId.lVal, &inDeleted);
            // Suppose the request updates feature 12 under lock A. A row (A, 12) was skipped
            // above, a row (B, 30) is in neither set, and a row (B, 12) gets here and refuses the
            // request.
            if (inUpdated || inDeleted) {
                foreign = true;
                return S_FALSE;
            }
        }
        return S_OK;
    });
    if (FAILED(hr)) return hr;
    if (foreign)
        return ReportError(E_INVALIDARG, 0,
                           u"Transaction request changes features that another client has "
                           u"locked; only the holder of their lock may change them.",
                           IID_IOstrel);
    return S_OK;
}

// A new feature must be one its layer publishes: outside the layer's definition query it would
// be stored where no request of the service reaches it again.
HRESULT Ostrel::CheckInsertedInsideLayers(IUnknown* transactionReader) {
    // Has to run after ImportChanges, which gives the reader the ids of the new features, and
    // before the save, while the session can still be discarded. It counts, class by class, how
    // many of the new rows also satisfy the layer's definition query.
    ComPtr<ITransactionReader> reader =
        ComPtr<IUnknown>(transactionReader).As<ITransactionReader>();
    if (!reader) return E_NOINTERFACE;
    BString outside;
    HRESULT hr = ForEachClass(transactionReader, [&](BSTR className) -> HRESULT {
        BString definitionQuery;
        m_nameManager->GetDefinitionQuery(className, definitionQuery.Put());
        ComPtr<IIdSet> inserted;
        HRESULT r = IdsOf(reader.Get(), className, 0, inserted);
        if (FAILED(r)) return r;
        LONG count = 0;
        inserted->get_Count(&count);
        // Without a definition query the layer restricts nothing, and without new rows there is
        // nothing to test, so the table is not opened.
        if (definitionQuery.IsEmpty() || count == 0) return S_OK;
        ComPtr<IUnknown> opened;
        if (FAILED(r = OpenPublishedDataset(className, opened))) return r;
        ComPtr<ITable> table = opened.As<ITable>();
        BString oidField;
        if (!table || FAILED(r = table->get_OIDFieldName(oidField.Put()))) return E_NOINTERFACE;
        // Only numbers and the configured query reach the where clause.
        std::u16string where = std::u16string(oidField.View()) + u" IN (";
        // With the id field OBJECTID, new ids 5 and 9 and the query STATUS = 1, the clause becomes
        // "OBJECTID IN (5,9) AND (STATUS = 1)". The brackets around the query matter: AND binds
        // tighter than OR, so a query such as "A OR B" would otherwise match rows that are not in
        // the id list.
        inserted->Reset();
        LONG oid = 0;
        for (bool first = true; inserted->Next(&oid) == S_OK; first = false) {
            if (!first) where += u',';
            where += Utf8ToUtf16(std::to_string(oid));
        }
        where += u") AND (" + std::u16string(definitionQuery.View()) + u")";
        ComPtr<IQueryFilter> filter;
        if (FAILED(r = KwCreateInstance(CLSID_QueryFilter, filter))) return r;
        filter->put_WhereClause(BString(where).Get());
        LONG inside = 0;
        if (FAILED(r = table->RowCount(filter.Get(), &inside))) return r;
        // Equal counts mean that the query admits each of the new rows. With two new rows and one
        // match, the walk stops at this class.
        if (inside == count) return S_OK;
        m_nameManager->GetExposedNameForDataset(className, outside.Put());
        return S_FALSE;
    });
    if (FAILED(hr)) return hr;
    if (outside.IsNull()) return S_OK;
    std::u16string text = u"A new '" + std::u16string(outside.View()) +
                          u"' feature is outside the features the layer publishes.";
    return ReportError(E_INVALIDARG, 0, text.c_str(), IID_IOstrel);
}

// Applies the change set to the versioned workspace and passes the ids of the new rows back to the
// reader. It relies on the edit operation that Transaction has opened. CheckInsertedInsideLayers
// and WriteTransactionResponse both take the new ids from the reader, so they depend on this
// having succeeded.
HRESULT Ostrel::ImportChanges(IUnknown* changeSet, IUnknown* transactionReader) {
    ComPtr<IWorkspaceName> workspaceName = m_versionedWorkspace.As<IWorkspaceName>();
    ComPtr<IChangeImporter> importer;
    HRESULT hr = KwCreateInstance(CLSID_ChangeImporter, importer);
    if (FAILED(hr)) return hr;
    VARIANT_BOOL conflict = VARIANT_FALSE;
    hr = importer->Import(workspaceName.Get(), changeSet, 0, 1, -1, -1, &conflict);
    if (FAILED(hr)) return hr;
    // A conflict arrives as a flag beside a successful result, so testing hr alone would miss it.
    // The report set here ends up in the log line of Transaction, which then gives the client its
    // own import message.
    if (conflict) {
        m_logger.LogMessage(1, kTag, 92026, LoadFormattedMessage(12072, nullptr).Get());
        return ReportError(E_FAIL, 12072, nullptr, IID_IOstrel);
    }
    ComPtr<IChangeImporterInsertedIds> inserted = importer.As<IChangeImporterInsertedIds>();
    ComPtr<IEnumInsertedIds> ids;
    ComPtr<ITransactionReader> reader =
        ComPtr<IUnknown>(transactionReader).As<ITransactionReader>();
    // Unknown ids are an error although the rows are already imported: the response could not name
    // them and the layer check would pass over them.
    if (!inserted || !reader || FAILED(inserted->get_InsertedIds(ids.Put())) || !ids)
        return ReportError(E_FAIL, 0, u"The ids of the inserted features are not known.",
                           IID_IOstrel);
    ids->Reset();
    for (;;) {
        BString className;
        ComPtr<IUnknown> set;
        hr = ids->Next(className.Put(), set.Put());
        // S_FALSE is the regular end of the list. Other results fall through to the test below.
        if (hr == S_FALSE) return S_OK;
        // Anything but S_OK from RecordInsertedIds counts as a failure, including other success
        // codes, because the later steps need the complete list.
        if (FAILED(hr) || reader->RecordInsertedIds(className, set.Get()) != S_OK)
            return ReportError(
                E_FAIL, 0, u"The ids of the inserted features could not be recorded.", IID_IOstrel);
    }
}

namespace {

// Serializes the response object straight into the stream. The protocol version travels as a
// property of the serialization context, not as part of the response object.
HRESULT WriteResponse(IStream* stream, IWFSTransactionResp* response, LONG version) {
    ComPtr<IXMLWriter> writer;
    ComPtr<IXMLSerializer> serializer;
    ComPtr<IPropertySet> context;
    HRESULT hr = KwCreateInstance(CLSID_XmlWriter, writer);
    if (SUCCEEDED(hr)) hr = writer->SetOutput(stream);
    if (SUCCEEDED(hr)) hr = KwCreateInstance(CLSID_XmlSerializer, serializer);
    if (SUCCEEDED(hr)) hr = KwCreateInstance(CLSID_PropertySet, context);
    if (FAILED(hr)) return hr;
    // A 1.0.0 or 2.0.0 client reads the response of its own version.
    context->SetProperty(BString(c_transactionResponseForm), Variant(version));
    return serializer->WriteObject(writer.Get(), context.Get(), nullptr, nullptr, nullptr,
                                   response);
}

}  // namespace

// Collects the counts and new ids in one walk over the classes and builds the response object from
// them afterwards. Nothing reaches the stream until the walk and the building have succeeded.
HRESULT Ostrel::WriteTransactionResponse(IStream* stream, IUnknown* transactionReader,
                                         LONG version) {
    ComPtr<ITransactionReader> reader =
        ComPtr<IUnknown>(transactionReader).As<ITransactionReader>();
    if (!reader) return E_NOINTERFACE;
    LONG deletedTotal = 0, updatedTotal = 0;
    std::vector<BString> insertedIds;
    HRESULT hr = ForEachClass(transactionReader, [&](BSTR className) -> HRESULT {
        ComPtr<IIdSet> inserted, updated, deleted;
        HRESULT r = IdsOf(reader.Get(), className, 2, deleted);
        if (SUCCEEDED(r)) r = IdsOf(reader.Get(), className, 1, updated);
        if (SUCCEEDED(r)) r = IdsOf(reader.Get(), className, 0, inserted);
        if (FAILED(r)) return r;
        LONG count = 0;
        deleted->get_Count(&count);
        deletedTotal += count;
        // Reset before each query, so that a get_Count that leaves its output untouched adds 0 and
        // not the previous number.
        count = 0;
        updated->get_Count(&count);
        updatedTotal += count;
        count = 0;
        inserted->get_Count(&count);
        // Only new features are listed by id, so the class id, which requires opening the dataset,
        // is fetched just for classes that have some.
        if (count == 0) return S_OK;
        LONG classId = -1;
        if (FAILED(r = ObjectClassIdOf(className, &classId))) return r;
        // Object ids are unique only within a class. The class id goes into the GML id along with
        // them, which keeps row 5 of two classes apart.
        const std::u16string classText = Utf8ToUtf16(std::to_string(classId));
        inserted->Reset();
        LONG oid = 0;
        while (inserted->Next(&oid) == S_OK)
            insertedIds.push_back(GMLUtils::CreateGmlID(oid, classText.c_str()));
        return S_OK;
    });
    if (FAILED(hr)) return hr;

    ComPtr<IWFSTransactionResp> response;
    ComPtr<IInterfaceArray> results;
    if (FAILED(hr = KwCreateInstance(CLSID_WFSTransactionResp, response))) return hr;
    if (FAILED(hr = KwCreateInstance(CLSID_InterfaceArray, results))) return hr;
    // Totals of zero are left unset here, whereas WriteEmptyTransactionResponse sets its zeros
    // explicitly.
    if (deletedTotal > 0) response->put_TotalDeleted(deletedTotal);
    // The total is the number of collected ids: three new rows in one class and one in another
    // give 4, matching the four results added below.
    if (!insertedIds.empty()) response->put_TotalInserted(static_cast<LONG>(insertedIds.size()));
    if (updatedTotal > 0) response->put_TotalUpdated(updatedTotal);
    for (const BString& id : insertedIds) {
        ComPtr<IWFSInsertedFeature> feature;
        if (FAILED(hr = KwCreateInstance(CLSID_WFSInsertedFeature, feature))) return hr;
        feature->put_FeatureId(id);
        results->Add(feature.Get());
    }
    response->putref_InsertResults(results.Get());
    return WriteResponse(stream, response.Get(), version);
}

// Answers a request that carries a lock id but no changes. No reader is needed, since the totals
// are zero and the result list stays empty.
HRESULT Ostrel::WriteEmptyTransactionResponse(IStream* stream, LONG version) {
    ComPtr<IWFSTransactionResp> response;
    ComPtr<IInterfaceArray> results;
    HRESULT hr = KwCreateInstance(CLSID_WFSTransactionResp, response);
    if (SUCCEEDED(hr)) hr = KwCreateInstance(CLSID_InterfaceArray, results);
    if (FAILED(hr)) return hr;
    response->put_TotalDeleted(0);
    response->put_TotalInserted(0);
    response->put_TotalUpdated(0);
    response->putref_InsertResults(results.Get());
    return WriteResponse(stream, response.Get(), version);
}

// Runs in a fixed order: lock housekeeping, reading the request, lock checks, import, layer check,
// response, save, release of the lock. What can be refused from the request and the lock table
// alone is refused before editing starts; after that, a failure has to end the session before
// returning.
HRESULT Ostrel::Transaction(BSTR requestFilePath, IStream* stream) {
    if (!m_versionedWorkspace)
        return ReportError(
            E_UNEXPECTED, 0,
            u"Transaction method called on Ostrel that doesn't support transactions.", IID_IOstrel);
    HRESULT hr;
    // With m_transactionsWithoutLocks set, the lock table and the lock manager are not touched
    // here, and the lock checks and the final release are skipped as well.
    if (!m_transactionsWithoutLocks) {
        ComPtr<IRowLocks> rowLocks = m_versionedWorkspace.As<IRowLocks>();
        VARIANT_BOOL locked = VARIANT_FALSE;
        hr = rowLocks ? rowLocks->IsLocksTableLocked(m_versionedWorkspace.Get(), &locked)
                      : E_NOINTERFACE;
        if (FAILED(hr)) return hr;
        if (locked)
            return ReportError(E_FAIL, 0,
                               u"The WFS is in internal maintenance (locks table is locked). It is "
                               u"unable to process transactions temporarily.",
                               IID_IOstrel);
        if (FAILED(hr = EnsureLockManager())) return hr;
        ComPtr<IWFSLockManager> manager = m_lockManager.As<IWFSLockManager>();
        // The manager is refreshed before the request is read, so the lock checks further down
        // work on its refreshed state.
        if (FAILED(hr = manager ? manager->Refresh() : E_NOINTERFACE)) return hr;
    }

    // The version, its geometry encoding and axis order, and the reading context.
    ComPtr<IXMLTextReader> textReader;
    LONG version = wfsVersionNone, geometryFormat = 0, axisOrder = 0;
    if (FAILED(hr = KwCreateInstance(CLSID_XmlTextReader, textReader))) return hr;
    if (FAILED(hr = textReader->Open(requestFilePath))) return hr;
    if (FAILED(hr = GMLUtils::GetWFSVersion(textReader.Get(), &version))) return hr;
    // This reader was needed only for the version. It is released before the transaction reader
    // opens the same file from the start.
    textReader.Reset();
    if (FAILED(hr = GetGeometryFormatAndAxisOrder(version, &geometryFormat, &axisOrder))) return hr;
    ComPtr<IPropertySet> context;
    ComPtr<IXMLFlags> flags;
    if (FAILED(hr = MakeReadContext(*this, geometryFormat, axisOrder, context.Put(), flags.Put())))
        return hr;
    flags->Set(u"EnableZDefaults", m_enableZDefaults);
    // The configured Z goes over whole: cutting it to an integer would change the data.
    context->SetProperty(BString(u"ZDefaultValue"), Variant(m_zDefaultValue));
    // Tells the transaction reader which of the two locking modes is in force.
    flags->Set(u"NoLocks", m_transactionsWithoutLocks ? VARIANT_TRUE : VARIANT_FALSE);
    // Types and properties of another namespace are none of the service's.
    context->SetProperty(BString(GMLUtils::c_xml_appXsd_ns_property),
                         Variant(m_appSchemaURI.Get()));

    ComPtr<ITransactionReader> reader;
    ComPtr<IChangeSet> changeSet;
    if (FAILED(hr = KwCreateInstance(CLSID_TransactionReader, reader))) return hr;
    if (FAILED(
            hr = reader->Read(requestFilePath, m_nameManager.Get(), context.Get(), flags.Get()))) {
        // The report names the type or property the request was refused for.
        BString locator;
        ComPtr<ITransactionFault> fault = reader.As<ITransactionFault>();
        // The locator is optional detail: if the reader has none, the failure is returned with the
        // error already set.
        if (fault && SUCCEEDED(fault->get_Locator(locator.Put())) && !locator.IsEmpty())
            SetErrorLocator(locator.Get());
        return hr;
    }
    if (FAILED(hr = KwCreateInstance(CLSID_ChangeSet, changeSet))) return hr;
    // The change set is built from the reader, so this must follow a successful Read.
    if (FAILED(hr = changeSet->Init(reader.Get()))) return hr;

    // Declared outside the block because the release after the save needs it too. In the mode
    // without locks it stays empty.
    BString lockId;
    if (!m_transactionsWithoutLocks) {
        if (FAILED(hr = reader->get_LockId(lockId.Put()))) return hr;
        if (!lockId.IsEmpty()) {
            bool hasActions = false;
            if (FAILED(hr = HasTransactionActions(reader.Get(), &hasActions))) return hr;
            // Such a request only hands back its lock, so the method ends here without starting an
            // edit session.
            if (!hasActions) {
                WriteEmptyTransactionResponse(stream, version);
                return RelaseLocks(reader.Get());
            }
            VARIANT_BOOL allLocked = VARIANT_FALSE;
            if (FAILED(hr = CheckRequestLocks(reader.Get(), &allLocked))) return hr;
            if (!allLocked) return ReportError(E_INVALIDARG, 12053, nullptr, IID_IOstrel);
        }
        // Runs whether or not the request has a lock id, because a request without one may still
        // touch features locked by another client.
        if (FAILED(hr = CheckForeignLocks(reader.Get()))) return hr;
    }

    // The edit session.
    ComPtr<IWorkspaceEdit> edit = m_versionedWorkspace.As<IWorkspaceEdit>();
    ComPtr<IMultiuserWorkspaceEdit> multiuser = m_versionedWorkspace.As<IMultiuserWorkspaceEdit>();
    VARIANT_BOOL supported = VARIANT_FALSE;
    if (!multiuser || !edit ||
        FAILED(multiuser->SupportsMultiuserEditSessionMode(multiuserEditSessionVersioned,
                                                           &supported)) ||
        !supported) {
        // Nothing was started: there is no session to stop.
        AbortEditAndLog(nullptr, 92025, true,
                        u"Failed to start editing - mode is not supported: %s");
        return ReportError(E_FAIL, 12071, nullptr, IID_IOstrel);
    }
    // When the start fails no session is open, so null is passed and AbortEditAndLog only writes
    // the log line.
    if (FAILED(multiuser->StartMultiuserEditing(multiuserEditSessionVersioned))) {
        AbortEditAndLog(nullptr, 92025, true, u"Failed to start multi user editing: %s");
        return ReportError(E_FAIL, 12071, nullptr, IID_IOstrel);
    }
    if (FAILED(edit->StartEditOperation())) {
        AbortEditAndLog(edit.Get(), 92025, true,
                        u"Failed to start editing or to start edit operation: %s");
        return ReportError(E_FAIL, 12071, nullptr, IID_IOstrel);
    }
    // The detailed reason goes to the log through "%s"; the client receives the general message
    // 12068 instead.
    if (FAILED(ImportChanges(changeSet.Get(), reader.Get()))) {
        AbortEditAndLog(edit.Get(), 92022, true, u"Failed to import changes: %s");
        return ReportError(E_FAIL, 12068, nullptr, IID_IOstrel);
    }
    if (FAILED(hr = CheckInsertedInsideLayers(reader.Get()))) {
        // The report keeps the reason; the log line names it too.
        ComPtr<IErrorInfo> reason;
        // Reading the error takes it off the thread, so it is set twice: once for the log line,
        // which consumes it, and once more after the abort, so that the caller finds the reason
        // next to hr.
        GetErrorInfo(0, reason.Put());
        SetErrorInfo(0, reason.Get());
        AbortEditAndLog(edit.Get(), 92022, true, u"Failed to import changes: %s");
        SetErrorInfo(0, reason.Get());
        return hr;
    }
    // The response is written while the session is still open, so a stream that fails here still
    // leads to the changes being discarded.
    if (FAILED(WriteTransactionResponse(stream, reader.Get(), version))) {
        AbortEditAndLog(edit.Get(), 92023, true, u"Failed generating the transaction response: %s");
        return ReportError(E_FAIL, 12064, nullptr, IID_IOstrel);
    }
    // The operation must be closed before the session can be saved. The aborts after this point
    // pass false for stopOperation, as no operation is open any more.
    if (FAILED(edit->StopEditOperation())) {
        AbortEditAndLog(edit.Get(), 92024, true, u"Failed stopping the edit operation: %s");
        return ReportError(E_FAIL, 12066, nullptr, IID_IOstrel);
    }

    // VARIANT_TRUE saves. Only kSaveConflict leads into the retry loop; any other failure goes to
    // the check behind it.
    hr = edit->StopEditing(VARIANT_TRUE);
    if (hr == kSaveConflict) {
        BString versionName;
        ComPtr<IVersion> versionObject = m_versionedWorkspace.As<IVersion>();
        if (versionObject) versionObject->get_VersionName(versionName.Put());
        ComPtr<IVersionEdit> versionEdit = m_versionedWorkspace.As<IVersionEdit>();
        // Each round pauses, reconciles the version with itself and saves again. The loop ends
        // with the first result other than kSaveConflict, so together with the save above there
        // are at most 16 attempts.
        for (int retry = 0; retry < kSaveRetries && hr == kSaveConflict; ++retry) {
            // Drops the error left by the failed save, so that it cannot show up as the reason of
            // a later reconcile failure.
            SetErrorInfo(0, nullptr);
            g_sleep(kRetryPauseMs);
            VARIANT_BOOL conflicts = VARIANT_FALSE;
            HRESULT reconciled =
                versionEdit ? versionEdit->Reconcile(versionName, VARIANT_FALSE, VARIANT_TRUE,
                                                     VARIANT_FALSE, VARIANT_TRUE, &conflicts)
                            : E_NOINTERFACE;
            // Reconcile can succeed and still report conflicts. Another writer changed the same
            // data, so the session is discarded instead of being saved over it.
            if (SUCCEEDED(reconciled) && conflicts) {
                LogAndStopEditing(edit.Get(), 92026, 12072);
                return ReportError(E_FAIL, 12072, nullptr, IID_IOstrel);
            }
            if (FAILED(reconciled)) {
                AbortEditAndLog(edit.Get(), 92019, false, u"Reconcile against self failed: %s");
                return ReportError(E_FAIL, 12069, nullptr, IID_IOstrel);
            }
            hr = edit->StopEditing(VARIANT_TRUE);
        }
        // Still in conflict after the last round. This case has its own message and must be
        // handled before the general check below, which would also match it.
        if (hr == kSaveConflict) {
            LogAndStopEditing(edit.Get(), 92021, 12067);
            return ReportError(E_FAIL, 12067, nullptr, IID_IOstrel);
        }
    }
    // Covers a failure of the first save as well as one that ended the retry loop.
    if (FAILED(hr)) {
        AbortEditAndLog(edit.Get(), 92020, false, u"Stop editing failed: %s");
        return ReportError(E_FAIL, 12070, nullptr, IID_IOstrel);
    }

    // The lock is given up only after the save, so the features stay protected until then. A
    // failed release is merely logged, because the changes are already stored and an error would
    // tell the client otherwise.
    if (!m_transactionsWithoutLocks && !lockId.IsEmpty() && FAILED(RelaseLocks(reader.Get()))) {
        // Clears the error of the failed release, since the method goes on to return S_OK.
        SetErrorInfo(0, nullptr);
        // The lock id is a bearer token: the log names the failure, not the id.
        LogWarning(kTag, 92002, 12054, u"(masked)");
    }
    return S_OK;
}
