// Per-thread error info.
#include <gtest/gtest.h>

#include <thread>

#include "com/errorinfo.h"
#include "core/bstring.h"

namespace {

// Fills the object through its creating interface and returns its reading interface. The returned
// pointer keeps the object alive once the local one is gone.
ComPtr<IErrorInfo> MakeInfo(const char16_t* description) {
    ComPtr<ICreateErrorInfo> create;
    EXPECT_EQ(CreateErrorInfo(create.Put()), S_OK);
    create->SetDescription(description);
    create->SetSource(u"src");
    return create.As<IErrorInfo>();
}

TEST(ErrorInfoTest, GetErrorInfoHandsOutAndClears) {
    ComPtr<IErrorInfo> info = MakeInfo(u"first");
    ASSERT_EQ(SetErrorInfo(0, info.Get()), S_OK);
    ComPtr<IErrorInfo> got;
    ASSERT_EQ(GetErrorInfo(0, got.Put()), S_OK);
    EXPECT_EQ(got.Get(), info.Get());
    BString text;
    got->GetDescription(text.Put());
    EXPECT_EQ(text.View(), u"first");
    // The first call took the info out of the slot, so this one finds nothing, and it also resets
    // the pointer that still held the earlier object.
    EXPECT_EQ(GetErrorInfo(0, got.Put()), S_FALSE);
    EXPECT_FALSE(got);
    // Setting null clears; a later one replaces an earlier one.
    SetErrorInfo(0, info.Get());
    SetErrorInfo(0, nullptr);
    EXPECT_EQ(GetErrorInfo(0, got.Put()), S_FALSE);
    SetErrorInfo(0, info.Get());
    // The temporary pointer is released at the end of this statement, so the slot must hold a
    // reference of its own for the read below to work.
    SetErrorInfo(0, MakeInfo(u"second").Get());
    ASSERT_EQ(GetErrorInfo(0, got.Put()), S_OK);
    got->GetDescription(text.Put());
    EXPECT_EQ(text.View(), u"second");
}

TEST(ErrorInfoTest, UnsetTextsReadAsNull) {
    ComPtr<ICreateErrorInfo> create;
    ASSERT_EQ(CreateErrorInfo(create.Put()), S_OK);
    // The description is set to an empty text and the source is not set at all; the two must read
    // back differently.
    create->SetDescription(u"");
    ComPtr<IErrorInfo> info = create.As<IErrorInfo>();
    BString source, description;
    info->GetSource(source.Put());
    info->GetDescription(description.Put());
    EXPECT_TRUE(source.IsNull());
    EXPECT_FALSE(description.IsNull());
    EXPECT_TRUE(description.IsEmpty());
    // Starts unequal to GUID_NULL, so the check proves that GetGUID wrote the value.
    GUID g = KwGuid("00000001-0000-0000-0000-000000000000");
    info->GetGUID(&g);
    EXPECT_EQ(g, GUID_NULL);
}

TEST(ErrorInfoTest, OtherThreadsDoNotSeeIt) {
    SetErrorInfo(0, MakeInfo(u"main").Get());
    // E_FAIL is neither expected result, so S_FALSE below can come only from the thread's call.
    HRESULT seen = E_FAIL;
    std::thread other([&] {
        ComPtr<IErrorInfo> got;
        seen = GetErrorInfo(0, got.Put());
        // Its own info stays its own, and goes with the thread.
        SetErrorInfo(0, MakeInfo(u"other").Get());
    });
    // Joining first makes it sound to read what the thread wrote without a lock.
    other.join();
    EXPECT_EQ(seen, S_FALSE);
    ComPtr<IErrorInfo> got;
    // The info set by the other thread has not replaced this one. Taking it here also leaves this
    // thread's slot empty.
    ASSERT_EQ(GetErrorInfo(0, got.Put()), S_OK);
    BString text;
    got->GetDescription(text.Put());
    EXPECT_EQ(text.View(), u"main");
}

}  // namespace
