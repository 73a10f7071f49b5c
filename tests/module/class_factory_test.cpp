// ClassFactory and SingletonClassFactory rules.
#include <gtest/gtest.h>

#include <thread>

#include "module/class_factory.h"
#include "module/module_state.h"
#include "test_classes.h"

namespace {

class ClassFactoryTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The counters are static and shared by the tests, so each test has to start them from
        // zero to compare with absolute numbers.
        LifeCounters::Reset();
        // Clears a throw that an earlier test may have left armed.
        Brittle::next = Brittle::Throw::kNothing;
    }
    ComPtr<IClassFactory> factory_ = ComPtr<IClassFactory>::Adopt(new ClassFactory<Greeter>());
};

TEST_F(ClassFactoryTest, FactoryInterfaces) {
    ComPtr<IUnknown> unknown;
    EXPECT_EQ(factory_->QueryInterface(IID_IUnknown, unknown.PutVoid()), S_OK);
    // COM identity: asking an object for IUnknown has to give the same pointer each time.
    EXPECT_EQ(static_cast<IUnknown*>(factory_.Get()), unknown.Get());
    // Starts as a non-null dummy so that the null check below proves the failed call cleared it.
    // The other tests use the same trick.
    void* out = reinterpret_cast<void*>(1);
    EXPECT_EQ(factory_->QueryInterface(IID_ISingleton, &out), E_NOINTERFACE);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(factory_->QueryInterface(IID_IUnknown, nullptr), E_POINTER);
    EXPECT_EQ(factory_->CreateInstance(nullptr, IID_IUnknown, nullptr), E_POINTER);
}

TEST_F(ClassFactoryTest, CallerHoldsTheOnlyReference) {
    ComPtr<IGreeter> g;
    ASSERT_EQ(factory_->CreateInstance(nullptr, IGreeter::kIid, g.PutVoid()), S_OK);
    // A result of 2 means the count was 1 before, so the factory kept no reference of its own. The
    // Release that follows restores the balance.
    EXPECT_EQ(g->AddRef(), 2u);
    g->Release();
    g.Reset();
    EXPECT_EQ(LifeCounters::destroyed.load(), 1);
}

// Under COM rules an aggregating caller may ask only for IUnknown, because the outer object needs
// the inner one's own unknown to control its lifetime. Any other interface is refused before an
// object is built.
TEST_F(ClassFactoryTest, AggregationOnlyWithIUnknown) {
    Outer* outer = new Outer();
    void* out = reinterpret_cast<void*>(1);
    EXPECT_EQ(factory_->CreateInstance(outer, IGreeter::kIid, &out), CLASS_E_NOAGGREGATION);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(LifeCounters::destroyed.load(), 0);  // nothing was built
    ASSERT_EQ(
        factory_->CreateInstance(outer, IID_IUnknown, reinterpret_cast<void**>(&outer->inner)),
        S_OK);
    // The inner unknown counts its own references, not the outer's.
    EXPECT_EQ(outer->inner->AddRef(), 2u);
    EXPECT_EQ(outer->inner->Release(), 1u);
    // Creating the inner object and counting on its unknown left the outer count alone. Releasing
    // the outer then destroys the inner object too.
    EXPECT_EQ(outer->refs.load(), 1);
    outer->Release();
    EXPECT_EQ(LifeCounters::destroyed.load(), 1);
}

// Greeter is built first and then asked for an interface it does not have. The factory must
// destroy it and bring the module lock count back to where it was, or the module would look in use
// for good.
TEST_F(ClassFactoryTest, FailedQueryDestroysTheObjectWithoutFinalRelease) {
    const LONG locks = ModuleLockCount.load();
    void* out = reinterpret_cast<void*>(1);
    EXPECT_EQ(factory_->CreateInstance(nullptr, IID_IClassFactory, &out), E_NOINTERFACE);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(LifeCounters::destroyed.load(), 1);
    EXPECT_EQ(LifeCounters::finalReleased.load(), 0);
    EXPECT_EQ(ModuleLockCount.load(), locks);
}

// C++ exceptions must not cross a COM call, so bad_alloc becomes E_OUTOFMEMORY and anything else
// E_FAIL. Each case goes through plain, aggregated and singleton creation, and the unchanged lock
// count at the end shows that failed constructions leave nothing behind.
TEST_F(ClassFactoryTest, ConstructionExceptionsBecomeHresults) {
    ClassFactory<Brittle> brittle;
    struct Case {
        Brittle::Throw what;
        HRESULT expected;
    } cases[] = {{Brittle::Throw::kBadAlloc, E_OUTOFMEMORY}, {Brittle::Throw::kOther, E_FAIL}};
    const LONG locks = ModuleLockCount.load();
    for (const Case& c : cases) {
        Brittle::next = c.what;
        void* out = reinterpret_cast<void*>(1);
        EXPECT_EQ(brittle.CreateInstance(nullptr, ICounter::kIid, &out), c.expected);
        EXPECT_EQ(out, nullptr);
        Outer* outer = new Outer();
        EXPECT_EQ(brittle.CreateInstance(outer, IID_IUnknown, &out), c.expected);
        outer->Release();
        SingletonClassFactory<Brittle> singleton;
        EXPECT_EQ(singleton.CreateInstance(nullptr, ICounter::kIid, &out), c.expected);
    }
    Brittle::next = Brittle::Throw::kNothing;
    EXPECT_EQ(ModuleLockCount.load(), locks);
}

