// The feature-lock store against a real GeoPackage: the row-locks table refuses a second lock,
// dates come from the database, expiry, HasLocks, releases, many writers at once, and no lock
// id in clear in a log line.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

#include "classic/wfs_lock_manager_interface.h"
#include "com/errorinfo.h"
#include "com/factory.h"
#include "core/bstring.h"
#include "core/id_set.h"
#include "core/server_logger.h"
#include "core/variant.h"
#include "gdb/versioned_workspace.h"
#include "gdb/workspace.h"
#include "module/class_ids.h"
#include "module/exports.h"
#include "support/com_test_util.h"
#include "support/gpkg_fixture.h"
#include "support/temp_registry.h"

#include <gdal.h>
#include <ogr_api.h>

namespace {

// One minute as a fraction of a day, the unit of a VT_DATE: 1440 minutes make 1.0. Adding n *
// kMinute to a date moves it n minutes on.
constexpr double kMinute = 1.0 / 1440.0;

// Used to get UTF-16 error texts and lock ids into gtest's failure messages and into byte-wise
// comparisons.
std::string U8(std::u16string_view s) {
    return Utf16ToUtf8(s);
}

// The workspace of a GeoPackage, with its row-locks table created.
ComPtr<IWorkspace> OpenWithLocksTable(const std::string& path) {
    // The checks in this helper are EXPECT and not ASSERT, because a fatal gtest assertion needs a
    // void function. After a failure the helper runs on and may return an empty pointer.
    ComPtr<IWorkspace> ws;
    EXPECT_EQ(KwOpenWorkspace(path.c_str(), ws.Put()), S_OK);
    ComPtr<IRowLocks> rowLocks;
    EXPECT_EQ(ws.As(rowLocks), S_OK);
    BString name;
    // Must also succeed when the table is there already: the second-lock test calls this helper
    // twice on one path and still finds the first connection's rows in place.
    EXPECT_EQ(rowLocks->CreateLocksTable(ws.Get(), name.Put()), S_OK) << U8(ErrorText());
    return ws;
}

// The minutes become the manager's default validity, which GetExpirationDate falls back on when it
// is asked for zero or a negative number of minutes.
ComPtr<IWFSLockManager> NewManager(IUnknown* workspace, LONG minutes = 5) {
    ComPtr<IWFSLockManager> manager;
    EXPECT_EQ(KwCreateInstance(CLSID_WFSLockManager, manager), S_OK);
    EXPECT_EQ(manager->Init(workspace, minutes), S_OK) << U8(ErrorText());
    return manager;
}

// An empty list gives an empty set, not a null pointer. HasLocks treats the two differently: the
// first is answered, the second is E_POINTER.
ComPtr<IIdSet> Ids(std::initializer_list<LONG> ids) {
    ComPtr<IIdSet> set;
    EXPECT_EQ(KwCreateInstance(CLSID_IdSet, set), S_OK);
    for (LONG id : ids) set->Add(id);
    return set;
}

// Wraps a raw day number so that it can be passed to AddLock as an expiry date. Tests use it to
// set dates that GetExpirationDate would not hand out, such as one in the past.
Variant Date(double value) {
    Variant v;
    v.vt = VT_DATE;
    v.date = value;
    return v;
}

// Rows of the table read straight from the file, past the platform.
int CountRows(const std::string& path, const std::string& where) {
    // Opens the file anew and read-only, so the count shows what has been committed to the file
    // and not what a manager believes it wrote.
    GDALDatasetH ds =
        GDALOpenEx(path.c_str(), GDAL_OF_VECTOR | GDAL_OF_READONLY, nullptr, nullptr, nullptr);
    if (!ds) return -1;
    std::string sql = "SELECT COUNT(*) FROM ostrel_row_locks";
    if (!where.empty()) sql += " WHERE " + where;
    OGRLayerH result = GDALDatasetExecuteSQL(ds, sql.c_str(), nullptr, nullptr);
    // Stays -1 unless the statement yields a row. A plain COUNT(*) yields one even for an empty
    // table, so 0 means no matching locks, while -1 means no result row at all, as with a GROUP BY
    // whose HAVING lets no group through.
    int n = -1;
    if (result) {
        OGRFeatureH f = OGR_L_GetNextFeature(result);
        if (f) n = OGR_F_GetFieldAsInteger(f, 0);
        OGR_F_Destroy(f);
        // The result set belongs to the dataset and has to be given back before the dataset is
        // closed.
        GDALDatasetReleaseResultSet(ds, result);
    }
    GDALClose(ds);
    return n;
}

// Gives each test a fresh GeoPackage with a locks table and one manager, seen through three
// interfaces of the same object. Lock writes through add_, Has asks through update_, and CountRows
// checks the outcome in the file.
class WFSLockManagerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Registration comes before the helpers, which create their objects by class id.
        ASSERT_EQ(vornDllRegisterServer(), S_OK);
        path_ = dir_.Path() + "/locks.gpkg";
        std::string error;
        ASSERT_TRUE(gpkg_fixture::WriteSample(path_, &error)) << error;
        workspace_ = OpenWithLocksTable(path_);
        manager_ = NewManager(workspace_.Get());
        // Both pointers come from manager_ itself, so the workspace given to Init serves them too
        // and no second Init is needed.
        ASSERT_EQ(manager_.As(add_), S_OK);
        ASSERT_EQ(manager_.As(update_), S_OK);
    }

    // Locks the rows of one class under lockId, valid for minutes from the database's now.
    HRESULT Lock(const OLECHAR* lockId, LONG classId, std::initializer_list<LONG> rows,
                 double minutes = 5) {
        Variant now, until;
        // Only now is used from this call. The expiry is worked out below from the minutes
        // parameter, because GetExpirationDate replaces negative minutes with the default and so
        // could not give an expired date.
        HRESULT hr = manager_->GetExpirationDate(1, now.Put(), until.Put());
        if (FAILED(hr)) return hr;
        if (FAILED(hr = add_->BeginAdd())) return hr;
        // With minutes = -1 the expiry lies one minute before now, so the row is written already
        // expired. On a refused row the helper returns that error without EndAdd, since the
        // refusal has ended the batch.
        for (LONG row : rows) {
            hr = add_->AddLock(BString(lockId).Get(), classId, row, now,
                               Date(now.date + minutes * kMinute));
            if (FAILED(hr)) return hr;
        }
        return add_->EndAdd();
    }

    // The call itself must succeed whatever the answer is: a missing lock is S_OK with
    // VARIANT_FALSE, not an error.
    bool Has(const OLECHAR* lockId, LONG classId, std::initializer_list<LONG> rows) {
        VARIANT_BOOL all = VARIANT_FALSE;
        EXPECT_EQ(update_->HasLocks(BString(lockId).Get(), classId, Ids(rows).Get(), &all), S_OK)
            << U8(ErrorText());
        return all == VARIANT_TRUE;
    }

    // Members are destroyed in reverse order, so the interface pointers declared further down are
    // released before the directory with their file and the registry go away.
    TempRegistry registry_;
    TempDir dir_;
    std::string path_;
    ComPtr<IWorkspace> workspace_;
    ComPtr<IWFSLockManager> manager_;
    ComPtr<IWFSLockManagerAdd> add_;
    ComPtr<IWFSLockManagerUpdate> update_;
};

