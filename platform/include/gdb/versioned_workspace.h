// Editing a workspace: versions, edit sessions and operations, workspace transactions, SQL
// statements, the database's clock and the row-locks table. A data source that can run
// transactions (a GeoPackage, SQLite, PostgreSQL) is a versioned workspace with one version: an
// edit session is a database transaction, an edit operation a savepoint inside it, and a save
// that meets another writer holding the database answers GDB_E_SAVE_CONFLICT (0x80041105).
#pragma once

#include <string>

#include "com/bstr.h"
#include "com/types.h"
#include "com/variant.h"
#include "gdb/table.h"

// Column names of the row-locks table. One row locks one feature: the table refuses a second
// row for the same object class id and row id.
inline constexpr OLECHAR c_fnRltLockID[] = u"LockID";
inline constexpr OLECHAR c_fnRltObjectClassID[] = u"ObjectClassID";
inline constexpr OLECHAR c_fnRltRowID[] = u"RowID";
inline constexpr OLECHAR c_fnRtlIssueDate[] = u"IssueDate";
inline constexpr OLECHAR c_fnRtlExpirationDate[] = u"ExpirationDate";

// Multi-user edit session modes.
enum MultiuserEditSessionMode : LONG {
    multiuserEditSessionVersioned = 0,
    multiuserEditSessionNonVersioned = 1,
};

struct IVersion : IUnknown {
    KW_IID("FDC87993-0702-465C-95C3-715F4AAFD5BD");
    virtual HRESULT get_VersionName(BSTR* out) = 0;
};

// Answered only by workspaces that can be edited in versions.
struct IVersionedWorkspace : IUnknown {
    KW_IID("1A945841-B381-11D1-9CE6-0000F8780619");
    // The one version of the data source (the workspace itself).
    virtual HRESULT get_DefaultVersion(IVersion** out) = 0;
    // The version of that name (without case); E_INVALIDARG with error info for another name.
    virtual HRESULT FindVersion(BSTR name, IVersion** out) = 0;
};

// Answered only by a workspace opened as a historical (read-only) version.
struct IHistoricalVersion : IUnknown {
    KW_IID("151D2CF7-E20B-407D-9E03-98BD449AA4C5");
    virtual HRESULT get_HistoricalName(BSTR* out) = 0;
};

struct IVersionEdit : IUnknown {
    KW_IID("5D9EDDD2-9549-4778-BC30-DB190902C6E7");
    // Brings the open edit session up to date with the version before a save is tried again.
    // With one version there is nothing to merge: conflicts is always false. The four flags
    // are accepted as callers pass them. E_FAIL when no edit session is open.
    virtual HRESULT Reconcile(BSTR versionName, VARIANT_BOOL flag1, VARIANT_BOOL flag2,
                              VARIANT_BOOL flag3, VARIANT_BOOL flag4, VARIANT_BOOL* conflicts) = 0;
};

struct IWorkspaceEdit : IUnknown {
    KW_IID("995D5C92-15C6-11D2-89ED-006097AFF44E");
    // Starts the session's database transaction; E_FAIL when a session or a transaction is open.
    virtual HRESULT StartEditing(VARIANT_BOOL withUndoRedo) = 0;  // 3
    // Commits (save true) or rolls back the session, closing open edit operations the same way.
    // GDB_E_SAVE_CONFLICT when another writer holds the database: the session stays open so
    // that a reconcile and a new save can follow.
    virtual HRESULT StopEditing(VARIANT_BOOL saveEdits) = 0;  // 4
    virtual HRESULT IsBeingEdited(VARIANT_BOOL* out) = 0;     // 5
    // A savepoint inside the session; E_FAIL without a session.
    virtual HRESULT StartEditOperation() = 0;  // 6
    // Keeps the operation's edits in the session; E_FAIL when none is open.
    virtual HRESULT StopEditOperation() = 0;  // 7
    // Undoes the operation's edits.
    virtual HRESULT AbortEditOperation() = 0;  // 8
};

struct IMultiuserWorkspaceEdit : IUnknown {
    KW_IID("861573B8-DE0E-465A-90A9-1E5ABD99A8B5");
    virtual HRESULT SupportsMultiuserEditSessionMode(LONG mode, VARIANT_BOOL* supported) = 0;  // 3
    virtual HRESULT Reserved4() { return E_NOTIMPL; }
    // StartEditing for a supported mode; E_INVALIDARG for another.
    virtual HRESULT StartMultiuserEditing(LONG mode) = 0;  // 5
};

