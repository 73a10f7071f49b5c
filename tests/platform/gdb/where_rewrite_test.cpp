/*
 * Compares rewritten SQL-92 filter text, character for character, with what SQLite and PostgreSQL
 * understand, and checks how connection texts are masked and named. Accepted and refused SQLite
 * inputs stand in two parameter tables, because a refusal has to name its cause and leave the
 * output string alone. The PostgreSQL tests also hand over a list of columns, which the rewriter
 * uses to quote bare names. Only text is compared, and no test here opens a database.
 */
#include <gtest/gtest.h>

#include <string>

#include "gdb/where_rewrite.h"
#include "gdb/connection_text.h"

namespace {

// head n times, then middle, then tail n times: a text nested n deep.
std::string Nested(int n, const std::string& head, const std::string& middle,
                   const std::string& tail) {
    // Nested(2, "CONCAT(", "a", ",b)") gives "CONCAT(CONCAT(a,b),b)"; with n = 0 the middle stands
    // alone.
    std::string text;
    for (int i = 0; i < n; ++i) text += head;
    text += middle;
    for (int i = 0; i < n; ++i) text += tail;
    return text;
}

// Both members own their text, because some cases are built at run time by Nested and have no
// literal to point to.
struct RewriteCase {
    std::string in;
    std::string out;
};

class WhereRewrite : public testing::TestWithParam<RewriteCase> {};

TEST_P(WhereRewrite, RewritesTheFormsSqliteLacks) {
    std::string out, error;
    // A refusal ends the case here, since the output would not be worth comparing; the rewriter's
    // own message goes to the log.
    ASSERT_TRUE(gdb::RewriteSql92ForSqlite(GetParam().in, &out, &error)) << error;
    EXPECT_EQ(out, GetParam().out);
}

// With the offset +02:00, 10:11:12 becomes 08:11:12.000Z; since both sides have the same
// fixed-width UTC form, comparing text compares time. The column is wrapped whether it stands left
// or right of the operator. TRUNCATE scales by a power of ten, and the cast cuts toward zero: for
// -1.29 and one digit, -12.9 becomes -12 and then -1.2. The divisor is written 10.0 because
// dividing two integers in SQLite would drop the fraction. With -2 digits, 1234 becomes 12.34,
// then 12, then 1200.
INSTANTIATE_TEST_SUITE_P(
    Forms, WhereRewrite,
    testing::Values(
        // Passed through byte for byte.
        RewriteCase{"(\"pop\">100) And ( Not (\"name\" IS NULL))",
                    "(\"pop\">100) And ( Not (\"name\" IS NULL))"},
        RewriteCase{"name LIKE 'a%b_' ESCAPE '!'", "name LIKE 'a%b_' ESCAPE '!'"},
        RewriteCase{"UPPER(\"name\") = 'X'  OR  ABS(pop) > 1",
                    "UPPER(\"name\") = 'X'  OR  ABS(pop) > 1"},
        RewriteCase{"", ""},
        // Dates.
        RewriteCase{"founded > date '2000-01-01'", "founded > '2000-01-01'"},
        // Instants: both sides as UTC text of one form, whatever zone each was written in.
        RewriteCase{"updated >= DATE '2020-01-02T10:11:12'",
                    "strftime('%Y-%m-%dT%H:%M:%fZ', updated) >= '2020-01-02T10:11:12.000Z'"},
        RewriteCase{"updated < timestamp '2020-01-02 10:11'",
                    "strftime('%Y-%m-%dT%H:%M:%fZ', updated) < '2020-01-02T10:11:00.000Z'"},
        RewriteCase{"updated = date '2020-01-02T10:11:12.5Z'",
                    "strftime('%Y-%m-%dT%H:%M:%fZ', updated) = '2020-01-02T10:11:12.500Z'"},
        RewriteCase{"updated = date '2020-01-02T10:11:12+02:00'",
                    "strftime('%Y-%m-%dT%H:%M:%fZ', updated) = '2020-01-02T08:11:12.000Z'"},
        RewriteCase{"(timestamp '2020-01-01T01:30:00+02:00' <= \"up dated\" AND \"up dated\" <= "
                    "timestamp '2020-12-31T20:00:00-05:00')",
                    "('2019-12-31T23:30:00.000Z' <= strftime('%Y-%m-%dT%H:%M:%fZ', \"up dated\") "
                    "AND strftime('%Y-%m-%dT%H:%M:%fZ', \"up dated\") <= "
                    "'2021-01-01T01:00:00.000Z')"},
        RewriteCase{"u<>timestamp '2020-02-28T23:00:00-01:00'",
                    "strftime('%Y-%m-%dT%H:%M:%fZ', u)<>'2020-02-29T00:00:00.000Z'"},
        RewriteCase{"u > timestamp '2021-03-01T00:59:00+01:00'",
                    "strftime('%Y-%m-%dT%H:%M:%fZ', u) > '2021-02-28T23:59:00.000Z'"},
        RewriteCase{"u > timestamp '1999-12-31T23:00:00-14:00'",
                    "strftime('%Y-%m-%dT%H:%M:%fZ', u) > '2000-01-01T13:00:00.000Z'"},
        // Dates stay dates; a qualified name or a call is left as it stands.
        RewriteCase{"founded = date '2000-01-01' AND UPPER(x) = timestamp '2000-01-01T00:00Z'",
                    "founded = '2000-01-01' AND UPPER(x) = '2000-01-01T00:00:00.000Z'"},
        RewriteCase{"t.u = timestamp '2000-01-01T00:00Z'", "t.u = '2000-01-01T00:00:00.000Z'"},
        // Functions.
        RewriteCase{"(CHAR_LENGTH(\"name\")>5)", "(LENGTH(\"name\")>5)"},
        RewriteCase{"CHARACTER_LENGTH(name) = 3", "LENGTH(name) = 3"},
        RewriteCase{"CONCAT(\"name\",\"code\") = 'ab'", "(\"name\" || \"code\") = 'ab'"},
        RewriteCase{"POSITION(\"name\" IN 'xx') > 0", "INSTR('xx', \"name\") > 0"},
        RewriteCase{"SUBSTRING(\"name\" FROM 1 FOR 3) = 'Zür'", "SUBSTR(\"name\", 1, 3) = 'Zür'"},
        RewriteCase{"SUBSTRING(name FROM 2)", "SUBSTR(name, 2)"},
        RewriteCase{"TRIM(BOTH ' ' FROM \"note\") = 'padded'", "TRIM(\"note\", ' ') = 'padded'"},
        RewriteCase{"TRIM(LEADING 'x' FROM \"NAME\")", "LTRIM(\"NAME\", 'x')"},
        RewriteCase{"TRIM(TRAILING 'x' FROM \"NAME\")", "RTRIM(\"NAME\", 'x')"},
        RewriteCase{"TRIM(name)", "TRIM(name)"},
        RewriteCase{"TRUNCATE(\"area_km\",1) = 87.8",
                    "(CAST((\"area_km\") * 10 AS INTEGER) / 10.0) = 87.8"},
        RewriteCase{"TRUNCATE(x, 0)", "(CAST((x) * 1 AS INTEGER) / 1.0)"},
        RewriteCase{"TRUNCATE(x,-2)", "(CAST((x) * 0.01 AS INTEGER) / 0.01)"},
        // Nested forms are rewritten inside out, other calls keep their name.
        RewriteCase{"LOWER(SUBSTRING(CONCAT(a,b) FROM 1 FOR 2))", "LOWER(SUBSTR((a || b), 1, 2))"},
        RewriteCase{"CHAR_LENGTH(TRIM(BOTH FROM name))", "LENGTH(TRIM(name))"},
        // Literals and quoted identifiers are never looked into.
        RewriteCase{"name = 'CONCAT(a,b) date ''2000-01-01'' ; -- x'",
                    "name = 'CONCAT(a,b) date ''2000-01-01'' ; -- x'"},
        RewriteCase{"\"CHAR_LENGTH\"(x)", "\"CHAR_LENGTH\"(x)"},
        RewriteCase{"\"odd \"\"name\"\"\" = 'O''Hara'", "\"odd \"\"name\"\"\" = 'O''Hara'"},
        RewriteCase{"name = 'Zür' || 'ich'", "name = 'Zür' || 'ich'"},
        // Found by fuzzing: each level rescanned the rest of the text; deep nesting is fine.
        RewriteCase{Nested(900, "CONCAT(", "a", ",b)"), Nested(900, "(", "a", " || b)")},
        RewriteCase{Nested(900, "(", "SUBSTRING(x FROM 1)", ")"),
                    Nested(900, "(", "SUBSTR(x, 1)", ")")}));

// The message is matched as a fragment, so the wording around it can change without breaking a
// case.
struct BadCase {
    std::string in;
    const char* message;  // a part of the message
};

class WhereRewriteRefuses : public testing::TestWithParam<BadCase> {};

TEST_P(WhereRewriteRefuses, WithAClearMessage) {
    // The output starts with a known value so that a rewriter which writes part of its result
    // before it finds the error is caught.
    std::string out = "untouched", error;
    EXPECT_FALSE(gdb::RewriteSql92ForSqlite(GetParam().in, &out, &error));
    // The search is case-sensitive: "Comments" and "date" have to be spelled as the message spells
    // them.
    EXPECT_NE(error.find(GetParam().message), std::string::npos) << error;
    EXPECT_EQ(out, "untouched");
}

// Each case breaks one rule, such as month 13, hour 25, or a bracket missing on either side. The
// second argument of TRUNCATE has to be a literal whole number because the rewriter turns it into
// a power of ten while it writes the text, which it cannot do for a column y. Depth 20000 must be
// refused while depth 900 in the accepted cases must pass, so the nesting limit has to lie between
// the two.
INSTANTIATE_TEST_SUITE_P(
    Input, WhereRewriteRefuses,
    testing::Values(
        BadCase{"pop > 1; DROP TABLE places", "separator"},
        BadCase{"pop > 1 -- comment", "Comments"}, BadCase{"pop > 1 /* x */", "Comments"},
        BadCase{"name = 'open", "Unterminated string"},
        BadCase{"\"name = 1", "Unterminated quoted"},
        BadCase{"founded > date '2000-13-01'", "date"},
        BadCase{"founded > date 'yesterday'", "date"},
        BadCase{"founded > date '2000-01-01T25:00'", "date"}, BadCase{"(pop > 1", "parentheses"},
        BadCase{"pop > 1)", "parentheses"}, BadCase{"POSITION(a, b) > 0", "POSITION"},
        BadCase{"TRUNCATE(x) > 0", "TRUNCATE"}, BadCase{"TRUNCATE(x, y) > 0", "whole number"},
        BadCase{"SUBSTRING( FROM 1) = 'a'", "Missing argument"},
        // Found by fuzzing: the stack overflowed.
        BadCase{Nested(20000, "CONCAT(", "a", ",b)"), "nested too deeply"},
        BadCase{Nested(20000, "LOWER(", "a", ")"), "nested too deeply"}));

}  // namespace

