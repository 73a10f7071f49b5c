// The object base: identity, reference counts, aggregation and the tear-offs.
#include <gtest/gtest.h>

#include "com/errorinfo.h"
#include "com/registry.h"
#include "core/bstring.h"
#include "module/class_factory.h"
#include "module/class_id.h"
#include "module/module_state.h"
#include "module/unknown.h"
#include "support/temp_registry.h"
#include "test_classes.h"

namespace {

// Exercises the object base through small test classes: one identity across interfaces, reference
// counts that end in destruction, delegation to an outer object, and the tear-offs for class id
// and error support. Create makes an object through a short-lived ClassFactory and returns the
// first interface pointer, from which the tests reach the others. The fixture resets the life
// counters before each test and compares the module lock count afterwards, so an object left alive
// fails the test that made it.
template <class T, class I>
ComPtr<I> Create() {
    ComPtr<I> out;
    ClassFactory<T> factory;
    EXPECT_EQ(factory.CreateInstance(nullptr, IidOf<I>(), out.PutVoid()), S_OK);
    return out;
}

class UnknownTest : public ::testing::Test {
  protected:
    void SetUp() override {
        LifeCounters::Reset();
        lockCount_ = ModuleLockCount.load();
    }
    // Runs after the locals of the test body are gone, so their pointers no longer count.
    // Comparing with the starting value instead of zero keeps objects from elsewhere out of the
    // result.
    void TearDown() override { EXPECT_EQ(ModuleLockCount.load(), lockCount_); }
    LONG lockCount_ = 0;
};

TEST_F(UnknownTest, EveryInterfaceAnswersTheSameIdentity) {
    ComPtr<IGreeter2> greeter2 = Create<Greeter, IGreeter2>();
    ASSERT_TRUE(greeter2);
    ComPtr<IGreeter> greeter = greeter2.As<IGreeter>();
    ComPtr<ICounter> counter = greeter2.As<ICounter>();
    ASSERT_TRUE(greeter && counter);
    // Both versions of the family come from one table.
    EXPECT_EQ(static_cast<IGreeter*>(greeter2.Get()), greeter.Get());
    // The two requests start from different interface tables, yet COM requires one IUnknown
    // pointer for one object.
    ComPtr<IUnknown> a = greeter.As<IUnknown>(), b = counter.As<IUnknown>();
    EXPECT_EQ(a.Get(), b.Get());
    EXPECT_TRUE(KwIsSameObject(greeter.Get(), counter.Get()));
}

TEST_F(UnknownTest, ReferenceCountsAndModuleLockCount) {
    ComPtr<ICounter> counter = Create<Greeter, ICounter>();
    EXPECT_EQ(ModuleLockCount.load(), lockCount_ + 1);
    // Create leaves one reference, so this makes two and the next line goes back to one.
    EXPECT_EQ(counter->AddRef(), 2u);
    EXPECT_EQ(counter->Release(), 1u);
    // Detach gives up the pointer without releasing it, so the last Release can be made by hand
    // and its 0 checked.
    ICounter* raw = counter.Detach();
    EXPECT_EQ(raw->Release(), 0u);
    EXPECT_EQ(LifeCounters::finalReleased.load(), 1);
    EXPECT_EQ(LifeCounters::destroyed.load(), 1);
    EXPECT_EQ(ModuleLockCount.load(), lockCount_);
}

TEST_F(UnknownTest, QueryInterfaceFailures) {
    ComPtr<ICounter> counter = Create<Greeter, ICounter>();
    void* out = reinterpret_cast<void*>(1);
    EXPECT_EQ(counter->QueryInterface(IID_IClassFactory, &out), E_NOINTERFACE);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(counter->QueryInterface(ICounter::kIid, nullptr), E_POINTER);
}

TEST_F(UnknownTest, ClassNamesIdsAndErrorSources) {
    Greeter* g = new Greeter(nullptr);
    EXPECT_EQ(std::u16string(g->GetClassName()), u"Greeter");
    CLSID id{};
    EXPECT_EQ(g->GetClassID(&id), S_OK);
    EXPECT_EQ(id, CLSID_Greeter);
    EXPECT_EQ(g->GetClassID(nullptr), E_POINTER);
    EXPECT_EQ(std::u16string(g->GetErrorSource()), u"\"vornGeoDatabaseDistributed.Greeter\"");
    EXPECT_EQ(std::u16string(g->GetHelpFile()), u"\"\"");
    // Drops the reference the object was born with, which destroys it.
    g->InternalRelease();

    QuietNode* q = new QuietNode(nullptr);
    EXPECT_EQ(q->GetErrorSource(), nullptr);
    EXPECT_EQ(q->GetHelpFile(), nullptr);
    q->InternalRelease();

    PlainHelper* p = new PlainHelper(nullptr);
    // Preset to a recognisable id, since S_OK alone would not show whether anything was written.
    CLSID untouched = CLSID_Greeter;
    EXPECT_EQ(p->GetClassID(&untouched), S_OK);
    EXPECT_EQ(untouched, CLSID_Greeter);  // the base writes nothing
    EXPECT_EQ(p->GetErrorSource(), nullptr);
    p->InternalRelease();
}

TEST_F(UnknownTest, AggregatedObjectDelegatesToItsOuter) {
    Outer* outer = new Outer();
    {
        ClassFactory<Greeter> factory;
        // An aggregated object has to be asked for IUnknown: the outer needs the inner's own
        // unknown to control its life. It goes straight into the member that Outer releases at its
        // end.
        ASSERT_EQ(
            factory.CreateInstance(outer, IID_IUnknown, reinterpret_cast<void**>(&outer->inner)),
            S_OK);
    }
    ASSERT_TRUE(outer->inner);
    // The inner unknown answers the object's own interfaces; their IUnknown calls reach the outer.
    ComPtr<ICounter> counter;
    ASSERT_EQ(outer->inner->QueryInterface(ICounter::kIid, counter.PutVoid()), S_OK);
    // One reference from creation and one for counter: the inner object's interfaces count on the
    // outer.
    EXPECT_EQ(outer->refs.load(), 2);
    ComPtr<IGreeter> greeter;
    const int before = outer->queries.load();
    ASSERT_EQ(counter->QueryInterface(IGreeter::kIid, greeter.PutVoid()), S_OK);
    // The request goes to the outer, which passes it on to the inner unknown; the pointer that
    // comes back raises the outer's count to 3.
    EXPECT_EQ(outer->queries.load(), before + 1);
    EXPECT_EQ(outer->refs.load(), 3);
    // Identity is the outer's.
    ComPtr<IUnknown> identity;
    ASSERT_EQ(greeter->QueryInterface(IID_IUnknown, identity.PutVoid()), S_OK);
    EXPECT_EQ(identity.Get(), static_cast<IUnknown*>(outer));
    identity.Reset();
    counter.Reset();
    greeter.Reset();
    EXPECT_EQ(LifeCounters::destroyed.load(), 0);
    // The fixture does not reset this counter, so the test compares with its earlier value.
    const int outersBefore = Outer::destroyed.load();
    // Takes the count from 1 to 0. Outer then releases the inner unknown, which destroys the
    // Greeter, and deletes itself.
    outer->Release();
    EXPECT_EQ(Outer::destroyed.load(), outersBefore + 1);
    EXPECT_EQ(LifeCounters::destroyed.load(), 1);
}

TEST_F(UnknownTest, ClassIdTearOffsAreNewEachTimeAndKeepTheOwner) {
    ComPtr<ICounter> counter = Create<Greeter, ICounter>();
    ComPtr<IClassID> first = counter.As<IClassID>(), second = counter.As<IClassID>();
    ASSERT_TRUE(first && second);
    EXPECT_NE(first.Get(), second.Get());
    // The last direct pointer goes, but each tear-off holds a reference to its owner.
    counter.Reset();
    EXPECT_EQ(LifeCounters::destroyed.load(), 0);
    CLSID id{};
    EXPECT_EQ(first->GetCLSID(&id), S_OK);
    EXPECT_EQ(id, CLSID_Greeter);
    // Asked for IUnknown, a tear-off gives its owner's identity.
    ComPtr<IUnknown> a = first.As<IUnknown>(), b = second.As<IUnknown>();
    EXPECT_EQ(a.Get(), b.Get());
    a.Reset();
    b.Reset();
    first.Reset();
    EXPECT_EQ(LifeCounters::destroyed.load(), 0);
    // The second tear-off was the last holder, so the owner goes with it.
    second.Reset();
    EXPECT_EQ(LifeCounters::destroyed.load(), 1);
}

TEST_F(UnknownTest, ClassIdTearOffProgId) {
    TempRegistry registry;
    // The temporary ICounter is released at the end of this statement; from then on the tear-off
    // alone keeps the object alive.
    ComPtr<IClassID> classId = Create<Greeter, ICounter>().As<IClassID>();
    ASSERT_TRUE(classId);
    EXPECT_EQ(classId->GetProgID(nullptr), E_POINTER);
    BString progId;
    EXPECT_EQ(classId->GetProgID(progId.Put()), REGDB_E_CLASSNOTREG);  // nothing registered
    HKEY key;
    std::u16string path = u"CLSID\\" + GuidToU16String(CLSID_Greeter) + u"\\ProgID";
    ASSERT_EQ(RegCreateKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr,
                              &key, nullptr),
              ERROR_SUCCESS);
    const std::u16string value = u"vornGeoDatabaseDistributed.Greeter.1";
    // 36 characters and the closing null at two bytes each make 74 bytes.
    RegSetValueExW(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                   DWORD((value.size() + 1) * 2));
    RegCloseKey(key);
    // The same tear-off that failed before now succeeds, so the registry is read on each call and
    // the failure is not remembered.
    EXPECT_EQ(classId->GetProgID(progId.Put()), S_OK);
    EXPECT_EQ(progId.View(), value);
    // A class without class id has no ProgID to find.
    ComPtr<IClassID> plain = Create<PlainHelper, ICounter>().As<IClassID>();
    // progId still holds the earlier value here, so only the result is checked.
    EXPECT_EQ(plain->GetProgID(progId.Put()), REGDB_E_CLASSNOTREG);
}

TEST_F(UnknownTest, SupportErrorInfoOnlyWithAnErrorSource) {
    ComPtr<ICounter> greeter = Create<Greeter, ICounter>();
    ComPtr<ISupportErrorInfo> support = greeter.As<ISupportErrorInfo>();
    ASSERT_TRUE(support);
    // Greeter does not implement IClassFactory and the answer is still S_OK, so it does not depend
    // on the object having the interface.
    EXPECT_EQ(support->InterfaceSupportsErrorInfo(IID_IClassFactory), S_OK);
    // The temporary lives until the comparison is done. Both tear-offs exist at the same time, so
    // equal addresses could not come from reused memory.
    EXPECT_NE(support.Get(), greeter.As<ISupportErrorInfo>().Get());

    for (ComPtr<ICounter> quiet :
         {Create<QuietNode, ICounter>(), Create<PlainHelper, ICounter>()}) {
        void* out = reinterpret_cast<void*>(1);
        EXPECT_EQ(quiet->QueryInterface(IID_ISupportErrorInfo, &out), E_NOINTERFACE);
        EXPECT_EQ(out, nullptr);
        // The class id tear-off is there even for a class without error source or class id.
        EXPECT_TRUE(quiet.As<IClassID>());
    }
}

}  // namespace
