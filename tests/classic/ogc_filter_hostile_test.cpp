// Hostile request text in filters: it either ends in the filter's error or reaches SQLite only
// as quoted text, so the clause selects what the text literally says and nothing else runs.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "classic/ogc_filter_support.h"

namespace {

using namespace ogc_filter_test;

// The @ stands for the namespace prefix, which FilterOf fills in, so one body can be run as both
// ogc and fes.
std::u16string Prop(const std::u16string& name) {
    return u"<@PropertyName>" + name + u"</@PropertyName>";
}
// The value goes into the XML as it is. Test values must therefore not contain < or &, or the
// document would fail to parse before any filter code sees them.
std::u16string Lit(const std::u16string& value) {
    return u"<@Literal>" + value + u"</@Literal>";
}
std::u16string Equal(const std::u16string& name, const std::u16string& value) {
    return u"<@PropertyIsEqualTo>" + Prop(name) + Lit(value) + u"</@PropertyIsEqualTo>";
}
// A function gives a value and not a condition, so it is put in a comparison with x to make a
// complete filter. The name is placed inside an attribute in double quotes and must not contain
// one itself.
std::u16string Function(const std::u16string& name, const std::u16string& operands) {
    return u"<@PropertyIsEqualTo><@Function name=\"" + name + u"\">" + operands + u"</@Function>" +
           Lit(u"x") + u"</@PropertyIsEqualTo>";
}

// Each payload would change the result or the table if it ran as SQL, yet matches no row when
// taken literally. A new payload must keep to the second part as well, since the loop expects no
// ids. The * in two of them also acts as a wildcard in the pattern case.
const std::vector<std::u16string> kPayloads = {
    u"x' OR '1'='1",  u"'; DROP TABLE places; --",        u"x'); DELETE FROM places; --",
    u"0 OR 1=1",      u"1 /* comment */ OR 1=1",          u"1; SELECT * FROM gpkg_contents",
    u"\" OR \"\"=\"", u"UNION SELECT fid FROM places --", u"''''",
};

class FilterHostileTest : public FilterQueryTest {
  protected:
    // The count starts at -1, so one that was never written cannot look like the expected 5.
    LONG PlacesCount() {
        ComPtr<ITable> table = Table(u"places");
        LONG n = -1;
        table->RowCount(nullptr, &n);
        return n;
    }
};

TEST_F(FilterHostileTest, LiteralsReachTheClauseOnlyAsQuotedText) {
    for (const std::u16string& payload : kPayloads) {
        // The nine bodies take the payload through each way a literal enters a clause here:
        // comparison with a text and a number field, pattern, range, arithmetic and function
        // arguments. In arithmetic SQLite reads a quoted text by its leading number, so "1;
        // SELECT" adds 1 and "UNION" adds 0. The comparison with 0 is chosen so that the sum still
        // selects nothing.
        const std::u16string bodies[] = {
            Equal(u"name", payload),
            Equal(u"pop", payload),
            u"<@PropertyIsLike wildCard=\"*\" singleChar=\"#\" escapeChar=\"!\">" + Prop(u"name") +
                Lit(payload) + u"</@PropertyIsLike>",
            u"<@PropertyIsBetween>" + Prop(u"pop") + u"<@LowerBoundary>" + Lit(payload) +
                u"</@LowerBoundary><@UpperBoundary>" + Lit(payload) +
                u"</@UpperBoundary></@PropertyIsBetween>",
            u"<@PropertyIsLessThan><@Add>" + Prop(u"pop") + Lit(payload) + u"</@Add>" + Lit(u"0") +
                u"</@PropertyIsLessThan>",
            Function(u"POSITION", Lit(u"name") + Lit(payload)),
            Function(u"SUBSTRING", Lit(u"name") + Lit(payload) + Lit(payload)),
            Function(u"TRIM", Lit(u"both") + Lit(payload) + Lit(u"name")),
            Function(u"ROUND", Lit(u"pop") + Lit(payload)),
        };
        for (const std::u16string& body : bodies) {
            for (const char16_t* prefix : {u"ogc", u"fes"}) {
                std::u16string xml = FilterOf(prefix, body);
                SCOPED_TRACE(BString(xml).Utf8());
                Outcome out = Run(u"places", xml);
                ASSERT_EQ(out.hr, S_OK) << BString(out.error.description).Utf8();
                // The clause runs, and no text of the payload acted as SQL.
                EXPECT_EQ(out.search, S_OK) << BString(out.where).Utf8();
                // An OR 1=1 that took effect would return rows, and a DELETE or DROP would show in
                // the count. Counting after each single run ties a loss to the filter named in the
                // trace.
                EXPECT_TRUE(out.ids.empty()) << BString(out.where).Utf8();
                EXPECT_EQ(PlacesCount(), 5);
            }
        }
    }
}

TEST_F(FilterHostileTest, AQuoteAsEscapeCharacterStaysInsideTheQuotedPattern) {
    Outcome out =
        Run(u"places", FilterOf(u"ogc",
                                u"<@PropertyIsLike wildCard=\"*\" "
                                u"singleChar=\"#\" escapeChar=\"'\">" +
                                    Prop(u"name") + Lit(u"O''Hara") + u"</@PropertyIsLike>"));
    ASSERT_EQ(out.hr, S_OK) << BString(out.error.description).Utf8();
    // The first quote of O''Hara escapes the second, so the pattern means O'Hara with one quote.
    // Quoting it for SQL doubles that quote again. The clause therefore looks like the input, but
    // only after one step down and one step up; leaving out the first step would give four quotes
    // and no match.
    EXPECT_EQ(out.where, u"(\"name\" LIKE 'O''Hara')");
    EXPECT_EQ(out.search, S_OK);
    EXPECT_EQ(out.ids, (std::vector<LONG>{3}));
}

// The list mixes SQL fragments, a name already in double quotes, columns that are not published
// and an empty name. All must fail in the same way, so the answer does not tell whether such a
// column exists.
TEST_F(FilterHostileTest, PropertyNamesAreOnlyPublishedFields) {
    const std::u16string names[] = {
        u"name) OR (1=1", u"name; DROP TABLE places",
        u"name --",       u"\"name\"",
        u"photo",         u"uid",
        u"big",           u"fid",
        u"nosuchfield",   u"",
    };
    for (const std::u16string& name : names) {
        // The same name is tried in three kinds of predicate, because each has its own node that
        // reads its property.
        const std::u16string bodies[] = {
            Equal(name, u"x"),
            u"<@PropertyIsNull>" + Prop(name) + u"</@PropertyIsNull>",
            u"<@PropertyIsLike wildCard=\"*\" singleChar=\"#\" escapeChar=\"!\">" + Prop(name) +
                Lit(u"x") + u"</@PropertyIsLike>",
        };
        for (const std::u16string& body : bodies) {
            SCOPED_TRACE(BString(body).Utf8());
            // Read with the registry: refused by the PropertyName node.
            Outcome out = Run(u"places", FilterOf(u"ogc", body));
            EXPECT_EQ(out.hr, E_INVALIDARG);
            EXPECT_NE(out.error.description.find(u"is not a property of the feature type"),
                      std::u16string::npos)
                << BString(out.error.description).Utf8();
        }
    }
    // Without a registry only the table's own fields are taken.
    for (const std::u16string name : {u"name) OR (1=1", u"name --", u"nosuchfield"}) {
        // The last argument turns the registry off. The PropertyName node then accepts the name
        // unchecked, and the refusal comes later from the filter itself, hence its interface id
        // and a message without a type name.
        Outcome out = Run(u"places", FilterOf(u"ogc", Equal(name, u"x")), false);
        EXPECT_EQ(out.hr, E_INVALIDARG) << BString(name).Utf8();
        EXPECT_EQ(out.error.description, u"The property " + std::u16string(name) +
                                             u" is not a property of the feature type.");
        EXPECT_EQ(out.error.guid, IID_IOGCFilter);
    }
}

TEST_F(FilterHostileTest, AHiddenFieldIsAsUnknownAsAMissingOne) {
    // Registered, but hidden by the service: no condition, pattern or function reads it.
    names_->hidden = {u"pop"};
    // POP in capitals is refused like pop, so a hidden field cannot be reached by writing it in
    // another case.
    const std::u16string bodies[] = {
        u"<@PropertyIsGreaterThan>" + Prop(u"pop") + Lit(u"1000") + u"</@PropertyIsGreaterThan>",
        u"<@PropertyIsNull>" + Prop(u"POP") + u"</@PropertyIsNull>",
        u"<@PropertyIsBetween>" + Prop(u"pop") + u"<@LowerBoundary>" + Lit(u"1") +
            u"</@LowerBoundary><@UpperBoundary>" + Lit(u"9") +
            u"</@UpperBoundary></@PropertyIsBetween>",
    };
    for (const std::u16string& body : bodies) {
        SCOPED_TRACE(BString(body).Utf8());
        Outcome out = Run(u"places", FilterOf(u"ogc", body));
        EXPECT_EQ(out.hr, E_INVALIDARG);
        EXPECT_NE(out.error.description.find(u"is not a property of the feature type places"),
                  std::u16string::npos)
            << BString(out.error.description).Utf8();
    }
    // Functions name their field by a Literal and so do not pass through the PropertyName node.
    // Hiding has to hold on this path too, and here it ends in the function's message about wrong
    // arguments.
    Outcome out = Run(u"places", FilterOf(u"ogc", Function(u"ABS", Lit(u"pop"))));
    EXPECT_EQ(out.hr, E_INVALIDARG);
    EXPECT_EQ(out.error.description,
              u"The Function operation is invalid (Function ABS has wrong arguments.).");
    // The fields beside it still read.
    out = Run(u"places", FilterOf(u"ogc", Equal(u"name", u"x")));
    // The same registry still serves the other fields, so hiding one name must not make the whole
    // type unreadable.
    EXPECT_EQ(out.hr, S_OK) << BString(out.error.description).Utf8();
}

TEST_F(FilterHostileTest, FunctionFieldsAreOnlyPublishedPropertiesGivenAsLiterals) {
    // An unknown function, a wrong number of operands and a field that is not published all give
    // this one message, with the function name as the request wrote it.
    auto functionError = [](const std::u16string& name) {
        return u"The Function operation is invalid (Function " + name + u" has wrong arguments.).";
    };
    // The Function node keeps only Literal operands. LOWER with a PropertyName therefore arrives
    // with no operand, and SUBSTRING with just 1 and 2, and neither has a field to work on. CONCAT
    // with a single operand is refused as well.
    const struct {
        std::u16string name;
        std::u16string operands;
    } cases[] = {
        {u"LOWER", Lit(u"name\") OR (\"1\"=\"1")},
        {u"LOWER", Lit(u"photo")},  // a column that is not published
        {u"UPPER", Lit(u"fid")},
        {u"CONCAT", Lit(u"name") + Lit(u"x'||'y")},
        // A column where only literals are taken: the operand is not a Literal.
        {u"LOWER", Prop(u"name")},
        {u"SUBSTRING", Prop(u"name") + Lit(u"1") + Lit(u"2")},
        {u"TRIM", Lit(u"both; DROP") + Lit(u"x") + Lit(u"name")},
        {u"nosuch", Lit(u"name")},
        {u"CONCAT", Lit(u"name")},
    };
    for (const auto& c : cases) {
        for (const char16_t* prefix : {u"ogc", u"fes"}) {
            std::u16string xml = FilterOf(prefix, Function(c.name, c.operands));
            SCOPED_TRACE(BString(xml).Utf8());
            Outcome out = Run(u"places", xml);
            EXPECT_EQ(out.hr, E_INVALIDARG);
            EXPECT_EQ(out.error.description, functionError(c.name));
            // The interface is the filter's and not the Function node's: the node reads these
            // operands without complaint, and they are refused only when the filter works out the
            // function.
            EXPECT_EQ(out.error.guid, IID_IOGCFilter);
        }
    }
}

TEST_F(FilterHostileTest, DateLiteralsMustBeIso8601) {
    // The whole text has to be a date. Some values start with a valid one and go on with SQL, a
    // stray Q or an offset without minutes. Others have the right shape but do not exist, such as
    // month 13, hour 25 or 29 February in 2001, which is no leap year.
    const std::u16string bad[] = {
        u"2000-01-01' OR '1'='1",
        u"2000-01-01 OR 1=1",
        u"date('now')",
        u"yesterday",
        u"2000-13-01",
        u"2001-02-29",
        u"2000-01-01T25:00",
        u"01/02/2000",
        u"2000-01-01T10:00Q",
        u"2000-01-01T10:00:00+01",
        u"",
    };
    for (const std::u16string& value : bad) {
        SCOPED_TRACE(BString(value).Utf8());
        // The same value goes through two checks, a plain comparison with a date field and a
        // temporal operator. The first quotes the literal in its message, the second has a fixed
        // text, so each needs its own expectation.
        Outcome out = Run(u"places", FilterOf(u"ogc", Equal(u"founded", value)));
        EXPECT_EQ(out.hr, E_INVALIDARG);
        EXPECT_EQ(out.error.description,
                  u"The literal " + value + u" is not an ISO 8601 date or date-time.");
        out = Run(u"places",
                  FilterOf(u"fes", u"<@After>" + Prop(u"updated") + Lit(value) + u"</@After>"));
        EXPECT_EQ(out.hr, E_INVALIDARG);
        EXPECT_EQ(out.error.description, u"Literal in temporal operator has wrong syntax.");
    }
    // A bare number is no date: compared with the stored text it would match nearly every row.
    for (const char16_t* number : {u"2000", u"20200101", u"-1", u"2.5"}) {
        SCOPED_TRACE(BString(number).Utf8());
        // The value 20200101 is refused too, although ISO 8601 knows dates without hyphens; only
        // the form with hyphens is taken here.
        Outcome out = Run(u"places", FilterOf(u"ogc", Equal(u"founded", number)));
        EXPECT_EQ(out.hr, E_INVALIDARG);
        EXPECT_EQ(out.error.description, u"The literal " + std::u16string(number) +
                                             u" is not an ISO 8601 date or date-time.");
    }
}

TEST_F(FilterHostileTest, SortNamesAndOrdersAreChecked) {
    // The filter itself is valid, so each failure below can only come from the sort lists.
    const std::u16string filter = FilterOf(u"ogc", Equal(u"code", u"ZRH"));
    Outcome out = Run(u"places", filter, true, List({u"name; DROP TABLE places"}).Get(),
                      List({u"ASC"}).Get());
    EXPECT_EQ(out.hr, E_INVALIDARG);
    EXPECT_EQ(out.error.description,
              u"The sort property name; DROP TABLE places is not a property of the feature type.");
    // The name is a good one this time, so that the check of the order is reached. The order must
    // be exactly one of the two words, and text after ASC is not cut off or ignored.
    out = Run(u"places", filter, true, List({u"name"}).Get(), List({u"ASC; DROP"}).Get());
    EXPECT_EQ(out.hr, E_INVALIDARG);
    EXPECT_EQ(out.error.description,
              u"The sort order ASC; DROP of the sort property name is neither ASC nor DESC.");
    // One name with an empty list of orders: the orders are not filled in by default, so a caller
    // that passes both lists has to give an order for each name.
    out = Run(u"places", filter, true, List({u"name"}).Get(), List({}).Get());
    EXPECT_EQ(out.hr, E_INVALIDARG);
}

}  // namespace