TEST_F(ClassFactoryTest, LockServerCountsInTheModuleLockCount) {
    // Compared with a starting value and not with zero, since other live objects may already hold
    // locks.
    const LONG locks = ModuleLockCount.load();
    EXPECT_EQ(factory_->LockServer(TRUE), S_OK);
    EXPECT_EQ(ModuleLockCount.load(), locks + 1);
    EXPECT_EQ(factory_->LockServer(FALSE), S_OK);
    EXPECT_EQ(ModuleLockCount.load(), locks);
}

TEST_F(ClassFactoryTest, PendingFactoryRefusesEveryCreation) {
    ComPtr<IClassFactory> pending = ComPtr<IClassFactory>::Adopt(new PendingClassFactory());
    void* out = reinterpret_cast<void*>(1);
    EXPECT_EQ(pending->CreateInstance(nullptr, IID_IUnknown, &out), CLASS_E_CLASSNOTAVAILABLE);
    EXPECT_EQ(out, nullptr);
    // The null out pointer is reported ahead of the refusal.
    EXPECT_EQ(pending->CreateInstance(nullptr, IID_IUnknown, nullptr), E_POINTER);
}

// The per-thread singleton, with Greeter standing in for the name manager.
class SingletonTest : public ::testing::Test {
  protected:
    void SetUp() override { LifeCounters::Reset(); }
    // The instance belongs to the calling thread, so a call from inside a std::thread gives that
    // thread's own object.
    ComPtr<IGreeter> CreateOnThisThread() {
        ComPtr<IGreeter> g;
        EXPECT_EQ(factory_->CreateInstance(nullptr, IGreeter::kIid, g.PutVoid()), S_OK);
        return g;
    }
    // The release is asked of the factory, not of the instance, and concerns the calling thread
    // only. It expects S_OK even where the instance stays alive or there is none.
    void ReleaseThreadInstance() {
        ComPtr<ISingleton> s;
        ASSERT_EQ(factory_->QueryInterface(IID_ISingleton, s.PutVoid()), S_OK);
        EXPECT_EQ(s->ReleaseThreadInstance(), S_OK);
    }
    // Must stay declared above factory_: members are initialised in this order, and factory_
    // adopts this pointer. factory_ owns the object, so raw_ must not be deleted.
    SingletonClassFactory<Greeter>* raw_ = new SingletonClassFactory<Greeter>();
    ComPtr<IClassFactory> factory_ = ComPtr<IClassFactory>::Adopt(raw_);
};

TEST_F(SingletonTest, SameThreadSameInstance) {
    ComPtr<IGreeter> a = CreateOnThisThread(), b = CreateOnThisThread();
    EXPECT_EQ(a.Get(), b.Get());
    ComPtr<ICounter> c;
    ASSERT_EQ(factory_->CreateInstance(nullptr, ICounter::kIid, c.PutVoid()), S_OK);
    // Compares COM identity, because pointers to two interfaces of one object need not be equal.
    EXPECT_TRUE(KwIsSameObject(a.Get(), c.Get()));
    a.Reset();
    b.Reset();
    c.Reset();
    EXPECT_EQ(LifeCounters::destroyed.load(), 0);  // the factory still holds it
    ReleaseThreadInstance();
    EXPECT_EQ(LifeCounters::destroyed.load(), 1);
}

TEST_F(SingletonTest, RefusesAggregationAndUnknownInterfaces) {
    Outer* outer = new Outer();
    void* out = reinterpret_cast<void*>(1);
    EXPECT_EQ(factory_->CreateInstance(outer, IID_IUnknown, &out), CLASS_E_NOAGGREGATION);
    EXPECT_EQ(out, nullptr);
    outer->Release();
    // A failed first query leaves no instance behind.
    EXPECT_EQ(factory_->CreateInstance(nullptr, IID_IClassFactory, &out), E_NOINTERFACE);
    EXPECT_EQ(LifeCounters::destroyed.load(), 1);
    // Here the failed object does go through final release, unlike with the plain factory, where
    // the count stays 0.
    EXPECT_EQ(LifeCounters::finalReleased.load(), 1);
    ComPtr<IGreeter> g = CreateOnThisThread();
    ComPtr<IUnknown> asFactory;
    EXPECT_EQ(factory_->QueryInterface(IID_IClassFactory, asFactory.PutVoid()), S_OK);
    g.Reset();
    ReleaseThreadInstance();
}