// Init has two distinct refusals: a null workspace gives E_POINTER, and a workspace without the
// locks table gives E_UNEXPECTED with a text. The same manager is used afterwards to show what a
// failed Init leaves behind.
TEST_F(WFSLockManagerTest, InitNeedsTheLocksTable) {
    ComPtr<IWFSLockManager> manager;
    ASSERT_EQ(KwCreateInstance(CLSID_WFSLockManager, manager), S_OK);
    EXPECT_EQ(manager->Init(nullptr, 5), E_POINTER);

    const std::string bare = dir_.Path() + "/bare.gpkg";
    ASSERT_TRUE(gpkg_fixture::WriteSample(bare));
    ComPtr<IWorkspace> ws;
    ASSERT_EQ(KwOpenWorkspace(bare.c_str(), ws.Put()), S_OK);
    // Clears any error left by earlier calls, so the text compared below can only come from this
    // Init.
    SetErrorInfo(0, nullptr);
    EXPECT_EQ(manager->Init(ws.Get(), 5), E_UNEXPECTED);
    EXPECT_EQ(ErrorText(),
              u"Unable to find locks table name for published version. Can't initialize the "
              u"locks manager class.");
    // A manager whose Init failed refuses work instead of writing somewhere.
    ComPtr<IWFSLockManagerUpdate> update;
    ASSERT_EQ(manager.As(update), S_OK);
    EXPECT_EQ(update->ReleaseLock(BString(u"{X}").Get()), E_UNEXPECTED);
    Variant now, until;
    EXPECT_EQ(manager->GetExpirationDate(5, now.Put(), until.Put()), E_UNEXPECTED);
}

