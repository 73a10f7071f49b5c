// Which database and system messages are the server's fault, how notes of them combine on a
// thread, and that a report of one notes it.
#include <gtest/gtest.h>

#include <thread>

#include "com/errorinfo.h"
#include "core/bstring.h"
#include "core/request_deadline.h"
#include "core/server_fault.h"
#include "gdb/gdb_error.h"

namespace {

// Each phrase has to be found inside a longer text: "database is locked" comes after
// "sqlite3_step() failed: " and PostgreSQL lines carry prefixes such as "ERROR:  " or "FATAL:  ".
// Locks, time-outs and lost servers give Unavailable, full or damaged storage gives Internal, and
// anything unrecognised, the empty text included, gives None.
TEST(ServerFault, MessagesOfTheServersSideAreClassified) {
    struct Case {
        const char* message;
        ServerFault fault;
    };
    const Case cases[] = {
        {"sqlite3_step() failed: database is locked", ServerFault::Unavailable},
        {"ERROR:  deadlock detected", ServerFault::Unavailable},
        {"ERROR:  canceling statement due to statement timeout", ServerFault::Unavailable},
        {"could not serialize access due to concurrent update", ServerFault::Unavailable},
        {"server closed the connection unexpectedly", ServerFault::Unavailable},
        {"FATAL:  terminating connection due to administrator command", ServerFault::Unavailable},
        {"could not connect to server: Connection refused", ServerFault::Unavailable},
        {"The database cannot be reached: no answer", ServerFault::Unavailable},
        {"FATAL:  the database system is starting up", ServerFault::Unavailable},
        {"sqlite3_step() failed: database or disk is full", ServerFault::Internal},
        {"write failed: No space left on device", ServerFault::Internal},
        {"disk I/O error", ServerFault::Internal},
        {"database disk image is malformed", ServerFault::Internal},
        // The request's own faults stay the request's.
        {"no such column: nmae", ServerFault::None},
        {"near \"FROM\": syntax error", ServerFault::None},
        {"UNIQUE constraint failed: ostrel_row_locks.ObjectClassID", ServerFault::None},
        {"", ServerFault::None},
    };
    for (const Case& c : cases) EXPECT_EQ(gdb::ServerFaultOf(c.message), c.fault) << c.message;
}

// A read that met another connection's schema change is run again; nothing else is.
TEST(ServerFault, SchemaChangesAreToldApart) {
    // The phrase counts wherever it stands and in either case: here it follows a statement's text
    // in lower case, in the next line it opens the message with a capital.
    EXPECT_TRUE(gdb::IsSchemaChange("sqlite3_prepare_v2(SELECT ...): database schema has changed"));
    EXPECT_TRUE(gdb::IsSchemaChange("Database schema has changed"));
    EXPECT_FALSE(gdb::IsSchemaChange("database is locked"));
    // The word "schema" alone is not enough, or a missing table of that name would pass for a
    // schema change.
    EXPECT_FALSE(gdb::IsSchemaChange("no such table: schema"));
}

// The steps build on each other: notes pile up on the thread until they are cleared, so each check
// depends on the reports before it.
TEST(ServerFault, AReportedFaultIsNotedUntilCleared) {
    // Notes outlive the code that made them, so one left by an earlier test on this thread has to
    // go first.
    ClearServerFault();
    EXPECT_EQ(NotedServerFaultStatus(), nullptr);
    // ReportError classifies the text it is given. A missing column is None, so the report leaves
    // no note.
    gdb::ReportError(E_FAIL, IID_IUnknown, "The query on 'x' failed: no such column: y");
    EXPECT_EQ(NotedServerFault(), ServerFault::None);
    gdb::ReportError(E_FAIL, IID_IUnknown, "The query on 'x' failed: database is locked");
    // Unavailable becomes "503". The conversion to a string compares the characters rather than
    // two pointers.
    EXPECT_EQ(std::u16string(NotedServerFaultStatus()), u"503");
    EXPECT_FALSE(NotedConnectionLost());
    // A fault retrying cannot cure outweighs one it may; not the other way round.
    NoteServerFault(ServerFault::Internal);
    // The second argument marks the connection as lost. It is kept apart from the fault: the
    // status stays at Internal's "500", yet the lost connection is recorded.
    NoteServerFault(ServerFault::Unavailable, true);
    EXPECT_EQ(std::u16string(NotedServerFaultStatus()), u"500");
    EXPECT_TRUE(NotedConnectionLost());
    // Notes are the thread's own.
    ServerFault other = ServerFault::Internal;
    // `other` starts as Internal, so None can only have come from the new thread's own notes. The
    // join makes its write visible here before the check.
    std::thread t([&] { other = NotedServerFault(); });
    t.join();
    EXPECT_EQ(other, ServerFault::None);
    ClearServerFault();
    EXPECT_EQ(NotedServerFault(), ServerFault::None);
    EXPECT_FALSE(NotedConnectionLost());
}

// The database's words go to the log only; the fault they tell of still reaches the status, and
// the client's text does not blame its request.
TEST(ServerFault, ADataSourceFailureIsNotedFromItsDetail) {
    // A null status stands for a detail that must leave no note.
    const struct {
        const char* detail;
        const char16_t* status;
    } cases[] = {
        {"sqlite3_step(): database is locked", u"503"},
        {"sqlite3_step(): database disk image is malformed", u"500"},
        {"no such column: nmae", nullptr},
    };
    for (const auto& c : cases) {
        // Without this the Internal noted for the second row would outweigh what follows, and the
        // third row would still see "500".
        ClearServerFault();
        gdb::ReportDataSourceFailure(E_FAIL, IID_IUnknown, "The data source cannot run the query.",
                                     "places", c.detail);
        const char16_t* status = NotedServerFaultStatus();
        // Both sides turn null into an empty string, so "no note" can be compared like a status.
        EXPECT_EQ(status ? std::u16string(status) : u"", c.status ? c.status : u"") << c.detail;
        ComPtr<IErrorInfo> info;
        ASSERT_EQ(GetErrorInfo(0, info.Put()), S_OK);
        BString text;
        info->GetDescription(text.Put());
        // Compares two truths: the caller's sentence must be missing exactly when a status is
        // expected. "database is locked" has to replace it; "no such column" has to keep it.
        EXPECT_EQ(text.View().find(u"cannot run the query") == std::u16string_view::npos,
                  c.status != nullptr)
            << c.detail;
        EXPECT_EQ(text.View().find(u"database"), std::u16string_view::npos) << c.detail;
    }
    ClearServerFault();
}

TEST(ServerFault, ARequestPastItsTimeLimitIsTheServersAndKnowsItsTimeLeft) {
    using namespace std::chrono_literals;
    // -1 ms means there is no limit. It is the answer both without a scope and inside a scope of 0
    // ms.
    EXPECT_EQ(RequestTimeLeft(), -1ms) << "no request armed";
    {
        RequestDeadlineScope unlimited(0ms);
        EXPECT_EQ(RequestTimeLeft(), -1ms);
    }
    ClearServerFault();
    // The unlimited scope has ended with its block, so this one is armed on its own. The two
    // seconds of slack below allow for a slow machine.
    RequestDeadlineScope scope(10s);
    EXPECT_GT(RequestTimeLeft(), 8s);
    EXPECT_LE(RequestTimeLeft(), 10s);
    // The report notes "503" even though almost all of the 10 s are left: it does not look at the
    // clock to decide the fault.
    ReportRequestDeadline();
    EXPECT_EQ(std::u16string(NotedServerFaultStatus()), u"503");
    EXPECT_FALSE(RequestEndedByItself()) << "a time-out is not the request's own end";
    ClearServerFault();
}

TEST(ServerFault, ARequestEndedForItsOwnReasonIsTheRequestsFault) {
    using namespace std::chrono_literals;
    // Ending a request while none is armed must not stick, neither now nor for the scope armed
    // below, which starts as not ended.
    EndRequest(u"unarmed");
    EXPECT_FALSE(RequestEndedByItself()) << "no request armed";
    ClearServerFault();
    RequestDeadlineScope scope(10s);
    EXPECT_FALSE(RequestEndedByItself());
    EndRequest(u"The answer is too large.");
    // Ending a request counts as its deadline having passed, though nearly 10 s remain, so code
    // that polls the deadline stops as well.
    EXPECT_TRUE(RequestDeadlinePassed());
    EXPECT_TRUE(RequestEndedByItself());
    // The same call noted "503" for a time-out; after EndRequest it must note nothing.
    ReportRequestDeadline();
    EXPECT_EQ(NotedServerFault(), ServerFault::None);
}

}  // namespace