TEST_F(SingletonTest, ReleaseOnlyWhenNobodyElseHoldsIt) {
    ComPtr<IGreeter> g = CreateOnThisThread();
    // Succeeds without destroying anything, because g still holds a reference.
    ReleaseThreadInstance();
    EXPECT_EQ(LifeCounters::destroyed.load(), 0);
    // Still the thread's instance.
    EXPECT_EQ(CreateOnThisThread().Get(), g.Get());
    g.Reset();
    ReleaseThreadInstance();
    EXPECT_EQ(LifeCounters::destroyed.load(), 1);
    // Nothing left: a second call does nothing, and a new request makes a new instance.
    ReleaseThreadInstance();
    ComPtr<IGreeter> fresh = CreateOnThisThread();
    fresh.Reset();
    ReleaseThreadInstance();
    EXPECT_EQ(LifeCounters::destroyed.load(), 2);
}

TEST_F(SingletonTest, TwoThreadsTwoInstances) {
    ComPtr<IGreeter> mine = CreateOnThisThread();
    IGreeter* theirs = nullptr;
    bool releasedMine = false;
    std::thread other([&] {
        ComPtr<IGreeter> g = CreateOnThisThread();
        theirs = g.Get();
        g.Reset();
        // This thread's release does not touch the main thread's instance.
        ReleaseThreadInstance();
        // A count of exactly 1 means that only this thread's instance has gone. A higher count
        // would mean that the main thread's was released too.
        releasedMine = LifeCounters::destroyed.load() != 1;
    });
    other.join();
    // theirs no longer points to a live object and is compared as an address only. mine was alive
    // the whole time, so the two objects cannot have shared an address.
    EXPECT_NE(theirs, mine.Get());
    EXPECT_FALSE(releasedMine);
    EXPECT_EQ(LifeCounters::destroyed.load(), 1);
    mine.Reset();
    ReleaseThreadInstance();
    EXPECT_EQ(LifeCounters::destroyed.load(), 2);
}

// The other thread never created an instance, so its release finds nothing to do and the main
// thread's instance survives, although only the factory still holds it.
TEST_F(SingletonTest, ReleasedFromAnotherThreadStaysAlive) {
    ComPtr<IGreeter> mine = CreateOnThisThread();
    mine.Reset();
    std::thread other([&] { ReleaseThreadInstance(); });
    other.join();
    EXPECT_EQ(LifeCounters::destroyed.load(), 0);
    ReleaseThreadInstance();
    EXPECT_EQ(LifeCounters::destroyed.load(), 1);
}

TEST_F(SingletonTest, FactoryDestructorReleasesTheCallingThreadsInstance) {
    // Dropped at once, so the factory holds the last reference and its destructor alone decides
    // the count below.
    CreateOnThisThread().Reset();
    factory_.Reset();
    EXPECT_EQ(LifeCounters::destroyed.load(), 1);
}

// The low four bits of a key do not enter its hash: (18 << 4) | 3 is 291 and 18 << 4 is 288, and
// both hash to 18. The keys go in unsorted, with hashes 35, 1, 18 and 18, so entries have to be
// linked in ahead of and between existing ones.
TEST(ThreadInstanceTableTest, OrderedChainsAcrossOneBucket) {
    ThreadInstanceTable<int> table;
    // Hash values 1, 18 and 35 all fall into bucket 1; two keys share hash value 18.
    const uint32_t keys[] = {35u << 4, 1u << 4, (18u << 4) | 3, 18u << 4};
    for (uint32_t k : keys) EXPECT_EQ(table.BucketOf(k), 1u);
    int v = 0;
    for (uint32_t k : keys) table.Insert(k, ++v);
    // Asserts first that each key is found, so the next loop can dereference the results. Values
    // follow the insertion order, hence i + 1.
    for (int i = 0; i < 4; ++i) ASSERT_NE(table.Find(keys[i]), nullptr);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(*table.Find(keys[i]), i + 1);
    // 293 has the same hash, 18, but was never inserted, so a lookup has to compare the whole key.
    EXPECT_EQ(table.Find((18u << 4) | 5), nullptr);
    // Inserting a key again makes Find return the new value.
    table.Insert(keys[1], 42);
    EXPECT_EQ(*table.Find(keys[1]), 42);
    int removed = 0;
    // Takes out 291 and hands back its value 3, while 288, with the same hash, must keep its value
    // 4.
    EXPECT_TRUE(table.Remove(keys[2], &removed));
    EXPECT_EQ(removed, 3);
    EXPECT_EQ(table.Find(keys[2]), nullptr);
    EXPECT_EQ(*table.Find(keys[3]), 4);
    EXPECT_FALSE(table.Remove(keys[2], nullptr));
}

}  // namespace
