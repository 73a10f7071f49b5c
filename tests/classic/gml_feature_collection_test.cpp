// GMLFeatureCollection on the sample data: its refusals, a response stream that fails in the
// middle of the features ends the document with that failure rather than with success, and the
// lock rows of a locking answer live or die with the whole answer.
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "classic/gml_feature_collection_interface.h"
#include "classic/wfs_lock_manager_interface.h"
#include "com/errorinfo.h"
#include "com/factory.h"
#include "core/bstring.h"
#include "gdb/name.h"
#include "gdb/versioned_workspace.h"
#include "gdb/workspace.h"
#include "gml/gml_utils.h"
#include "module/class_ids.h"
#include "module/com_class.h"
#include "module/exports.h"
#include "service/ostrel.h"
#include "support/service_fixture.h"
#include "support/temp_registry.h"
#include "xml/xml.h"

namespace {

using service_fixture::ServiceFixture;
using service_fixture::ServiceOptions;

// A response stream that takes a number of bytes and then fails every write.
class FailingStream final : public ComClass<FailingStream, ISequentialStream> {
  public:
    static constexpr const OLECHAR* kClassName = u"FailingStream";
    explicit FailingStream(size_t capacity) : ComClass(nullptr), left_(capacity) {}
    HRESULT Read(void*, ULONG, ULONG*) override { return E_NOTIMPL; }
    HRESULT Write(const void* data, ULONG size, ULONG* written) override {
        // A write is taken whole or not at all. With a capacity of 10, a write of 6 bytes leaves
        // 4; a following write of 5 is refused and text keeps its 6 bytes. So text never grows
        // beyond the capacity.
        if (size > left_) return E_FAIL;
        left_ -= size;
        text.append(static_cast<const char*>(data), size);
        if (written) *written = size;
        return S_OK;
    }
    // Public so that the tests can inspect what got through, also after a failed write.
    std::string text;