// A GUID in registry form has 32 hex digits, 4 hyphens and 2 braces, which makes the 38 characters
// checked here.
TEST_F(WFSLockManagerTest, NewLockIdsAreFreshGuids) {
    BString a, b;
    ASSERT_EQ(manager_->NewLockId(a.Put()), S_OK);
    ASSERT_EQ(manager_->NewLockId(b.Put()), S_OK);
    EXPECT_EQ(a.View().size(), 38u);
    EXPECT_EQ(a.View().front(), u'{');
    EXPECT_NE(a.View(), b.View());
    EXPECT_EQ(manager_->NewLockId(nullptr), E_POINTER);
}

// Lock ids are bearer tokens: every id draws its bits afresh from the system's random source, so
// no id tells anything about another (a seeded generator's state can be recovered from its output).
namespace lock_id_source {
// Plain globals, because a random source is a bare function pointer and cannot carry state. They
// are not atomic, so ids must be drawn on one thread while Counting is installed.
int g_draws = 0;
size_t g_bytes = 0;
HRESULT Counting(void* out, size_t count) {
    ++g_draws;
    g_bytes += count;
    return KwSystemRandomBytes(out, count);
}
// Gives the same byte everywhere, so the test can tell which bits of an id do not come from the
// source.
HRESULT Fixed(void* out, size_t count) {
    std::memset(out, 0xA5, count);
    return S_OK;
}
HRESULT Failing(void*, size_t) {
    return E_FAIL;
}
}  // namespace lock_id_source

TEST_F(WFSLockManagerTest, LockIdsComeFromTheSystemRandomSource) {
    using namespace lock_id_source;
    // The source in force is the kernel's.
    const KwRandomSource system = KwSetRandomSource(&Counting);
    // KwSetRandomSource returns the source it replaces, which is how the test learns what was in
    // force before.
    EXPECT_EQ(system, &KwSystemRandomBytes);
    // The counters outlive a test run, so they start from zero here, also when gtest repeats the
    // test in one process.
    g_draws = 0;
    g_bytes = 0;
    BString a, b;
    ASSERT_EQ(manager_->NewLockId(a.Put()), S_OK);
    ASSERT_EQ(manager_->NewLockId(b.Put()), S_OK);
    // Two ids must cost two draws of 16 bytes, 32 in all. A single draw would mean that one id's
    // bits were stretched or kept for the next.
    EXPECT_EQ(g_draws, 2);
    EXPECT_EQ(g_bytes, 32u);
    EXPECT_NE(a.View(), b.View());
    // Every bit of the id but the GUID form's version and variant is the source's.
    KwSetRandomSource(&Fixed);
    BString fixed;
    ASSERT_EQ(manager_->NewLockId(fixed.Put()), S_OK);
    // In the third group A5A5 becomes 45A5, as the version digit 4 replaces the top four bits. In
    // the fourth, A5 is binary 10100101 and already starts with the variant bits 10, so it stays
    // as it is.
    EXPECT_EQ(fixed.View(), u"{A5A5A5A5-A5A5-45A5-A5A5-A5A5A5A5A5A5}");
    // No source, no lock id: never a weaker one.
    KwSetRandomSource(&Failing);
    BString none;
    EXPECT_TRUE(FAILED(manager_->NewLockId(none.Put())));
    // The returned pointer shows that Failing was still installed when NewLockId failed, so the
    // failure came from the source. The call also takes the test's function out of use for later
    // tests.
    EXPECT_EQ(KwSetRandomSource(nullptr), &Failing);
}

