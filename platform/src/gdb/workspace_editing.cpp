// Editing a versioned workspace: its one version, edit sessions (a database transaction) with
// edit operations (savepoints), workspace transactions, SQL statements, the database's clock
// and the row-locks table.
#include <string>

#include "core/bstring.h"
#include "core/variant.h"
#include "gdb/field_descriptor.h"
#include "gdb/gdb_error.h"
#include "gdb/ogr_table.h"
#include "gdb/ogr_workspace.h"
#include "gdb/row_locks_table.h"

#include <ogrsf_frmts.h>

// The form OgrWorkspace::Open reads.
std::string KwHistoricalVersionConnection(const std::string& versionName,
                                          const std::string& dataSource) {
    // Plain joining in a fixed order: version "v1" of "a.gpkg" gives
    // "HISTORICAL_NAME=v1;DATABASE=a.gpkg".
    return "HISTORICAL_NAME=" + versionName + ";DATABASE=" + dataSource;
}

// READ_ONLY stands as a bare word with no value, ahead of the DATABASE key: "a.gpkg" gives
// "READ_ONLY;DATABASE=a.gpkg".
std::string KwReadOnlyConnection(const std::string& dataSource) {
    return "READ_ONLY;DATABASE=" + dataSource;
}

namespace gdb {

namespace {

constexpr const OLECHAR kDefaultVersion[] = u"DEFAULT";

// Tells a conflict with another writer from other failures by the database's message text. Callers
// use it to pick GDB_E_SAVE_CONFLICT, so a client can tell a retry from an error in the statement.
bool IsBusy(const std::string& message) {
    return IsWriteConflict(message);
}

HRESULT EditError(HRESULT hr, REFIID iid, const std::string& text) {
    return ReportError(hr, iid, text);
}

// A failure of the database under an edit: the client reads publicText, the log the database's
// own words; a full disk or a lost database still counts as the server's fault.
HRESULT EditFailure(HRESULT hr, REFIID iid, std::string_view publicText, const std::string& storage,
                    const std::string& detail) {
    // The fault is judged from detail, the database's own words, because publicText reads the same
    // whatever the cause was.
    if (const ServerFault fault = ServerFaultOf(detail); fault != ServerFault::None)
        NoteServerFault(fault);
    return ReportDataSourceFailure(hr, iid, publicText, storage, detail);
}

}  // namespace

// Runs a statement for its effect and discards any rows. Savepoints, the SQLite transaction
// statements, ExecuteSQL and the row-locks statements go through here. error may be null; when
// given, it is written only on failure.
bool OgrWorkspace::RunStatement(const std::string& sql, std::string* error) {
    if (FAILED(EnsureConnected())) {
        if (error) *error = "the database cannot be reached";
        return false;
    }
    // Done for every statement, since the SQL text is not examined to tell a read from a write.
    // QueryText, meant for reading, leaves this step out.
    PrepareToWrite();
    GdalErrorScope errors;
    OGRLayer* result = dataset_->ExecuteSQL(sql.c_str(), nullptr, nullptr);
    // A result set belongs to the dataset and has to be handed back even though its rows are not
    // wanted.
    if (result) dataset_->ReleaseResultSet(result);
    // ExecuteSQL also returns null for a successful statement without rows, such as an UPDATE, so
    // success is judged by the errors collected in the scope and not by the pointer.
    if (errors.HasError()) {
        NoteFailure(errors.Message());
        if (error) *error = errors.Message();
        return false;
    }
    return true;
}

// Reads the first field of the first row as text. Unlike RunStatement it needs a row: a null
// result or an empty one counts as failure. value may be null when only success matters, as in
// LocksTableExists.
bool OgrWorkspace::QueryText(const std::string& sql, std::string* value, std::string* error) {
    if (FAILED(EnsureConnected())) {
        if (error) *error = "the database cannot be reached";
        return false;
    }
    GdalErrorScope errors;
    OGRLayer* result = dataset_->ExecuteSQL(sql.c_str(), nullptr, nullptr);
    bool ok = result != nullptr;
    if (result) {
        OGRFeature* f = result->GetNextFeature();
        // The text must be copied here: GetFieldAsString returns a pointer that does not outlive
        // the feature destroyed below.
        if (f && value) *value = f->GetFieldAsString(0);
        if (!f) ok = false;
        OGRFeature::DestroyFeature(f);
        dataset_->ReleaseResultSet(result);
    }
    if (errors.HasError()) {
        NoteFailure(errors.Message());
        ok = false;
    }
    // A query that raised no GDAL error can still fail for want of a row, so that case gets a
    // message of its own.
    if (!ok && error) *error = errors.HasError() ? errors.Message() : "the query gave no row";
    return ok;
}

// An SQL expression, not a value: the database evaluates it when the statement runs. Both branches
// give UTC text in one layout, such as 2024-05-01 09:30:00.250, with the year first and fixed
// widths, so that comparing two such texts as strings orders them by time.
std::string OgrWorkspace::NowSql() const {
    return nativeSqlite_ ? "strftime('%Y-%m-%d %H:%M:%f', 'now')"
                         : "to_char(now() AT TIME ZONE 'UTC', 'YYYY-MM-DD HH24:MI:SS.MS')";
}

// IVersionedWorkspace, IVersion, IHistoricalVersion

HRESULT OgrWorkspace::get_DefaultVersion(IVersion** out) {
    if (!out) return E_POINTER;
    *out = static_cast<IVersion*>(this);
    // The caller receives a reference of its own and must release it, as COM requires of out
    // parameters.
    AddRef();
    return S_OK;
}

HRESULT OgrWorkspace::FindVersion(BSTR name, IVersion** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    // One version exists, so finding it comes down to comparing the name with DEFAULT; on a
    // mismatch *out stays null.
    if (!SameName(BstrView(name), kDefaultVersion))
        return EditError(E_INVALIDARG, IidOf<IVersionedWorkspace>(),
                         "The version '" + BstrToUtf8(name) + "' does not exist.");
    return get_DefaultVersion(out);
}

HRESULT OgrWorkspace::get_VersionName(BSTR* out) {
    if (!out) return E_POINTER;
    *out = SysAllocString(kDefaultVersion);
    return S_OK;
}

HRESULT OgrWorkspace::get_HistoricalName(BSTR* out) {
    if (!out) return E_POINTER;
    *out = SysAllocStringUtf8(historicalName_);
    return S_OK;
}

// Transaction levels

bool OgrWorkspace::BeginDatabaseTransaction(std::string* error) {
    // PostgreSQL goes through GDAL's transaction calls, other sources through SQL text.
    // EndDatabaseTransaction divides them the same way, and the two must stay matched.
    if (!postgres_)
        // Taking the database for writing at once queues writers instead of letting two of
        // them edit and then fail at the first write or at the save.
        return RunStatement(nativeSqlite_ ? "BEGIN IMMEDIATE TRANSACTION" : "BEGIN TRANSACTION",
                            error);
    GdalErrorScope errors;
    // FALSE asks GDAL not to emulate a transaction where the driver has no efficient one. dataset_
    // is used without a check here, so the connection must already stand; PushLevel sees to that.
    if (dataset_->StartTransaction(FALSE) == OGRERR_NONE) return true;
    NoteFailure(errors.Message());
    *error = errors.HasError() ? errors.Message() : "the transaction cannot start";
    return false;
}

bool OgrWorkspace::EndDatabaseTransaction(bool commit, std::string* error) {
    if (!postgres_)
        return RunStatement(commit ? "COMMIT TRANSACTION" : "ROLLBACK TRANSACTION", error);
    GdalErrorScope errors;
    const OGRErr err = commit ? dataset_->CommitTransaction() : dataset_->RollbackTransaction();
    // Both the return code and the error scope must be clean, so an error raised during the commit
    // counts as failure even if the call returned OGRERR_NONE.
    if (err == OGRERR_NONE && !errors.HasError()) return true;
    NoteFailure(errors.Message());
    *error = errors.HasError() ? errors.Message() : "the transaction cannot end";
    return false;
}

// Opens one level of the levels_ stack. The bottom level is the real database transaction and has
// an empty savepoint name; each level above it is a savepoint. A session, an operation in it and a
// transaction in that give BEGIN, then two savepoints. PopLevel relies on the empty name to tell
// the kinds apart.
HRESULT OgrWorkspace::PushLevel(bool session, bool operation) {
    const IID& iid = session ? IidOf<IWorkspaceEdit>() : IidOf<ITransactions>();
    if (readOnly_)
        return EditError(E_FAIL, iid,
                         Historical() ? "A historical version cannot be edited."
                                      : "The data source '" + connection_ +
                                            "' is open read-only and cannot be edited.");
    Level level{session, operation, {}};
    std::string error;
    bool started = false;
    if (levels_.empty()) {
        if (HRESULT hr = EnsureConnected(); FAILED(hr)) return hr;
        started = BeginDatabaseTransaction(&error);
    } else {
        // The counter is raised for each savepoint and not lowered in PopLevel, so nested levels
        // do not share a name and RELEASE or ROLLBACK TO hits the intended one.
        level.savepoint = "ostrel_savepoint_" + std::to_string(++savepointCounter_);
        started = RunStatement("SAVEPOINT " + level.savepoint, &error);
    }
    if (!started)
        return EditFailure(IsBusy(error) ? GDB_E_SAVE_CONFLICT : E_FAIL, iid,
                           IsBusy(error)
                               ? "Cannot start editing: another writer holds the database."
                               : "Cannot start editing the data source.",
                           connection_, error);
    // Recorded only once the database has accepted the level; a failed start leaves the stack
    // matching the database.
    levels_.push_back(std::move(level));
    return S_OK;
}

// Ends the innermost level. A savepoint is released or rolled back, and the bottom level commits
// or rolls back the whole transaction. Only a write conflict while committing a session leaves its
// level on the stack.
HRESULT OgrWorkspace::PopLevel(bool commit) {
    if (levels_.empty()) return E_FAIL;
    // A copy, because the level is still needed after pop_back has destroyed the stack's own
    // element.
    const Level level = levels_.back();
    const IID& iid = level.session ? IidOf<IWorkspaceEdit>() : IidOf<ITransactions>();
    std::string error;
    if (!level.savepoint.empty()) {
        levels_.pop_back();
        // ROLLBACK TO undoes the changes but keeps the savepoint itself, so a RELEASE has to
        // follow to remove it. If the rollback fails, the release is not tried.
        bool ok =
            commit ? RunStatement("RELEASE SAVEPOINT " + level.savepoint, &error)
                   : RunStatement("ROLLBACK TRANSACTION TO SAVEPOINT " + level.savepoint, &error) &&
                         RunStatement("RELEASE SAVEPOINT " + level.savepoint, &error);
        return ok ? S_OK
                  : EditFailure(E_FAIL, iid, "Cannot end the edit operation.", connection_, error);
    }
    if (!commit) {
        levels_.pop_back();
        return EndDatabaseTransaction(false, &error)
                   ? S_OK
                   : EditFailure(E_FAIL, iid, "Cannot discard the edits.", connection_, error);
    }
    // The level is popped after the commit and not before, so that the conflict case below can
    // leave an edit session open for another StopEditing.
    if (EndDatabaseTransaction(true, &error)) {
        levels_.pop_back();
        return S_OK;
    }
    if (IsBusy(error)) {
        // The database keeps the transaction: an edit session may reconcile and save again.
        // A plain transaction has no such road, so it is given up at once.
        if (!level.session) {
            levels_.pop_back();
            std::string ignored;
            EndDatabaseTransaction(false, &ignored);
        }
        return EditError(GDB_E_SAVE_CONFLICT, iid,
                         "The edits cannot be saved while another writer holds the database.");
    }
    // For other failures the level goes and the transaction is rolled back, so the next PushLevel
    // can begin afresh. The rollback's own error is dropped in favour of the commit's, which is
    // the one reported.
    levels_.pop_back();
    std::string ignored;
    EndDatabaseTransaction(false, &ignored);
    return EditFailure(E_FAIL, iid, "The edits cannot be saved.", connection_, error);
}

// IVersionEdit, IWorkspaceEdit, IMultiuserWorkspaceEdit

HRESULT OgrWorkspace::Reconcile(BSTR versionName, VARIANT_BOOL, VARIANT_BOOL, VARIANT_BOOL,
                                VARIANT_BOOL, VARIANT_BOOL* conflicts) {
    if (!conflicts) return E_POINTER;
    *conflicts = VARIANT_FALSE;
    // StartEditing refuses when any level is open, so a session sits at the bottom of the stack.
    // That is why the session checks look at front(), while the checks for operations and
    // transactions look at back().
    if (levels_.empty() || !levels_.front().session)
        return EditError(E_FAIL, IidOf<IVersionEdit>(), "No edit session is open.");
    // A null or empty name passes as the one version there is.
    if (SysStringLen(versionName) && !SameName(BstrView(versionName), kDefaultVersion))
        return EditError(E_INVALIDARG, IidOf<IVersionEdit>(),
                         "The version '" + BstrToUtf8(versionName) + "' does not exist.");
    // The session's transaction already sees the version as it is: one version has nothing to
    // merge, and the next save simply tries again.
    return S_OK;
}

HRESULT OgrWorkspace::StartEditing(VARIANT_BOOL) {
    if (!levels_.empty())
        return EditError(E_FAIL, IidOf<IWorkspaceEdit>(), "The workspace is being edited already.");
    return PushLevel(true, false);
}

HRESULT OgrWorkspace::StopEditing(VARIANT_BOOL saveEdits) {
    if (levels_.empty() || !levels_.front().session)
        return EditError(E_FAIL, IidOf<IWorkspaceEdit>(), "No edit session is open.");
    const bool save = saveEdits != VARIANT_FALSE;
    // Ends the levels still open inside the session, innermost first, before the session's own.
    // With a session, an operation and a transaction open, two savepoints end and then the
    // database transaction does.
    while (levels_.size() > 1) {
        HRESULT hr = PopLevel(save);
        // When saving, a failed inner level stops the save and leaves the session open. When
        // discarding, the failure does not matter, because the rollback of the outer transaction
        // drops those changes as well.
        if (FAILED(hr) && save) return hr;
    }
    return PopLevel(save);
}

HRESULT OgrWorkspace::IsBeingEdited(VARIANT_BOOL* out) {
    if (!out) return E_POINTER;
    *out = !levels_.empty() && levels_.front().session ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
}

HRESULT OgrWorkspace::StartEditOperation() {
    // Only the bottom level is checked, so an operation may start inside another operation or
    // transaction and becomes a further savepoint.
    if (levels_.empty() || !levels_.front().session)
        return EditError(E_FAIL, IidOf<IWorkspaceEdit>(), "No edit session is open.");
    return PushLevel(false, true);
}

HRESULT OgrWorkspace::StopEditOperation() {
    // The operation must be the innermost level: a transaction started inside it has to be
    // committed or aborted first. AbortEditOperation keeps the same rule.
    if (levels_.empty() || !levels_.back().operation)
        return EditError(E_FAIL, IidOf<IWorkspaceEdit>(), "No edit operation is open.");
    return PopLevel(true);
}

HRESULT OgrWorkspace::AbortEditOperation() {
    if (levels_.empty() || !levels_.back().operation)
        return EditError(E_FAIL, IidOf<IWorkspaceEdit>(), "No edit operation is open.");
    return PopLevel(false);
}

HRESULT OgrWorkspace::SupportsMultiuserEditSessionMode(LONG mode, VARIANT_BOOL* supported) {
    if (!supported) return E_POINTER;
    *supported = mode == multiuserEditSessionVersioned || mode == multiuserEditSessionNonVersioned
                     ? VARIANT_TRUE
                     : VARIANT_FALSE;
    return S_OK;
}

HRESULT OgrWorkspace::StartMultiuserEditing(LONG mode) {
    VARIANT_BOOL supported = VARIANT_FALSE;
    SupportsMultiuserEditSessionMode(mode, &supported);
    // VARIANT_TRUE is -1 and VARIANT_FALSE is 0, so the plain test works. Once accepted, the mode
    // is not kept: both modes open the same kind of session.
    if (!supported)
        return EditError(E_INVALIDARG, IidOf<IMultiuserWorkspaceEdit>(),
                         "The edit session mode " + std::to_string(mode) + " is not supported.");
    return StartEditing(VARIANT_FALSE);
}

// ITransactions

HRESULT OgrWorkspace::StartTransaction() {
    // With nothing open this begins a database transaction; within a session or operation it is a
    // savepoint, and committing it becomes lasting only when the bottom level commits.
    return PushLevel(false, false);
}

HRESULT OgrWorkspace::CommitTransaction() {
    // A plain transaction is a level with neither flag set. Checking both keeps this call from
    // ending a session or an operation, which have their own stop methods.
    if (levels_.empty() || levels_.back().session || levels_.back().operation)
        return EditError(E_FAIL, IidOf<ITransactions>(), "No transaction is open.");
    return PopLevel(true);
}

HRESULT OgrWorkspace::AbortTransaction() {
    if (levels_.empty() || levels_.back().session || levels_.back().operation)
        return EditError(E_FAIL, IidOf<ITransactions>(), "No transaction is open.");
    return PopLevel(false);
}

// True for any open level, so an edit session counts as well, whereas IsBeingEdited answers for
// sessions alone.
HRESULT OgrWorkspace::InTransaction(VARIANT_BOOL* out) {
    if (!out) return E_POINTER;
    *out = levels_.empty() ? VARIANT_FALSE : VARIANT_TRUE;
    return S_OK;
}

// IWorkspaceSqlExecution, IDatabaseTime

HRESULT OgrWorkspace::ExecuteSQL(BSTR statement) {
    // SysStringLen gives 0 for a null BSTR too, so null and empty statements are both turned away
    // here.
    if (SysStringLen(statement) == 0) return E_INVALIDARG;
    std::string error;
    std::string sql = BstrToUtf8(statement);
    // PostgreSQL folds bare names to lower case, so a column spelled Name would not be found
    // unquoted. With Name in the list, the rewrite turns a bare name into "Name". For other
    // sources the statement runs as written.
    if (postgres_) {
        // Statements name the columns of the row-locks table and of the open tables bare.
        std::vector<std::string> columns = RowLocksColumnNames();
        for (OgrTable* t : openTables_)
            for (const FieldSource& s : t->Sources()) columns.push_back(s.name);
        std::string rewritten;
        if (!RewriteSql92ForPostgreSql(sql, &columns, &rewritten, &error))
            return EditError(GDB_E_INVALID_SQL, IidOf<IWorkspaceSqlExecution>(),
                             "The statement failed: " + error);
        sql = std::move(rewritten);
    }
    if (!RunStatement(sql, &error))
        return EditError(IsBusy(error) ? GDB_E_SAVE_CONFLICT : GDB_E_INVALID_SQL,
                         IidOf<IWorkspaceSqlExecution>(), "The statement failed: " + error);
    return S_OK;
}

HRESULT OgrWorkspace::get_CurrentDateTime(VARIANT* out) {
    if (!out) return E_POINTER;
    // Leaves the variant as VT_EMPTY on failure; type and date are set only after the text has
    // been both read and parsed.
    VariantInit(out);
    std::string text, error;
    DATE date = 0;
    // The time comes from the database's clock, not this machine's, and is in UTC because NowSql
    // gives it so.
    if (!QueryText("SELECT " + NowSql(), &text, &error) || !DateFromLockText(text, &date))
        return EditError(E_FAIL, IidOf<IDatabaseTime>(),
                         "The database's time cannot be read: " + error);
    out->vt = VT_DATE;
    out->date = date;
    return S_OK;
}

// IRowLocks

HRESULT OgrWorkspace::CheckSelf(IUnknown* workspace) {
    if (!workspace) return E_POINTER;
    // The object has several interface bases, so the cast names one of them to give a definite
    // pointer for the identity check.
    if (!KwIsSameObject(workspace, static_cast<IWorkspace*>(this)))
        return EditError(E_INVALIDARG, IidOf<IRowLocks>(),
                         "The row locks of another workspace were asked for.");
    return S_OK;
}

bool OgrWorkspace::LocksTableExists() {
    std::string ignored;
    // COUNT(*) gives one row even for an empty table, so an existing table without locks still
    // passes the need for a row in QueryText. The count itself is not read.
    return QueryText("SELECT COUNT(*) FROM " + QuoteIdentifier(kRowLocksTableName), nullptr,
                     &ignored);
}

// For a table that exists the answer is VARIANT_FALSE; without one the call fails instead of
// answering.
HRESULT OgrWorkspace::IsLocksTableLocked(IUnknown* workspace, VARIANT_BOOL* locked) {
    HRESULT hr = CheckSelf(workspace);
    if (FAILED(hr)) return hr;
    if (!locked) return E_POINTER;
    *locked = VARIANT_FALSE;
    if (!LocksTableExists())
        return EditError(GDB_E_TABLE_NOT_FOUND, IidOf<IRowLocks>(),
                         "The workspace has no row-locks table.");
    return S_OK;
}

HRESULT OgrWorkspace::CreateLocksTable(IUnknown* workspace, BSTR* tableName) {
    HRESULT hr = CheckSelf(workspace);
    if (FAILED(hr)) return hr;
    if (!tableName) return E_POINTER;
    *tableName = nullptr;
    // An existing table is not an error: its name is returned, even from a read-only source. The
    // read-only check matters only when something must be created.
    if (!LocksTableExists()) {
        if (readOnly_)
            return EditError(GDB_E_NO_PRIVILEGE, IidOf<IRowLocks>(),
                             "The row-locks table cannot be created: the data source is open "
                             "read-only.");
        std::string error;
        // The index needs the table, so it comes second and is skipped when the first statement
        // fails.
        if (!RunStatement(RowLocksCreateSql(nativeSqlite_), &error) ||
            !RunStatement(RowLocksIndexSql(), &error))
            return EditError(GDB_E_NO_PRIVILEGE, IidOf<IRowLocks>(),
                             "The row-locks table cannot be created: " + error);
    }
    *tableName = SysAllocStringUtf8(kRowLocksTableName);
    return S_OK;
}

HRESULT OgrWorkspace::OpenLocksTable(IUnknown* workspace, BSTR* tableName) {
    HRESULT hr = CheckSelf(workspace);
    if (FAILED(hr)) return hr;
    if (!tableName) return E_POINTER;
    *tableName = nullptr;
    // Unlike CreateLocksTable, this does not create a missing table but reports it.
    if (!LocksTableExists())
        return EditError(GDB_E_TABLE_NOT_FOUND, IidOf<IRowLocks>(),
                         "The workspace has no row-locks table.");
    *tableName = SysAllocStringUtf8(kRowLocksTableName);
    return S_OK;
}

HRESULT OgrWorkspace::RefreshLocks(IUnknown* workspace) {
    HRESULT hr = CheckSelf(workspace);
    if (FAILED(hr)) return hr;
    if (readOnly_) return S_OK;  // nothing can have been locked here
    std::string error;
    // Expiry is judged inside the statement by the database's clock, so clients with differing
    // clocks agree. A lock that expires exactly now is removed too, while a NULL expiration
    // compares as unknown and its row stays.
    const std::string sql = "DELETE FROM " + QuoteIdentifier(kRowLocksTableName) + " WHERE " +
                            QuoteIdentifier(Utf16ToUtf8(c_fnRtlExpirationDate)) + " <= " + NowSql();
    if (!RunStatement(sql, &error))
        return EditError(IsBusy(error) ? GDB_E_SAVE_CONFLICT : E_FAIL, IidOf<IRowLocks>(),
                         "The expired row locks cannot be removed: " + error);
    return S_OK;
}

}  // namespace gdb
