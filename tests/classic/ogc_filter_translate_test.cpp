// Filters in the three encodings, translated and run on the sample GeoPackage: each must select
// exactly the expected rows.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "classic/ogc_filter_support.h"

namespace {

using namespace ogc_filter_test;

// These tests write filter XML, run it through the whole road of the fixture and compare clause
// text, spatial relation, errors and the ids of the selected rows. Small builders produce the
// elements with "@" in place of the filter prefix; FilterOf puts in the real prefix and adds the
// root, and Run reads, translates and executes the result. Comparisons end up in the where clause,
// while a spatial operator becomes the geometry and relation of the query filter. An encoding
// pairs a filter prefix with a GML version, so one table of cases can serve several protocol
// versions. The expected ids depend on the sample data, so a change of its rows has to be followed
// here.
struct Encoding {
    const char16_t* prefix;
    int gml;  // 2, 3 (3.1.1) or 32
};

// The first two entries share a prefix and differ only in the geometry syntax, so filters without
// a geometry come out as the same text for both.
constexpr Encoding kEncodings[] = {{u"ogc", 2}, {u"ogc", 3}, {u"fes", 32}};

// The "@" stays in the result until FilterOf replaces it: Prop(u"pop") under fes ends as
// <fes:PropertyName>pop</fes:PropertyName>.
std::u16string Prop(const char16_t* name) {
    return u"<@PropertyName>" + std::u16string(name) + u"</@PropertyName>";
}
// The value goes into the XML as it is, so it must already be well formed, and an "@" inside it
// would be replaced by the prefix as well.
std::u16string Lit(const std::u16string& value) {
    return u"<@Literal>" + value + u"</@Literal>";
}
// The property comes first and the literal second. Cases that need the reverse order, or a
// function or sum as an operand, write their element by hand.
std::u16string Cmp(const char16_t* op, const char16_t* name, const std::u16string& value) {
    return u"<@" + std::u16string(op) + u">" + Prop(name) + Lit(value) + u"</@" + op + u">";
}

// The ids are compared as a vector, so their order counts as well as their values; they are listed
// in the order in which the cursor returns the rows.
struct Case {
    const char16_t* type;
    std::u16string body;
    std::vector<LONG> ids;
};

// Checks what a filter means rather than how it is written: only the selected rows matter here,
// and the clause text appears just as a hint when a case fails.
TEST_F(FilterQueryTest, NonSpatialFiltersSelectTheExpectedRowsInEveryEncoding) {
    // Row 3 shows how nulls behave. Its pop is null, and it is missing both from the Or over rank,
    // which gives 4 and 5, and from the Not around that Or, which gives 1 and 2. Comparing rank
    // with itself leaves it out too. An operator that turned an unknown result into true would add
    // 3 to such lists.
    const std::vector<Case> cases = {
        {u"places", Cmp(u"PropertyIsEqualTo", u"name", u"O'Hara"), {3}},
        {u"places", Cmp(u"PropertyIsNotEqualTo", u"code", u"ZRH"), {2, 3, 4, 5}},
        {u"places", Cmp(u"PropertyIsLessThan", u"pop", u"500000"), {1, 5}},
        {u"places", Cmp(u"PropertyIsGreaterThan", u"pop", u"1e6"), {4}},
        {u"places", Cmp(u"PropertyIsLessThanOrEqualTo", u"area_km", u"87.88"), {1, 5}},
        {u"places", Cmp(u"PropertyIsGreaterThanOrEqualTo", u"pop", u"779115"), {2, 4}},
        // Date fields take checked ISO 8601 dates and date-times.
        {u"places", Cmp(u"PropertyIsGreaterThan", u"founded", u"1900-01-01"), {1, 5}},
        {u"places",
         Cmp(u"PropertyIsGreaterThanOrEqualTo", u"updated", u"2020-01-01T00:00:00"),
         {1, 2}},
        {u"owners", Cmp(u"PropertyIsLessThan", u"since", u"2000-01-01"), {3}},
        {u"places",
         u"<@PropertyIsBetween>" + Prop(u"pop") + u"<@LowerBoundary>" + Lit(u"0") +
             u"</@LowerBoundary><@UpperBoundary>" + Lit(u"500000") +
             u"</@UpperBoundary></@PropertyIsBetween>",
         {1, 5}},
        {u"places",
         u"<@PropertyIsBetween>" + Prop(u"name") + u"<@LowerBoundary>" + Lit(u"A") +
             u"</@LowerBoundary><@UpperBoundary>" + Lit(u"O") +
             u"</@UpperBoundary></@PropertyIsBetween>",
         {2, 5}},
        // Wildcards, a single character that is not ASCII, and escaped wildcards.
        {u"places",
         u"<@PropertyIsLike wildCard=\"*\" singleChar=\"#\" escapeChar=\"!\">" + Prop(u"name") +
             Lit(u"K*") + u"</@PropertyIsLike>",
         {2}},
        {u"places",
         u"<@PropertyIsLike wildCard=\"*\" singleChar=\"#\" escapeChar=\"!\">" + Prop(u"name") +
             Lit(u"Z#rich") + u"</@PropertyIsLike>",
         {1}},
        // The workspace's own wildcards in the literal match only themselves.
        {u"places",
         u"<@PropertyIsLike wildCard=\"*\" singleChar=\"#\" escapeChar=\"!\">" + Prop(u"note") +
             Lit(u"100%_sure") + u"</@PropertyIsLike>",
         {5}},
        {u"places",
         u"<@PropertyIsLike wildCard=\"*\" singleChar=\"#\">" + Prop(u"note") + Lit(u"1__%sure") +
             u"</@PropertyIsLike>",
         {}},
        // An escaped wildcard is the character itself.
        {u"places",
         u"<@PropertyIsLike wildCard=\"*\" singleChar=\"#\" escapeChar=\"!\">" + Prop(u"name") +
             Lit(u"Null!*") + u"</@PropertyIsLike>",
         {}},
        {u"places",
         u"<@PropertyIsLike wildCard=\"%\" singleChar=\"_\" escapeChar=\"\\\">" + Prop(u"note") +
             Lit(u"%\\%\\_s%") + u"</@PropertyIsLike>",
         {5}},
        {u"places",
         u"<@PropertyIsLike wildCard=\"*\" singleChar=\".\" escapeChar=\"\\\">" + Prop(u"note") +
             Lit(u"*\\*") + u"</@PropertyIsLike>",
         {}},
        {u"places",
         u"<@PropertyIsLike wildCard=\"*\" singleChar=\"#\" escapeChar=\"!\">" + Prop(u"name") +
             Lit(u"O'*") + u"</@PropertyIsLike>",
         {3}},
        {u"places", u"<@PropertyIsNull>" + Prop(u"pop") + u"</@PropertyIsNull>", {3}},
        {u"places",
         u"<@Not><@PropertyIsNull>" + Prop(u"note") + u"</@PropertyIsNull></@Not>",
         {1, 2, 4, 5}},
        {u"places",
         u"<@And>" + Cmp(u"PropertyIsGreaterThan", u"pop", u"100") + u"<@Or>" +
             Cmp(u"PropertyIsEqualTo", u"code", u"KRK") +
             Cmp(u"PropertyIsEqualTo", u"code", u"TYO") + u"</@Or></@And>",
         {2, 4}},
        {u"places",
         u"<@Or>" + Cmp(u"PropertyIsLessThan", u"rank", u"2") +
             Cmp(u"PropertyIsGreaterThan", u"rank", u"4") + u"</@Or>",
         {4, 5}},
        {u"places",
         u"<@Not><@Or>" + Cmp(u"PropertyIsLessThan", u"rank", u"2") +
             Cmp(u"PropertyIsGreaterThan", u"rank", u"4") + u"</@Or></@Not>",
         {1, 2}},
        {u"places",
         u"<@PropertyIsLessThan><@Add>" + Prop(u"pop") + Lit(u"5") + u"</@Add>" + Lit(u"100") +
             u"</@PropertyIsLessThan>",
         {5}},
        {u"places",
         u"<@PropertyIsGreaterThan><@Mul>" + Prop(u"area_km") + Lit(u"2") + u"</@Mul>" +
             Lit(u"1000") + u"</@PropertyIsGreaterThan>",
         {4}},
        {u"places",
         u"<@PropertyIsEqualTo>" + Prop(u"rank") + Prop(u"rank") + u"</@PropertyIsEqualTo>",
         {1, 2, 4, 5}},
        // Functions: a field operand names a published property.
        {u"places",
         u"<@PropertyIsEqualTo><@Function name=\"lower\">" + Lit(u"name") + u"</@Function>" +
             Lit(u"zürich") + u"</@PropertyIsEqualTo>",
         {1}},
        {u"places",
         u"<@PropertyIsGreaterThan><@Function name=\"CHAR_LENGTH\">" + Lit(u"note") +
             u"</@Function>" + Lit(u"5") + u"</@PropertyIsGreaterThan>",
         {2, 4, 5}},
        {u"places",
         u"<@PropertyIsEqualTo><@Function name=\"Substring\">" + Lit(u"code") + Lit(u"1") +
             Lit(u"2") + u"</@Function>" + Lit(u"KR") + u"</@PropertyIsEqualTo>",
         {2}},
        {u"places",
         u"<@PropertyIsEqualTo><@Function name=\"TRIM\">" + Lit(u"both") + Lit(u" ") +
             Lit(u"note") + u"</@Function>" + Lit(u"padded") + u"</@PropertyIsEqualTo>",
         {4}},
        {u"places",
         u"<@PropertyIsEqualTo><@Function name=\"CONCAT\">" + Lit(u"code") + Lit(u"name") +
             u"</@Function>" + Lit(u"NULNull Island") + u"</@PropertyIsEqualTo>",
         {5}},
        {u"places",
         u"<@PropertyIsEqualTo><@Function name=\"UPPER\">" + Lit(u"note") + u"</@Function>" +
             Lit(u"LAKE") + u"</@PropertyIsEqualTo>",
         {1}},
        {u"places",
         u"<@PropertyIsGreaterThan><@Function name=\"POSITION\">" + Lit(u"note") + Lit(u"a lake") +
             u"</@Function>" + Lit(u"0") + u"</@PropertyIsGreaterThan>",
         {1}},
        {u"places",
         u"<@PropertyIsEqualTo><@Function name=\"MOD\">" + Lit(u"pop") + Lit(u"2") +
             u"</@Function>" + Lit(u"1") + u"</@PropertyIsEqualTo>",
         {2}},
        {u"places",
         u"<@PropertyIsEqualTo><@Function name=\"ROUND\">" + Lit(u"area_km") + Lit(u"0") +
             u"</@Function>" + Lit(u"88") + u"</@PropertyIsEqualTo>",
         {1}},
        {u"places",
         u"<@PropertyIsEqualTo><@Function name=\"TRUNCATE\">" + Lit(u"area_km") + Lit(u"1") +
             u"</@Function>" + Lit(u"326.8") + u"</@PropertyIsEqualTo>",
         {2}},
        {u"places",
         u"<@PropertyIsGreaterThan><@Function name=\"ABS\">" + Lit(u"pop") + u"</@Function>" +
             Lit(u"10000000") + u"</@PropertyIsGreaterThan>",
         {4}},
        {u"places",
         u"<@PropertyIsEqualTo><@Function name=\"FLOOR\">" + Lit(u"ratio") + u"</@Function>" +
             Lit(u"1") + u"</@PropertyIsEqualTo>",
         {4}},
        // A function as the whole condition: rows where it is true (not 0, not null).
        {u"places",
         u"<@Function name=\"char_length\">" + Lit(u"note") + u"</@Function>",
         {1, 2, 4, 5}},
        // Feature ids in the forms each version's clients send.
        {u"places", u"<@FeatureId fid=\"places.2\"/><@FeatureId fid=\"places.4\"/>", {2, 4}},
        // F5__1 is a feature of another class: it selects nothing here.
        {u"places", u"<@GmlObjectId gml:id=\"places.4\"/><@GmlObjectId gml:id=\"F5__1\"/>", {4}},
    };
    for (const Encoding& encoding : kEncodings) {
        for (const Case& c : cases) {
            // The body is shared between encodings; only the prefix put in here differs.
            std::u16string xml = FilterOf(encoding.prefix, c.body);
            // Names the full filter in every failure of this round, since the line number alone
            // does not tell which case or encoding was running.
            SCOPED_TRACE(BString(xml).Utf8());
            Outcome out = Run(c.type, xml);
            // Stops at a failed translation, because the id list is empty then and comparing it
            // would only hide the real error.
            ASSERT_EQ(out.hr, S_OK) << BString(out.error.description).Utf8();
            // Translation and execution are judged apart: a filter can be translated without error
            // and still give SQL that the workspace rejects.
            ASSERT_EQ(out.search, S_OK) << BString(out.where).Utf8();
            EXPECT_EQ(out.ids, c.ids) << BString(out.where).Utf8();
        }
    }
}

// Pins the exact text, brackets and spaces included, which comparing rows could not do:
// differently written clauses may select the same rows.
TEST_F(FilterQueryTest, WhereClauseText) {
    // The column decides how a literal is written. The text 42 stays bare against pop but is
    // quoted against name, and O'Hara is quoted even against pop because it is no number. Date
    // columns get a date or timestamp literal. Operand order is kept, so a literal given first
    // stays on the left, as in ('x'="name").
    const struct {
        std::u16string body;
        const char16_t* where;
    } cases[] = {
        {Cmp(u"PropertyIsEqualTo", u"name", u"O'Hara"), u"(\"name\"='O''Hara')"},
        {Cmp(u"PropertyIsEqualTo", u"pop", u"O'Hara"), u"(\"pop\"='O''Hara')"},
        {Cmp(u"PropertyIsEqualTo", u"pop", u"42"), u"(\"pop\"=42)"},
        {Cmp(u"PropertyIsEqualTo", u"name", u"42"), u"(\"name\"='42')"},
        {Cmp(u"PropertyIsEqualTo", u"founded", u"2000-01-02"), u"(\"founded\"=date '2000-01-02')"},
        {Cmp(u"PropertyIsEqualTo", u"updated", u"2000-01-02T03:04:05Z"),
         u"(\"updated\"=timestamp '2000-01-02T03:04:05Z')"},
        {u"<@PropertyIsEqualTo>" + Lit(u"x") + Prop(u"name") + u"</@PropertyIsEqualTo>",
         u"('x'=\"name\")"},
        {u"<@And>" + Cmp(u"PropertyIsGreaterThan", u"pop", u"100") + u"<@Not><@PropertyIsNull>" +
             Prop(u"name") + u"</@PropertyIsNull></@Not></@And>",
         u"((\"pop\">100) And ( Not (\"name\" IS NULL)))"},
        {u"<@PropertyIsBetween>" + Prop(u"pop") + u"<@LowerBoundary>" + Lit(u"10") +
             u"</@LowerBoundary><@UpperBoundary>" + Lit(u"20") +
             u"</@UpperBoundary></@PropertyIsBetween>",
         u"(10 <= \"pop\" AND \"pop\" <= 20)"},
        {u"<@PropertyIsLessThan><@Add>" + Prop(u"pop") + Lit(u"5") + u"</@Add>" + Lit(u"100") +
             u"</@PropertyIsLessThan>",
         u"((\"pop\" + 5)<100)"},
        {u"<@PropertyIsEqualTo><@Function name=\"lower\">" + Lit(u"name") + u"</@Function>" +
             Lit(u"abc") + u"</@PropertyIsEqualTo>",
         u"(LOWER(\"name\")='abc')"},
        {u"<@PropertyIsGreaterThan><@Function name=\"CHAR_LENGTH\">" + Lit(u"name") +
             u"</@Function>" + Lit(u"5") + u"</@PropertyIsGreaterThan>",
         u"(CHAR_LENGTH(\"name\")>5)"},
        {u"<@PropertyIsEqualTo><@Function name=\"SUBSTRING\">" + Lit(u"name") + Lit(u"x'y") +
             Lit(u"2") + u"</@Function>" + Lit(u"ab") + u"</@PropertyIsEqualTo>",
         u"(SUBSTRING(\"name\" FROM 'x''y' FOR 2)='ab')"},
        // An expression alone is no condition: every row.
        {Lit(u"1"), u""},
    };
    for (const auto& c : cases) {
        Outcome out = Run(u"places", FilterOf(u"ogc", c.body));
        ASSERT_EQ(out.hr, S_OK) << BString(c.body).Utf8() << BString(out.error.description).Utf8();
        EXPECT_EQ(out.where, c.where);
        // The clause also has to run, so the expected texts above are known to be valid for the
        // workspace and not merely stable.
        EXPECT_EQ(out.search, S_OK) << BString(out.where).Utf8();
    }
    // A function is written only as the first expression of a comparison.
    Outcome out = Run(u"places", FilterOf(u"ogc", u"<@PropertyIsEqualTo>" + Prop(u"name") +
                                                      u"<@Function name=\"lower\">" + Lit(u"name") +
                                                      u"</@Function></@PropertyIsEqualTo>"));
    // Run gives one result for reading and building, so this holds whichever of the two steps
    // refuses the function on the right-hand side.
    EXPECT_EQ(out.hr, E_INVALIDARG);
    EXPECT_EQ(out.error.description,
              u"A Function is allowed only as the first expression of a comparison.");
}

// A request chooses its own wildcard characters, while the workspace knows % and _. The pattern
// therefore has to be translated character by character, with the escape resolved on the way.
TEST_F(FilterQueryTest, LikePatternsUseTheWorkspaceWildcardsAndEscape) {
    // With ! as escape, a!*b becomes a*b: the star is plain text to the workspace and needs no
    // ESCAPE clause. In 5%!! the % is plain text to the request but a wildcard to the workspace,
    // so it becomes !%, and the escaped ! is written as !! again. Without an escape character in
    // the request a backslash is used. In the last row the quote is the escape, so two quotes mean
    // one, which SQL quoting then doubles.
    const struct {
        const char16_t* attributes;
        const char16_t* literal;
        const char16_t* where;
    } cases[] = {
        {u"wildCard=\"*\" singleChar=\"#\"", u"a*b#", u"(\"name\" LIKE 'a%b_')"},
        {u"wildCard=\"%\" singleChar=\"_\"", u"a%b_", u"(\"name\" LIKE 'a%b_')"},
        {u"wildCard=\"*\" singleChar=\"#\" escapeChar=\"!\"", u"a!*b", u"(\"name\" LIKE 'a*b')"},
        {u"wildCard=\"*\" singleChar=\"#\" escapeChar=\"!\"", u"5%!!",
         u"(\"name\" LIKE '5!%!!' ESCAPE '!')"},
        {u"wildCard=\"*\" singleChar=\"#\"", u"5%_*", u"(\"name\" LIKE '5\\%\\_%' ESCAPE '\\')"},
        {u"wildCard=\"*\" singleChar=\"#\" escapeChar=\"'\"", u"O''Hara*",
         u"(\"name\" LIKE 'O''Hara%')"},
    };
    for (const auto& c : cases) {
        // The attributes are pasted into the start tag as written, which lets a row leave out
        // escapeChar altogether.
        std::u16string body = u"<@PropertyIsLike " + std::u16string(c.attributes) + u">" +
                              Prop(u"name") + Lit(c.literal) + u"</@PropertyIsLike>";
        Outcome out = Run(u"places", FilterOf(u"ogc", body));
        ASSERT_EQ(out.hr, S_OK) << BString(body).Utf8();
        EXPECT_EQ(out.where, c.where);
        EXPECT_EQ(out.search, S_OK);
    }
    Outcome out = Run(u"places", FilterOf(u"ogc", u"<@PropertyIsLike>" + Prop(u"name") + Lit(u"x") +
                                                      u"</@PropertyIsLike>"));
    // With neither a wildcard nor a single character declared the operator is refused, even though
    // the literal x could be matched as plain text.
    EXPECT_EQ(out.hr, E_INVALIDARG);
    EXPECT_EQ(out.error.description, u"IsLike operator requires a wildcard or a singleChar.");
}

// Function names are accepted in any mix of case, as Concat and char_length show, and come out in
// capitals. Every template is also executed, so one that the workspace cannot run fails here.
TEST_F(FilterQueryTest, EveryFunctionWritesItsTemplateAndRunsOnTheWorkspace) {
    // Operands are all sent as literals and sorted out by the translation: name becomes the quoted
    // column, 7 stays a number and ZRH KRK becomes quoted text. For trim the first operand is a
    // keyword, so leading turns into a bare LEADING.
    const struct {
        const char16_t* name;
        std::vector<const char16_t*> operands;
        const char16_t* sql;
    } cases[] = {
        {u"char_length", {u"name"}, u"CHAR_LENGTH(\"name\")"},
        {u"Concat", {u"name", u"code"}, u"CONCAT(\"name\",\"code\")"},
        {u"lower", {u"name"}, u"LOWER(\"name\")"},
        {u"position", {u"code", u"ZRH KRK"}, u"POSITION(\"code\" IN 'ZRH KRK')"},
        {u"substring", {u"name", u"1", u"3"}, u"SUBSTRING(\"name\" FROM 1 FOR 3)"},
        {u"trim", {u"leading", u"x", u"name"}, u"TRIM(LEADING 'x' FROM \"name\")"},
        {u"trim", {u"Trailing", u"x", u"name"}, u"TRIM(TRAILING 'x' FROM \"name\")"},
        {u"upper", {u"name"}, u"UPPER(\"name\")"},
        {u"abs", {u"pop"}, u"ABS(\"pop\")"},
        {u"acos", {u"ratio"}, u"ACOS(\"ratio\")"},
        {u"asin", {u"ratio"}, u"ASIN(\"ratio\")"},
        {u"atan", {u"ratio"}, u"ATAN(\"ratio\")"},
        {u"ceiling", {u"ratio"}, u"CEILING(\"ratio\")"},
        {u"cos", {u"ratio"}, u"COS(\"ratio\")"},
        {u"floor", {u"ratio"}, u"FLOOR(\"ratio\")"},
        {u"log", {u"area_km"}, u"LOG(\"area_km\")"},
        {u"log10", {u"area_km"}, u"LOG10(\"area_km\")"},
        {u"mod", {u"pop", u"7"}, u"MOD(\"pop\",7)"},
        {u"power", {u"ratio", u"2"}, u"POWER(\"ratio\",2)"},
        {u"round", {u"area_km", u"1"}, u"ROUND(\"area_km\",1)"},
        {u"sign", {u"pop"}, u"SIGN(\"pop\")"},
        {u"sin", {u"ratio"}, u"SIN(\"ratio\")"},
        {u"tan", {u"ratio"}, u"TAN(\"ratio\")"},
        {u"truncate", {u"area_km", u"1"}, u"TRUNCATE(\"area_km\",1)"},
    };
    for (const auto& c : cases) {
        std::u16string operands;
        for (const char16_t* operand : c.operands) operands += Lit(operand);
        // Comparing with -1 only wraps the function in a valid condition; which rows it selects is
        // not checked in this test.
        std::u16string body = u"<@PropertyIsNotEqualTo><@Function name=\"" +
                              std::u16string(c.name) + u"\">" + operands + u"</@Function>" +
                              Lit(u"-1") + u"</@PropertyIsNotEqualTo>";
        Outcome out = Run(u"places", FilterOf(u"fes", body));
        ASSERT_EQ(out.hr, S_OK) << BString(c.name).Utf8() << BString(out.error.description).Utf8();
        // Cuts out the text between the opening bracket and the operator. For (ABS("pop")<>-1) the
        // operator starts at index 11, so ten characters from index 1 give ABS("pop"). This relies
        // on no template containing <> itself.
        EXPECT_EQ(out.where.substr(1, out.where.find(u"<>") - 1), c.sql);
        EXPECT_EQ(out.search, S_OK) << BString(out.where).Utf8();
    }
}

// After, Before and TEquals are the temporal operators that reach the where clause. They are run
// with the fes prefix alone, because reading refuses temporal elements under ogc.
TEST_F(FilterQueryTest, TemporalOperatorsCompareInstants) {
    // Row 1 is founded on 1934-05-06, as the TEquals case shows, and so it also appears in both
    // After lists. The owners case has blanks around its date, which must not matter.
    const std::vector<Case> cases = {
        {u"places", u"<@After>" + Prop(u"founded") + Lit(u"1900-01-01") + u"</@After>", {1, 5}},
        {u"places",
         u"<@Before>" + Prop(u"updated") + Lit(u"2000-01-02T00:00:00") + u"</@Before>",
         {5}},
        {u"places", u"<@TEquals>" + Prop(u"founded") + Lit(u"1934-05-06") + u"</@TEquals>", {1}},
        // A time instant inside the literal gives its position.
        {u"places",
         u"<@After>" + Prop(u"founded") +
             u"<@Literal><gml32:TimeInstant gml32:id=\"t1\"><gml32:timePosition>1868-09-03"
             u"</gml32:timePosition></gml32:TimeInstant></@Literal></@After>",
         {1, 5}},
        {u"owners", u"<@Before>" + Prop(u"since") + Lit(u" 2001-02-03 ") + u"</@Before>", {3}},
    };
    for (const Case& c : cases) {
        std::u16string xml = FilterOf(u"fes", c.body);
        SCOPED_TRACE(BString(xml).Utf8());
        Outcome out = Run(c.type, xml);
        ASSERT_EQ(out.hr, S_OK) << BString(out.error.description).Utf8();
        ASSERT_EQ(out.search, S_OK) << BString(out.where).Utf8();
        EXPECT_EQ(out.ids, c.ids) << BString(out.where).Utf8();
    }
}

// These operators describe periods, while the column and the literal each hold one instant. Their
// elements read without error, so the refusal has to come when the query is built.
TEST_F(FilterQueryTest, TemporalOperatorsWithoutAnInstantMeaningAreRefused) {
    // The message does not always repeat the element name: TContains is reported as Contains and
    // TOverlaps as Overlaps, so the expected texts are spelled out instead of being derived from
    // the names.
    const std::pair<const char16_t*, const char16_t*> refused[] = {
        {u"Begins", u"Temporal operator 'Begins' not supported."},
        {u"BegunBy", u"Temporal operator 'BegunBy' not supported."},
        {u"TContains", u"Temporal operator 'Contains' not supported."},
        {u"During", u"Temporal operator 'During' not supported."},
        {u"EndedBy", u"Temporal operator 'EndedBy' not supported."},
        {u"Ends", u"Temporal operator 'Ends' not supported."},
        {u"Meets", u"Temporal operator 'Meets' not supported."},
        {u"MetBy", u"Temporal operator 'MetBy' not supported."},
        {u"TOverlaps", u"Temporal operator 'Overlaps' not supported."},
        {u"OverlappedBy", u"Temporal operator 'OverlappedBy' not supported."},
        {u"AnyInteracts", u"Temporal operator 'AnyInteracts' not supported."},
    };
    for (const auto& [op, text] : refused) {
        std::u16string body = u"<@" + std::u16string(op) + u">" + Prop(u"founded") +
                              Lit(u"2000-01-01") + u"</@" + op + u">";
        Outcome out = Run(u"places", FilterOf(u"fes", body));
        EXPECT_EQ(out.hr, E_INVALIDARG) << BString(op).Utf8();
        EXPECT_EQ(out.error.description, text);
        // The filter itself raises this error, not the temporal node, whose own id appears only on
        // reading errors.
        EXPECT_EQ(out.error.guid, IID_IOGCFilter);
    }
}

// ---- spatial operators ----------------------------------------------------------------------

struct Shape {
    // The kind decides how the points are used. An Envelope needs its lower corner first and its
    // upper corner second, a Polygon needs a closed ring, and a Point uses the first entry only.
    enum Kind { Point, MultiPoint, LineString, Polygon, Envelope } kind;
    std::vector<std::pair<double, double>> points;  // longitude, latitude
    // Not an aggregate: g++ 12 takes the table's aggregate temporaries for uninitialized.
    Shape(Kind k, std::vector<std::pair<double, double>> p) : kind(k), points(std::move(p)) {}
};

// Three spellings of one reference system. They differ in axis order: the URN form puts latitude
// first, the other two longitude, so the same shape must select the same rows through all three.
constexpr const char16_t* kSrsNames[] = {u"EPSG:4326", u"urn:ogc:def:crs:EPSG::4326",
                                         u"http://www.opengis.net/gml/srs/epsg.xml#4326"};

// std::to_string gives six decimals, which are trimmed: 8.54 goes from 8.540000 to 8.54, and 10
// from 10.000000 to "10." and then to 10. The decimal point stops the trimming, so the zero of the
// 10 itself survives.
std::u16string Number(double v) {
    std::string s = std::to_string(v);
    s.erase(s.find_last_not_of('0') + 1);
    if (s.back() == '.') s.pop_back();
    return std::u16string(s.begin(), s.end());
}

// The positions as the srsName form orders them: latitude first for the URN form.
std::u16string Positions(const Shape& shape, bool latFirst, bool gml2) {
    std::u16string text;
    for (const auto& [x, y] : shape.points) {
        if (!text.empty()) text += u" ";
        // The swap happens here only, so shapes can be declared as longitude and latitude
        // throughout. The point 8.54, 47.37 becomes "47.37 8.54" under the URN form.
        double a = latFirst ? y : x, b = latFirst ? x : y;
        // GML 2 joins the two numbers of a position with a comma and later versions with a space;
        // positions are parted by a space in either case, as in "8,47 20,51".
        text += Number(a) + (gml2 ? u"," : u" ") + Number(b);
    }
    return text;
}

// Writes one shape in the syntax of the given version: 2 uses coordinates and Box, 3 and 32 use
// pos, posList and Envelope. An srsName is needed because it also settles the axis order.
std::u16string Gml(const Shape& shape, int version, const char16_t* srsName) {
    const bool latFirst = std::u16string_view(srsName).starts_with(u"urn:");
    const bool gml2 = version == 2;
    // The gml32 prefix is declared on the root by FilterOf and gml by the loader of the fixture,
    // so the fragment made here works only inside such a document.
    const std::u16string g = version == 32 ? u"gml32:" : u"gml:";
    const std::u16string srs = u" srsName=\"" + std::u16string(srsName) + u"\"";
    // GML 3.2 requires an id on geometry objects. Only the outermost one gets it, which keeps the
    // fixed value unique within a document holding one geometry; an Envelope goes without.
    const std::u16string id = version == 32 ? u" gml32:id=\"g1\"" : u"";
    const std::u16string list = gml2 ? u"coordinates" : u"posList";
    // Adds the version's prefix to both tags, so callers pass bare names. Attributes must bring
    // their own leading space.
    auto wrap = [&](const std::u16string& name, const std::u16string& attrs,
                    const std::u16string& content) {
        return u"<" + g + name + attrs + u">" + content + u"</" + g + name + u">";
    };
    // Shared by single points and the members of a MultiPoint. Members pass no attributes, so the
    // reference system is stated once, on the parent.
    auto point = [&](std::pair<double, double> p, const std::u16string& attrs) {
        Shape one{Shape::Point, {p}};
        return wrap(u"Point", attrs,
                    wrap(gml2 ? u"coordinates" : u"pos", u"", Positions(one, latFirst, gml2)));
    };
    switch (shape.kind) {
        case Shape::Point:
            return point(shape.points[0], srs + id);
        case Shape::MultiPoint: {
            std::u16string members;
            for (const auto& p : shape.points) members += wrap(u"pointMember", u"", point(p, u""));
            return wrap(u"MultiPoint", srs + id, members);
        }
        case Shape::LineString:
            return wrap(u"LineString", srs + id, wrap(list, u"", Positions(shape, latFirst, gml2)));
        case Shape::Polygon:
            return wrap(
                u"Polygon", srs + id,
                wrap(gml2 ? u"outerBoundaryIs" : u"exterior", u"",
                     wrap(u"LinearRing", u"", wrap(list, u"", Positions(shape, latFirst, gml2)))));
        case Shape::Envelope: {
            // Later versions need the corners in separate elements, so the two points are split
            // up. For 8,47 to 20,51 under the URN form they read "47 8" and "51 20".
            Shape lower{Shape::Point, {shape.points[0]}}, upper{Shape::Point, {shape.points[1]}};
            if (gml2) return wrap(u"Box", srs, wrap(list, u"", Positions(shape, latFirst, true)));
            return wrap(u"Envelope", srs,
                        wrap(u"lowerCorner", u"", Positions(lower, latFirst, false)) +
                            wrap(u"upperCorner", u"", Positions(upper, latFirst, false)));
        }
    }
    // Every kind above returns, so this line only gives the function a value for a number outside
    // the enumeration.
    return {};
}

// Lists five points, the first repeated at the end, because a ring has to close. Square(0, 0, 10,
// 10) runs 0 0, 10 0, 10 10, 0 10, 0 0.
Shape Square(double x0, double y0, double x1, double y1) {
    return {Shape::Polygon, {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}, {x0, y0}}};
}

