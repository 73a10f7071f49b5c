// Versioned workspaces over data sources that run transactions: which workspaces answer the
// editing interfaces, edit sessions and operations, the save that meets another writer, and
// the database's clock.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>

#include "core/server_fault.h"
#include "gdb/versioned_workspace.h"
#include "gdb_test_support.h"

#include <gdal.h>
#include <ogr_api.h>

namespace {

namespace fs = std::filesystem;

// The test framework streams narrow text, so UTF-16 messages are converted before they go into a
// failure report.
std::string Text(const std::u16string& s) {
    return Utf16ToUtf8(s);
}

std::u16string LastError() {
    ComPtr<IErrorInfo> info;
    // By COM's contract GetErrorInfo hands over the thread's error object and clears the slot, so
    // a second call without a new error gives an empty text. Keep the result if it is needed
    // twice.
    if (GetErrorInfo(0, info.Put()) != S_OK || !info) return {};
    BString d;
    info->GetDescription(d.Put());
    return std::u16string(d.View());
}

// Counts through a connection of its own, opened for each call, so it sees only what has been
// committed to the file and nothing of a session still open in the workspace.
int CountNotes(const std::string& path) {
    GDALDatasetH ds =
        GDALOpenEx(path.c_str(), GDAL_OF_VECTOR | GDAL_OF_READONLY, nullptr, nullptr, nullptr);
    if (!ds) return -1;
    OGRLayerH r = GDALDatasetExecuteSQL(ds, "SELECT COUNT(*) FROM notes", nullptr, nullptr);
    // Stays -1 when the query gives no row, so a failed read cannot pass for an empty table.
    int n = -1;
    if (r) {
        OGRFeatureH f = OGR_L_GetNextFeature(r);
        if (f) n = OGR_F_GetFieldAsInteger(f, 0);
        OGR_F_Destroy(f);
        // The result layer belongs to the dataset and has to be given back before the dataset is
        // closed; the feature read from it goes first.
        GDALDatasetReleaseResultSet(ds, r);
    }
    GDALClose(ds);
    return n;
}

// Asks for the journal mode without setting one. SQLite records WAL in the file itself, so this
// separate connection reports what the workspace left behind. An empty text means the file or the
// query could not be read.
std::string JournalMode(const std::string& path) {
    GDALDatasetH ds =
        GDALOpenEx(path.c_str(), GDAL_OF_VECTOR | GDAL_OF_READONLY, nullptr, nullptr, nullptr);
    if (!ds) return "";
    OGRLayerH r = GDALDatasetExecuteSQL(ds, "PRAGMA journal_mode", nullptr, nullptr);
    std::string mode;
    if (r) {
        OGRFeatureH f = OGR_L_GetNextFeature(r);
        if (f) mode = OGR_F_GetFieldAsString(f, 0);
        OGR_F_Destroy(f);
        GDALDatasetReleaseResultSet(ds, r);
    }
    GDALClose(ds);
    return mode;
}

// Gives each test its own copy of the sample with an empty notes table, so edits never reach the
// shared file. Members are destroyed in reverse order: the interfaces are released before dir_,
// which holds the file they work on.
class WorkspaceEditingTest : public ::testing::Test {
  protected:
    void SetUp() override {
        path_ = dir_.Path() + "/edit.gpkg";
        fs::copy_file(gdb_test::SamplePath(), path_);
        ASSERT_EQ(KwOpenWorkspace(path_.c_str(), workspace_.Put()), S_OK);
        ASSERT_EQ(workspace_.As(edit_), S_OK);
        ASSERT_EQ(workspace_.As(sql_), S_OK);
        // The table is created outside any session and is therefore committed at once, which lets
        // CountNotes find it on another connection.
        ASSERT_EQ(Run("CREATE TABLE notes (n INTEGER)"), S_OK);
    }

    // Runs the statement on the workspace's own connection, so inside an edit session it becomes
    // part of what StopEditing saves or discards.
    HRESULT Run(const char* statement) {
        return sql_->ExecuteSQL(BString::FromUtf8(statement).Get());
    }