TEST(WhereRewritePostgreSql, KeepsWhatPostgreSqlKnowsAndQuotesTheTablesColumns) {
    // PostgreSQL folds unquoted names to lower case, so a column created as POP_MAX is found only
    // when quoted in its own spelling. The list supplies that spelling: a bare name matches NAME
    // without regard to case and comes out as "NAME".
    const std::vector<std::string> columns = {"POP_MAX", "NAME", "fid"};
    // A column name inside a string literal stays text, and the qualified t.NAME is left alone.
    // TRUNCATE needs the cast because PostgreSQL's two-argument TRUNC takes numeric, not double
    // precision. The instant keeps an explicit +00:00, so the session's time zone cannot shift it.
    const std::pair<const char*, const char*> cases[] = {
        {"POP_MAX > 10", "\"POP_MAX\" > 10"},
        {"name = 'POP_MAX'", "\"NAME\" = 'POP_MAX'"},
        {"CHAR_LENGTH(NAME) = 5", "CHAR_LENGTH(\"NAME\") = 5"},
        {"SUBSTRING(NAME FROM 2 FOR 3) = 'ar'", "SUBSTRING(\"NAME\" FROM 2 FOR 3) = 'ar'"},
        {"TRUNCATE(POP_MAX / 3, 2) > 1", "TRUNC(CAST((\"POP_MAX\" / 3) AS NUMERIC), 2) > 1"},
        {"d = date '2020-01-02'", "d = DATE '2020-01-02'"},
        {"t < timestamp '2020-01-02T03:04:05Z'",
         "t < TIMESTAMP WITH TIME ZONE '2020-01-02 03:04:05.000+00:00'"},
        {"t.NAME = \"NAME\"", "t.NAME = \"NAME\""},
    };
    for (const auto& [in, want] : cases) {
        std::string out, error;
        ASSERT_TRUE(gdb::RewriteSql92ForPostgreSql(in, &columns, &out, &error)) << in << error;
        EXPECT_EQ(out, want) << in;
    }
    // Month 13 is refused in this dialect too, although a valid date literal is kept as a DATE
    // literal.
    std::string out, error;
    EXPECT_FALSE(gdb::RewriteSql92ForPostgreSql("d = date '2020-13-01'", &columns, &out, &error));
}