// The relation is the one expected on the query filter, not just a property of the shape, so a
// wrong mapping shows up even where the rows happen to agree.
struct SpatialCase {
    const char16_t* type;
    const char16_t* op;
    Shape shape;
    LONG relation;
    std::vector<LONG> ids;
};

TEST_F(FilterQueryTest, SpatialOperatorsSelectTheExpectedRowsInEveryGmlVersionAndSrsName) {
    // The column is the left operand: Contains asks whether the parcel contains the given point.
    // Disjoint and Equals are expected under spatialRelRelation rather than a constant of their
    // own. The place in row 5 lies at 0 0, as Equals shows, and so on the corner of the square
    // used for Within; a boundary point is not within, and the list is 1 and 2 only.
    const std::vector<SpatialCase> cases = {
        {u"places", u"BBOX", {Shape::Envelope, {{8, 47}, {20, 51}}}, spatialRelIntersects, {1, 2}},
        {u"places", u"Intersects", Square(-1, -1, 1, 1), spatialRelIntersects, {5}},
        {u"places", u"Within", Square(0, 0, 30, 60), spatialRelWithin, {1, 2}},
        {u"places", u"Disjoint", Square(-1, -1, 1, 1), spatialRelRelation, {1, 2, 3, 4}},
        {u"places", u"Equals", {Shape::Point, {{0, 0}}}, spatialRelRelation, {5}},
        {u"places",
         u"Intersects",
         {Shape::MultiPoint, {{0, 0}, {8.54, 47.37}}},
         spatialRelIntersects,
         {1, 5}},
        {u"parcels", u"Contains", {Shape::Point, {{1, 1}}}, spatialRelContains, {1}},
        {u"parcels", u"Contains", {Shape::Point, {{3, 3}}}, spatialRelContains, {}},
        {u"parcels", u"Touches", Square(10, -5, 20, 0), spatialRelTouches, {1, 3}},
        {u"parcels", u"Overlaps", Square(25, 25, 35, 35), spatialRelOverlaps, {2}},
        {u"roads", u"Crosses", Square(0, 0, 10, 10), spatialRelCrosses, {1}},
        {u"roads",
         u"Intersects",
         {Shape::LineString, {{5, -1}, {5, 11}}},
         spatialRelIntersects,
         {1, 3}},
    };
    // Three encodings, three names and twelve cases give 108 runs, among them the pairing of GML 2
    // coordinates with the latitude-first URN.
    for (const Encoding& encoding : kEncodings) {
        for (const char16_t* srsName : kSrsNames) {
            for (const SpatialCase& c : cases) {
                std::u16string body = u"<@" + std::u16string(c.op) + u">" + Prop(u"geom") +
                                      Gml(c.shape, encoding.gml, srsName) + u"</@" + c.op + u">";
                std::u16string xml = FilterOf(encoding.prefix, body);
                SCOPED_TRACE(BString(xml).Utf8());
                Outcome out = Run(c.type, xml);
                ASSERT_EQ(out.hr, S_OK) << BString(out.error.description).Utf8();
                ASSERT_EQ(out.search, S_OK);
                // A lone spatial operator must leave no trace in the clause; it travels entirely
                // as the geometry and relation of the filter.
                EXPECT_EQ(out.where, u"");
                // Run leaves -1 when the query filter carries no geometry, so a lost constraint
                // fails here as well as in the ids.
                EXPECT_EQ(out.relation, c.relation);
                EXPECT_EQ(out.ids, c.ids);
            }
        }
    }
}

