/*
 * Checks the quoting of SQL identifiers in both directions with one table of names. Delimiting
 * wraps a name in double quotes and doubles those inside, undelimiting must give the name back,
 * and text that is not one whole delimited name must come through unchanged.
 */
#include "gdb/sql_identifier.h"

#include <gtest/gtest.h>

namespace {

struct IdentifierCase {
    std::u16string name;
    std::u16string delimited;
};

const IdentifierCase kCases[] = {
    {u"POP_EST", u"\"POP_EST\""},
    {u"order", u"\"order\""},
    {u"group", u"\"group\""},
    {u"two words", u"\"two words\""},
    {u"it's", u"\"it's\""},
    {u"say \"hi\"", u"\"say \"\"hi\"\"\""},
    {u"\"", u"\"\"\"\""},
    {u"Zürich", u"\"Zürich\""},
    {u"", u"\"\""},
};

TEST(SqlIdentifier, DelimitsEveryNameAndDoublesInnerQuotes) {
    for (const IdentifierCase& c : kCases) {
        EXPECT_EQ(KwSqlIdentifier(c.name), c.delimited);
        // Starts with text to show that appending keeps it.
        std::u16string out = u"x = ";
        KwAppendSqlIdentifier(c.name, out);
        EXPECT_EQ(out, u"x = " + c.delimited);
    }
}

TEST(SqlIdentifier, UndelimitGivesTheNameBack) {
    for (const IdentifierCase& c : kCases) EXPECT_EQ(KwUndelimitSqlIdentifier(c.delimited), c.name);
}

TEST(SqlIdentifier, UndelimitLeavesOtherTextsAlone) {
    // "a" || "b" begins and ends with a quote, but its inner quotes are not doubled, so it is an
    // expression and no single name.
    for (std::u16string text : {u"POP_EST", u"\"a\" || \"b\"", u"\"a\"b\"", u"'text'", u"\"", u""})
        EXPECT_EQ(KwUndelimitSqlIdentifier(text), text);
}

}  // namespace
