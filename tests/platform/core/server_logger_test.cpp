/*
 * Tests what the logger writes, by catching its lines in a sink instead of reading an output. The
 * threshold and the sink are static and shared by all loggers, so the fixture sets both before
 * each test and resets them after it. Each test logs through its own logger object and then looks
 * at the collected level, tag, code and text. Most of the cases concern masking: the value of a
 * lock id must not reach a line, while the text around it must.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/server_logger.h"

namespace {

// One captured line; the members stand in the order of the sink's arguments, which the braced
// push_back relies on.
struct Line {
    int level;
    std::string tag;
    int code;
    std::string text;
};

class ServerLoggerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        saved_ = ServerLogger::Threshold();
        // High enough for the level 100 messages below; a lower threshold would drop them before
        // the sink sees them.
        ServerLogger::SetThreshold(100);
        ServerLogger::SetSink(
            [this](int level, const std::string& tag, int code, const std::string& text) {
                lines_.push_back({level, tag, code, text});
            });
    }
    void TearDown() override {
        // The sink captures this fixture, so it has to go before the fixture is destroyed, or a
        // later log call would use a dead object.
        ServerLogger::SetSink({});
        ServerLogger::SetThreshold(saved_);
    }
    std::vector<Line> lines_;
    int saved_ = 5;
    ServerLogger log_;
};

TEST_F(ServerLoggerTest, LogRequestIsOneInformationLine) {
    log_.LogRequest(u"GetFeature", u"<GetFeature>\n<Query typeName=\"roads\"/>\n</GetFeature>");
    ASSERT_EQ(lines_.size(), 1u);
    EXPECT_EQ(lines_[0].level, 5);
    EXPECT_EQ(lines_[0].tag, "GetFeature");
    // Line breaks in the request must not split the log entry, so the three lines of XML arrive as
    // one.
    EXPECT_EQ(lines_[0].text.find('\n'), std::string::npos);
    EXPECT_NE(lines_[0].text.find("typeName=\"roads\""), std::string::npos);
}

TEST_F(ServerLoggerTest, LogRequestMasksLockIds) {
    // Each case names the secret that must vanish and a neighbouring piece that must stay, so
    // masking too much fails as well as masking too little. The forms cover XML attributes and
    // elements, URL parameters and query filters, in mixed case and with either quote.
    const struct {
        const char16_t* text;
        const char* hidden;
        const char* kept;
    } cases[] = {
        {u"<wfs:Transaction lockId=\"{SECRET-1}\" version=\"1.1.0\">", "SECRET-1",
         "version=\"1.1.0\""},
        {u"<Transaction lockId='SECRET-2'>", "SECRET-2", "<Transaction lockId='"},
        {u"<wfs:LockId>SECRET-3</wfs:LockId><wfs:Insert>", "SECRET-3", "</wfs:LockId><wfs:Insert>"},
        {u"service=WFS&LOCKID=SECRET-4&request=Transaction", "SECRET-4", "&request=Transaction"},
        {u"releaseAction=ALL&lockid = SECRET-5", "SECRET-5", "releaseAction=ALL"},
        {u"\"LOCKID\" = '{SECRET-6}' AND \"OBJECTCLASSID\" = 3", "SECRET-6",
         "\"OBJECTCLASSID\" = 3"},
        {u"LockID='SECRET-7' AND RowID = 4", "SECRET-7", "AND RowID = 4"},
        {u"RLT_LOCKID = 'SECRET-8'", "SECRET-8", "RLT_LOCKID = '"},
        // A query filter written as XML text quotes the literal with entities.
        {u"<WhereClause>LockID = &apos;SECRET-9&apos; AND ObjectClassID = 5</WhereClause>",
         "SECRET-9", "&apos; AND ObjectClassID = 5"},
        {u"LockID=&quot;SECRET-10&quot;", "SECRET-10", "LockID=&quot;"},
    };
    for (const auto& c : cases) {
        lines_.clear();
        log_.LogRequest(u"Transaction", c.text);
        ASSERT_EQ(lines_.size(), 1u);
        SCOPED_TRACE(lines_[0].text);
        EXPECT_EQ(lines_[0].text.find(c.hidden), std::string::npos);
        EXPECT_NE(lines_[0].text.find(c.kept), std::string::npos);
        // The mask itself must appear, which shows that the value was replaced and not just cut
        // off.
        EXPECT_NE(lines_[0].text.find("***"), std::string::npos);
    }
}

TEST_F(ServerLoggerTest, EveryLineMasksLockIds) {
    // Masking isn't limited to requests: a plain message with a filter text goes through it too.
    log_.LogMessage(100, u"vornGeoDatabaseDistributed.WFSLockManager.HasLocks", 92008,
                    u"\"LOCKID\" = '{0F1E2D3C-0000-4000-8000-123456789ABC}'");
    ASSERT_EQ(lines_.size(), 1u);
    EXPECT_EQ(lines_[0].text.find("0F1E2D3C"), std::string::npos);
    // Texts that only look alike stay as they are.
    lines_.clear();
    // None of these has a lock id with a value: the name is part of a longer word, or it's a
    // closing tag with nothing to hide after it.
    log_.LogMessage(100, u"t", 1, u"releaseLockId=x <LockIdList> </wfs:LockId> padlockid");
    ASSERT_EQ(lines_.size(), 1u);
    EXPECT_EQ(lines_[0].text, "releaseLockId=x <LockIdList> </wfs:LockId> padlockid");
}

TEST_F(ServerLoggerTest, LogRequestCutsLongTexts) {
    std::u16string big(10000, u'x');
    log_.LogRequest(u"GetFeature", big.c_str());
    ASSERT_EQ(lines_.size(), 1u);
    // The 10000 characters are cut, and the bound leaves room for the words the logger puts around
    // the text.
    EXPECT_LT(lines_[0].text.size(), 2200u);
    // A null text still gives a line.
    log_.LogRequest(u"GetFeature", nullptr);
    EXPECT_EQ(lines_.size(), 2u);
}

TEST_F(ServerLoggerTest, LogResponse) {
    // A negative count or size and a null note mean "not known", and their parts are left out of
    // the line.
    log_.LogResponse(u"GetFeature", u"GetFeature", 12.5, -1, -1.0, nullptr);
    log_.LogResponse(u"GetFeature", u"GetFeature", 1.0, 20, 2048.0, u"note");
    ASSERT_EQ(lines_.size(), 2u);
    EXPECT_EQ(lines_[0].text, "response: GetFeature elapsed 12.500 ms");
    EXPECT_EQ(lines_[1].text, "response: GetFeature elapsed 1.000 ms count 20 size 2048 note");
    EXPECT_EQ(lines_[0].level, 5);
}

TEST_F(ServerLoggerTest, ThresholdDropsRequestAndResponseLines) {
    // Lower numbers are more important: request and response lines have level 5 and are dropped at
    // threshold 2, while the message of level 1 gets through.
    ServerLogger::SetThreshold(2);
    log_.LogRequest(u"GetFeature", u"x");
    log_.LogResponse(u"GetFeature", u"GetFeature", 1, -1, -1, nullptr);
    log_.LogMessage(1, u"tag", 92000, u"error");
    ASSERT_EQ(lines_.size(), 1u);
    EXPECT_EQ(lines_[0].code, 92000);
}

}  // namespace