TEST_F(WFSLockManagerTest, TheTableRefusesASecondLockOnALockedFeature) {
    // Rows 16 and 17 of class 5 are committed under {A} before the second connection opens, so
    // that manager can learn of them only from the table.
    ASSERT_EQ(Lock(u"{A}", 5, {16, 17}), S_OK) << U8(ErrorText());
    // Another connection, as another host worker would have: it meets the first at the table.
    ComPtr<IWorkspace> other = OpenWithLocksTable(path_);
    ComPtr<IWFSLockManager> otherManager = NewManager(other.Get());
    ComPtr<IWFSLockManagerAdd> otherAdd;
    ASSERT_EQ(otherManager.As(otherAdd), S_OK);
    Variant now, until;
    ASSERT_EQ(otherManager->GetExpirationDate(5, now.Put(), until.Put()), S_OK);

    // AddLock without BeginAdd is E_UNEXPECTED and writes nothing, even for a free row such as 18.
    EXPECT_EQ(otherAdd->AddLock(BString(u"{B}").Get(), 5, 18, now, until), E_UNEXPECTED);
    ASSERT_EQ(otherAdd->BeginAdd(), S_OK);
    EXPECT_EQ(otherAdd->AddLock(BString(u"{B}").Get(), 6, 17, now, until), S_OK)
        << "another class's row 17 is another feature";
    SetErrorInfo(0, nullptr);
    // A row that is taken gives E_INVALIDARG and names the feature, while a call outside a batch
    // gives E_UNEXPECTED. Callers can tell a conflict from a wrong call order by the code.
    EXPECT_EQ(otherAdd->AddLock(BString(u"{B}").Get(), 5, 17, now, until), E_INVALIDARG);
    EXPECT_EQ(ErrorText(), u"Feature 17 is already locked.");
    // The refusal ended the batch.
    EXPECT_EQ(otherAdd->AddLock(BString(u"{B}").Get(), 5, 19, now, until), E_UNEXPECTED);

    // Row 17 of class 5 still stands once, under {A}. The {B} row of class 6, accepted before the
    // refusal, stays in the table: ending the batch does not take back what it had already added
    // outside a caller's transaction.
    EXPECT_EQ(CountRows(path_, "ObjectClassID = 5 AND RowID = 17"), 1);
    EXPECT_EQ(CountRows(path_, "LockID = '{A}'"), 2);
    EXPECT_EQ(CountRows(path_, "LockID = '{B}'"), 1);
}

TEST_F(WFSLockManagerTest, ExpirationDatesComeFromTheMinutesOrTheDefault) {
    struct Case {
        LONG minutes;
        double expected;
    } const cases[] = {{10, 10}, {1440, 1440}, {0, 7}, {-3, 7}};
    ComPtr<IWFSLockManager> manager = NewManager(workspace_.Get(), 7);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.minutes);
        Variant now, until;
        ASSERT_EQ(manager->GetExpirationDate(c.minutes, now.Put(), until.Put()), S_OK);
        ASSERT_EQ(now.vt, VT_DATE);
        ASSERT_EQ(until.vt, VT_DATE);
        // Compares the difference and not the absolute dates, since now moves between cases. The
        // tolerance of 1e-9 days is about a tenth of a millisecond.
        EXPECT_NEAR(until.date - now.date, c.expected * kMinute, 1e-9);
    }
    Variant now;
    EXPECT_EQ(manager->GetExpirationDate(5, now.Put(), nullptr), E_POINTER);
}

// A workspace whose database clock stands at a date of our choosing; everything else is the
// real workspace's.
class FixedClockWorkspace final : public IDatabaseTime {
  public:
    // Neither argument is owned: the real workspace must outlive this object.
    FixedClockWorkspace(IUnknown* real, DATE date) : real_(real), date_(date) {}
    HRESULT QueryInterface(REFIID iid, void** out) override {
        // Intercepts the clock interface and passes other requests on, so a manager asking for the
        // locks table reaches the real workspace. The pointer goes out without AddRef, which is
        // harmless here because the counts below do not move.
        if (iid == IidOf<IDatabaseTime>()) {
            *out = static_cast<IDatabaseTime*>(this);
            return S_OK;
        }
        return real_->QueryInterface(iid, out);
    }
    // The object lives on the test's stack, so the counts are constants and Release does not
    // delete.
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }
    HRESULT get_CurrentDateTime(VARIANT* out) override {
        out->vt = VT_DATE;
        out->date = date_;
        return S_OK;
    }

  private:
    IUnknown* real_;
    DATE date_;
};

