// The workspace over one GDAL dataset: its tables (layers), their name objects and object class
// ids, and its SQL syntax.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "com/kw_object.h"
#include "core/bstring.h"
#include "gdb/table.h"
#include "gdb/versioned_workspace.h"
#include "gdb/workspace.h"
#include "gdb/where_rewrite.h"

class GDALDataset;
class OGRLayer;

namespace gdb {

class OgrTable;
class NameObject;
class GdalErrorScope;

// The editing interfaces (versioned workspace, edit session, transactions, SQL, clock, row
// locks) are answered only by a data source that can run transactions, those that write only
// when it is open for writing; the historical marker only by one opened as a historical
// version. Their code is in workspace_editing.cpp and
// row_locks.cpp.
class OgrWorkspace final
    : public KwObject<IWorkspace, IFeatureWorkspace, ISQLSyntax, IVersionedWorkspace, IVersion,
                      IHistoricalVersion, IVersionEdit, IWorkspaceEdit, IMultiuserWorkspaceEdit,
                      ITransactions, IWorkspaceSqlExecution, IDatabaseTime, IRowLocks,
                      IWorkspaceName> {
  public:
    // Opens a data source: for writing when it can run transactions and its file is writable,
    // else read-only; a historical-version connection (KwHistoricalVersionConnection) always
    // read-only. Fails with error info naming it.
    static HRESULT Open(const std::string& connection, ComPtr<OgrWorkspace>& out);
    OgrWorkspace();

    // IWorkspace
    HRESULT get_ConnectionString(BSTR* out) override;
    HRESULT get_DatasetNames(LONG datasetType, IEnumDatasetName** out) override;
    HRESULT get_PathName(BSTR* out) override;
    HRESULT get_Type(LONG* out) override;
    // IFeatureWorkspace
    HRESULT OpenTable(BSTR name, ITable** out) override;
    HRESULT OpenFeatureClass(BSTR name, IFeatureClass** out) override;
    // ISQLSyntax
    HRESULT GetSpecialCharacter(LONG code, BSTR* out) override;
    HRESULT ParseTableName(BSTR fullName, BSTR* database, BSTR* owner, BSTR* table) override;
    HRESULT ParseColumnName(BSTR fullName, BSTR* database, BSTR* owner, BSTR* table,
                            BSTR* column) override;
    HRESULT QualifyTableName(BSTR database, BSTR owner, BSTR table, BSTR* out) override;
    HRESULT QualifyColumnName(BSTR table, BSTR column, BSTR* out) override;
    HRESULT GetIdentifierCase(VARIANT_BOOL* caseSensitive) override;
    HRESULT GetStringComparisonCase(VARIANT_BOOL* caseSensitive) override;
    // IVersionedWorkspace, IVersion, IHistoricalVersion
    HRESULT get_DefaultVersion(IVersion** out) override;
    HRESULT FindVersion(BSTR name, IVersion** out) override;
    HRESULT get_VersionName(BSTR* out) override;
    HRESULT get_HistoricalName(BSTR* out) override;
    // IVersionEdit, IWorkspaceEdit, IMultiuserWorkspaceEdit
    HRESULT Reconcile(BSTR versionName, VARIANT_BOOL flag1, VARIANT_BOOL flag2, VARIANT_BOOL flag3,
                      VARIANT_BOOL flag4, VARIANT_BOOL* conflicts) override;
    HRESULT StartEditing(VARIANT_BOOL withUndoRedo) override;
    HRESULT StopEditing(VARIANT_BOOL saveEdits) override;
    HRESULT IsBeingEdited(VARIANT_BOOL* out) override;
    HRESULT StartEditOperation() override;
    HRESULT StopEditOperation() override;
    HRESULT AbortEditOperation() override;
    HRESULT SupportsMultiuserEditSessionMode(LONG mode, VARIANT_BOOL* supported) override;
    HRESULT StartMultiuserEditing(LONG mode) override;
    // ITransactions
    HRESULT StartTransaction() override;
    HRESULT CommitTransaction() override;
    HRESULT AbortTransaction() override;
    HRESULT InTransaction(VARIANT_BOOL* out) override;
    // IWorkspaceSqlExecution, IDatabaseTime
    HRESULT ExecuteSQL(BSTR statement) override;
    HRESULT get_CurrentDateTime(VARIANT* out) override;
    // IRowLocks
    HRESULT IsLocksTableLocked(IUnknown* workspace, VARIANT_BOOL* locked) override;
    HRESULT CreateLocksTable(IUnknown* workspace, BSTR* tableName) override;
    HRESULT OpenLocksTable(IUnknown* workspace, BSTR* tableName) override;
    HRESULT RefreshLocks(IUnknown* workspace) override;

    // IWorkspaceName: the workspace is its own name object, so that what opens it again finds
    // the open edit session.
    // (get_PathName is IWorkspace's.)
    HRESULT OpenWorkspace(IUnknown** out) override;

    // Whether the data source can run transactions (it is a versioned workspace).
    bool Transactional() const { return transactional_; }
    bool Historical() const { return !historicalName_.empty(); }
    bool ReadOnly() const { return readOnly_; }
    // Runs one statement without a result; the data source's message in *error on failure.
    bool RunStatement(const std::string& sql, std::string* error);
    // The first column of the first row of a query as text; false when the query fails.
    bool QueryText(const std::string& sql, std::string* value, std::string* error);
    // SQL giving the database's current UTC time as "YYYY-MM-DD HH:MM:SS.SSS".
    std::string NowSql() const;

    GDALDataset* Dataset() const { return dataset_.get(); }
    // Runs a query that only reads, as ExecuteSQL does; null on failure, the message in errors.
    // A statement that met another connection's change of the schema (an edit there re-makes
    // its triggers) has read nothing yet, and is run again.
    OGRLayer* ExecuteReadSql(const std::string& sql, const char* dialect, GdalErrorScope& errors);
    // A database that went away is opened again before the next statement runs outside a
    // transaction; NoteFailure marks it gone when a message says the connection is lost.
    void NoteFailure(const std::string& message);
    HRESULT EnsureConnected();
    // A statement of a local database that meets another connection's write lock waits for it
    // within the time the calling thread's request has left, instead of failing at once; one of
    // PostgreSQL (a wait for a lock included) is cancelled when that time is spent.
    void WaitWithinDeadline();
    // Whether the data source's own SQL is SQLite's (GeoPackage, SQLite).
    bool NativeSqlite() const { return nativeSqlite_; }
    bool IsGeoPackage() const { return geoPackage_; }
    bool IsPostgreSql() const { return postgres_; }
    // The SQL its searches are written in.
    SqlDialect Dialect() const {
        return nativeSqlite_ ? SqlDialect::Sqlite
                             : (postgres_ ? SqlDialect::PostgreSql : SqlDialect::Ogr);
    }
    const std::string& Connection() const { return connection_; }

    // The table of that name (without case), shared while anyone holds it.
    HRESULT OpenShared(std::u16string_view name, ComPtr<OgrTable>& out);
    // The one name object of a layer (exact layer name).
    HRESULT NameOf(const std::string& layerName, ComPtr<NameObject>& out);
    // The layer name matching name without case; empty when none.
    std::string FindLayerName(std::u16string_view name) const;
    LONG ObjectClassId(const std::string& layerName) const;
    // The GeoPackage R-tree of a table's geometry column; empty when there is none.
    std::string RtreeOf(const std::string& layerName, const std::string& geometryColumn) const;

    void Forget(OgrTable* table);
    void Forget(NameObject* name);

  protected:
    ~OgrWorkspace() override;
    void* FindInterface(REFIID iid) override;

  private:
    struct DatasetDeleter {
        void operator()(GDALDataset* ds) const;
    };
    void LoadCatalog();
    HRESULT CheckSelf(IUnknown* workspace);
    bool LocksTableExists();
    // Open transaction levels: the first the session's or a transaction's own database
    // transaction, the others savepoints.
    struct Level {
        bool session;           // opened by StartEditing
        bool operation;         // an edit operation (else a transaction)
        std::string savepoint;  // empty for the database transaction
    };
    HRESULT PushLevel(bool session, bool operation);
    void SetBusyWait(long ms);
    // Before the first write: the journal that lets readers read beside a writer.
    void PrepareToWrite();
    // The outermost level's database transaction. PostgreSQL's goes through the data library,
    // which otherwise wraps its own reads in transactions that would commit ours.
    bool BeginDatabaseTransaction(std::string* error);
    bool EndDatabaseTransaction(bool commit, std::string* error);
    HRESULT PopLevel(bool commit);

    std::unique_ptr<GDALDataset, DatasetDeleter> dataset_;
    std::string connection_;
    std::string source_;  // the data source the connection names, without markers
    bool nativeSqlite_ = false;
    bool geoPackage_ = false;
    bool postgres_ = false;
    LONG type_ = workspaceTypeFileSystem;
    std::vector<std::string> layers_;  // in the data source's order
    std::vector<std::pair<std::string, LONG>> classIds_;
    std::vector<std::string> rtrees_;
    bool transactional_ = false;
    bool readOnly_ = true;
    std::string historicalName_;
    std::vector<Level> levels_;
    bool connectionLost_ = false;
    bool journalChecked_ = false;
    // The wait in force (PostgreSQL: the statement bound, 0 none), -1 the database's own.
    long busyWaitMs_ = -1;
    long configuredBusyWaitMs_ = -1;  // OSTREL_SQLITE_BUSY_TIMEOUT_MS, -1 when not set
    // Earlier connections, kept open while result sets and layers of theirs may still be held.
    std::vector<std::unique_ptr<GDALDataset, DatasetDeleter>> retired_;
    int savepointCounter_ = 0;
    // Not owning: each object removes itself when it goes.
    std::vector<OgrTable*> openTables_;
    std::vector<NameObject*> names_;
};

// Double-quoted SQL identifier with inner quotes doubled.
std::string QuoteIdentifier(std::string_view name);

}  // namespace gdb
