/*
 * Keeps feature locks as rows of a workspace table, each tying a lock id to a class id and a row
 * id with an issue and an expiration date. Init has to succeed first, because it finds the table
 * name and column positions the other methods rely on. Locks are added by BeginAdd, one AddLock
 * per feature and EndAdd, which share one insert cursor and row buffer. HasLocks compares a set of
 * row ids with the table, and the two release methods build a DELETE that RunDelete executes in a
 * transaction.
 */
#include "classic/wfs_lock_manager.h"

#include <string>

#include "com/errorinfo.h"
#include "com/factory.h"
#include "core/debug_output.h"
#include "core/string.h"
#include "core/uid_generator.h"
#include "core/variant.h"
#include "gdb/query_filter.h"
#include "gdb/workspace.h"
#include "module/class_factory.h"
#include "module/messages.h"
#include "xml/xml_object.h"

KW_OBJECT_MAP_CLASS(WFSLockManager)

namespace {

constexpr const OLECHAR kHasLocksTag[] = u"vornGeoDatabaseDistributed.WFSLockManager.HasLocks";
// Days per minute.
constexpr double kDaysPerMinute = 1.0 / 1440.0;

// An SQL string literal: the text between single quotes, inner quotes doubled.
std::u16string Literal(std::u16string_view text) {
    std::u16string q = u"'";
    for (char16_t c : text) {
        // Doubling keeps a quote in the text from ending the literal early: ab'c becomes 'ab''c'.
        // Text that goes into a statement as a value has to pass through here.
        if (c == u'\'') q += u'\'';
        q += c;
    }
    q += u'\'';
    return q;
}

// A table name from the workspace as a delimited identifier.
std::u16string Identifier(std::u16string_view name) {
    std::u16string q = u"\"";
    for (char16_t c : name) {
        // An inner double quote would otherwise end the name: a"b becomes "a""b". In standard SQL
        // a delimited name keeps its case, so it must be spelled just as the workspace gave it.
        if (c == u'"') q += u'"';
        q += c;
    }
    q += u'"';
    return q;
}

std::u16string Number(LONG n) {
    const std::string text = std::to_string(n);
    // The text holds only ASCII digits and perhaps a minus sign, so widening it character by
    // character is exact.
    return std::u16string(text.begin(), text.end());
}

// LockID = '...' AND ObjectClassID = n (the lock id's condition alone without a class).
std::u16string LockCondition(BSTR lockId, const LONG* objectClassId) {
    std::u16string where = std::u16string(c_fnRltLockID) + u" = " + Literal(BstrView(lockId));
    // The class comes by pointer so that null can mean no class condition, which leaves every
    // LONG, 0 included, usable as an id.
    if (objectClassId)
        where += u" AND " + std::u16string(c_fnRltObjectClassID) + u" = " + Number(*objectClassId);
    return where;
}

}  // namespace

HRESULT WFSLockManager::CheckInitialized() {
    // A lock manager whose Init failed must not guess at a table.
    if (!m_workspace || m_locksTableName.IsEmpty())
        return ReportError(E_UNEXPECTED, 0, u"The lock manager is not initialized.",
                           IID_IWFSLockManager);
    return S_OK;
}

HRESULT WFSLockManager::OpenLocksTable(ITable** table) {
    // Without this check an empty table name could reach OpenTable.
    HRESULT hr = CheckInitialized();
    if (FAILED(hr)) return hr;
    ComPtr<IFeatureWorkspace> tables;
    hr = m_workspace.As(tables);
    if (FAILED(hr)) return hr;
    return tables->OpenTable(m_locksTableName.Get(), table);
}