TEST_F(WFSLockManagerTest, DatesAreTheDatabasesNotTheProcesss) {
    DATE fixed = 0;
    ASSERT_TRUE(KwDateFromParts({2001, 2, 3, 4, 5, 6, 0}, &fixed));
    FixedClockWorkspace clock(workspace_.Get(), fixed);
    // Declared after clock, so the manager lets go of its references before the clock leaves the
    // stack.
    ComPtr<IWFSLockManager> manager = NewManager(&clock);
    Variant now, until;
    ASSERT_EQ(manager->GetExpirationDate(60, now.Put(), until.Put()), S_OK);
    // Exact equality is intended: the date must pass through unchanged, without a mix of the
    // process's time.
    EXPECT_EQ(now.date, fixed);
    EXPECT_NEAR(until.date, fixed + 60 * kMinute, 1e-9);

    // The real workspace's clock is the database's UTC clock.
    ComPtr<IDatabaseTime> database;
    ASSERT_EQ(workspace_.As(database), S_OK);
    Variant dbNow;
    ASSERT_EQ(database->get_CurrentDateTime(dbNow.Put()), S_OK);
    // Seconds since 1970 divided by 86400 give days. 25569 is the VT_DATE number of 1 January
    // 1970, as that scale counts from 30 December 1899. Agreement within five seconds rules out a
    // local time zone offset.
    const double unixDays = static_cast<double>(std::time(nullptr)) / 86400.0 + 25569.0;
    EXPECT_NEAR(dbNow.date, unixDays, 5.0 / 86400.0);
}

// Expired rows are removed by Refresh and not by the passing of time, so a caller has to run it
// before adding locks if old ones are not to stand in the way.
TEST_F(WFSLockManagerTest, RefreshRemovesExpiredLocksOnly) {
    ASSERT_EQ(Lock(u"{OLD}", 5, {1, 2}, -1), S_OK);  // expired a minute ago
    ASSERT_EQ(Lock(u"{NEW}", 5, {3}, 10), S_OK);
    // Before the maintenance the expired rows still stand in the table.
    EXPECT_EQ(CountRows(path_, ""), 3);
    ASSERT_EQ(manager_->Refresh(), S_OK);
    EXPECT_EQ(CountRows(path_, ""), 1);
    EXPECT_FALSE(Has(u"{OLD}", 5, {1}));
    EXPECT_TRUE(Has(u"{NEW}", 5, {3}));
    // An expired lock no longer holds: the feature can be locked again.
    EXPECT_EQ(Lock(u"{AGAIN}", 5, {1}), S_OK) << U8(ErrorText());
}

