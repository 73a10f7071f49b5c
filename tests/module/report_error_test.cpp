// The error reporter, the formatted messages and the detail log line.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "com/errorinfo.h"
#include "core/bstring.h"
#include "core/server_logger.h"
#include "module/exports.h"
#include "module/messages.h"
#include "test_classes.h"

namespace {

// Checks how a failed call leaves its error information for the current thread, how numbered
// messages are looked up and filled in, and how a detail line reaches the log sink. The reporting
// tests call ReportError, which hands its HRESULT back, and then read the outcome through
// TakeErrorInfo into an ErrorFields. Error info is one slot per thread that reading empties, so
// the fixture drains it before its tests and a report can be read once. The help context starts at
// 99 so that a 0 found later was written by the call.
struct ErrorFields {
    GUID guid{};
    BString source, description, helpFile;
    DWORD helpContext = 99;
};

// Takes the thread's error info; false when there is none.
bool TakeErrorInfo(ErrorFields* f) {
    ComPtr<IErrorInfo> info;
    // With no info set the result is S_FALSE, which is a success code, so the comparison is with
    // S_OK.
    if (GetErrorInfo(0, info.Put()) != S_OK || !info) return false;
    info->GetGUID(&f->guid);
    info->GetSource(f->source.Put());
    info->GetDescription(f->description.Put());
    info->GetHelpFile(f->helpFile.Put());
    info->GetHelpContext(&f->helpContext);
    return true;
}

class ReportErrorTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Reading hands ownership to the caller and clears the slot; the pointer then releases
        // what an earlier test left behind.
        ComPtr<IErrorInfo> stale;
        GetErrorInfo(0, stale.Put());
    }
    // Adopt takes over the reference the object is born with, so no extra AddRef is made. The null
    // outer means it is not aggregated.
    ComPtr<Greeter> Make() { return ComPtr<Greeter>::Adopt(new Greeter(nullptr)); }
};

TEST_F(ReportErrorTest, FillsEveryField) {
    auto g = Make();
    EXPECT_EQ(g->ReportError(E_INVALIDARG, 0, u"Bad thing.", IidOf<IGreeter>()), E_INVALIDARG);
    ErrorFields f;
    ASSERT_TRUE(TakeErrorInfo(&f));
    EXPECT_EQ(f.guid, IGreeter::kIid);
    // The quotation marks are part of the stored string; likewise the help file is two quote
    // characters and not an empty string.
    EXPECT_EQ(f.source.View(), u"\"vornGeoDatabaseDistributed.Greeter\"");
    EXPECT_EQ(f.helpFile.View(), u"\"\"");
    EXPECT_EQ(f.helpContext, 0u);
    EXPECT_EQ(f.description.View(), u"Bad thing.");
}