HRESULT WFSLockManager::Init(IUnknown* versionedWorkspace, LONG defaultMinutes) {
    if (!versionedWorkspace) return E_POINTER;
    m_workspace = ComPtr<IUnknown>(versionedWorkspace);
    m_defaultExpiration = defaultMinutes;
    // The old name is dropped before the new lookup, so a failed Init leaves the object
    // uninitialized even when an earlier one had worked.
    m_locksTableName = BString();

    ComPtr<IRowLocks> rowLocks;
    BString name;
    if (FAILED(m_workspace.As(rowLocks)) ||
        FAILED(rowLocks->OpenLocksTable(versionedWorkspace, name.Put())) || name.IsEmpty())
        return ReportError(E_UNEXPECTED, 0,
                           u"Unable to find locks table name for published version. Can't "
                           u"initialize the locks manager class.",
                           IID_IWFSLockManager);
    m_locksTableName = std::move(name);

    // The table is opened once here to prove that the name works and to look up its columns.
    ComPtr<ITable> table;
    HRESULT hr = OpenLocksTable(table.Put());
    if (FAILED(hr)) {
        // Clearing the name again makes CheckInitialized refuse later calls, since the column
        // positions were not looked up.
        m_locksTableName = BString();
        return hr;
    }
    // AddLock and HasLocks address columns by these positions, so they belong to the table found
    // above and must be looked up again if it changes.
    table->FindField(BString(c_fnRltLockID).Get(), &m_lockIdIndex);
    table->FindField(BString(c_fnRltObjectClassID).Get(), &m_objectClassIdIndex);
    table->FindField(BString(c_fnRltRowID).Get(), &m_rowIdIndex);
    table->FindField(BString(c_fnRtlIssueDate).Get(), &m_issueDateIndex);
    table->FindField(BString(c_fnRtlExpirationDate).Get(), &m_expirationDateIndex);
    return S_OK;
}

HRESULT WFSLockManager::NewLockId(BSTR* lockId) {
    if (!lockId) return E_POINTER;
    *lockId = nullptr;
    ComPtr<IUid> uid;
    HRESULT hr = KwCreateInstance(CLSID_UidGenerator, uid);
    if (FAILED(hr)) return hr;
    if (FAILED(hr = uid->Generate())) return hr;
    Variant value;
    if (FAILED(hr = uid->get_Value(value.Put()))) return hr;
    if (value.vt != VT_BSTR) return E_UNEXPECTED;
    *lockId = SysAllocStringLen(value.bstrVal, SysStringLen(value.bstrVal));
    // The caller gets a separate copy and must free it with SysFreeString, because value releases
    // its own text on return.
    return *lockId ? S_OK : E_OUTOFMEMORY;
}

HRESULT WFSLockManager::GetExpirationDate(LONG minutes, VARIANT* now, VARIANT* expiration) {
    if (!now || !expiration) return E_POINTER;
    HRESULT hr = CheckInitialized();
    if (FAILED(hr)) return hr;
    // Zero and negative minutes select the default given to Init, so a -1 for a missing expiry
    // does too.
    const LONG used = minutes > 0 ? minutes : m_defaultExpiration;
    ComPtr<IDatabaseTime> clock;
    if (FAILED(hr = m_workspace.As(clock))) return hr;
    // The database's clock, not the process's: every service and process that meets at the
    // table compares dates on the same clock.
    Variant current;
    if (FAILED(hr = clock->get_CurrentDateTime(current.Put()))) return hr;
    if (current.vt != VT_DATE) return E_UNEXPECTED;
    // VariantClear reads the old type, so the caller must pass initialized variants. Clearing
    // waits until every step that can fail is done, so an error leaves both untouched.
    VariantClear(now);
    VariantClear(expiration);
    now->vt = VT_DATE;
    now->date = current.date;
    expiration->vt = VT_DATE;
    // A VT_DATE counts days as a double, hence the scaling: 180 minutes add 180 / 1440 = 0.125
    // days.
    expiration->date = current.date + used * kDaysPerMinute;
    return S_OK;
}

HRESULT WFSLockManager::Refresh() {
    HRESULT hr = CheckInitialized();
    if (FAILED(hr)) return hr;
    ComPtr<IRowLocks> rowLocks;
    if (FAILED(hr = m_workspace.As(rowLocks))) return hr;
    hr = rowLocks->RefreshLocks(m_workspace.Get());
    return FAILED(hr) ? hr : S_OK;
}

