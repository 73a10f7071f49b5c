/*
 * Checks how a text is split at delimiters, mostly through a table that pairs each text and its
 * two flags with the expected items. The items are copied into plain strings so that whole results
 * compare in one step. The last test covers splitting again, joining and searching.
 */
#include <gtest/gtest.h>

#include <vector>

#include "core/delimited_list.h"

namespace {

std::vector<std::u16string> Items(const DelimitedList& l) {
    std::vector<std::u16string> r;
    for (const String& s : l) r.emplace_back(s.View());
    return r;
}

struct Case {
    const char16_t* text;
    const char16_t* delimiters;
    bool trim;
    bool dropEmpty;
    std::vector<std::u16string> items;
};

// Each character of the delimiter text separates on its own, so "()" splits "(A)(B)" at all four
// brackets. Trimming comes before dropping: in "a, ,b" the middle item becomes empty and then
// goes, unless empty items are kept. An empty text with empty items kept gives one empty item, not
// none.
TEST(DelimitedList, SplitsAsTheFlagsSay) {
    const Case cases[] = {
        {u"a,b,c", u",", true, true, {u"a", u"b", u"c"}},
        {u",a,,b,", u",", true, true, {u"a", u"b"}},
        {u",a,,b,", u",", false, false, {u"", u"a", u"", u"b", u""}},
        {u" a , b ", u",", true, true, {u"a", u"b"}},
        {u" a , b ", u",", false, true, {u" a ", u" b "}},
        {u"a, ,b", u",", true, true, {u"a", u"b"}},
        {u"a, ,b", u",", true, false, {u"a", u"", u"b"}},
        {u"", u",", true, true, {}},
        {u"", u",", true, false, {u""}},
        {u",,,", u",", true, true, {}},
        {u"(A)(B)", u"()", true, true, {u"A", u"B"}},
        {u"a&&b", u"&", true, true, {u"a", u"b"}},
        {u"  1 2\t3\n4,5  ", u"\t\n ,", true, true, {u"1", u"2", u"3", u"4", u"5"}},
        {u"1\r\n2", u"\n", false, true, {u"1\r", u"2"}},
        {u"no delimiter", u",", true, true, {u"no delimiter"}},
        {u"a,b", u"", true, true, {u"a,b"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(String(c.text).Utf8());
        EXPECT_EQ(Items(DelimitedList(c.text, c.delimiters, c.trim, c.dropEmpty)), c.items);
    }
}

TEST(DelimitedList, SplitReplacesEarlierItems) {
    DelimitedList l(u"a,b", u",");
    l.Split(u"x", u",");
    ASSERT_EQ(l.Count(), 1);
    EXPECT_EQ(l[0].View(), u"x");
    EXPECT_EQ(l.Join(u"|").View(), u"x");
    EXPECT_EQ(DelimitedList(u"a b c", u" ").Join(u"+").View(), u"a+b+c");
    EXPECT_EQ(DelimitedList(u"A b", u" ").Find(u"B", true), 1);
    // Without the second argument the search respects case, so "B" doesn't match "b".
    EXPECT_EQ(DelimitedList(u"A b", u" ").Find(u"B"), -1);
}

}  // namespace