TEST(WhereRewritePostgreSql, ColumnsNamedAfterKeywordsLeaveTheKeywordsAlone) {
    // These columns are spelled like SQL keywords. If a bare ORDER or FROM were matched against
    // the list and quoted, it would become an identifier and the clause would no longer parse.
    const std::vector<std::string> columns = {"order", "group", "from", "where", "select", "by"};
    const std::pair<const char*, const char*> cases[] = {
        {"ORDER BY \"order\" DESC, \"fid\"", "ORDER BY \"order\" DESC, \"fid\""},
        {"(\"group\"='Bern') AND (\"from\" IS NOT NULL)",
         "(\"group\"='Bern') AND (\"from\" IS NOT NULL)"},
        {"order by \"where\" asc", "order by \"where\" asc"},
    };
    for (const auto& [in, want] : cases) {
        std::string out, error;
        ASSERT_TRUE(gdb::RewriteSql92ForPostgreSql(in, &columns, &out, &error)) << in << error;
        EXPECT_EQ(out, want) << in;
    }
}

TEST(ConnectionText, PasswordsAreMaskedInEveryForm) {
    // The mask is five stars whatever the length, so "x" and "s3cret" look alike. A quoted value
    // ends at its closing quote, not at the space or the escaped quote inside, or the rest of the
    // password would stay readable. In a URL the password ends at the @, and as a query parameter
    // at the &, so what follows is kept.
    const std::pair<const char*, const char*> cases[] = {
        {"PG:host=h dbname=d password=s3cret user=u", "PG:host=h dbname=d password=***** user=u"},
        {"PG:password = 'a b\\'c' dbname=d", "PG:password = ***** dbname=d"},
        {"Cannot open 'PG:dbname=d PASSWORD=x'", "Cannot open 'PG:dbname=d PASSWORD=*****'"},
        {"PG:postgresql://u:s3cret@h:5432/d", "PG:postgresql://u:*****@h:5432/d"},
        {"PG:postgresql://h/d?password=s3cret&user=u", "PG:postgresql://h/d?password=*****&user=u"},
        {"/data/natural-earth.gpkg", "/data/natural-earth.gpkg"},
    };
    for (const auto& [in, want] : cases) EXPECT_EQ(KwMaskPasswords(in), want) << in;
    // The name shown for a connection is its dbname; a text that has only a service gives the
    // service name.
    EXPECT_EQ(KwDatabaseConnectionName("PG:host=h dbname=ne password=x"), "ne");
    EXPECT_EQ(KwDatabaseConnectionName("PG:service=gis"), "gis");
    // The prefix counts only at the start and in either case, so a file path with "pg:" further in
    // is still a file.
    EXPECT_TRUE(KwIsDatabaseConnection("pg:dbname=ne"));
    EXPECT_FALSE(KwIsDatabaseConnection("/data/pg:x.gpkg"));
}