TEST_F(FilterQueryTest, OneSpatialOperatorJoinsTheWhereClauseUnderAnd) {
    for (const Encoding& encoding : kEncodings) {
        // The box stands between two comparisons, so the clause has to close over the gap it
        // leaves, with a single And and no empty term.
        std::u16string body =
            u"<@And>" + Cmp(u"PropertyIsLessThan", u"pop", u"500000") + u"<@BBOX>" + Prop(u"geom") +
            Gml({Shape::Envelope, {{-10, -10}, {20, 51}}}, encoding.gml, u"EPSG:4326") +
            u"</@BBOX>" + Cmp(u"PropertyIsNotEqualTo", u"code", u"XXX") + u"</@And>";
        Outcome out = Run(u"places", FilterOf(encoding.prefix, body));
        ASSERT_EQ(out.hr, S_OK) << BString(out.error.description).Utf8();
        EXPECT_EQ(out.where, u"((\"pop\"<500000) And (\"code\"<>'XXX'))");
        // Row 2 also lies inside this box, as the narrower box of the spatial cases shows, but its
        // pop is too large. The result therefore depends on the clause being applied together with
        // the geometry.
        EXPECT_EQ(out.ids, (std::vector<LONG>{1, 5}));
    }
}

TEST_F(FilterQueryTest, MultiSurfaceAndMultiCurveOperandsSelect) {
    // The two squares surround 0 0 and the area from 139 35 to 140 36, giving rows 5 and 4, so
    // both members must count. The curve has a URN name and is latitude first: "-1 5 11 5" runs
    // along longitude 5 from latitude -1 to 11. That is the line of the LineString case, with the
    // same rows 1 and 3.
    const struct {
        const char16_t* type;
        std::u16string geometry;
        std::vector<LONG> ids;
    } cases[] = {
        {u"places",
         u"<gml:MultiSurface srsName=\"EPSG:4326\"><gml:surfaceMember><gml:Polygon><gml:exterior>"
         u"<gml:LinearRing><gml:posList>-1 -1 1 -1 1 1 -1 1 -1 -1</gml:posList></gml:LinearRing>"
         u"</gml:exterior></gml:Polygon></gml:surfaceMember><gml:surfaceMember><gml:Polygon>"
         u"<gml:exterior><gml:LinearRing><gml:posList>139 35 140 35 140 36 139 36 139 35"
         u"</gml:posList></gml:LinearRing></gml:exterior></gml:Polygon></gml:surfaceMember>"
         u"</gml:MultiSurface>",
         {4, 5}},
        {u"roads",
         u"<gml:MultiCurve srsName=\"urn:ogc:def:crs:EPSG::4326\"><gml:curveMember>"
         u"<gml:LineString><gml:posList>-1 5 11 5</gml:posList></gml:LineString>"
         u"</gml:curveMember></gml:MultiCurve>",
         {1, 3}},
    };
    for (const auto& c : cases) {
        // The geometries are written out with their gml prefix because the shape builder has no
        // surface or curve collections; only the filter elements still carry the "@".
        std::u16string body = u"<@Intersects>" + Prop(u"geom") + c.geometry + u"</@Intersects>";
        Outcome out = Run(c.type, FilterOf(u"ogc", body));
        ASSERT_EQ(out.hr, S_OK) << BString(out.error.description).Utf8();
        EXPECT_EQ(out.ids, c.ids) << BString(c.geometry).Utf8();
    }
}