TEST_F(ReportErrorTest, ChoiceOfDescription) {
    struct Case {
        const char* name;
        unsigned id;
        const OLECHAR* text;
        bool setsInfo;
        std::u16string description;
    } cases[] = {
        {"message with its placeholder kept", 12016, nullptr, true,
         u"The feature type %s is not offered by this service."},
        {"text wins over the id", 12016, u"Literal text.", true, u"Literal text."},
        {"empty text still sets info", 12016, u"", true, u""},
        {"text with an id that has no message", 12005, u"x", true, u"x"},
        {"id without message sets nothing", 12005, nullptr, false, u""},
        {"id 0 without text sets nothing", 0, nullptr, false, u""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto g = Make();
        EXPECT_EQ(g->ReportError(E_FAIL, c.id, c.text, IidOf<ICounter>()), E_FAIL);
        ErrorFields f;
        // Taking the info also empties the slot, so no case can pass on what the one before it
        // left.
        ASSERT_EQ(TakeErrorInfo(&f), c.setsInfo);
        if (c.setsInfo) {
            // For the empty text this separates a description that was set from one that never
            // was.
            EXPECT_FALSE(f.description.IsNull());
            EXPECT_EQ(f.description.View(), c.description);
        }
    }
}

TEST_F(ReportErrorTest, MissingMessageKeepsEarlierErrorInfo) {
    auto g = Make();
    g->ReportError(E_FAIL, 0, u"first", IidOf<IGreeter>());
    // There is neither a text nor a message for 12005, so this report must leave the first one in
    // place, guid included.
    g->ReportError(E_INVALIDARG, 12005, nullptr, IidOf<ICounter>());
    ErrorFields f;
    ASSERT_TRUE(TakeErrorInfo(&f));
    EXPECT_EQ(f.description.View(), u"first");
    EXPECT_EQ(f.guid, IGreeter::kIid);
}

TEST_F(ReportErrorTest, ClassWithoutErrorSourceStillReports) {
    // QuietNode sets kHasErrorSource to false, which leaves source and help file null while the
    // description is still filled.
    auto q = ComPtr<QuietNode>::Adopt(new QuietNode(nullptr));
    q->ReportError(E_INVALIDARG, 12017, nullptr, IidOf<ICounter>());
    ErrorFields f;
    ASSERT_TRUE(TakeErrorInfo(&f));
    EXPECT_TRUE(f.source.IsNull());
    EXPECT_TRUE(f.helpFile.IsNull());
    EXPECT_EQ(f.description.View(), u"The expected xml element %s was not found.");
}

TEST_F(ReportErrorTest, ReportsThroughAnInterfaceMethod) {
    ComPtr<IGreeter2> g = Make().As<IGreeter2>();
    // The null argument makes the method return the result of ReportError, so the code and the
    // error info come from one call.
    EXPECT_EQ(g->GreetLoudly(nullptr), E_POINTER);
    ErrorFields f;
    ASSERT_TRUE(TakeErrorInfo(&f));
    EXPECT_EQ(f.guid, IGreeter2::kIid);
    EXPECT_EQ(f.description.View(), u"no out");
}

TEST(LoadFormattedMessageTest, FillsTheOnePlaceholder) {
    EXPECT_EQ(LoadFormattedMessage(12016, u"roads").View(),
              u"The feature type roads is not offered by this service.");
    // This message has no placeholder, so the argument is dropped.
    EXPECT_EQ(LoadFormattedMessage(12021, u"ignored").View(), u"The query has no table.");
    // A null argument counts as empty text, which leaves two spaces where the name would stand.
    EXPECT_EQ(LoadFormattedMessage(12017, nullptr).View(),
              u"The expected xml element  was not found.");
    // The argument is text, never a format.
    EXPECT_EQ(LoadFormattedMessage(12016, u"%s%d%n").View(),
              u"The feature type %s%d%n is not offered by this service.");
    BString missing = LoadFormattedMessage(12005, u"x");
    EXPECT_FALSE(missing.IsNull());
    EXPECT_TRUE(missing.IsEmpty());
}

TEST_F(ReportErrorTest, FormattedMessageWithoutTextStillSetsInfo) {
    auto g = Make();
    // An unknown id gives an empty string that is not null, and ReportError treats that as a text.
    // A null text with id 0 would set nothing.
    g->ReportError(E_INVALIDARG, 0, LoadFormattedMessage(12005, u"x"), IidOf<IGreeter>());
    ErrorFields f;
    ASSERT_TRUE(TakeErrorInfo(&f));
    EXPECT_EQ(f.description.View(), u"");
}

TEST(StringTableTest, NumberedMessages) {
    EXPECT_EQ(std::u16string(KwResourceString(12004)),
              u"TypeName is required if Filter is present in GET request.");
    EXPECT_EQ(std::u16string(KwResourceString(12031)),
              u"Oring a spatial operator is not supported (eg ... Or Within). Only \"And\"ing is.");
    EXPECT_EQ(std::u16string(KwResourceString(12077)), u"The Function operation is invalid (%s).");
    // 0, 12003 and 12078 lie outside the range of messages; the others are gaps within it.
    for (unsigned id : {0u, 12003u, 12005u, 12006u, 12010u, 12045u, 12052u, 12074u, 12078u})
        EXPECT_EQ(KwResourceString(id), nullptr) << id;
    int count = 0;
    // The range holds 12077 - 12004 + 1 = 74 ids, so 65 messages leave 9 gaps.
    for (unsigned id = 12004; id <= 12077; ++id) count += KwResourceString(id) != nullptr;
    EXPECT_EQ(count, 65);
}

TEST(LogServerMessageTest, WritesDetailLevelAndCode) {
    struct Line {
        int level;
        std::string tag;
        int code;
        std::string text;
    };
    std::vector<Line> lines;
    // Threshold and sink are shared by the whole process, so the old threshold is kept and put
    // back below.
    const int threshold = ServerLogger::Threshold();
    ServerLogger::SetThreshold(100);
    ServerLogger::SetSink(
        [&](int level, const std::string& tag, int code, const std::string& text) {
            lines.push_back({level, tag, code, text});
        });
    LogServerMessage(u"vornGeoDatabaseDistributed.WFSLockManager.HasLocks", u"SELECT 1");
    // The sink refers to the local vector, so it is removed before the first ASSERT, which could
    // leave the test early.
    ServerLogger::SetSink(nullptr);
    ServerLogger::SetThreshold(threshold);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].level, 100);
    EXPECT_EQ(lines[0].code, 92008);
    EXPECT_EQ(lines[0].tag, "vornGeoDatabaseDistributed.WFSLockManager.HasLocks");
    EXPECT_EQ(lines[0].text, "SELECT 1");
}

}  // namespace
