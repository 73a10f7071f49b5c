// Ostrel::Transaction through the request road: the save retried after a reconcile while another
// connection holds the GeoPackage (with the pause between retries taken out), the retries given
// up after fifteen, and a service without transactions.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include "classic/wfs_lock_manager_interface.h"
#include "com/errorinfo.h"
#include "com/factory.h"
#include "core/bstring.h"
#include "core/output_buffer.h"
#include "core/variant.h"
#include "gdb/versioned_workspace.h"
#include "module/class_ids.h"
#include "gdb/cursor.h"
#include "gdb/query_filter.h"
#include "gdb/table.h"
#include "gdb/workspace.h"
#include "module/exports.h"
#include "service/ostrel.h"
#include "support/gpkg_fixture.h"
#include "support/service_fixture.h"

namespace {

using service_fixture::ServiceFixture;
using service_fixture::ServiceOptions;

// Runs body on a thread of its own and waits for it, so body may capture the caller's locals by
// reference. What body holds in its own locals is released before DllCanUnloadNow is called on the
// same thread. An ASSERT that fails in body returns from body only, and the call still follows.
void OnFreshThread(const std::function<void()>& body) {
    std::thread t([&] {
        body();
        DllCanUnloadNow();
    });
    t.join();
}

// Sends body as a request and returns the response text, written by the service through the stream
// interface and read back through the buffer interface of the same object.
std::string Answer(Ostrel& service, const std::string& body) {
    ComPtr<IStream> stream;
    ComPtr<IOutputBuffer> buffer;
    EXPECT_EQ(KwCreateInstance(CLSID_OutputBuffer, stream), S_OK);
    EXPECT_EQ(stream.As(buffer), S_OK);
    BString spill(service.NewSpillFilePath().View());
    EXPECT_EQ(buffer->Attach(nullptr, 4 << 20, spill.Get()), S_OK);
    BString request = BString::FromUtf8(body);
    // S_OK is expected for refused and failed transactions too; the tests tell them from
    // successful ones by the text of the answer alone.
    EXPECT_EQ(service.GetData(true, request.Get(), stream.Get()), S_OK);
    BString out;
    buffer->GetText(out.Put());
    return out.Utf8();
}

// The name is put in unescaped, so it must be plain text without markup characters. Each test uses
// a name of its own, by which CountRoads later finds the row.
std::string InsertRoad(const std::string& name) {
    return "<wfs:Transaction service='WFS' version='1.1.0' xmlns:wfs='http://www.opengis.net/wfs'"
           " xmlns:gml='http://www.opengis.net/gml' xmlns:vorn='http://www.ostrel.org/wfs/app'>"
           "<wfs:Insert><vorn:roads><vorn:name>" +
           name +
           "</vorn:name><vorn:lanes>2</vorn:lanes></vorn:roads></wfs:Insert></wfs:Transaction>";
}

// The pause of the save retries: counts calls, and lets the other connection go at the call
// numbered releaseAt.
int g_sleeps = 0;
// Zero means never: the counter is raised before it is compared, so the first call is already
// number 1.
int g_releaseAt = 0;
// Called from inside the service's save, in the middle of a request. It may refer to locals of the
// test, so they must outlive that request, and TearDown clears it.
std::function<void()> g_release;
// Returns at once instead of waiting. With the real pause, fifteen retries of 3000 ms would take
// 45 seconds.
void CountingSleep(unsigned milliseconds) {
    EXPECT_EQ(milliseconds, 3000u);
    if (++g_sleeps == g_releaseAt && g_release) g_release();
}

// Gives each test its own copy of the sample data and puts CountingSleep in place of the pause.
// The tests make their requests on a separate thread and count the rows after it has ended.
class TransactionTest : public ::testing::Test {
  protected:
    void SetUp() override {
        path_ = fixture_.TempPath() + "/edit.gpkg";
        ASSERT_TRUE(gpkg_fixture::WriteSample(path_));
        // The function is set for the whole class Ostrel, not for one service, so the former one
        // is kept and put back in TearDown; otherwise later tests in the process would go on with
        // the counter.
        old_ = Ostrel::SetTransactionSleep(&CountingSleep);
        g_sleeps = 0;
        g_releaseAt = 0;
        g_release = nullptr;
    }
    void TearDown() override {
        Ostrel::SetTransactionSleep(old_);
        g_release = nullptr;
    }