  private:
    size_t left_;
};

// Opens a published type the way the service does, from name object to table. The checks are
// EXPECT and not ASSERT because a fatal assertion can only be used in a function returning void.
ComPtr<ITable> OpenTable(Ostrel& service, const OLECHAR* typeName) {
    ComPtr<IUnknown> nameObject, opened;
    ComPtr<IName> name;
    ComPtr<ITable> table;
    EXPECT_EQ(service.NameManager()->GetTable(BString(typeName).Get(), nameObject.Put()), S_OK);
    EXPECT_EQ(nameObject.As(name), S_OK);
    EXPECT_EQ(name->Open(opened.Put()), S_OK);
    EXPECT_EQ(opened.As(table), S_OK);
    return table;
}

// Builds a new collection over roads and then owners. The order matters: the tests look for the
// first roads element as the first feature and for the first owners element as the start of the
// second source.
ComPtr<IGMLFeatureCollection> Collection(Ostrel& service, LONG version) {
    ComPtr<IGMLFeatureCollection> collection;
    EXPECT_EQ(KwCreateInstance(CLSID_GMLFeatureCollection, collection), S_OK);
    for (const OLECHAR* type : {u"roads", u"owners"}) {
        ComPtr<IQueryFilter> filter;
        EXPECT_EQ(KwCreateInstance(CLSID_QueryFilter, filter), S_OK);
        EXPECT_EQ(collection->AddSource(OpenTable(service, type).Get(), filter.Get()), S_OK);
    }
    EXPECT_EQ(
        collection->SetRequestInfo(
            BString(u"http://app").Get(), BString(u"app").Get(), BString(u"http://h/wfs").Get(), 1,
            -1, version == wfsVersion200 ? wfsOutputFormatGml321 : wfsOutputFormatGml311Sf0,
            BString(u"").Get(), version, 0, 1, VARIANT_FALSE),
        S_OK);
    return collection;
}

// Counts opening tags of exactly this form, so it suits the 1.1.0 document whose features are
// compared with the lock rows.
size_t FeatureCount(const std::string& text) {
    size_t n = 0;
    for (size_t at = text.find("<gml:featureMember>"); at != std::string::npos;
         at = text.find("<gml:featureMember>", at + 1))
        ++n;
    return n;
}

// Serializes the collection with a new writer and serializer and returns the result unchecked,
// since several tests expect it to be a failure.
HRESULT Write(IGMLFeatureCollection* collection, FailingStream* stream) {
    ComPtr<IXMLWriter> writer;
    ComPtr<IXMLSerializer> serializer;
    EXPECT_EQ(KwCreateInstance(CLSID_XmlWriter, writer), S_OK);
    EXPECT_EQ(KwCreateInstance(CLSID_XmlSerializer, serializer), S_OK);
    EXPECT_EQ(writer->SetOutput(static_cast<ISequentialStream*>(stream)), S_OK);
    return serializer->WriteObject(writer.Get(), nullptr, nullptr, nullptr, nullptr, collection);
}

void WithService(const std::function<void(Ostrel&)>& body,
                 const ServiceOptions& options = ServiceOptions{}) {
    // Declared before the thread and destroyed after the join, so the fixture outlives the service
    // that uses it.
    ServiceFixture fixture;
    std::thread t([&] {
        ComPtr<IUnknown> service;
        // A fatal assertion leaves only this lambda: the body is skipped, the thread ends normally
        // and the join below still takes place.
        ASSERT_EQ(fixture.CreateService(options, &service), S_OK) << fixture.LastError();
        body(*ServiceFixture::AsOstrel(service.Get()));
        // The service reference is dropped first, so that it no longer counts when the module is
        // asked whether it can unload.
        service.Reset();
        DllCanUnloadNow();
    });
    t.join();
}

// Needs no service, only the registered classes. A collection without sources is enough to show
// which arguments are refused and with which code.
TEST(GMLFeatureCollectionTest, RefusesWhatItCannotWrite) {
    TempRegistry registry;
    ASSERT_EQ(vornDllRegisterServer(), S_OK);
    ComPtr<IGMLFeatureCollection> collection;
    ASSERT_EQ(KwCreateInstance(CLSID_GMLFeatureCollection, collection), S_OK);
    EXPECT_EQ(collection->AddSource(nullptr, nullptr), E_POINTER);
    EXPECT_EQ(collection->SetRequestInfo(BString(u"").Get(), BString(u"app").Get(),
                                         BString(u"http://h").Get(), 1, -1, 3, nullptr, 3, 0, 1,
                                         VARIANT_FALSE),
              E_INVALIDARG);
    EXPECT_EQ(collection->SetLockInfo(nullptr, nullptr, 5), E_INVALIDARG);
    // 1 << 20 is 1048576 bytes, so the failure expected next comes from the missing source and not
    // from a full stream.
    auto stream = ComPtr<FailingStream>::Adopt(new FailingStream(1 << 20));
    EXPECT_EQ(Write(collection.Get(), stream.Get()), E_FAIL);  // no source
    EXPECT_TRUE(stream->text.empty());
}

// Writes the document once in full to learn its size and the position of the first feature, then
// repeats it with streams that are too small. This runs for both versions, as they use different
// output formats.
TEST(GMLFeatureCollectionTest, AStreamFailingAmidTheFeaturesFailsTheDocument) {
    WithService([](Ostrel& service) {
        for (LONG version : {wfsVersion110, wfsVersion200}) {
            auto whole = ComPtr<FailingStream>::Adopt(new FailingStream(1 << 20));
            ASSERT_EQ(Write(Collection(service, version).Get(), whole.Get()), S_OK);
            ASSERT_NE(whole->text.find("</wfs:FeatureCollection>"), std::string::npos);
            const size_t firstFeature = whole->text.find("<app:roads");
            ASSERT_NE(firstFeature, std::string::npos);
            // Cut after the first feature of the first source, and at the end of the document.
            for (size_t cut : {firstFeature + 40, whole->text.size() - 5}) {
                // Both capacities lie below the full size, so at least one write is refused. A
                // document of 2000 bytes, for example, gets a stream of 1995 for the second cut,
                // which fails only at the very end.
                auto broken = ComPtr<FailingStream>::Adopt(new FailingStream(cut));
                EXPECT_TRUE(FAILED(Write(Collection(service, version).Get(), broken.Get())))
                    << version << " " << cut;
                EXPECT_EQ(broken->text.find("</wfs:FeatureCollection>"), std::string::npos);
            }
        }
    });
}

// Takes the pending error off the thread, so a second call without a new error returns the
// placeholder text.
std::string ErrorText() {
    ComPtr<IErrorInfo> info;
    if (GetErrorInfo(0, info.Put()) != S_OK || !info) return "<no error info>";
    BString text;
    info->GetDescription(text.Put());
    return text.Utf8();
}

LONG LockRows(Ostrel& service) {
    ComPtr<IFeatureWorkspace> tables;
    ComPtr<ITable> locks;
    EXPECT_EQ(ComPtr<IUnknown>(service.VersionedWorkspace()).As(tables), S_OK);
    EXPECT_EQ(tables->OpenTable(BString(u"ostrel_row_locks").Get(), locks.Put()), S_OK);
    // Starts at -1 so that a failed count cannot be mistaken for an empty lock table.
    LONG rows = -1;
    EXPECT_EQ(locks->RowCount(nullptr, &rows), S_OK);
    return rows;
}

// Three locking writes share one lock manager and one lock table, and their order carries the
// test: the first must leave the table empty, the second fills it, and the third runs into the
// rows of the second.
TEST(GMLFeatureCollectionTest, LockRowsLiveAndDieWithTheWholeAnswer) {
    ServiceOptions options;
    options.properties = {{"EnableTransactions", "true"}};
    WithService(
        [](Ostrel& service) {
            ASSERT_NE(service.VersionedWorkspace(), nullptr);
            ComPtr<IRowLocks> rowLocks;
            BString name;
            ASSERT_EQ(ComPtr<IUnknown>(service.VersionedWorkspace()).As(rowLocks), S_OK);
            // The table is created before either lock manager is set up, and LockRows reads it
            // later on.
            ASSERT_EQ(rowLocks->CreateLocksTable(service.VersionedWorkspace(), name.Put()), S_OK);
            ASSERT_EQ(service.EnsureLockManager(), S_OK) << ErrorText();
            ComPtr<IWFSLockManager> manager;
            ASSERT_EQ(KwCreateInstance(CLSID_WFSLockManager, manager), S_OK);
            ASSERT_EQ(manager->Init(service.VersionedWorkspace(), 5), S_OK);
            // Each call gives a new collection tied to the same manager, so locks taken by one
            // write are in the way of the next.
            auto locking = [&] {
                ComPtr<IGMLFeatureCollection> collection = Collection(service, wfsVersion110);
                EXPECT_EQ(collection->SetLockInfo(service.VersionedWorkspace(), manager.Get(), 10),
                          S_OK);
                return collection;
            };
            auto whole = ComPtr<FailingStream>::Adopt(new FailingStream(1 << 20));
            // This write has no lock info. It only measures where the second source begins and
            // leaves the lock table alone.
            ASSERT_EQ(Write(Collection(service, wfsVersion110).Get(), whole.Get()), S_OK);
            const size_t secondSource = whole->text.find("<app:owners");
            ASSERT_NE(secondSource, std::string::npos);

            // A source failing after the first one locked its features leaves no lock row.
            auto broken = ComPtr<FailingStream>::Adopt(new FailingStream(secondSource));
            EXPECT_EQ(Write(locking().Get(), broken.Get()), E_FAIL);
            // The roads features had been written before the stream refused the owners, so a count
            // of zero shows that the failure took their lock rows back.
            EXPECT_EQ(LockRows(service), 0);

            // A whole answer locks every feature it writes, and says under which id.
            auto locked = ComPtr<FailingStream>::Adopt(new FailingStream(1 << 20));
            ASSERT_EQ(Write(locking().Get(), locked.Get()), S_OK) << ErrorText();
            const size_t features = FeatureCount(locked->text);
            // Without this check, an answer with no features would satisfy the comparison of 0
            // rows with 0 features below.
            ASSERT_GT(features, 0u) << locked->text;
            EXPECT_EQ(LockRows(service), LONG(features));
            EXPECT_NE(locked->text.find(" lockId=\"{"), std::string::npos);

            // The same features again: refused with the locked feature's text, nothing added.
            auto again = ComPtr<FailingStream>::Adopt(new FailingStream(1 << 20));
            // Removes any earlier error, so the text examined below can only come from this write.
            SetErrorInfo(0, nullptr);
            EXPECT_EQ(Write(locking().Get(), again.Get()), E_INVALIDARG);
            EXPECT_NE(ErrorText().find("is already locked."), std::string::npos) << ErrorText();
            // The count is still that of the second write: the refused answer neither added rows
            // nor removed the existing ones.
            EXPECT_EQ(LockRows(service), LONG(features));
        },
        options);
}

}  // namespace