    TempDir dir_;
    std::string path_;
    ComPtr<IWorkspace> workspace_;
    ComPtr<IWorkspaceEdit> edit_;
    ComPtr<IWorkspaceSqlExecution> sql_;
};

TEST(VersionedWorkspace, WhoAnswersTheEditingInterfaces) {
    TempDir dir;
    const std::string writable = dir.Path() + "/w.gpkg";
    const std::string readOnly = dir.Path() + "/r.gpkg";
    const std::string geojson = dir.Path() + "/p.geojson";
    fs::copy_file(gdb_test::SamplePath(), writable);
    fs::copy_file(gdb_test::SamplePath(), readOnly);
    // The two copies hold the same data; the missing write permission alone makes the difference
    // between them.
    fs::permissions(readOnly, fs::perms::owner_read | fs::perms::group_read);
    // The temporary stream closes at the end of the statement, so the text is in the file before
    // the workspace opens it.
    std::ofstream(geojson) << R"({"type": "FeatureCollection", "features": []})";
    struct Case {
        std::string connection;
        // Each flag stands for a group of interfaces that must appear or be absent together:
        // versioned includes the row locks, and editable includes the multiuser session and the
        // transactions.
        bool versioned, editable, historical;
    } const cases[] = {
        {writable, true, true, false},
        {readOnly, true, false, false},  // versioned, but nobody can edit the file
        {KwHistoricalVersionConnection("v1", writable), true, false, true},
        {geojson, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.connection);
        ComPtr<IWorkspace> ws;
        ASSERT_EQ(KwOpenWorkspace(c.connection.c_str(), ws.Put()), S_OK);
        // As gives an empty pointer for an interface the object does not answer, so a caller can
        // learn what a workspace supports without trying an edit.
        EXPECT_EQ(static_cast<bool>(ws.As<IVersionedWorkspace>()), c.versioned);
        EXPECT_EQ(static_cast<bool>(ws.As<IRowLocks>()), c.versioned);
        EXPECT_EQ(static_cast<bool>(ws.As<IWorkspaceEdit>()), c.editable);
        EXPECT_EQ(static_cast<bool>(ws.As<IMultiuserWorkspaceEdit>()), c.editable);
        EXPECT_EQ(static_cast<bool>(ws.As<ITransactions>()), c.editable);
        ComPtr<IHistoricalVersion> historical = ws.As<IHistoricalVersion>();
        EXPECT_EQ(static_cast<bool>(historical), c.historical);
        if (historical) {
            BString name;
            historical->get_HistoricalName(name.Put());
            EXPECT_EQ(name.Utf8(), "v1");
        }
    }
    // A historical connection reads the same data.
    ComPtr<IWorkspace> ws;
    ASSERT_EQ(KwOpenWorkspace(KwHistoricalVersionConnection("v1", writable).c_str(), ws.Put()),
              S_OK);
    EXPECT_TRUE(gdb_test::OpenTable(ws.Get(), gpkg_fixture::kPoints));
}

TEST(VersionedWorkspace, OneDefaultVersion) {
    ComPtr<IWorkspace> ws = gdb_test::OpenSample();
    ComPtr<IVersionedWorkspace> versioned = ws.As<IVersionedWorkspace>();
    ASSERT_TRUE(versioned);
    ComPtr<IVersion> version;
    ASSERT_EQ(versioned->get_DefaultVersion(version.Put()), S_OK);
    BString name;
    version->get_VersionName(name.Put());
    EXPECT_EQ(name.Utf8(), "DEFAULT");
    ComPtr<IVersion> found;
    // The lookup ignores case: "default" finds the version that calls itself "DEFAULT".
    EXPECT_EQ(versioned->FindVersion(BString(u"default").Get(), found.Put()), S_OK);
    EXPECT_EQ(versioned->FindVersion(BString(u"other").Get(), found.Put()), E_INVALIDARG);
}

TEST_F(WorkspaceEditingTest, SaveCommitsAndDiscardRollsBack) {
    ASSERT_EQ(edit_->StartEditing(VARIANT_FALSE), S_OK);
    // The refused second start must leave the first session intact, because the insert and the
    // save below rely on it.
    EXPECT_EQ(edit_->StartEditing(VARIANT_FALSE), E_FAIL) << "one session at a time";
    ASSERT_EQ(Run("INSERT INTO notes VALUES (1)"), S_OK);
    // The count runs while the session's transaction is still open, and 0 differs from the -1 of a
    // failed read, so it shows isolation.
    EXPECT_EQ(CountNotes(path_), 0) << "others do not see an unsaved edit";
    ASSERT_EQ(edit_->StopEditing(VARIANT_TRUE), S_OK);
    EXPECT_EQ(CountNotes(path_), 1);

    ASSERT_EQ(edit_->StartEditing(VARIANT_FALSE), S_OK);
    ASSERT_EQ(Run("INSERT INTO notes VALUES (2)"), S_OK);
    ASSERT_EQ(edit_->StopEditing(VARIANT_FALSE), S_OK);
    // Row 1 from the first session remains and row 2 is gone, so discarding reaches back only to
    // the start of its own session.
    EXPECT_EQ(CountNotes(path_), 1);
    EXPECT_EQ(edit_->StopEditing(VARIANT_TRUE), E_FAIL) << "no session is open";
}

TEST_F(WorkspaceEditingTest, AnAbortedEditOperationUndoesOnlyItsEdits) {
    EXPECT_EQ(edit_->StartEditOperation(), E_FAIL) << "operations live inside a session";
    ASSERT_EQ(edit_->StartEditing(VARIANT_FALSE), S_OK);
    ASSERT_EQ(edit_->StartEditOperation(), S_OK);
    ASSERT_EQ(Run("INSERT INTO notes VALUES (1)"), S_OK);
    ASSERT_EQ(edit_->StopEditOperation(), S_OK);
    ASSERT_EQ(edit_->StartEditOperation(), S_OK);
    ASSERT_EQ(Run("INSERT INTO notes VALUES (2)"), S_OK);
    ASSERT_EQ(edit_->AbortEditOperation(), S_OK);
    // An operation left open is kept by the save.
    ASSERT_EQ(edit_->StartEditOperation(), S_OK);
    ASSERT_EQ(Run("INSERT INTO notes VALUES (3)"), S_OK);
    ASSERT_EQ(edit_->StopEditing(VARIANT_TRUE), S_OK);
    // Row 1 was kept by its operation, row 2 was undone, and row 3 was saved with its operation
    // still open, which leaves two.
    EXPECT_EQ(CountNotes(path_), 2);
}

TEST_F(WorkspaceEditingTest, AReaderNeverStopsASaveNorAWriterAReader) {
    // Reader and writer are separate workspaces on one file, next to the one the fixture holds, so
    // they meet as two clients would.
    ComPtr<IWorkspace> reader;
    ASSERT_EQ(KwOpenWorkspace(path_.c_str(), reader.Put()), S_OK);
    ComPtr<IWorkspace> writer;
    ASSERT_EQ(KwOpenWorkspace(path_.c_str(), writer.Put()), S_OK);
    ComPtr<IWorkspaceEdit> edit = writer.As<IWorkspaceEdit>();
    ASSERT_EQ(edit->StartEditing(VARIANT_FALSE), S_OK);
    ASSERT_EQ(writer.As<IWorkspaceSqlExecution>()->ExecuteSQL(
                  BString(u"INSERT INTO notes VALUES (7)").Get()),
              S_OK);
    ComPtr<ITable> table = gdb_test::OpenTable(reader.Get(), gpkg_fixture::kPoints);
    // The writer holds the database for writing: a reader reads what was saved, at once.
    ComPtr<ICursor> cursor;
    ASSERT_EQ(table->Search(gdb_test::Filter(u"fid > 0").Get(), VARIANT_TRUE, cursor.Put()), S_OK)
        << Text(LastError());
    ComPtr<IRow> row;
    // One row is fetched and the cursor stays alive until after the save, so the read is still
    // under way when the commit comes.
    ASSERT_EQ(cursor->NextRow(row.Put()), S_OK) << Text(LastError());
    // And the reader in the middle of its reading does not stop the save.
    EXPECT_EQ(edit->StopEditing(VARIANT_TRUE), S_OK) << Text(LastError());
    EXPECT_EQ(CountNotes(path_), 1);
    // WAL is what makes both directions possible: the writer appends to a log beside the database,
    // while a reader goes on with the state it began with.
    EXPECT_EQ(JournalMode(path_), "wal");
}

// A file that keeps its rollback journal: there a reader stands in the save's way.
class RollbackJournalTest : public WorkspaceEditingTest {
  protected:
    void SetUp() override {
        // Has to come before the base SetUp, which opens the file for the first time. Once a file
        // has been switched to WAL it stays so, and setting the variable later would not bring the
        // rollback journal back.
        setenv("OSTREL_SQLITE_JOURNAL_MODE", "keep", 1);
        WorkspaceEditingTest::SetUp();
    }
    // The environment belongs to the whole process, so a variable left set would change the tests
    // that run afterwards.
    void TearDown() override { unsetenv("OSTREL_SQLITE_JOURNAL_MODE"); }
};

// With a rollback journal a commit needs the database for itself, and a reader's shared lock
// prevents that. The test makes such a save fail, lets the reader go, reconciles, and saves the
// same edits again.
TEST_F(RollbackJournalTest, ASaveThatMeetsAnotherWriterCanBeReconciledAndRetried) {
    ASSERT_EQ(JournalMode(path_), "delete");
    // The short wait surrounds just the two opens below, so the save gives up after about 100 ms.
    setenv("OSTREL_SQLITE_BUSY_TIMEOUT_MS", "100", 1);
    ComPtr<IWorkspace> reader;
    ASSERT_EQ(KwOpenWorkspace(path_.c_str(), reader.Put()), S_OK);
    ComPtr<IWorkspace> writer;
    ASSERT_EQ(KwOpenWorkspace(path_.c_str(), writer.Put()), S_OK);
    unsetenv("OSTREL_SQLITE_BUSY_TIMEOUT_MS");
    ComPtr<IWorkspaceEdit> edit = writer.As<IWorkspaceEdit>();
    ComPtr<IVersionEdit> versionEdit = writer.As<IVersionEdit>();
    ASSERT_TRUE(edit && versionEdit);

    ASSERT_EQ(edit->StartEditing(VARIANT_FALSE), S_OK);
    ASSERT_EQ(writer.As<IWorkspaceSqlExecution>()->ExecuteSQL(
                  BString(u"INSERT INTO notes VALUES (7)").Get()),
              S_OK);
    {
        // Another connection in the middle of reading holds the database (a query: a whole
        // scan of a small table reads it in one batch and lets go at once).
        ComPtr<ITable> table = gdb_test::OpenTable(reader.Get(), gpkg_fixture::kPoints);
        // Cursor and row live only to the end of this block. Their release ends the read and frees
        // the lock, which the second save below depends on.
        ComPtr<ICursor> cursor;
        ASSERT_EQ(table->Search(gdb_test::Filter(u"fid > 0").Get(), VARIANT_TRUE, cursor.Put()),
                  S_OK);
        ComPtr<IRow> row;
        ASSERT_EQ(cursor->NextRow(row.Put()), S_OK);
        // Empties the error slot, so the text found after the failed save must come from that
        // save.
        SetErrorInfo(0, nullptr);
        // The conflict has a code of its own because the caller can act on it: the session and its
        // edits survive, unlike after a plain E_FAIL from a refused commit.
        EXPECT_EQ(edit->StopEditing(VARIANT_TRUE), GDB_E_SAVE_CONFLICT);
        EXPECT_FALSE(LastError().empty());
        VARIANT_BOOL editing = VARIANT_FALSE;
        edit->IsBeingEdited(&editing);
        EXPECT_EQ(editing, VARIANT_TRUE) << "the session waits for a reconcile and a new save";
    }
    // Starts as true so that the expected false has to be written by Reconcile.
    VARIANT_BOOL conflicts = VARIANT_TRUE;
    ASSERT_EQ(versionEdit->Reconcile(BString(u"DEFAULT").Get(), VARIANT_FALSE, VARIANT_TRUE,
                                     VARIANT_FALSE, VARIANT_TRUE, &conflicts),
              S_OK);
    EXPECT_EQ(conflicts, VARIANT_FALSE);
    ASSERT_EQ(edit->StopEditing(VARIANT_TRUE), S_OK) << Text(LastError());
    // The insert was not repeated, so the one row proves that the failed save kept the edit.
    EXPECT_EQ(CountNotes(path_), 1);
    EXPECT_EQ(versionEdit->Reconcile(nullptr, 0, 0, 0, 0, &conflicts), E_FAIL)
        << "no session to reconcile";
}

TEST_F(WorkspaceEditingTest, TransactionsNestAsSavepointsInASession) {
    ComPtr<ITransactions> transactions = workspace_.As<ITransactions>();
    // Without an edit session this is a transaction of its own, and aborting it takes the row back
    // at once.
    ASSERT_EQ(transactions->StartTransaction(), S_OK);
    ASSERT_EQ(Run("INSERT INTO notes VALUES (1)"), S_OK);
    ASSERT_EQ(transactions->AbortTransaction(), S_OK);
    EXPECT_EQ(CountNotes(path_), 0);
    EXPECT_EQ(edit_->StartEditing(VARIANT_FALSE), S_OK);
    ASSERT_EQ(transactions->StartTransaction(), S_OK);
    ASSERT_EQ(Run("INSERT INTO notes VALUES (2)"), S_OK);
    // Inside a session the commit closes only the inner level; the row still depends on how the
    // session ends.
    ASSERT_EQ(transactions->CommitTransaction(), S_OK);
    EXPECT_EQ(CountNotes(path_), 0) << "committed into the session, not yet saved";
    ASSERT_EQ(edit_->StopEditing(VARIANT_TRUE), S_OK);
    EXPECT_EQ(CountNotes(path_), 1);
    // The transaction is already closed and the session is over, so nothing is left to commit.
    EXPECT_EQ(transactions->CommitTransaction(), E_FAIL);
}

TEST_F(WorkspaceEditingTest, TheDatabaseClockIsUtc) {
    Variant now;
    ASSERT_EQ(workspace_.As<IDatabaseTime>()->get_CurrentDateTime(now.Put()), S_OK);
    ASSERT_EQ(now.vt, VT_DATE);
    // An automation date counts days from 30 December 1899, and 25569 is the number of days from
    // there to 1 January 1970. Unix time 86400 thus gives 1 + 25569 = 25570, which is 2 January
    // 1970.
    const double unixDays = static_cast<double>(std::time(nullptr)) / 86400.0 + 25569.0;
    // Five seconds are allowed between the two clock readings. A time zone error of one hour would
    // be 1/24 of a day, far beyond that.
    EXPECT_NEAR(now.date, unixDays, 5.0 / 86400.0);
}

TEST_F(WorkspaceEditingTest, TheRowLocksTableIsTheWorkspacesOwn) {
    ComPtr<IRowLocks> rowLocks = workspace_.As<IRowLocks>();
    BString name;
    // Opening never creates the table: before the first CreateLocksTable it is reported as not
    // found.
    EXPECT_EQ(rowLocks->OpenLocksTable(workspace_.Get(), name.Put()), GDB_E_TABLE_NOT_FOUND);
    ASSERT_EQ(rowLocks->CreateLocksTable(workspace_.Get(), name.Put()), S_OK);
    ASSERT_EQ(rowLocks->OpenLocksTable(workspace_.Get(), name.Put()), S_OK);
    ASSERT_EQ(rowLocks->CreateLocksTable(workspace_.Get(), name.Put()), S_OK) << "found again";
    VARIANT_BOOL locked = VARIANT_TRUE;
    EXPECT_EQ(rowLocks->IsLocksTableLocked(workspace_.Get(), &locked), S_OK);
    EXPECT_EQ(locked, VARIANT_FALSE);
    ComPtr<IWorkspace> other = gdb_test::OpenSample();
    // The locks belong to the workspace that answers the interface, so passing it a different one
    // is an argument error even though that one is valid.
    EXPECT_EQ(rowLocks->RefreshLocks(other.Get()), E_INVALIDARG) << "another workspace";

    // The table refuses a second row for one feature, whoever writes it.
    ComPtr<ITable> table = gdb_test::OpenTable(workspace_.Get(), "ostrel_row_locks");
    ASSERT_TRUE(table);
    ComPtr<ITableInsert> insert = table.As<ITableInsert>();
    ComPtr<IInsertCursor> cursor;
    ComPtr<IRowBuffer> buffer;
    ASSERT_EQ(insert->Insert(VARIANT_FALSE, cursor.Put()), S_OK);
    ASSERT_EQ(insert->CreateRowBuffer(buffer.Put()), S_OK);
    Variant now;
    workspace_.As<IDatabaseTime>()->get_CurrentDateTime(now.Put());
    // Values are set by field position. Position 0 is the object id, which the table assigns
    // itself and the buffer refuses.
    buffer->put_Value(1, Variant(u"{L}"));
    buffer->put_Value(2, Variant(LONG(3)));
    buffer->put_Value(3, Variant(LONG(9)));
    buffer->put_Value(4, now);
    buffer->put_Value(5, now);
    EXPECT_EQ(buffer->put_Value(0, Variant(LONG(1))), E_INVALIDARG)
        << "the object id is the table's";
    EXPECT_EQ(cursor->InsertRow(buffer.Get(), nullptr), S_OK);
    // The buffer still holds the values of the first insert, so this is the same key again and the
    // table's own constraint turns it down.
    EXPECT_EQ(cursor->InsertRow(buffer.Get(), nullptr), E_FAIL);
    // Expired at once: the maintenance removes it by the database's clock.
    ASSERT_EQ(rowLocks->RefreshLocks(workspace_.Get()), S_OK);
    LONG count = -1;
    // No filter is given, so every row counts: the one successful insert is there until
    // RefreshLocks removes it, and 0 is the expected rest.
    ASSERT_EQ(table->RowCount(nullptr, &count), S_OK);
    EXPECT_EQ(count, 0);
}

}  // namespace