    // A service over the copy, with a short wait for a busy database.
    void WithService(bool transactions, const std::function<void(Ostrel&)>& body) {
        // The whole life of the service lies in this lambda: it is released when the lambda ends,
        // before OnFreshThread calls DllCanUnloadNow.
        OnFreshThread([&] {
            ServiceOptions options;
            options.data = path_;
            if (transactions)
                options.properties = {{"EnableTransactions", "true"},
                                      {"TransactionsWithoutLocks", "true"}};
            // Set only around the creation of the service. Connections opened later, such as the
            // one in Reader, don't find it, and it is removed before the ASSERT so that a failure
            // can't leave it behind for other tests.
            setenv("OSTREL_SQLITE_BUSY_TIMEOUT_MS", "50", 1);
            ComPtr<IUnknown> service;
            HRESULT hr = fixture_.CreateService(options, &service);
            unsetenv("OSTREL_SQLITE_BUSY_TIMEOUT_MS");
            ASSERT_EQ(hr, S_OK) << fixture_.LastError();
            body(*ServiceFixture::AsOstrel(service.Get()));
        });
    }

    // Counts through a connection of its own. The tests call it once the service's thread has
    // ended, so it sees what was saved and not the state of an open edit. The name must not
    // contain a single quote.
    LONG CountRoads(const std::string& name) {
        ComPtr<IWorkspace> ws;
        EXPECT_EQ(KwOpenWorkspace(path_.c_str(), ws.Put()), S_OK);
        ComPtr<ITable> table;
        EXPECT_EQ(ws.As<IFeatureWorkspace>()->OpenTable(BString(u"roads").Get(), table.Put()),
                  S_OK);
        ComPtr<IQueryFilter> filter;
        EXPECT_EQ(KwCreateInstance(CLSID_QueryFilter, filter), S_OK);
        filter->put_WhereClause(BString::FromUtf8("name = '" + name + "'").Get());
        // Starts at -1 so that a count that fails can't pass for the 0 some tests expect.
        LONG n = -1;
        EXPECT_EQ(table->RowCount(filter.Get(), &n), S_OK);
        return n;
    }

