/*
 * Checks two small COM objects: one that generates unique identifiers as text and one that
 * measures several running times at once. The timer reads its time from a clock function that can
 * be replaced, so the test moves a variable instead of waiting and can compare exact values.
 */
#include <gtest/gtest.h>

#include <set>

#include "com/factory.h"
#include "core/bstring.h"
#include "core/request_timer.h"
#include "core/uid_generator.h"
#include "core/variant.h"
#include "util/request_timer_clock.h"

namespace {

TEST(UidGenerator, GeneratesRegistryFormTexts) {
    ComPtr<IUid> uid;
    ASSERT_EQ(KwCreateInstance(CLSID_UidGenerator, uid), S_OK);
    std::set<std::u16string> seen;
    for (int i = 0; i < 20; ++i) {
        ASSERT_EQ(uid->Generate(), S_OK);
        Variant v;
        ASSERT_EQ(uid->get_Value(&v), S_OK);
        ASSERT_EQ(v.vt, VT_BSTR);
        std::u16string_view t = v.TextView();
        // The text is 36 characters plus two braces, so the dashes sit one place later than in a
        // bare GUID: at 9, 14, 19 and 24.
        ASSERT_EQ(t.size(), 38u);
        EXPECT_EQ(t[0], u'{');
        EXPECT_EQ(t[37], u'}');
        for (size_t k : {9u, 14u, 19u, 24u}) EXPECT_EQ(t[k], u'-');
        EXPECT_TRUE(seen.insert(std::u16string(t)).second);
    }
    ComPtr<IUid> other;
    KwCreateInstance(CLSID_UidGenerator, other);
    Variant v;
    uid->get_Value(&v);
    ASSERT_EQ(other->put_Value(v), S_OK);
    VARIANT_BOOL eq = VARIANT_FALSE;
    uid->Equals(other.Get(), &eq);
    EXPECT_EQ(eq, VARIANT_TRUE);
    EXPECT_EQ(other->FromString(BString(u"not a guid")), E_INVALIDARG);
    EXPECT_EQ(other->put_Value(Variant(LONG(1))), E_INVALIDARG);
}

double g_now = 0;
double FakeClock() {
    return g_now;
}

TEST(RequestTimer, MeasuresWithTheGivenClock) {
    // The clock is global, so it is set before the timer is created and put back with null at the
    // end.
    KwSetRequestTimerClock(&FakeClock);
    g_now = 1000;
    ComPtr<IRequestTimer> kept;
    ASSERT_EQ(KwCreateInstance(CLSID_RequestTimer, kept), S_OK);
    ComPtr<IRequestMeasurement> timer = kept.As<IRequestMeasurement>();
    ASSERT_TRUE(timer);
    LONG a = 0, b = 0;
    timer->Start(&a);
    g_now = 1250;
    timer->Start(&b);
    EXPECT_NE(a, b);
    EXPECT_GT(a, 0);
    double ms = 0;
    ASSERT_EQ(timer->Elapsed(a, &ms), S_OK);
    // The measurement began at 1000 and the clock is at 1250. Elapsed leaves it running, so Stop
    // at 1300 gives 300.
    EXPECT_EQ(ms, 250);
    g_now = 1300;
    ASSERT_EQ(timer->Stop(a, &ms), S_OK);
    EXPECT_EQ(ms, 300);
    // Stop ends the handle; using it again fails and sets the result to 0.
    EXPECT_EQ(timer->Stop(a, &ms), E_INVALIDARG);
    EXPECT_EQ(ms, 0);
    EXPECT_EQ(timer->Elapsed(12345, &ms), E_INVALIDARG);
    LONG active = 0;
    kept->get_ActiveCount(&active);
    // Only b is still running.
    EXPECT_EQ(active, 1);
    ASSERT_EQ(timer->Restart(b), S_OK);
    ASSERT_EQ(timer->Stop(b, nullptr), S_OK);
    KwSetRequestTimerClock(nullptr);
}

}  // namespace
