/*
 * Checks the functions that take a filter's property path apart as text. One puts a prefix on the
 * unprefixed element steps of a path; the others tell an absolute path, split off the first two
 * steps and reduce a step to its bare name. They work on plain strings, so no server or data is
 * set up.
 */
#include "wfs2/engine/value_reference.h"

#include <gtest/gtest.h>

#include "com/bstr.h"

namespace {

// Unprefixed element name tests get the service's prefix; every other kind of name stays.
TEST(ValueReference, QualifiesOnlyElementNameTests) {
    struct Case {
        std::u16string reference;
        std::u16string qualified;
    };
    // Position decides what a token is: "*" after a slash is a step and gets the prefix, while "*"
    // after "." multiplies and stays, as do "div", "mod", "and" and "or" between operands.
    const Case cases[] = {
        {u"NAME", u"p:NAME"},
        {u"vorn:NAME", u"vorn:NAME"},
        {u"@gml:id", u"@gml:id"},
        {u"@id", u"@id"},
        {u"places/NAME", u"p:places/p:NAME"},
        {u"vorn:places/@gml:id", u"vorn:places/@gml:id"},
        {u"NAME[. = 'a b' or . = \"c\"]", u"p:NAME[. = 'a b' or . = \"c\"]"},
        {u"geom/*", u"p:geom/*"},
        {u"child::NAME", u"child::p:NAME"},
        {u"attribute::id", u"attribute::id"},
        {u"NAME[position() = 1]", u"p:NAME[position() = 1]"},
        {u"pop[. div 2 > 10 and . mod 3 = 1]", u"p:pop[. div 2 > 10 and . mod 3 = 1]"},
        {u"pop[. * 2 > 10]", u"p:pop[. * 2 > 10]"},
        {u"NAME | code", u"p:NAME | p:code"},
        {u"geom/gml:Point/gml:pos", u"p:geom/gml:Point/gml:pos"},
        {u"NAME[$v]", u"p:NAME[$v]"},
        {u"text()", u"text()"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(QualifyValueReference(c.reference, u"p"), c.qualified)
            << Utf16ToUtf8(c.reference);
}

TEST(ValueReference, StepsAndTheirNames) {
    EXPECT_TRUE(IsAbsoluteValueReference(u"//vorn:NAME"));
    EXPECT_TRUE(IsAbsoluteValueReference(u" /a"));
    EXPECT_FALSE(IsAbsoluteValueReference(u"vorn:NAME"));

    // Neither slash inside the brackets, in a path or in quotes, may split the reference, and the
    // predicate is cut from the step.
    ValueReferenceSteps steps = SplitValueReference(u"vorn:places[a/b = '/']/vorn:NAME");
    EXPECT_EQ(steps.first, u"vorn:places");
    EXPECT_EQ(steps.second, u"vorn:NAME");
    EXPECT_FALSE(steps.more);
    steps = SplitValueReference(u"geom/gml:Point/gml:pos");
    EXPECT_EQ(steps.first, u"geom");
    EXPECT_TRUE(steps.more);

    EXPECT_EQ(PlainStepName(u"vorn:NAME"), u"NAME");
    EXPECT_EQ(PlainStepName(u"NAME"), u"NAME");
    // An empty result marks a step that has no plain element name to look up.
    for (const char16_t* unchecked : {u"@gml:id", u".", u"..", u"*", u"child::NAME", u"text()"})
        EXPECT_EQ(PlainStepName(unchecked), u"") << Utf16ToUtf8(unchecked);
}

}  // namespace