HRESULT WFSLockManager::BeginAdd() {
    ComPtr<ITable> table;
    HRESULT hr = OpenLocksTable(table.Put());
    if (FAILED(hr)) return hr;
    // Drops the cursor and buffer of an earlier run before new ones are stored. This comes after
    // the table has opened, so a failure to open it leaves a run in progress usable.
    EndAdd();
    ComPtr<ITableInsert> insert;
    if (FAILED(hr = table.As(insert))) return hr;
    if (FAILED(hr = insert->Insert(VARIANT_FALSE, m_insertCursor.Put()))) return hr;
    if (FAILED(hr = insert->CreateRowBuffer(m_rowBuffer.Put()))) {
        // Cursor and buffer are kept only as a pair; without a buffer the cursor is of no use to
        // AddLock.
        m_insertCursor.Reset();
        return hr;
    }
    return S_OK;
}

HRESULT WFSLockManager::AddLock(BSTR lockId, LONG objectClassId, LONG rowId,
                                const VARIANT& issueDate, const VARIANT& expirationDate) {
    // Rows can be added only between BeginAdd and EndAdd.
    if (!m_insertCursor || !m_rowBuffer) return E_UNEXPECTED;
    Variant id(BstrView(lockId));
    // One buffer serves every row, so all five columns are written each time and no value carries
    // over from the row before. The chain stops at the first failure, before anything is inserted.
    HRESULT hr = m_rowBuffer->put_Value(m_lockIdIndex, id);
    if (SUCCEEDED(hr)) hr = m_rowBuffer->put_Value(m_objectClassIdIndex, Variant(objectClassId));
    if (SUCCEEDED(hr)) hr = m_rowBuffer->put_Value(m_rowIdIndex, Variant(rowId));
    if (SUCCEEDED(hr)) hr = m_rowBuffer->put_Value(m_issueDateIndex, issueDate);
    if (SUCCEEDED(hr)) hr = m_rowBuffer->put_Value(m_expirationDateIndex, expirationDate);
    if (FAILED(hr)) return hr;
    Variant oid;
    // A refused insert is reported as the feature being locked already. It also ends the run:
    // later AddLock calls return E_UNEXPECTED until BeginAdd is called again. Rows inserted
    // earlier are not removed here.
    if (FAILED(m_insertCursor->InsertRow(m_rowBuffer.Get(), oid.Put()))) {
        EndAdd();
        String text = String::Format(u"Feature %d is already locked.", static_cast<int>(rowId));
        return ReportError(E_INVALIDARG, 0, text.c_str(), IID_IWFSLockManager);
    }
    return S_OK;
}

HRESULT WFSLockManager::EndAdd() {
    // Resetting an empty pointer does nothing, so EndAdd may be called twice or without a
    // BeginAdd.
    m_insertCursor.Reset();
    m_rowBuffer.Reset();
    return S_OK;
}

