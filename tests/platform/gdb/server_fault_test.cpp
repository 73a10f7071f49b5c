// Which database and system messages are the server's fault, how notes of them combine on a
// thread, and that a report of one notes it.
#include <gtest/gtest.h>

#include <thread>

#include "core/request_deadline.h"
#include "core/server_fault.h"
#include "gdb/gdb_error.h"

namespace {

TEST(ServerFault, MessagesOfTheServersSideAreClassified) {
    struct Case {
        const char* message;
        ServerFault fault;
    };
    const Case cases[] = {
        {"sqlite3_step() failed: database is locked", ServerFault::Unavailable},
        {"ERROR:  deadlock detected", ServerFault::Unavailable},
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

TEST(ServerFault, AReportedFaultIsNotedUntilCleared) {
    ClearServerFault();
    EXPECT_EQ(NotedServerFaultStatus(), nullptr);
    gdb::ReportError(E_FAIL, IID_IUnknown, "The query on 'x' failed: no such column: y");
    EXPECT_EQ(NotedServerFault(), ServerFault::None);
    gdb::ReportError(E_FAIL, IID_IUnknown, "The query on 'x' failed: database is locked");
    EXPECT_EQ(std::u16string(NotedServerFaultStatus()), u"503");
    EXPECT_FALSE(NotedConnectionLost());
    // A fault retrying cannot cure outweighs one it may; not the other way round.
    NoteServerFault(ServerFault::Internal);
    NoteServerFault(ServerFault::Unavailable, true);
    EXPECT_EQ(std::u16string(NotedServerFaultStatus()), u"500");
    EXPECT_TRUE(NotedConnectionLost());
    // Notes are the thread's own.
    ServerFault other = ServerFault::Internal;
    std::thread t([&] { other = NotedServerFault(); });
    t.join();
    EXPECT_EQ(other, ServerFault::None);
    ClearServerFault();
    EXPECT_EQ(NotedServerFault(), ServerFault::None);
    EXPECT_FALSE(NotedConnectionLost());
}

TEST(ServerFault, ARequestPastItsTimeLimitIsTheServersAndKnowsItsTimeLeft) {
    using namespace std::chrono_literals;
    EXPECT_EQ(RequestTimeLeft(), -1ms) << "no request armed";
    {
        RequestDeadlineScope unlimited(0ms);
        EXPECT_EQ(RequestTimeLeft(), -1ms);
    }
    ClearServerFault();
    RequestDeadlineScope scope(10s);
    EXPECT_GT(RequestTimeLeft(), 8s);
    EXPECT_LE(RequestTimeLeft(), 10s);
    ReportRequestDeadline();
    EXPECT_EQ(std::u16string(NotedServerFaultStatus()), u"503");
    EXPECT_FALSE(RequestEndedByItself()) << "a time-out is not the request's own end";
    ClearServerFault();
}

TEST(ServerFault, ARequestEndedForItsOwnReasonIsTheRequestsFault) {
    using namespace std::chrono_literals;
    EndRequest(u"unarmed");
    EXPECT_FALSE(RequestEndedByItself()) << "no request armed";
    ClearServerFault();
    RequestDeadlineScope scope(10s);
    EXPECT_FALSE(RequestEndedByItself());
    EndRequest(u"The answer is too large.");
    EXPECT_TRUE(RequestDeadlinePassed());
    EXPECT_TRUE(RequestEndedByItself());
    ReportRequestDeadline();
    EXPECT_EQ(NotedServerFault(), ServerFault::None);
}

}  // namespace