// Workspace transactions. Inside an edit session (or another transaction) a transaction is a
// savepoint; otherwise it takes the database for writing at once, waiting while another writer
// holds it, so that writers queue instead of failing halfway.
struct ITransactions : IUnknown {
    KW_IID("F05D9BC1-D03C-11D1-887F-0000F877762D");
    virtual HRESULT StartTransaction() = 0;
    virtual HRESULT CommitTransaction() = 0;
    virtual HRESULT AbortTransaction() = 0;
    virtual HRESULT InTransaction(VARIANT_BOOL* out) = 0;
};

struct IWorkspaceSqlExecution : IUnknown {
    KW_IID("D4803EE1-79F4-11D0-97FC-0080C7F79481");
    // Runs one statement that returns no rows; a failure carries the data source's message.
    virtual HRESULT ExecuteSQL(BSTR statement) = 0;
};

struct IDatabaseTime : IUnknown {
    KW_IID("6557F590-8A8E-4F2C-A910-4EAC2785F986");
    // VT_DATE: the database server's clock, in UTC.
    virtual HRESULT get_CurrentDateTime(VARIANT* out) = 0;
};

// The row-locks table of a versioned workspace. The workspace argument must be the workspace
// itself (E_INVALIDARG otherwise).
struct IRowLocks : IUnknown {
    KW_IID("C10C49D5-6B64-456C-95EB-64E57AF7F32E");
    virtual HRESULT Reserved3() { return E_NOTIMPL; }
    virtual HRESULT Reserved4() { return E_NOTIMPL; }
    virtual HRESULT Reserved5() { return E_NOTIMPL; }
    // Whether the table is out of service for maintenance. Maintenance here is one statement
    // that other writers wait for, so the answer is false whenever the table exists.
    virtual HRESULT IsLocksTableLocked(IUnknown* workspace, VARIANT_BOOL* locked) = 0;  // 6
    // Creates the table (or finds it there) and gives its name; fails with the data source's
    // message when it cannot be created (a read-only file, no right to create tables).
    virtual HRESULT CreateLocksTable(IUnknown* workspace, BSTR* tableName) = 0;  // 7
    // The name of the existing table; GDB_E_TABLE_NOT_FOUND when there is none.
    virtual HRESULT OpenLocksTable(IUnknown* workspace, BSTR* tableName) = 0;  // 8
    // Maintenance: deletes the rows whose expiration date has passed by the database's clock.
    virtual HRESULT RefreshLocks(IUnknown* workspace) = 0;  // 9
};

// A row to be inserted: values by the table's field indexes.
struct IRowBuffer : IUnknown {
    KW_IID("E2D978F2-3595-45C2-88D4-F3F3BF0E8CA1");
    virtual HRESULT get_Fields(IFields** out) = 0;
    virtual HRESULT get_Value(LONG index, VARIANT* out) = 0;
    // E_INVALIDARG for an index outside the fields or a value the field cannot hold.
    virtual HRESULT put_Value(LONG index, const VARIANT& value) = 0;
};

struct IInsertCursor : IUnknown {
    KW_IID("3759C94E-98DE-4F24-AAB5-75C219B9E2A9");
    // Inserts the buffer's values as a new row (at once, whatever the buffering flag was); a
    // row the table refuses (a unique key taken, a missing value) fails with its message.
    virtual HRESULT InsertRow(IRowBuffer* buffer, VARIANT* oid) = 0;
    virtual HRESULT Flush() = 0;
};

struct ITableInsert : IUnknown {
    KW_IID("D4C2BE91-C50C-11D1-8876-0000F877762D");
    virtual HRESULT Insert(VARIANT_BOOL useBuffering, IInsertCursor** out) = 0;
    virtual HRESULT CreateRowBuffer(IRowBuffer** out) = 0;
};

// The connection text that opens dataSource read-only as the historical version of that name
// (KwOpenWorkspace and every platform object that opens data take it).
std::string KwHistoricalVersionConnection(const std::string& versionName,
                                          const std::string& dataSource);
// The connection text that opens dataSource for reading only, for a service that never edits:
// SQLite connections opened for update take locks that make concurrent readers wait.
std::string KwReadOnlyConnection(const std::string& dataSource);