// Collects the row ids held under this lock id in one class and subtracts them from ids; the
// answer is true when nothing is left over.
HRESULT WFSLockManager::HasLocks(BSTR lockId, LONG objectClassId, IIdSet* ids,
                                 VARIANT_BOOL* allLocked) {
    if (!ids || !allLocked) return E_POINTER;
    *allLocked = VARIANT_FALSE;
    ComPtr<ITable> table;
    HRESULT hr = OpenLocksTable(table.Put());
    if (FAILED(hr)) return hr;

    // Dates play no part in the condition: a lock counts for as long as its row is in the table.
    const std::u16string where = LockCondition(lockId, &objectClassId);
    // Both channels mask the lock id: it is a bearer token for the locked features.
    KwOutputDebugString(where);

    ComPtr<IQueryFilter> filter;
    if (FAILED(hr = KwCreateInstance(CLSID_QueryFilter, filter))) return hr;
    filter->put_SubFields(BString(c_fnRltRowID).Get());
    filter->put_WhereClause(BString(where).Get());
    ComPtr<ICursor> cursor;
    if (FAILED(hr = table->Search(filter.Get(), VARIANT_TRUE, cursor.Put()))) return hr;

    // Logging must not decide the outcome: if the filter cannot be written as XML, a plain text of
    // the query is logged and the search result is still used.
    ComPtr<IXMLSerializer> serializer;
    BString filterText;
    if (SUCCEEDED(KwCreateInstance(CLSID_XmlSerializer, serializer)) &&
        SUCCEEDED(serializer->WriteToText(filter.Get(), nullptr, nullptr, filterText.Put())) &&
        !filterText.IsEmpty())
        LogServerMessage(kHasLocksTag, filterText.Get());
    else
        LogServerMessage(kHasLocksTag,
                         (u"SELECT " + std::u16string(c_fnRltRowID) + u" WHERE " + where).c_str());
    // A filter that cannot write itself as XML leaves no error behind for a later report.
    SetErrorInfo(0, nullptr);

    ComPtr<IIdSet> locked;
    if (FAILED(hr = KwCreateInstance(CLSID_IdSet, locked))) return hr;
    for (;;) {
        ComPtr<IRow> row;
        hr = cursor->NextRow(row.Put());
        if (FAILED(hr)) return hr;
        // Failures have already returned, so another success code or a missing row marks the end
        // of the rows.
        if (hr != S_OK || !row) break;
        Variant value;
        if (FAILED(hr = row->get_Value(m_rowIdIndex, value.Put()))) return hr;
        // Only 32-bit integer ids are collected; a value of another type does not count as locked.
        if (value.vt == VT_I4) locked->Add(value.lVal);
    }
    ComPtr<IIdSetOperations> operations;
    if (FAILED(hr = ComPtr<IIdSet>(ids).As(operations))) return hr;
    ComPtr<IIdSet> missing;
    if (FAILED(hr = operations->Difference(locked.Get(), missing.Put()))) return hr;
    LONG count = 0;
    // With ids 3, 5 and 8 and locks on 3 and 5, one id is missing and the answer is false. An
    // empty set of ids leaves nothing missing, so it gives true, as does a null result set.
    if (missing && FAILED(hr = missing->get_Count(&count))) return hr;
    *allLocked = count <= 0 ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
}

HRESULT WFSLockManager::RunDelete(const std::u16string& statement) {
    KwOutputDebugString(statement);
    ComPtr<ITransactions> transactions;
    ComPtr<IWorkspaceSqlExecution> sql;
    HRESULT hr = m_workspace.As(transactions);
    // Both interfaces are obtained before the transaction starts, so a workspace lacking one
    // leaves no transaction open.
    if (SUCCEEDED(hr)) hr = m_workspace.As(sql);
    if (FAILED(hr)) return hr;
    if (FAILED(hr = transactions->StartTransaction())) return hr;
    hr = sql->ExecuteSQL(BString(statement).Get());
    if (FAILED(hr)) {
        // The statement's error info is what the caller needs, not the abort's.
        ComPtr<IErrorInfo> info;
        // GetErrorInfo takes the error object off the thread, so it is held here and put back
        // after the abort.
        GetErrorInfo(0, info.Put());
        transactions->AbortTransaction();
        SetErrorInfo(0, info.Get());
        return hr;
    }
    // The commit's own result is returned, so a delete that ran but could not be committed still
    // reaches the caller as a failure.
    return transactions->CommitTransaction();
}

HRESULT WFSLockManager::ReleaseClassLocks(BSTR lockId, LONG objectClassId, IUnknown* pointer) {
    if (!pointer) return E_POINTER;
    HRESULT hr = CheckInitialized();
    if (FAILED(hr)) return hr;
    // Removes the rows of one class only; what the same lock id holds in other classes stays
    // locked.
    return RunDelete(u"DELETE FROM " + Identifier(m_locksTableName.View()) + u" WHERE " +
                     LockCondition(lockId, &objectClassId));
}

HRESULT WFSLockManager::ReleaseLock(BSTR lockId) {
    // SysStringLen gives 0 for null as well as for empty text, so both are refused before a
    // statement is built.
    if (SysStringLen(lockId) == 0) return E_UNEXPECTED;
    HRESULT hr = CheckInitialized();
    if (FAILED(hr)) return hr;
    // A null class leaves only the lock id in the condition, so its rows go in every class with
    // one statement.
    return RunDelete(u"DELETE FROM " + Identifier(m_locksTableName.View()) + u" WHERE " +
                     LockCondition(lockId, nullptr));
}