TEST_F(WorkspaceEditingTest, ASaveTheDatabaseRefusesSaysSoWithoutTheDatabasesWords) {
    // A deferred key is checked at the commit: the save itself fails.
    ASSERT_EQ(Run("PRAGMA foreign_keys = ON"), S_OK);
    ASSERT_EQ(Run("CREATE TABLE parent (id INTEGER PRIMARY KEY)"), S_OK);
    ASSERT_EQ(Run("CREATE TABLE child (p INTEGER REFERENCES parent (id) "
                  "DEFERRABLE INITIALLY DEFERRED)"),
              S_OK);
    ASSERT_EQ(edit_->StartEditing(VARIANT_FALSE), S_OK);
    // No parent row 7 exists, yet the insert succeeds, because the deferred constraint is not
    // looked at until the commit.
    ASSERT_EQ(Run("INSERT INTO child VALUES (7)"), S_OK);
    // Forgets faults noted earlier, so the check after the save concerns this save alone.
    ClearServerFault();
    EXPECT_EQ(edit_->StopEditing(VARIANT_TRUE), E_FAIL);
    const std::u16string text = LastError();
    // The whole text is compared, so any words of the database added to it, such as the name of a
    // constraint, would fail the test.
    EXPECT_EQ(text, u"The edits cannot be saved.") << Text(text);
    // A refused key is the request's, not a fault of the server.
    EXPECT_EQ(NotedServerFault(), ServerFault::None);
    EXPECT_EQ(edit_->StopEditing(VARIANT_TRUE), E_FAIL) << "the session ended with the failure";
}
