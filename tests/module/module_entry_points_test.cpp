// DllGetClassObject, DllCanUnloadNow, the object map and the class-id hash.
#include <gtest/gtest.h>

#include <set>
#include <thread>
#include <vector>

#include "com/errorinfo.h"
#include "module/class_factory.h"
#include "module/class_id_hash.h"
#include "module/class_ids.h"
#include "module/exports.h"
#include "module/module_init.h"
#include "module/module_state.h"
#include "module/object_map.h"
#include "test_classes.h"

namespace {

// Checks the module's COM entry points against its class table and its process-wide state. The
// tests walk ObjectMap up to the entry whose clsid is null, ask DllGetClassObject for the
// factories listed there, and watch how held objects, server locks and a cached singleton change
// the answer of DllCanUnloadNow. The map, the hash, the init state and ModuleLockCount outlive a
// single test, so whatever a test creates, locks or swaps has to be released or put back before
// the next one runs.
TEST(ObjectMapTest, TwentyEightApartmentClassesThenTheEnd) {
    std::set<std::u16string> names;
    int count = 0;
    for (const ObjectMapEntry* e = ObjectMap; e->clsid; ++e, ++count) {
        names.insert(e->className);
        EXPECT_EQ(e->threadingModel, 0);
        EXPECT_FALSE(e->categoryEntry);
        EXPECT_EQ(e->errorLookupClass, nullptr);
        for (const CATID* c : e->categories) EXPECT_EQ(c, nullptr);
        EXPECT_NE(e->factory, nullptr);
        // Two booleans are compared, so the check works both ways: WFSNameManager has to be a
        // singleton and no other entry may be one.
        EXPECT_EQ(e->singleton != FALSE, std::u16string(e->className) == u"WFSNameManager");
    }
    EXPECT_EQ(count, 28);
    // The set drops duplicates, so 28 names for 28 entries means no name is used twice.
    EXPECT_EQ(names.size(), 28u);
    // The entries fill indexes 0 to 27; index 28 is the end marker that stops the loop.
    EXPECT_EQ(ObjectMap[28].className, nullptr);
    EXPECT_EQ(std::u16string(ObjectMap[0].className), u"Ostrel");
    EXPECT_EQ(*ObjectMap[0].clsid, CLSID_Ostrel);
    EXPECT_EQ(std::u16string(ObjectMap[14].className), u"WFSNameManager");
    EXPECT_EQ(std::u16string(ObjectMap[27].className), u"WFSClient");
    EXPECT_EQ(*ObjectMap[11].clsid, KwGuid("6E935A83-03BC-45BE-8C53-28D438AAC412"));
}

TEST(DllGetClassObjectTest, KnownClassGivesItsFactory) {
    ComPtr<IClassFactory> factory;
    ASSERT_EQ(DllGetClassObject(CLSID_OGCFilter, IID_IClassFactory, factory.PutVoid()), S_OK);
    ComPtr<IUnknown> unknown;
    ASSERT_EQ(DllGetClassObject(CLSID_OGCFilter, IID_IUnknown, unknown.PutVoid()), S_OK);
    EXPECT_EQ(static_cast<IUnknown*>(factory.Get()), unknown.Get());
    // Starts non-null so that the null check below proves the failing call cleared it.
    void* out = reinterpret_cast<void*>(1);
    EXPECT_EQ(DllGetClassObject(CLSID_OGCFilter, IID_IErrorInfo, &out), E_NOINTERFACE);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(DllGetClassObject(CLSID_OGCFilter, IID_IClassFactory, nullptr), E_POINTER);
}

TEST(DllGetClassObjectTest, EveryEntryIsFoundAndUnbuiltOnesRefuseCreation) {
    for (const ObjectMapEntry* e = ObjectMap; e->clsid; ++e) {
        ComPtr<IClassFactory> factory;
        ASSERT_EQ(DllGetClassObject(*e->clsid, IID_IClassFactory, factory.PutVoid()), S_OK);
        // The pointer in the map itself comes back, not a new factory for each request.
        EXPECT_EQ(factory.Get(), e->factory);
        if (ObjectMapClassIsBuilt(*e->clsid)) continue;
        void* out = reinterpret_cast<void*>(1);
        EXPECT_EQ(factory->CreateInstance(nullptr, IID_IUnknown, &out), CLASS_E_CLASSNOTAVAILABLE);
        EXPECT_EQ(out, nullptr);
    }
}

TEST(DllGetClassObjectTest, UnknownClassIsNotAvailable) {
    void* out = reinterpret_cast<void*>(1);
    // Greeter belongs to the tests and has no entry in the map.
    EXPECT_EQ(DllGetClassObject(CLSID_Greeter, IID_IClassFactory, &out), CLASS_E_CLASSNOTAVAILABLE);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(DllGetClassObject(GUID_NULL, IID_IUnknown, &out), CLASS_E_CLASSNOTAVAILABLE);
}

TEST(DllGetClassObjectTest, ConcurrentFirstCallsShareOneHash) {
    std::vector<std::thread> threads;
    // Sized before the threads start, and each thread writes only its own element, so the vector
    // needs no lock.
    std::vector<IClassFactory*> seen(8, nullptr);
    for (int i = 0; i < 8; ++i) {
        threads.emplace_back([&seen, i] {
            ComPtr<IClassFactory> f;
            // A failed call leaves its element null, which the comparison after the joins reports.
            if (SUCCEEDED(DllGetClassObject(CLSID_WFSClient, IID_IClassFactory, f.PutVoid())))
                seen[size_t(i)] = f.Get();
        });
    }
    for (auto& t : threads) t.join();
    for (IClassFactory* f : seen) EXPECT_EQ(f, ObjectMap[27].factory);
    ModuleInitState& s = InitState();
    EXPECT_EQ(s.initialised.load(), 1);
    ASSERT_NE(s.hash.load(), nullptr);
    EXPECT_EQ(s.hash.load()->SlotCount(), 64u);
    ASSERT_EQ(s.singletons.size(), 1u);
    EXPECT_EQ(s.singletons[0], &ObjectMap[14]);
}

TEST(ClassIdHashTest, SizesAndProbing) {
    // Entries times factor, rounded up to a power of two: 28 x 2.0 = 56 gives 64, 6 x 2.0 = 12
    // gives 16, and 33 x 1.0 = 33 gives 64.
    EXPECT_EQ(ClassIdHash(28, 2.0).SlotCount(), 64u);
    EXPECT_EQ(ClassIdHash(6, 2.0).SlotCount(), 16u);
    EXPECT_EQ(ClassIdHash(20, 0.5).SlotCount(), 32u);  // a factor below 1 counts as 1
    EXPECT_EQ(ClassIdHash(33, 1.0).SlotCount(), 64u);

    // Four ids whose start slot is the last one: the probe wraps round to slot 0.
    CLSID ids[4];
    ObjectMapEntry entries[4] = {};
    ClassIdHash hash(6, 2.0);
    for (int i = 0; i < 4; ++i) {
        ids[i] = KwGuid("0000000F-0000-0000-0000-000000000000");
        // Gives 0x0F, 0x10F, 0x20F and 0x30F. The low four bits stay 15, the last of the 16 slots,
        // so the ids collide while still being different.
        ids[i].Data1 = 0x0F + 0x100 * uint32_t(i);
        ids[i].Data4[7] = uint8_t(i);
        // The entry keeps a pointer to the id, so both arrays have to live as long as the hash is
        // used.
        entries[i].clsid = &ids[i];
        hash.Insert(&entries[i]);
    }
    for (int i = 0; i < 4; ++i) EXPECT_EQ(hash.Find(ids[i]), &entries[i]);
    // Equal to ids[3] except for one byte in Data4, so the lookup has to compare the whole id and
    // still come to an end.
    CLSID absent = ids[3];
    absent.Data4[0] = 1;
    EXPECT_EQ(hash.Find(absent), nullptr);
}

// DllCanUnloadNow counts the objects of every class; the test runs it on a quiet module.
TEST(DllCanUnloadNowTest, LiveObjectsAndServerLocks) {
    ASSERT_EQ(ModuleLockCount.load(), 0) << "an earlier test left objects alive";
    EXPECT_EQ(DllCanUnloadNow(), S_OK);
    ComPtr<ICounter> object;
    {
        // The factory ends with this block, so the S_FALSE that follows comes from the object
        // alone.
        ClassFactory<Greeter> factory;
        ASSERT_EQ(factory.CreateInstance(nullptr, ICounter::kIid, object.PutVoid()), S_OK);
    }
    EXPECT_EQ(DllCanUnloadNow(), S_FALSE);
    object.Reset();
    EXPECT_EQ(DllCanUnloadNow(), S_OK);
    ComPtr<IClassFactory> mapFactory;
    ASSERT_EQ(DllGetClassObject(CLSID_Ostrel, IID_IClassFactory, mapFactory.PutVoid()), S_OK);
    mapFactory->LockServer(TRUE);
    EXPECT_EQ(DllCanUnloadNow(), S_FALSE);
    mapFactory->LockServer(FALSE);
    // mapFactory is still held here, so it is the server lock that keeps the module loaded and not
    // a reference to a factory from the map.
    EXPECT_EQ(DllCanUnloadNow(), S_OK);
}

// The singleton entry's factory swapped for one over a test class, for the life of the fixture.
class SingletonEntryTest : public ::testing::Test {
  protected:
    void SetUp() override {
        DllCanUnloadNow();  // builds the singleton-entry list
        LifeCounters::Reset();
        saved_ = ObjectMap[14].factory;
        // The list built above holds the address of the entry, not its factory, so the replacement
        // is found through it.
        ObjectMap[14].factory = new SingletonClassFactory<Greeter>();
    }
    void TearDown() override {
        ObjectMap[14].factory->Release();
        ObjectMap[14].factory = saved_;
    }
    ComPtr<IGreeter> Create() {
        ComPtr<IClassFactory> f;
        // EXPECT rather than ASSERT, because a failing ASSERT returns without a value and this
        // method has to return one.
        EXPECT_EQ(DllGetClassObject(CLSID_WFSNameManager, IID_IClassFactory, f.PutVoid()), S_OK);
        ComPtr<IGreeter> g;
        EXPECT_EQ(f->CreateInstance(nullptr, IGreeter::kIid, g.PutVoid()), S_OK);
        return g;
    }
    IClassFactory* saved_ = nullptr;
};

TEST_F(SingletonEntryTest, DllCanUnloadNowDropsOnlyTheCallingThreadsUnusedInstance) {
    ComPtr<IGreeter> g = Create();
    EXPECT_EQ(DllCanUnloadNow(), S_FALSE);  // held by the caller: kept
    EXPECT_EQ(LifeCounters::destroyed.load(), 0);
    g.Reset();
    HRESULT other = S_OK;
    // Joining at once finishes the thread before its result is read.
    std::thread([&] { other = DllCanUnloadNow(); }).join();
    EXPECT_EQ(other, S_FALSE);  // another thread leaves it alone
    EXPECT_EQ(LifeCounters::destroyed.load(), 0);
    EXPECT_EQ(DllCanUnloadNow(), S_OK);
    EXPECT_EQ(LifeCounters::destroyed.load(), 1);
}

TEST(ModuleStateTest, ModuleHandlesAreTheLibrary) {
    ASSERT_NE(ModuleHandle, nullptr);
    EXPECT_EQ(ResourceModule, ModuleHandle);  // no localized resource module here
    EXPECT_NE(KwModuleFilePath(ModuleHandle).find("libostrel.so"), std::string::npos);
    EXPECT_EQ(KwLoadString(ResourceModule, 12021), u"The query has no table.");
    EXPECT_FALSE(ModuleTerminated());
    EXPECT_EQ(DllRegisterServer(), S_OK);
    EXPECT_EQ(DllUnregisterServer(), S_OK);
}

}  // namespace
