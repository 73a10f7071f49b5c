/*
 * Checks that GUIDs survive the trip to text and back, that malformed texts are refused, and that
 * new GUIDs are well formed and distinct. Parsing takes 8-bit or 16-bit text, with or without
 * braces and in either case, while formatting gives upper case in braces.
 */
#include <gtest/gtest.h>

#include <set>

#include "com/types.h"

namespace {

TEST(GuidTest, TextRoundTrip) {
    const GUID g = KwGuid("{6E935A83-03BC-45BE-8C53-28D438AAC412}");
    EXPECT_EQ(g.Data1, 0x6E935A83u);
    EXPECT_EQ(g.Data2, 0x03BC);
    EXPECT_EQ(g.Data4[0], 0x8C);
    EXPECT_EQ(g.Data4[7], 0x12);
    EXPECT_EQ(GuidToString(g), "{6E935A83-03BC-45BE-8C53-28D438AAC412}");
    EXPECT_EQ(GuidToU16String(g), u"{6E935A83-03BC-45BE-8C53-28D438AAC412}");
    GUID parsed;
    ASSERT_TRUE(GuidFromString(std::string_view("6e935a83-03bc-45be-8c53-28d438aac412"), &parsed));
    EXPECT_EQ(parsed, g);
    ASSERT_TRUE(
        GuidFromString(std::u16string_view(u"{6E935A83-03BC-45BE-8C53-28D438AAC412}"), &parsed));
    EXPECT_EQ(parsed, g);
    // 32 digits, 4 hyphens and 2 braces make 38 units, plus the terminator. The returned count
    // includes the terminator, and a buffer of 38 gives 0.
    OLECHAR buf[39];
    EXPECT_EQ(StringFromGUID2(g, buf, 39), 39);
    EXPECT_EQ(std::u16string(buf), u"{6E935A83-03BC-45BE-8C53-28D438AAC412}");
    EXPECT_EQ(StringFromGUID2(g, buf, 38), 0);
}

TEST(GuidTest, RejectsOtherTexts) {
    // Several of these have the right 36 characters, so a length check alone would let them
    // through.
    for (const char* text :
         {"", "{6E935A83-03BC-45BE-8C53-28D438AAC412", "6E935A83-03BC-45BE-8C53-28D438AAC412}",
          "6E935A8303BC-45BE-8C53-28D438AAC412a", "6E935A83-03BC-45BE-8C53-28D438AAC41G",
          "{6E935A83-03BC-45BE-8C53-28D438AAC4120}", "6E935A83-03BC-45BE-8C5328D438AAC4121",
          "\xC3\xA9"
          "6E935A83-03BC-45BE-8C53-28D438AAC41"}) {
        GUID g;
        EXPECT_FALSE(GuidFromString(std::string_view(text), &g)) << text;
    }
}

TEST(GuidTest, NewGuidsAreVersion4AndDistinct) {
    std::set<std::string> seen;
    for (int i = 0; i < 100; ++i) {
        GUID g;
        ASSERT_EQ(CoCreateGuid(&g), S_OK);
        // The version is the top four bits of Data3; the variant is the top two bits of Data4[0],
        // binary 10.
        EXPECT_EQ(g.Data3 >> 12, 4);
        EXPECT_EQ(g.Data4[0] & 0xC0, 0x80);
        seen.insert(GuidToString(g));
    }
    // A set drops duplicates, so a full count means that none repeated.
    EXPECT_EQ(seen.size(), 100u);
    EXPECT_EQ(CoCreateGuid(nullptr), E_POINTER);
}

}  // namespace
