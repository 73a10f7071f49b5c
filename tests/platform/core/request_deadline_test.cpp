// The per-thread request deadline: armed, passed, cancelled, and confined to its thread.
#include "core/request_deadline.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "com/errorinfo.h"
#include "core/bstring.h"

namespace {

using namespace std::chrono_literals;

// Asks as a loop does, long enough for the check to read the clock.
bool PassedWithin(int calls) {
    for (int i = 0; i < calls; ++i)
        if (RequestDeadlinePassed()) return true;
    return false;
}

// Reads the text of this thread's last reported error, or an empty text if there is none.
// GetErrorInfo also clears the error, so a second call without a new report finds nothing.
std::u16string ErrorText() {
    ComPtr<IErrorInfo> info;
    if (GetErrorInfo(0, info.Put()) != S_OK || !info) return {};
    BString text;
    info->GetDescription(text.Put());
    return std::u16string(text.View());
}

TEST(RequestDeadline, PassesOnceItsTimeIsSpentAndStaysPassedUntilDisarmed) {
    EXPECT_FALSE(PassedWithin(100));  // no request on this thread
    {
        RequestDeadlineScope scope(50ms);
        EXPECT_FALSE(PassedWithin(100));
        // Together with the time already spent, 80 ms is well past the limit of 50 ms.
        std::this_thread::sleep_for(80ms);
        EXPECT_TRUE(PassedWithin(100));
        // Once the deadline is seen as passed, a single call is enough to get the answer again.
        EXPECT_TRUE(RequestDeadlinePassed());
        EXPECT_EQ(ReportRequestDeadline(), E_REQUEST_DEADLINE);
        EXPECT_EQ(ErrorText(), u"The request ran past its time limit.");
    }
    // Leaving the block disarmed the thread, so the spent deadline no longer counts.
    EXPECT_FALSE(PassedWithin(100));
    {
        RequestDeadlineScope none(0ms);  // no limit
        std::this_thread::sleep_for(20ms);
        EXPECT_FALSE(PassedWithin(100));
    }
}

TEST(RequestDeadline, CancellingEndsArmedRequestsOnEveryThreadOnly) {
    // A limit of 0 still arms the thread: its request never times out but can be cancelled.
    RequestDeadlineScope scope(0ms);
    // Both flags start at the opposite of the expected value, so a thread that never set them
    // would fail the test.
    bool otherArmed = false, otherUnarmed = true;
    std::thread other([&] {
        EXPECT_FALSE(PassedWithin(100));
        CancelAllRequests(true);
        otherUnarmed = PassedWithin(100);  // serves no request: nothing to end
        // Armed after the cancellation, and still ended by it: the cancelled state lasts until
        // it's switched off.
        RequestDeadlineScope own(0ms);
        otherArmed = PassedWithin(100);
    });
    // The join must come before the flags are read, since the other thread writes them.
    other.join();
    EXPECT_TRUE(otherArmed);
    EXPECT_FALSE(otherUnarmed);
    EXPECT_TRUE(PassedWithin(100));
    ReportRequestDeadline();
    EXPECT_EQ(ErrorText(), u"The request was cancelled: the server is stopping.");
    // The state reaches across threads, so leaving it on would end the requests of later tests.
    CancelAllRequests(false);
    RequestDeadlineScope fresh(0ms);
    EXPECT_FALSE(PassedWithin(100));
}

TEST(RequestDeadline, OneThreadsDeadlineIsNotAnothers) {
    RequestDeadlineScope scope(1ms);
    std::this_thread::sleep_for(20ms);
    ASSERT_TRUE(PassedWithin(100));
    bool other = true;
    std::thread t([&] {
        // Ten seconds can't run out during the check, so a true answer could come only from the
        // other thread's spent limit.
        RequestDeadlineScope own(10s);
        other = PassedWithin(100);
    });
    t.join();
    EXPECT_FALSE(other);
}

}  // namespace