// The answer is true when the rows asked for are all held by this lock id in this class. One row
// that is free or held by another id makes the whole answer false.
TEST_F(WFSLockManagerTest, HasLocksAnswersForTheWholeIdSet) {
    ASSERT_EQ(Lock(u"{A}", 5, {1, 2, 3}), S_OK);
    ASSERT_EQ(Lock(u"{B}", 5, {4}), S_OK);
    ASSERT_EQ(Lock(u"it's", 6, {1}), S_OK);
    struct Case {
        const OLECHAR* lockId;
        LONG classId;
        std::initializer_list<LONG> ids;
        bool expected;
    } const cases[] = {
        {u"{A}", 5, {1, 2}, true},  {u"{A}", 5, {1, 2, 3}, true},
        {u"{A}", 5, {1, 4}, false},  // 4 is locked, but under another lock
        {u"{A}", 5, {}, true},      {u"{A}", 6, {1}, false},
        {u"{B}", 5, {4}, true},     {u"it's", 6, {1}, true},
        {u"it", 6, {1}, false},     {u"' OR '1'='1", 5, {1}, false},
        {u"{a}", 5, {1}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(U8(c.lockId));
        EXPECT_EQ(Has(c.lockId, c.classId, c.ids), c.expected);
    }
    // Preset to true, so a stale false from an earlier call cannot be mistaken for an answer.
    VARIANT_BOOL all = VARIANT_TRUE;
    EXPECT_EQ(update_->HasLocks(BString(u"{A}").Get(), 5, nullptr, &all), E_POINTER);
    EXPECT_EQ(update_->HasLocks(BString(u"{A}").Get(), 5, Ids({1}).Get(), nullptr), E_POINTER);
}

// Sets up six rows: two for {A} in class 5, one for {A} in class 6, one for {B}, and two in class
// 7 whose ids differ by a quote. The counts below are followed from there.
TEST_F(WFSLockManagerTest, ReleaseByLockIdAndByClass) {
    ASSERT_EQ(Lock(u"{A}", 5, {1, 2}), S_OK);
    ASSERT_EQ(Lock(u"{A}", 6, {1}), S_OK);
    ASSERT_EQ(Lock(u"{B}", 5, {3}), S_OK);
    ASSERT_EQ(Lock(u"x'y", 7, {1}), S_OK);
    ASSERT_EQ(Lock(u"x", 7, {2}), S_OK);

    int anything = 0;
    EXPECT_EQ(update_->ReleaseClassLocks(BString(u"{A}").Get(), 5, nullptr), E_POINTER);
    // The third argument must be non-null, but the method may not call through it: the address of
    // a plain int is enough here.
    ASSERT_EQ(update_->ReleaseClassLocks(BString(u"{A}").Get(), 5,
                                         reinterpret_cast<IUnknown*>(&anything)),
              S_OK);
    EXPECT_EQ(CountRows(path_, "LockID = '{A}'"), 1);
    EXPECT_TRUE(Has(u"{A}", 6, {1}));

    EXPECT_EQ(update_->ReleaseLock(BString(u"").Get()), E_UNEXPECTED);
    EXPECT_EQ(update_->ReleaseLock(nullptr), E_UNEXPECTED);
    // Six rows less the two released for class 5 leave four, so neither refused call above deleted
    // anything.
    EXPECT_EQ(CountRows(path_, ""), 6 - 2);

    ASSERT_EQ(update_->ReleaseLock(BString(u"{A}").Get()), S_OK);
    EXPECT_EQ(CountRows(path_, "LockID = '{A}'"), 0);
    EXPECT_EQ(CountRows(path_, "LockID = '{B}'"), 1);

    // A quote in the id is part of the id, not of the statement.
    ASSERT_EQ(update_->ReleaseLock(BString(u"x'y").Get()), S_OK);
    EXPECT_EQ(CountRows(path_, "ObjectClassID = 7"), 1);
    // An id that matches no row is still S_OK. Read as SQL it would match the whole table, yet the
    // two rows of {B} and x remain.
    ASSERT_EQ(update_->ReleaseLock(BString(u"' OR ''='").Get()), S_OK);
    EXPECT_EQ(CountRows(path_, ""), 2);
}

// Sixteen connections compete for the same eight rows in the same order. Whoever gets row 11 first
// gets the whole set, and the others must be refused at that row, with nothing of theirs left in
// the table.
TEST_F(WFSLockManagerTest, ManyWritersLockEachFeatureOnce) {
    constexpr int kThreads = 16;
    const std::vector<LONG> rows = {11, 12, 13, 14, 15, 16, 17, 18};
    std::atomic<int> winners{0};
    // One slot per thread, sized before the threads start, so the workers write without a lock.
    std::vector<std::string> refusals(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            // Each its own connection, as separate host workers have.
            ComPtr<IWorkspace> ws;
            ASSERT_EQ(KwOpenWorkspace(path_.c_str(), ws.Put()), S_OK);
            ComPtr<IWFSLockManager> manager = NewManager(ws.Get());
            ComPtr<IWFSLockManagerAdd> add;
            ComPtr<ITransactions> transaction;
            ASSERT_EQ(manager.As(add), S_OK);
            ASSERT_EQ(ws.As(transaction), S_OK);
            BString id;
            ASSERT_EQ(manager->NewLockId(id.Put()), S_OK);
            Variant now, until;
            ASSERT_EQ(manager->GetExpirationDate(5, now.Put(), until.Put()), S_OK);
            // Runs before the transaction starts, so the removal of expired rows is not part of
            // what an abort would undo.
            ASSERT_EQ(manager->Refresh(), S_OK) << U8(ErrorText());
            // The collection's order: one transaction around the rows of a response.
            ASSERT_EQ(transaction->StartTransaction(), S_OK) << U8(ErrorText());
            ASSERT_EQ(add->BeginAdd(), S_OK);
            HRESULT hr = S_OK;
            for (LONG row : rows) {
                hr = add->AddLock(id.Get(), 5, row, now, until);
                if (FAILED(hr)) break;
            }
            if (SUCCEEDED(hr)) {
                // The batch is closed before the commit. Until that commit the rows are
                // provisional, so a winner is counted after it has succeeded.
                add->EndAdd();
                ASSERT_EQ(transaction->CommitTransaction(), S_OK) << U8(ErrorText());
                ++winners;
            } else {
                // Read on the worker's own thread, since COM keeps error information per thread,
                // and before the abort can put another error in its place.
                refusals[t] = U8(ErrorText());
                ASSERT_EQ(transaction->AbortTransaction(), S_OK);
            }
        });
    }
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(winners.load(), 1);
    int refused = 0;
    for (const std::string& r : refusals) {
        // An empty slot is the winner's. The other fifteen must hold the text for row 11, the
        // first row in the list.
        if (r.empty()) continue;
        ++refused;
        EXPECT_EQ(r, "Feature 11 is already locked.");
    }
    EXPECT_EQ(refused, kThreads - 1);
    EXPECT_EQ(CountRows(path_, ""), static_cast<int>(rows.size()));
    // The HAVING clause lets a group through only for a row locked twice. With no such group there
    // is no result row, and CountRows keeps its -1.
    EXPECT_EQ(CountRows(path_, "ObjectClassID = 5 GROUP BY RowID HAVING COUNT(*) > 1"), -1)
        << "no row is locked twice";
}

