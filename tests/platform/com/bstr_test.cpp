/*
 * Checks the length-carrying UTF-16 strings and their UTF-8 conversions against fixed texts.
 * Strings come from the allocation functions and are either adopted by a BString or freed by hand,
 * then read back by length and by content. The conversion tables send each row through both the
 * plain string conversion and the allocating one, so the two have to agree on valid and on
 * malformed input.
 */
#include <gtest/gtest.h>

#include "com/bstr.h"
#include "core/bstring.h"

namespace {

// The text of a BSTR made from UTF-8, checked to end where its length says.
std::u16string AllocatedUtf8(const std::string& utf8) {
    // Adopt takes over the allocation, so no free call follows here.
    BString s = BString::Adopt(SysAllocStringUtf8(utf8));
    EXPECT_EQ(s.Get()[s.Length()], 0);
    return std::u16string(BstrView(s));
}

TEST(BstrTest, NullAndEmptyStayDifferent) {
    BString null;
    BString empty(u"");
    EXPECT_TRUE(null.IsNull());
    EXPECT_FALSE(empty.IsNull());
    EXPECT_TRUE(empty.IsEmpty());
    EXPECT_EQ(SysStringLen(null), 0u);
    EXPECT_EQ(SysStringLen(empty), 0u);
    // A null source gives a null BSTR, not an empty one.
    EXPECT_EQ(SysAllocString(nullptr), nullptr);
    BString copy(empty);
    EXPECT_FALSE(copy.IsNull());
    BString nullCopy(null);
    EXPECT_TRUE(nullCopy.IsNull());
    // Starts as a non-null value, so the check below proves that CopyTo writes null and does not
    // just leave the output alone.
    BSTR out = reinterpret_cast<BSTR>(1);
    EXPECT_EQ(null.CopyTo(&out), S_OK);
    EXPECT_EQ(out, nullptr);
}

TEST(BstrTest, LengthsAndEmbeddedZeros) {
    // The array has four units with its terminator. Passing 3 keeps the zero in the middle, where
    // a scan for the end would stop after one unit; three units are 6 bytes.
    const char16_t text[] = u"a\0b";
    BString s = BString::Adopt(SysAllocStringLen(text, 3));
    EXPECT_EQ(s.Length(), 3u);
    EXPECT_EQ(SysStringByteLen(s), 6u);
    EXPECT_EQ(s.Get()[3], 0);  // always zero-terminated
    // Three bytes hold one whole 16-bit unit, so the unit length rounds down to 1 while the byte
    // length stays 3.
    BString odd = BString::Adopt(SysAllocStringByteLen("abc", 3));
    EXPECT_EQ(SysStringByteLen(odd), 3u);
    EXPECT_EQ(SysStringLen(odd), 1u);
    BSTR r = SysAllocString(u"old");
    // The source lies inside the block being replaced, so its text must be taken before that block
    // goes: two units from index 1 of "old" are "ld".
    ASSERT_TRUE(SysReAllocStringLen(&r, r + 1, 2));  // from its own text
    EXPECT_EQ(BstrView(r), u"ld");
    SysFreeString(r);
}

TEST(BstrTest, Utf8AndUtf16Conversion) {
    struct Case {
        std::string utf8;
        std::u16string utf16;
    } cases[] = {
        {"", u""},
        {"plain", u"plain"},
        {"\xC3\xA9t\xC3\xA9", u"\u00E9t\u00E9"},
        {"\xE2\x82\xAC", u"\u20AC"},
        {"\xF0\x9F\x98\x80", u"\U0001F600"},  // a surrogate pair
        {"\xF4\x8F\xBF\xBF", u"\U0010FFFF"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Utf8ToUtf16(c.utf8), c.utf16) << c.utf8;
        EXPECT_EQ(Utf16ToUtf8(c.utf16), c.utf8) << c.utf8;
        EXPECT_EQ(AllocatedUtf8(c.utf8), c.utf16) << c.utf8;
    }
    // A long text of three-byte characters, whose string gives back the room it needs not.
    std::string long8;
    // 6000 bytes of UTF-8 become 2000 units, a third of what one unit per byte would reserve.
    for (int i = 0; i < 2000; ++i) long8 += "\xE6\x9D\xB1";
    EXPECT_EQ(AllocatedUtf8(long8), std::u16string(2000, u'\u6771'));
    std::string buffer = "keep:";
    AppendUtf16ToUtf8(u"\u00E9", buffer);
    EXPECT_EQ(buffer, "keep:\xC3\xA9");
}

TEST(BstrTest, InvalidInputBecomesReplacementCharacters) {
    // In these rows each byte of a bad sequence gives its own U+FFFD, so the cut-off pair E2 82
    // gives two. Literals are split before a "b" because a hex escape would swallow it as another
    // digit.
    struct Case {
        const char* name;
        std::string utf8;
        std::u16string utf16;
    } cases[] = {
        {"lone continuation",
         "a\x80"
         "b",
         u"a\uFFFDb"},
        {"overlong", "\xC0\xAF", u"\uFFFD\uFFFD"},
        {"overlong three bytes", "\xE0\x80\xAF", u"\uFFFD\uFFFD\uFFFD"},
        {"encoded surrogate", "\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},
        {"beyond U+10FFFF", "\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
        {"lead byte F8", "\xF8\x88\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
        {"lead byte FF", "\xFF\x80\x80", u"\uFFFD\uFFFD\uFFFD"},
        {"cut at the end", "a\xE2\x82", u"a\uFFFD\uFFFD"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Utf8ToUtf16(c.utf8), c.utf16) << c.name;
        EXPECT_EQ(AllocatedUtf8(c.utf8), c.utf16) << c.name;
    }
    // Unpaired surrogates of UTF-16 text.
    const char16_t high[] = {u'a', 0xD83D, u'b', 0};
    const char16_t low[] = {0xDE00, 0};
    // A low surrogate before a high one forms no pair, so each becomes its own three-byte
    // replacement.
    const char16_t reversed[] = {0xDE00, 0xD83D, 0};
    EXPECT_EQ(Utf16ToUtf8(high),
              "a\xEF\xBF\xBD"
              "b");
    EXPECT_EQ(Utf16ToUtf8(low), "\xEF\xBF\xBD");
    EXPECT_EQ(Utf16ToUtf8(reversed), "\xEF\xBF\xBD\xEF\xBF\xBD");
}

}  // namespace
