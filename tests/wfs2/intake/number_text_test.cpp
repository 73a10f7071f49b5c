/*
 * Compares the number writers with the C library, taking "%.16g" as the reference for doubles and
 * "%ld" for integers. The reference follows the process locale while the writers must not, so the
 * comparisons need a locale with a decimal point. The one test that switches locale therefore
 * checks against fixed texts and restores the old setting before it ends.
 */
#include "wfs2/intake/number_text.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdint>
#include <cstring>
#include <vector>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>

#include "com/bstr.h"

namespace {

// The buffer is ample for "%.16g" and "%.17g", whose longest texts have about 24 characters. A
// "%f" of a large double would be cut off.
std::string Printf(const char* format, double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, format, v);
    return buf;
}

// Several values sit where "%.16g" changes its form: 0.0001 is written out but 1e-5 becomes 1e-05,
// and 1e15 is written out but 1e16 becomes 1e+16. 9999999999999998 is the last double before that
// upper switch.
const double kHardValues[] = {
    0.1,
    2.5,
    1.0 / 3.0,
    -2.0 / 3.0,
    1e21,
    1e16,
    1e15,
    9999999999999998.0,
    123456789012345678.0,
    1e-7,
    1e-5,
    0.0001,
    -0.0,
    0.0,
    5e-324,
    2.2250738585072009e-308,
    std::numeric_limits<double>::denorm_min() * 12345,
    std::numeric_limits<double>::max(),
    std::numeric_limits<double>::lowest(),
    std::numeric_limits<double>::min(),
    0.30000000000000004,
    100.0,
    1234567.125,
    -180.0,
    52.520008,
    13.404954,
    4.35,
    1e100,
    std::numeric_limits<double>::infinity(),
    -std::numeric_limits<double>::infinity(),
};

TEST(FormatDouble, SameTextAsPrintf) {
    for (double v : kHardValues) {
        // The message uses 17 digits because 16 do not tell all doubles apart: 0.30000000000000004
        // would print as 0.3.
        EXPECT_EQ(Utf16ToUtf8(FormatDouble(v)), Printf("%.16g", v)) << Printf("%.17g", v);
        EXPECT_EQ(Utf16ToUtf8(FormatDouble(NumericLocale{}, v)), Printf("%.16g", v));
        std::string appended = "x";
        AppendDouble(appended, v);
        EXPECT_EQ(appended, "x" + Printf("%.16g", v));
    }
    EXPECT_EQ(Utf16ToUtf8(FormatDouble(std::nan(""))), Printf("%.16g", std::nan("")));
}

TEST(FormatDouble, KnownTexts) {
    EXPECT_EQ(FormatDouble(0.1), u"0.1");
    EXPECT_EQ(FormatDouble(2.5), u"2.5");
    EXPECT_EQ(FormatDouble(1.0 / 3.0), u"0.3333333333333333");
    EXPECT_EQ(FormatDouble(1e21), u"1e+21");
    EXPECT_EQ(FormatDouble(-0.0), u"-0");
    EXPECT_EQ(FormatDouble(123456789012345678.0), u"1.234567890123457e+17");
}

TEST(FormatDouble, ProcessLocaleDoesNotChangeThePoint) {
    const char* previous = std::setlocale(LC_NUMERIC, nullptr);
    // Copied because a later setlocale call may overwrite the text the pointer refers to.
    std::string saved = previous ? previous : "C";
    bool comma = false;
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "nl_NL.UTF-8"}) {
        if (std::setlocale(LC_NUMERIC, name)) {
            comma = true;
            break;
        }
    }
    EXPECT_EQ(FormatDouble(2.5), u"2.5");
    EXPECT_EQ(FormatDouble(1.0 / 3.0), u"0.3333333333333333");
    // Restored before the skip, which returns from the test. The locale is shared by the whole
    // process and would change what Printf gives in later tests.
    std::setlocale(LC_NUMERIC, saved.c_str());
    if (!comma) GTEST_SKIP() << "no locale with a decimal comma installed";
}

TEST(FormatInt, SameTextAsPrintf) {
    // The smallest 32-bit value is written as a subtraction because 2147483648 does not fit a
    // 32-bit long.
    for (long v : {0L, -1L, 1L, 2147483647L, -2147483647L - 1, 92000L}) {
        char buf[32];
        std::snprintf(buf, sizeof buf, "%ld", v);
        EXPECT_EQ(Utf16ToUtf8(FormatInt(v)), buf);
    }
}

}  // namespace

namespace {

// The fast path for everyday magnitudes gives "%.16g" exactly: random bit patterns over the
// range it takes and just outside it, decimals with few digits (where the binary value lies
// just below or above the decimal one), and halfway cases between representable digits.
TEST(FormatDouble, MatchesPrintfOnEverydayMagnitudes) {
    // A fixed start gives the same values on each run. It must not be zero, since shifts and xors
    // would then yield zero forever.
    uint64_t state = 0x9E3779B97F4A7C15ULL;
    auto next = [&] {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return state;
    };
    std::vector<double> values;
    for (int i = 0; i < 200000; ++i) {
        // Exponents from about 1e-9 to 1e17, any mantissa.
        const uint64_t exponent = 1023 - 30 + next() % 87;
        uint64_t bits = (exponent << 52) | (next() & ((uint64_t(1) << 52) - 1));
        if (next() & 1) bits |= uint64_t(1) << 63;
        double v;
        std::memcpy(&v, &bits, sizeof v);
        values.push_back(v);
        values.push_back(static_cast<double>(static_cast<int64_t>(next() % 36000000)) / 100000.0 -
                         180.0);
        values.push_back(static_cast<double>(next() % 100000) / 100.0);
    }
    for (double v : {8.54, 47.37, -87.9, 139.69, 0.1, 0.5, 1e-7, 9.999999999999999e14, 1e15,
                     123456.78901234567, 0.30000000000000004, 4.35, 2.675, 1.0000000000000002})
        values.push_back(v);
    char buf[kNumberTextMax];
    size_t mismatches = 0;
    for (double v : values) {
        const std::string ours(buf, FormatDoubleChars(v, buf));
        const std::string expected = Printf("%.16g", v);
        // The counter goes up for each mismatch, but only the first nine are printed.
        if (ours != expected && ++mismatches < 10) ADD_FAILURE() << expected << " written " << ours;
    }
    EXPECT_EQ(mismatches, 0u);
}

}  // namespace