// Watches two outputs at once, the server log through a sink and the debug output on stderr, while
// a query and both kinds of release run with a known id.
TEST_F(WFSLockManagerTest, LockIdsNeverReachALogLineInClear) {
    const std::u16string secret = u"{5E3C1A55-0000-4000-8000-00000000BEEF}";
    ASSERT_EQ(Lock(secret.c_str(), 5, {1}), S_OK);
    std::vector<std::string> lines;
    ServerLogger::SetSink([&](int, const std::string& tag, int, const std::string& text) {
        lines.push_back(tag + " " + text);
    });
    const int threshold = ServerLogger::Threshold();
    // Raised for the duration of the test so that detailed lines reach the sink too. The old value
    // is put back below, as the logger is shared by the whole process.
    ServerLogger::SetThreshold(100);
    setenv("OSTREL_DEBUG_OUTPUT", "1", 1);
    testing::internal::CaptureStderr();
    EXPECT_TRUE(Has(secret.c_str(), 5, {1}));
    // The id has no rows in class 6, so this release deletes nothing and leaves the class 5 row
    // for ReleaseLock. The statement is still issued, which is what the output check needs.
    EXPECT_EQ(
        update_->ReleaseClassLocks(BString(secret).Get(), 6, reinterpret_cast<IUnknown*>(this)),
        S_OK);
    EXPECT_EQ(update_->ReleaseLock(BString(secret).Get()), S_OK);
    const std::string debugOutput = testing::internal::GetCapturedStderr();
    unsetenv("OSTREL_DEBUG_OUTPUT");
    ServerLogger::SetThreshold(threshold);
    // The sink holds a reference to the local vector lines, so it has to be removed before the
    // test returns.
    ServerLogger::SetSink({});

    // Drops the two braces, so an id printed without them would be found as well.
    const std::string clear = U8(secret.substr(1, 36));
    ASSERT_FALSE(lines.empty()) << "HasLocks logs its query";
    for (const std::string& line : lines) EXPECT_EQ(line.find(clear), std::string::npos) << line;
    // The masked form must be present, which shows that the statements were printed at all.
    // Without this check an empty output would pass the next line.
    EXPECT_NE(debugOutput.find("LockID = '***'"), std::string::npos) << debugOutput;
    EXPECT_EQ(debugOutput.find(clear), std::string::npos) << debugOutput;
}

}  // namespace
