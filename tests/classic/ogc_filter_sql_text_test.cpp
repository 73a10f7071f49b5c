// The writers that turn request text into where-clause text.
#include <gtest/gtest.h>

#include <string>

#include "classic/ogc_filter_sql_text.h"
#include "core/bstring.h"

namespace {

using namespace ogc_filter_sql;

// These tests call the text writers directly and compare the exact characters produced, without a
// table or a query. Number recognition decides whether request text may stand bare in a clause;
// what fails it has to be quoted or refused. The quoting and date writers append to the caller's
// string, so successive calls build up one text and a test clears it between checks.
TEST(FilterSqlText, NumbersAreRecognisedStrictly) {
    for (const char16_t* number : {u"0", u"-1", u"+2", u"3.5", u".5", u"5.", u"1e6", u"-2.5E-3"})
        EXPECT_TRUE(IsNumber(number)) << BString(number).Utf8();
    for (const char16_t* text : {u"", u"-", u".", u"1e", u"1e+", u"0x10", u" 1", u"1 ", u"1,5",
                                 u"1 OR 1=1", u"1;", u"Infinity", u"NaN", u"1--"})
        EXPECT_FALSE(IsNumber(text)) << BString(text).Utf8();
}

TEST(FilterSqlText, QuotesInsideTextAreDoubled) {
    std::u16string out;
    // One quote becomes two and a pair becomes four, since each quote is doubled without regard to
    // its neighbour.
    AppendQuoted(u"O'Hara''s", out);
    EXPECT_EQ(out, u"'O''Hara''''s'");
    out.clear();
    AppendNumberOrQuoted(u"1 OR 1=1", out);
    AppendNumberOrQuoted(u"-3.5", out);
    // Both calls add to the same string with no separator: the first text is quoted as a whole,
    // the second stays a bare number.
    EXPECT_EQ(out, u"'1 OR 1=1'-3.5");
}

TEST(FilterSqlText, IsoDatesBecomeRebuiltDateLiterals) {
    const struct {
        const char16_t* in;
        const char16_t* out;
    } good[] = {
        {u"2000-01-31", u"date '2000-01-31'"},
        {u" 2000-02-29\n", u"date '2000-02-29'"},
        {u"2000-01-01T10:11", u"timestamp '2000-01-01T10:11:00'"},
        {u"2000-01-01T10:11:12", u"timestamp '2000-01-01T10:11:12'"},
        {u"2000-01-01T10:11:12.5Z", u"timestamp '2000-01-01T10:11:12.5Z'"},
        {u"2000-01-01T10:11:12,25+01:30", u"timestamp '2000-01-01T10:11:12.25+01:30'"},
    };
    for (const auto& c : good) {
        std::u16string out;
        EXPECT_TRUE(AppendIsoDateLiteral(c.in, out)) << BString(c.in).Utf8();
        EXPECT_EQ(out, c.out);
    }
    // Calendar rules count as well as the format: 1900 was no leap year, so its 29 February fails
    // while that of 2000 passes above.
    for (const char16_t* bad :
         {u"", u"2000", u"2000-1-1", u"1900-02-29", u"2000-04-31", u"2000-00-10",
          u"2000-01-01 10:00", u"2000-01-01T24:00", u"2000-01-01T10:60", u"2000-01-01T10:00:61",
          u"2000-01-01T10:00:00.", u"2000-01-01T10:00:00+1:00", u"2000-01-01T10:00:00Z'",
          u"2000-01-01'); --", u"２０００-01-01"}) {
        std::u16string out;
        EXPECT_FALSE(AppendIsoDateLiteral(bad, out)) << BString(bad).Utf8();
        // A refused date must leave nothing behind, not even the opening keyword, because callers
        // append to a clause in progress.
        EXPECT_TRUE(out.empty());
    }
}

}  // namespace