TEST_F(FilterQueryTest, AFilterGeometryInAnotherSystemIsTakenInItsOwn) {
    // Web Mercator metres around Zürich only.
    for (const Encoding& encoding : kEncodings) {
        // The box covers roughly 8.1 to 9.0 degrees east and 46.7 to 48.0 north. Read as degrees,
        // the system of the other cases, its numbers would lie far outside the globe and select
        // nothing.
        std::u16string body = u"<@BBOX>" + Prop(u"geom") +
                              Gml({Shape::Envelope, {{900000, 5900000}, {1000000, 6100000}}},
                                  encoding.gml, u"EPSG:3857") +
                              u"</@BBOX>";
        Outcome out = Run(u"places", FilterOf(encoding.prefix, body));
        ASSERT_EQ(out.hr, S_OK) << BString(out.error.description).Utf8();
        EXPECT_EQ(out.ids, (std::vector<LONG>{1}));
    }
}

// A query filter applies its one geometry and relation together with the where clause. An operator
// under Or or Not, or a second one beside the first, cannot be expressed that way and must be
// refused rather than give wrong rows.
TEST_F(FilterQueryTest, SpatialOperatorsThatWouldEscapeTheirContextAreRefused) {
    // GML 3 syntax is enough here, since these refusals concern where the operator stands and not
    // how its geometry is written.
    const std::u16string bbox = u"<@BBOX>" + Prop(u"geom") +
                                Gml({Shape::Envelope, {{-10, -10}, {20, 51}}}, 3, u"EPSG:4326") +
                                u"</@BBOX>";
    const std::u16string within =
        u"<@Within>" + Prop(u"geom") + Gml(Square(0, 0, 30, 60), 3, u"EPSG:4326") + u"</@Within>";
    const std::u16string cmp = Cmp(u"PropertyIsEqualTo", u"code", u"ZRH");
    // The messages are fixed texts: "Not Within" is also what a negated BBOX reports. The DWithin
    // and Beyond rows are complete and carry units, so they fail for being unsupported and not for
    // being malformed.
    const struct {
        std::u16string body;
        const char16_t* text;
    } cases[] = {
        {u"<@Or>" + bbox + cmp + u"</@Or>",
         u"Oring a spatial operator is not supported (eg ... Or Within). Only \"And\"ing is."},
        {u"<@Not>" + within + u"</@Not>",
         u"Negating a spatial operator is not supported (eg Not Within)."},
        // Deeper in the tree the constraint would still apply to the whole query.
        {u"<@Or><@And>" + bbox + cmp + u"</@And>" + cmp + u"</@Or>",
         u"Oring a spatial operator is not supported (eg ... Or Within). Only \"And\"ing is."},
        {u"<@Not><@And>" + bbox + cmp + u"</@And></@Not>",
         u"Negating a spatial operator is not supported (eg Not Within)."},
        {u"<@And>" + bbox + within + u"</@And>",
         u"Unsupported filter - filter has more than one spatial operator."},
        {u"<@DWithin>" + Prop(u"geom") + Gml({Shape::Point, {{0, 0}}}, 3, u"EPSG:4326") +
             u"<@Distance units=\"m\">10</@Distance></@DWithin>",
         u"Unsupported spatial operator."},
        {u"<@Beyond>" + Prop(u"geom") + Gml({Shape::Point, {{0, 0}}}, 3, u"EPSG:4326") +
             u"<@Distance units=\"m\">10</@Distance></@Beyond>",
         u"Unsupported spatial operator."},
    };
    for (const auto& c : cases) {
        Outcome out = Run(u"places", FilterOf(u"ogc", c.body));
        EXPECT_EQ(out.hr, E_INVALIDARG) << BString(c.body).Utf8();
        EXPECT_EQ(out.error.description, c.text);
        // The refusal comes from the filter root, which sees the whole tree, and so carries its
        // interface id instead of that of the spatial node.
        EXPECT_EQ(out.error.guid, IID_IOGCFilter);
    }
    // A plain table takes no spatial constraint.
    Outcome out = Run(u"owners", FilterOf(u"ogc", bbox));
    // Only the result code is fixed here. The name registry lists no geom for owners either, and
    // the test does not say which message the caller gets.
    EXPECT_EQ(out.hr, E_INVALIDARG);
}

}  // namespace
