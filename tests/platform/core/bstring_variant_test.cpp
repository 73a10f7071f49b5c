/*
 * Checks the string and variant wrappers on the values where pointers and plain C strings give
 * wrong answers: null, embedded NULs, case and failed conversions. Each test builds its own values
 * and reads them back at once, so the tests share no state and can run in any order.
 */
#include <gtest/gtest.h>

#include "core/bstring.h"
#include "core/variant.h"

namespace {

TEST(BString, ComparesTextsNotPointers) {
    BString a(u"abc"), b(u"abc"), n;
    EXPECT_TRUE(a == b);
    EXPECT_TRUE(a == u"abc");
    EXPECT_FALSE(a == u"abd");
    EXPECT_TRUE(n == u"");  // a null BString reads as the empty text
    EXPECT_TRUE(a.EqualsNoCase(u"ABC"));
    EXPECT_LT(a.Compare(u"abd"), 0);
    EXPECT_EQ(a.CompareNoCase(u"ABC"), 0);
}

TEST(BString, AppendKeepsEmbeddedTextsAndNulls) {
    BString n;
    n += u"x";
    EXPECT_EQ(n.View(), u"x");
    // The view carries its length, 3, past the NUL, so appending two characters must give 3 + 2 =
    // 5; counting up to the NUL would give 1 + 2.
    BString a(std::u16string_view(u"a\0b", 3));
    a.Append(u"cd");
    EXPECT_EQ(a.Length(), 5u);
    EXPECT_EQ(a.View(), std::u16string_view(u"a\0bcd", 5));
}

TEST(Variant, ConstructorsAndHelpers) {
    Variant i(int64_t(1) << 40);
    EXPECT_EQ(i.vt, VT_I8);
    Variant t(std::u16string_view(u"text"));
    EXPECT_EQ(t.TextView(), u"text");
    // TextView doesn't convert: a number reads as empty text.
    EXPECT_EQ(Variant(LONG(3)).TextView(), u"");
    EXPECT_TRUE(Variant::Null().IsNull());
    EXPECT_TRUE(Variant().IsEmpty());
    Variant d = Variant::Date(45000.5);
    EXPECT_EQ(d.vt, VT_DATE);

    Variant n(u"42");
    ASSERT_EQ(n.ChangeType(VT_I4), S_OK);
    EXPECT_EQ(n.vt, VT_I4);
    EXPECT_EQ(n.lVal, 42);
    Variant bad(u"x");
    EXPECT_TRUE(FAILED(bad.ChangeType(VT_I4)));
    EXPECT_EQ(bad.TextView(), u"x");  // unchanged on failure
}

}  // namespace
