/*
 * Checks the text helpers of the intake one by one: percent decoding, comparison without case,
 * splitting and reading of numbers. The cases dwell on malformed input, which gives a defined
 * result.
 */
#include "wfs2/intake/intake_text.h"

#include <gtest/gtest.h>

#include <climits>

#include "com/bstr.h"

namespace {

TEST(PercentDecode, Cases) {
    struct Case {
        std::u16string in, out;
    };
    // The bytes of "%E2%82%AC" form one character, so they must be gathered before UTF-8 is
    // decoded. An incomplete or non-hex escape stays as written, while "%FF", a valid escape but
    // not valid UTF-8, becomes U+FFFD.
    const Case cases[] = {
        {u"a+b", u"a b"},
        {u"a%2Bb", u"a+b"},
        {u"%26%3D", u"&="},
        {u"%c3%a4", u"\u00e4"},
        {u"%E2%82%AC", u"\u20ac"},
        {u"\u00e4%20x", u"\u00e4 x"},
        {u"%", u"%"},
        {u"%4", u"%4"},
        {u"%G1", u"%G1"},
        {u"%FF", u"\uFFFD"},
        {u"plain", u"plain"},
    };
    for (const Case& c : cases) EXPECT_EQ(intake::PercentDecode(c.in), c.out) << Utf16ToUtf8(c.in);
}

TEST(CaseBlind, EqualsAndContains) {
    EXPECT_TRUE(intake::EqualsNoCase(u"GetFeature", u"GETFEATURE"));
    EXPECT_TRUE(intake::EqualsNoCase(u"\u00c4rzte", u"\u00e4RZTE"));
    EXPECT_TRUE(intake::EqualsNoCase(u"\u0414\u043e\u043c", u"\u0434\u041e\u041c"));
    EXPECT_FALSE(intake::EqualsNoCase(u"typeName", u"typeNames"));
    EXPECT_TRUE(intake::ContainsNoCase(u"urn:ogc:def:crs:epsg::4326", u"EPSG"));
    EXPECT_FALSE(intake::ContainsNoCase(u"CRS:84", u"EPSG"));
}

TEST(SplitDelimited, DropsEmptyPieces) {
    EXPECT_EQ(intake::SplitDelimited(u",a,,b,", u","), (std::vector<std::u16string>{u"a", u"b"}));
    // The delimiters are a set of characters, not one string.
    EXPECT_EQ(intake::SplitDelimited(u"(A)(B)", u"()"), (std::vector<std::u16string>{u"A", u"B"}));
    EXPECT_TRUE(intake::SplitDelimited(u"", u",").empty());
}

TEST(AsLong, LeadingNumber) {
    EXPECT_EQ(intake::AsLong(u"3857"), 3857);
    EXPECT_EQ(intake::AsLong(u" -12abc"), -12);
    EXPECT_EQ(intake::AsLong(u"abc"), 0);
    EXPECT_EQ(intake::AsLong(u""), 0);
    // Overflow gives the largest long.
    EXPECT_EQ(intake::AsLong(u"99999999999999999999"), LONG_MAX);
    long v = 0;
    // ParseLong wants the whole text to be a number, where AsLong takes the leading digits.
    EXPECT_FALSE(intake::ParseLong(u"12a", v));
    EXPECT_TRUE(intake::ParseLong(u"-12", v));
    EXPECT_EQ(v, -12);
}

}  // namespace
