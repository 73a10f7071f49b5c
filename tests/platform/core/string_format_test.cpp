/*
 * Checks String::Format against the C library's snprintf, or against literal text where the two
 * are not comparable. Two tables hold each format twice, as UTF-16 for String and as bytes for
 * snprintf, and both results are compared as byte strings. The other tests cover what a table
 * cannot: 64-bit lengths, a changed numeric locale, text arguments of several types, mismatched or
 * missing arguments, and a string that is its own argument or format.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>

#include "com/variant.h"
#include "core/string.h"

namespace {

std::string Narrow(const String& s) {
    return s.Utf8();
}

// T reaches the variadic call unchanged, so it has to be the type that fmt asks for. Longer output
// would be cut at 511 characters; the longest case, 1e300 under %f, needs 308: 301 digits, the
// point and six decimals.
template <class T>
std::string Printf(const char* fmt, T v) {
    char buf[512];
    std::snprintf(buf, sizeof buf, fmt, v);
    return buf;
}

struct IntCase {
    const char16_t* fmt16;
    const char* fmt8;
    // Wider than int so that one table can hold both -42 and 3000000000; the loop narrows it again
    // before formatting.
    long long value;
};

TEST(StringFormat, IntegersMatchPrintf) {
    const IntCase cases[] = {
        {u"%d", "%d", 0},          {u"%d", "%d", -42},      {u"%5d", "%5d", 42},
        {u"%-5d|", "%-5d|", 42},   {u"%05d", "%05d", -42},  {u"%03d", "%03d", 7},
        {u"%03d", "%03d", 1234},   {u"%+d", "%+d", 5},      {u"% d", "% d", 5},
        {u"%.3d", "%.3d", 5},      {u"%x", "%x", 255},      {u"%X", "%X", 48879},
        {u"%#x", "%#x", 255},      {u"%08X", "%08X", 3054}, {u"%o", "%o", 8},
        {u"%u", "%u", 3000000000}, {u"%i", "%i", 12},       {u"%.0d", "%.0d", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fmt8);
        // 3000000000 does not fit an int and goes in as unsigned, to match its %u. The other
        // values take the int branch, negative ones included.
        if (c.value > 0x7FFFFFFF)
            EXPECT_EQ(Narrow(String::Format(c.fmt16, static_cast<unsigned>(c.value))),
                      Printf(c.fmt8, unsigned(c.value)));
        else
            EXPECT_EQ(Narrow(String::Format(c.fmt16, static_cast<int>(c.value))),
                      Printf(c.fmt8, int(c.value)));
    }
}

TEST(StringFormat, LongAndSixtyFourBitIntegers) {
    EXPECT_EQ(Narrow(String::Format(u"%ld", 1234567L)), "1234567");
    EXPECT_EQ(Narrow(String::Format(u"%lld", -9000000000LL)), "-9000000000");
    // I64 is the Microsoft spelling of the 64-bit length, which printf on other platforms need not
    // know, so the expected text is a literal here.
    EXPECT_EQ(Narrow(String::Format(u"%I64d", int64_t(9000000000))), "9000000000");
    // A negative value under an unsigned conversion wraps as printf shows it.
    EXPECT_EQ(Narrow(String::Format(u"%x", -1)), "ffffffff");
    // The argument's width shows in the result: sixteen digits for a long long, where the int
    // above gives eight.
    EXPECT_EQ(Narrow(String::Format(u"%llx", -1LL)), "ffffffffffffffff");
}

struct DoubleCase {
    const char16_t* fmt16;
    const char* fmt8;
    double value;
};

// Ties and notation follow the C library. 2.5 under %.0f is an exact tie and becomes 2 when halves
// round to even; %g writes 100000 in full but turns 1000000 into 1e+06.
TEST(StringFormat, DoublesMatchPrintf) {
    const DoubleCase cases[] = {
        {u"%f", "%f", 1.5},
        {u"%.2f", "%.2f", 3.14159},
        {u"%.0f", "%.0f", 2.5},
        {u"%10.3f", "%10.3f", -1.25},
        {u"%-10.1f|", "%-10.1f|", 9.99},
        {u"%010.2f", "%010.2f", -3.5},
        {u"%e", "%e", 12345.678},
        {u"%.3E", "%.3E", 0.000123},
        {u"%g", "%g", 0.0001},
        {u"%g", "%g", 1e20},
        {u"%.16g", "%.16g", 0.1},
        {u"%.16g", "%.16g", 1.0 / 3},
        {u"%G", "%G", 1e-10},
        {u"%.16g", "%.16g", -123456789.125},
        {u"%+.1f", "%+.1f", 2.0},
        {u"%f", "%f", 1e300},
        {u"%g", "%g", 100000.0},
        {u"%g", "%g", 1000000.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fmt8);
        EXPECT_EQ(Narrow(String::Format(c.fmt16, c.value)), Printf(c.fmt8, c.value));
    }
}

TEST(StringFormat, NumbersIgnoreTheCLocale) {
    const char* old = std::setlocale(LC_NUMERIC, nullptr);
    // Copied because the next setlocale call may overwrite the string that the pointer refers to.
    std::string saved = old ? old : "C";
    // de_DE may be missing; then the test still checks the C locale.
    std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
    EXPECT_EQ(Narrow(String::Format(u"%.2f %g", 1.5, 2.25)), "1.50 2.25");
    // The locale belongs to the whole process. Left changed, it could give snprintf a decimal
    // comma in tests that run later.
    std::setlocale(LC_NUMERIC, saved.c_str());
}

TEST(StringFormat, TextsAndMixedArguments) {
    BString b(u"bstr");
    String s(u"str");
    EXPECT_EQ(Narrow(String::Format(u"%s%s", u"_zrt_data", u"ABC")), "_zrt_dataABC");
    EXPECT_EQ(Narrow(String::Format(u"%s.%s.%ld", u"a", s, 1)), "a.str.1");
    // Width pads and precision cuts: "bstr" gains one blank in front to fill five columns, "str"
    // gains two behind, and .2 keeps only "ab" of the longer text.
    EXPECT_EQ(Narrow(String::Format(u"[%5s][%-5s][%.2s]", b, s, u"abcdef")), "[ bstr][str  ][ab]");
    // Narrow text is read as UTF-8, so the two bytes of the accented letter must come back
    // unchanged.
    EXPECT_EQ(Narrow(String::Format(u"%s", "utf8 \xC3\xA9")), "utf8 \xC3\xA9");
    // The cast gives the null pointer a character type, which selects the text handling; a null
    // text is written as a visible marker.
    EXPECT_EQ(Narrow(String::Format(u"%s", static_cast<const OLECHAR*>(nullptr))), "(null)");
    EXPECT_EQ(Narrow(String::Format(u"%s%03d.xml", u"caps", 7)), "caps007.xml");
    EXPECT_EQ(Narrow(String::Format(u"F%d__%d", 12, 345)), "F12__345");
    EXPECT_EQ(Narrow(String::Format(u"100%% %c", u'x')), "100% x");
    // Each star takes its number from the arguments just before the value: width 4 for 1, width 3
    // for 2, precision 1 for 0.25. The last is an exact tie and rounds to the even digit, 0.2.
    EXPECT_EQ(Narrow(String::Format(u"%*d|%-*d|%.*f", 4, 1, 3, 2, 1, 0.25)), "   1|2  |0.2");
}

TEST(StringFormat, MismatchesAndMissingArgumentsAreSafe) {
    EXPECT_EQ(Narrow(String::Format(u"%d", u"12x")), "12x");  // text under %d: written as text
    EXPECT_EQ(Narrow(String::Format(u"%s", 42)), "42");       // number under %s: its decimal text
    EXPECT_EQ(Narrow(String::Format(u"%d", 2.9)), "2");       // double under %d: truncated
    EXPECT_EQ(Narrow(String::Format(u"%.1f", 3)), "3.0");     // integer under %f
    EXPECT_EQ(Narrow(String::Format(u"a%db%sc")), "abc");     // missing arguments: nothing
    EXPECT_EQ(Narrow(String::Format(u"%y and 50%")), "%y and 50%");  // no conversion: copied
    EXPECT_EQ(Narrow(String::Format(u"no placeholder", 1)), "no placeholder");
    EXPECT_EQ(Narrow(String::Format(u"%d", VT_BSTR)), "8");  // enumerations are integers
    // A writable array, unlike a literal, decays to a pointer to non-const char; it must still be
    // taken as text.
    char narrow[] = "abc";
    EXPECT_EQ(Narrow(String::Format(u"%s", narrow)), "abc");
}

TEST(StringFormat, AppendFormatOfItsOwnText) {
    String s(u"abcdefghijklmnopqrstuvwxyz");
    // The destination is also an argument, and the last argument is a view into its buffer. The
    // new text has to be complete before that buffer changes or moves, or the arguments would be
    // read from altered memory.
    s.AppendFormat(u"|%s|%s", s, s.View().substr(0, 3));
    EXPECT_EQ(s.View(), u"abcdefghijklmnopqrstuvwxyz|abcdefghijklmnopqrstuvwxyz|abc");
    String f(u"%d;");
    // Here the format is a view of the destination. Only the appended part is formatted; the %d
    // already in the string stays as it is.
    f.AppendFormat(f.View(), 5);
    EXPECT_EQ(f.View(), u"%d;5;");
}

TEST(StringFormat, NonAsciiTextsPassThrough) {
    String r = String::Format(u"Table called %s wasn't found.", u"Straßen_ä");
    EXPECT_EQ(r.View(), u"Table called Straßen_ä wasn't found.");
}

}  // namespace
