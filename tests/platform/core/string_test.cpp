/*
 * Runs String through searching, slicing, case mapping, trimming, replacing, number parsing and
 * UTF-8 conversion, comparing with literal results. Positions count from zero and -1 means not
 * found. The table cases build a new String for each check or row, while the tests without a table
 * work on one string, and in the replace test each step builds on the one before. Many inputs are
 * edge cases: empty text, starts and counts past the end, and numbers too large for the result
 * type.
 */
#include <gtest/gtest.h>

#include "core/string.h"

namespace {

struct FindCase {
    const char16_t* text;
    const char16_t* word;
    long start;
    long find;
    // Result of FindWholeWord, which passes over matches that continue a word. In
    // mypayload=x&payload=y the plain search stops at 2, the whole-word search goes on to 12. The
    // letter after "payload=" does no harm, because '=' already ends the word. An empty word is
    // found at 0 by Find but never as a whole word.
    long whole;
};

TEST(String, FindAndFindWholeWord) {
    const FindCase cases[] = {
        {u"payload=abc", u"payload=", 0, 0, 0},
        {u"a=1&payload=x", u"payload=", 0, 4, 4},
        {u"mypayload=x&payload=y", u"payload=", 0, 2, 12},
        {u"mypayload=x", u"payload=", 0, 2, -1},
        {u"x_payload=1", u"payload=", 0, 2, -1},  // '_' is a word character
        {u"request=GetFeature", u"payload=", 0, -1, -1},
        {u"the cat sat", u"cat", 0, 4, 4},
        {u"concat cat", u"cat", 0, 3, 7},
        {u"cats", u"cat", 0, 0, -1},
        {u"cat", u"cat", 1, -1, -1},
        {u"abc", u"", 0, 0, -1},
        {u"", u"a", 0, -1, -1},
        {u"abc", u"c", 5, -1, -1},
    };
    for (const auto& c : cases) {
        String s(c.text);
        SCOPED_TRACE(String(c.text).Utf8() + " / " + String(c.word).Utf8());
        EXPECT_EQ(s.Find(c.word, c.start), c.find);
        EXPECT_EQ(s.FindWholeWord(c.word, c.start), c.whole);
    }
}

TEST(String, OtherFinds) {
    String s(u"Hello World, hello");
    // The first "Hello" is at 0, so a search from 1 has to skip it and report the second one at
    // 13.
    EXPECT_EQ(s.FindNoCase(u"HELLO", 1), 13);
    EXPECT_EQ(s.Find(u'o'), 4);
    EXPECT_EQ(s.Find(u'o', 5), 7);
    EXPECT_EQ(s.ReverseFind(u'o'), 17);
    // The earliest position of any listed character wins, not the order of the list: W is at 6,
    // the comma at 11.
    EXPECT_EQ(s.FindOneOf(u",W"), 6);
    EXPECT_EQ(s.ReverseFind(u'z'), -1);
}

TEST(String, Substrings) {
    String s(u"abcdef");
    EXPECT_EQ(s.Substring(2).View(), u"cdef");
    EXPECT_EQ(s.Substring(2, 2).View(), u"cd");
    EXPECT_EQ(s.Substring(4, 10).View(), u"ef");
    EXPECT_EQ(s.Substring(6).View(), u"");
    // A negative start counts as 0 and does not use up the count, so two characters still come
    // back.
    EXPECT_EQ(s.Substring(-3, 2).View(), u"ab");
    EXPECT_EQ(s.Left(3).View(), u"abc");
    EXPECT_EQ(s.Right(2).View(), u"ef");
    EXPECT_EQ(s.Right(10).View(), u"abcdef");
    EXPECT_EQ(s.Right(0).View(), u"");
}

// Mapping is one character to one, so the length is kept and ß stays ß in upper case. The signs ×
// and ÷ lie as far apart in Unicode as the case pairs around them, yet must not be turned into
// each other.
TEST(String, CaseConversion) {
    struct Case {
        const char16_t* text;
        const char16_t* lower;
        const char16_t* upper;
    } cases[] = {
        {u"GetFeature", u"getfeature", u"GETFEATURE"},
        {u"ÄÖÜ äöü ß", u"äöü äöü ß", u"ÄÖÜ ÄÖÜ ß"},
        {u"Łódź", u"łódź", u"ŁÓDŹ"},
        {u"ΑΘήνα", u"αθήνα", u"ΑΘΉΝΑ"},
        {u"Москва", u"москва", u"МОСКВА"},
        {u"123-_ ×÷", u"123-_ ×÷", u"123-_ ×÷"},
        {u"", u"", u""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(String(c.text).Utf8());
        EXPECT_EQ(String(c.text).Lower().View(), c.lower);
        EXPECT_EQ(String(c.text).Upper().View(), c.upper);
    }
    EXPECT_TRUE(String(u"TRUE").EqualsNoCase(u"true"));
    EXPECT_FALSE(String(u"TRUE").EqualsNoCase(u"tru"));
    EXPECT_LT(String(u"apple").CompareNoCase(u"BANANA"), 0);
    // Since ß is not expanded to SS, the two spellings compare as different.
    EXPECT_EQ(String(u"Straße").CompareNoCase(u"STRASSE") != 0, true);
}

TEST(String, Trim) {
    struct Case {
        const char16_t* text;
        const char16_t* both;
        const char16_t* left;
        const char16_t* right;
    } cases[] = {
        {u"  a b  ", u"a b", u"a b  ", u"  a b"},
        {u"\t\r\nx\n", u"x", u"x\n", u"\t\r\nx"},
        {u"   ", u"", u"", u""},
        {u"", u"", u"", u""},
        {u"nothing", u"nothing", u"nothing", u"nothing"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(String(c.text).Trim().View(), c.both);
        EXPECT_EQ(String(c.text).TrimLeft().View(), c.left);
        EXPECT_EQ(String(c.text).TrimRight().View(), c.right);
    }
    // The given characters replace the whitespace set instead of adding to it.
    EXPECT_EQ(String(u"xxaxx").Trim(u"x").View(), u"a");
}

TEST(String, ReplaceAndAppend) {
    String s(u"a.b.c");
    EXPECT_EQ(s.Replace(u".", u"::"), 2);
    EXPECT_EQ(s.View(), u"a::b::c");
    // Empty search text counts as no match; it leaves the string alone and cannot loop.
    EXPECT_EQ(s.Replace(u"", u"x"), 0);
    EXPECT_EQ(s.Replace(u"zz", u"x"), 0);
    s += u"!";
    s += u'?';
    EXPECT_EQ(s.View(), u"a::b::c!?");
    EXPECT_EQ((String(u"x") + u"y").View(), u"xy");
}

// Parsing skips leading blanks, takes a sign and stops at the first character that does not fit: "
// -17abc" gives -17. Text without a number gives 0. The same text can differ by type, as 2.5e3 is
// 2 as a long and 2500 as a double.
TEST(String, AsLongAndAsDouble) {
    struct Case {
        const char16_t* text;
        // Values outside 32 bits are clamped to the nearest limit instead of wrapping. The lower
        // limit is written as -2147483647 - 1 because 2147483648 itself does not fit an int.
        LONG l;
        double d;
    } cases[] = {
        {u"42", 42, 42.0},
        {u"  -17abc", -17, -17.0},
        {u"+3", 3, 3.0},
        {u"abc", 0, 0.0},
        {u"", 0, 0.0},
        {u"4326", 4326, 4326.0},
        {u"2.5e3", 2, 2500.0},
        {u"99999999999", 2147483647, 99999999999.0},
        {u"-99999999999", -2147483647 - 1, -99999999999.0},
        {u"-", 0, 0.0},
        {u".5", 0, 0.5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(String(c.text).Utf8());
        EXPECT_EQ(String(c.text).AsLong(), c.l);
        EXPECT_DOUBLE_EQ(String(c.text).AsDouble(), c.d);
    }
}

TEST(String, Utf8RoundTripAndComparison) {
    // The last four bytes are one character above U+FFFF, which takes a surrogate pair in UTF-16
    // and must be joined again on the way back.
    String s = String::FromUtf8("Zürich \xF0\x9F\x97\xBA");
    EXPECT_EQ(s.Utf8(), "Zürich \xF0\x9F\x97\xBA");
    EXPECT_TRUE(s == String(s.View()));
    EXPECT_TRUE(String(u"a") < String(u"b"));
    // The caller owns this BSTR and has to free it.
    BSTR b = s.AllocBstr();
    EXPECT_EQ(BstrView(b), s.View());
    SysFreeString(b);
}

TEST(String, LoadStringOfAnUnknownIdIsEmpty) {
    // Starts with text so that a failed load which left the string untouched would be noticed.
    String s(u"previous");
    EXPECT_FALSE(
        s.LoadString(KwModuleFromAddress(reinterpret_cast<const void*>(&KwLoadString)), 999999));
    EXPECT_TRUE(s.IsEmpty());
}

}  // namespace