    ServiceFixture fixture_;
    std::string path_;
    // The pause function that was set before SetUp, for TearDown to restore.
    Ostrel::SleepFunction old_ = nullptr;
};

// Another connection in the middle of reading: the service's save meets it. (A query: a whole
// scan of a small table reads it in one batch and lets go at once.)
struct Reader {
    // Declared in this order so that plain destruction also lets go of the row first, then the
    // cursor, then the workspace, as Release does.
    ComPtr<IWorkspace> workspace;
    ComPtr<ICursor> cursor;
    ComPtr<IRow> row;
    explicit Reader(const std::string& path) {
        EXPECT_EQ(KwOpenWorkspace(path.c_str(), workspace.Put()), S_OK);
        ComPtr<ITable> table;
        // The reader is on places while the requests write to roads. They still collide, because
        // SQLite locks the database file and not single tables.
        EXPECT_EQ(
            workspace.As<IFeatureWorkspace>()->OpenTable(BString(u"places").Get(), table.Put()),
            S_OK);
        ComPtr<IQueryFilter> filter;
        EXPECT_EQ(KwCreateInstance(CLSID_QueryFilter, filter), S_OK);
        filter->put_WhereClause(BString(u"fid > 0").Get());
        EXPECT_EQ(table->Search(filter.Get(), VARIANT_TRUE, cursor.Put()), S_OK);
        // Only one row is fetched. The query stays unfinished, and with it the read that stands in
        // the way of the save.
        EXPECT_EQ(cursor->NextRow(row.Put()), S_OK);
    }
    // Ends the read early, while the object itself still exists. The cursor goes before the
    // workspace it came from.
    void Release() {
        row.Reset();
        cursor.Reset();
        workspace.Reset();
    }
};

// The save is blocked at first and pauses. Pauses 1 and 2 change nothing; during pause 3 the
// reader lets go, and the next try gets through, so the count stops at 3.
TEST_F(TransactionTest, ASaveThatMeetsAnotherWriterIsReconciledAndRetried) {
    WithService(true, [&](Ostrel& service) {
        Reader reader(path_);
        g_releaseAt = 3;
        g_release = [&] { reader.Release(); };
        std::string answer = Answer(service, InsertRoad("Retry Lane"));
        EXPECT_NE(answer.find("<wfs:totalInserted>1</wfs:totalInserted>"), std::string::npos)
            << answer;
        EXPECT_EQ(g_sleeps, 3) << "one pause before each reconcile";
    });
    // Exactly one row: the repeated tries must not insert the road again.
    EXPECT_EQ(CountRoads("Retry Lane"), 1);
}

// g_releaseAt keeps the 0 from SetUp, so the reader never lets go during the request and the
// retries run out.
TEST_F(TransactionTest, ASaveThatStaysBlockedGivesUpAfterFifteenRetries) {
    WithService(true, [&](Ostrel& service) {
        Reader reader(path_);
        std::string answer = Answer(service, InsertRoad("Never Road"));
        EXPECT_NE(answer.find("too busy processing other transactions"), std::string::npos)
            << answer;
        EXPECT_EQ(g_sleeps, 15);
        EXPECT_TRUE(fixture_.Logged(92021, "too busy"));
        reader.Release();
    });
    EXPECT_EQ(CountRoads("Never Road"), 0) << "nothing of the failed transaction is saved";
}

// Without the two properties that WithService sets for true, the same insert is answered with a
// refusal and writes nothing.
TEST_F(TransactionTest, AServiceWithoutTransactionsRefusesThem) {
    WithService(false, [&](Ostrel& service) {
        std::string answer = Answer(service, InsertRoad("Refused Road"));
        EXPECT_NE(answer.find("doesn't support transactions"), std::string::npos) << answer;
    });
    EXPECT_EQ(CountRoads("Refused Road"), 0);
}

// Here the block comes from a writer and is met when editing starts, not at the save as with
// Reader.
TEST_F(TransactionTest, AWriterHoldingTheDataKeepsTheSessionFromStarting) {
    WithService(true, [&](Ostrel& service) {
        // Another writer holds the database for as long as the session would wait for it.
        ComPtr<IWorkspace> other;
        ASSERT_EQ(KwOpenWorkspace(path_.c_str(), other.Put()), S_OK);
        ComPtr<ITransactions> hold = other.As<ITransactions>();
        ASSERT_TRUE(hold);
        ASSERT_EQ(hold->StartTransaction(), S_OK);
        std::string answer = Answer(service, InsertRoad("Blocked Road"));
        // Ended before the checks, so the database is free again when CountRoads opens it.
        hold->AbortTransaction();
        EXPECT_NE(answer.find("start editing operation failed"), std::string::npos) << answer;
        EXPECT_TRUE(fixture_.Logged(92025, "Failed to start multi user editing: ")) << answer;
        // The pauses belong to the retries of the save, and the request fails before it gets that
        // far.
        EXPECT_EQ(g_sleeps, 0);
    });
    EXPECT_EQ(CountRoads("Blocked Road"), 0);
}

// Builds an update of the name of a single road. The feature id joins class and row, so class 3
// and fid 1 give "F3__1". An empty lockId leaves the LockId element out altogether, which is how a
// client without a lock asks.
std::string UpdateRoad(LONG classId, LONG fid, const std::string& name, const std::string& lockId) {
    std::string id = "F" + std::to_string(classId) + "__" + std::to_string(fid);
    return "<wfs:Transaction service='WFS' version='1.1.0' xmlns:wfs='http://www.opengis.net/wfs'"
           " xmlns:gml='http://www.opengis.net/gml' xmlns:ogc='http://www.opengis.net/ogc'"
           " xmlns:vorn='http://www.ostrel.org/wfs/app'>" +
           (lockId.empty() ? "" : "<wfs:LockId>" + lockId + "</wfs:LockId>") +
           "<wfs:Update typeName='vorn:roads'><wfs:Property><wfs:Name>name</wfs:Name><wfs:Value>" +
           name + "</wfs:Value></wfs:Property><ogc:Filter><ogc:GmlObjectId gml:id='" + id +
           "'/></ogc:Filter></wfs:Update></wfs:Transaction>";
}

// Creates the service itself instead of through WithService, which would also set
// TransactionsWithoutLocks. Features 1 and 2 are put under one lock; feature 1 is then tried
// without a lock id, with a wrong one and with the right one.
TEST_F(TransactionTest, LockedFeaturesChangeOnlyWithTheirLockWhichIsThenReleased) {
    {
        // The row-locks table, as the pre-start check makes it.
        ComPtr<IWorkspace> ws;
        ASSERT_EQ(KwOpenWorkspace(path_.c_str(), ws.Put()), S_OK);
        BString name;
        // Made before the service is created, and the block closes this connection first.
        ASSERT_EQ(ws.As<IRowLocks>()->CreateLocksTable(ws.Get(), name.Put()), S_OK);
    }
    OnFreshThread([&] {
        ServiceOptions options;
        options.data = path_;
        options.properties = {{"EnableTransactions", "true"}};
        ComPtr<IUnknown> unknown;
        ASSERT_EQ(fixture_.CreateService(options, &unknown), S_OK) << fixture_.LastError();
        Ostrel& service = *ServiceFixture::AsOstrel(unknown.Get());

        ComPtr<ITable> roads;
        // The class id is taken from the service's own workspace, since it goes both into the
        // locks and into the feature ids of the requests.
        ASSERT_EQ(ComPtr<IUnknown>(service.VersionedWorkspace())
                      .As<IFeatureWorkspace>()
                      ->OpenTable(BString(u"roads").Get(), roads.Put()),
                  S_OK);
        LONG classId = -1;
        roads.As<IObjectClass>()->get_ObjectClassID(&classId);
        ComPtr<IWFSLockManager> locks;
        ASSERT_EQ(KwCreateInstance(CLSID_WFSLockManager, locks), S_OK);
        ASSERT_EQ(locks->Init(service.VersionedWorkspace(), 5), S_OK);
        Variant now, expires;
        ASSERT_EQ(locks->GetExpirationDate(10, now.Put(), expires.Put()), S_OK);
        ComPtr<IWFSLockManagerAdd> add = locks.As<IWFSLockManagerAdd>();
        // The new locks are added between BeginAdd and EndAdd. Both rows carry the same lock id,
        // so that the release can be checked on a feature no request has touched.
        ASSERT_EQ(add->BeginAdd(), S_OK);
        ASSERT_EQ(add->AddLock(BString(u"lock-a").Get(), classId, 1, now, expires), S_OK);
        ASSERT_EQ(add->AddLock(BString(u"lock-a").Get(), classId, 2, now, expires), S_OK);
        ASSERT_EQ(add->EndAdd(), S_OK);

        EXPECT_NE(Answer(service, UpdateRoad(classId, 1, "Taken", "")).find("another client"),
                  std::string::npos)
            << "no lock id";
        EXPECT_NE(Answer(service, UpdateRoad(classId, 1, "Taken", "lock-b"))
                      .find("include features that are not locked"),
                  std::string::npos)
            << "another lock id";
        std::string answer = Answer(service, UpdateRoad(classId, 1, "Held", "lock-a"));
        EXPECT_NE(answer.find("<wfs:totalUpdated>1</wfs:totalUpdated>"), std::string::npos)
            << answer;
        // Every row of the lock is gone, the one of the feature not edited as well.
        VARIANT_BOOL held = VARIANT_TRUE;
        // Asks about feature 2 only, as feature 1 is the one just edited. held starts as true, so
        // a call that leaves it unset can't look like a release.
        ComPtr<IIdSet> ids;
        ASSERT_EQ(KwCreateInstance(CLSID_IdSet, ids), S_OK);
        ids->Add(2);
        ASSERT_EQ(locks.As<IWFSLockManagerUpdate>()->HasLocks(BString(u"lock-a").Get(), classId,
                                                              ids.Get(), &held),
                  S_OK);
        EXPECT_EQ(held, VARIANT_FALSE);
        // Now anyone may change it.
        answer = Answer(service, UpdateRoad(classId, 2, "Free", ""));
        EXPECT_NE(answer.find("<wfs:totalUpdated>1</wfs:totalUpdated>"), std::string::npos)
            << answer;
    });
    // Both refused updates used the name "Taken", so one count covers them.
    EXPECT_EQ(CountRoads("Taken"), 0);
    EXPECT_EQ(CountRoads("Held"), 1);
    EXPECT_EQ(CountRoads("Free"), 1);
}

}  // namespace
