// VariantChangeType as a table: source value, target type, expected result.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "com/variant.h"
#include "core/bstring.h"
#include "core/variant.h"

namespace {

// The helpers from here on build the source values of the table. A LONG gives a VT_I4 variant.
Variant I4(LONG v) {
    return Variant(v);
}
Variant R8(double v) {
    return Variant(v);
}
Variant Bool(bool v) {
    return Variant(v);
}
Variant Text(const char16_t* t) {
    return Variant(t);
}
// The type tag and the matching union member are set together, because the conversion picks the
// member to read by the tag.
Variant I8(int64_t v) {
    Variant r;
    r.vt = VT_I8;
    r.llVal = v;
    return r;
}
Variant UI8(uint64_t v) {
    Variant r;
    r.vt = VT_UI8;
    r.ullVal = v;
    return r;
}
// A DATE counts days from 1899-12-30, with the time of day as a fraction, so 1900-01-01 is 2.
// Before that day the fraction still counts away from zero: noon on 1899-12-29 is day -1 with a
// half, written -1.5 and not -0.5. Parts that are refused fail the test but do not stop it.
Variant Date(int y, int m, int d, int hh = 0, int mm = 0, int ss = 0, int ms = 0) {
    Variant r;
    r.vt = VT_DATE;
    EXPECT_TRUE(KwDateFromParts({y, m, d, hh, mm, ss, ms}, &r.date));
    return r;
}
// Differs from a default Variant, which is empty: empty converts to 0 or to an empty text, while
// null converts to neither.
Variant Null() {
    Variant r;
    r.vt = VT_NULL;
    return r;
}

// The result as comparable text: "type:value", or the failure.
std::string Show(const VARIANT& v) {
    char buf[64];
    // The type is part of the text, so a right number under a wrong type still fails its row. Each
    // case reads the union member that belongs to its tag.
    switch (v.vt) {
        case VT_EMPTY:
            return "empty";
        case VT_NULL:
            return "null";
        case VT_I1:
            // to_string takes the small integer as an int, so this shows a number and not a
            // character.
            return "i1:" + std::to_string(v.cVal);
        case VT_UI1:
            return "ui1:" + std::to_string(v.bVal);
        case VT_I2:
            return "i2:" + std::to_string(v.iVal);
        case VT_UI2:
            return "ui2:" + std::to_string(v.uiVal);
        case VT_I4:
            return "i4:" + std::to_string(v.lVal);
        case VT_UI4:
            return "ui4:" + std::to_string(v.ulVal);
        case VT_I8:
            return "i8:" + std::to_string(v.llVal);
        case VT_UI8:
            return "ui8:" + std::to_string(v.ullVal);
        case VT_R4:
            // Nine significant digits tell any two floats apart, and 17 do the same for doubles
            // below.
            std::snprintf(buf, sizeof buf, "r4:%.9g", double(v.fltVal));
            return buf;
        case VT_R8:
            std::snprintf(buf, sizeof buf, "r8:%.17g", v.dblVal);
            return buf;
        case VT_BOOL:
            // VARIANT_TRUE is -1, so a true stored as 1 shows up as bad.
            return v.boolVal == VARIANT_TRUE ? "bool:true"
                   : v.boolVal == 0          ? "bool:false"
                                             : "bool:bad";
        case VT_DATE:
            // Ten digits hide the rounding in the last places of a time fraction: half a second,
            // 0.5 / 86400, shows as 5.787037037e-06.
            std::snprintf(buf, sizeof buf, "date:%.10g", v.date);
            return buf;
        case VT_BSTR:
            return "bstr:" + BstrToUtf8(v.bstrVal);
        default:
            return "vt" + std::to_string(v.vt);
    }
}

// Turns the two expected failures into words, so a row can name a value or a failure in the same
// column. Any other failure shows its code, which matches no row.
std::string Convert(const Variant& src, VARTYPE vt) {
    Variant dest;
    HRESULT hr = VariantChangeType(&dest, &src, 0, vt);
    if (hr == DISP_E_OVERFLOW) return "overflow";
    if (hr == DISP_E_TYPEMISMATCH) return "mismatch";
    if (FAILED(hr)) return "hr:" + std::to_string(hr);
    return Show(dest);
}

struct Case {
    const char* name;
    Variant src;
    VARTYPE vt;
    std::string expected;
};

// Text may have spaces around it and a leading plus, and its decimal sign is a point. Text that
// reads as a number but does not fit is an overflow; text that is no number is a mismatch. Date
// texts may end in Z, which shifts nothing (18:00 gives .75), but an offset such as +02:00 is
// refused.
TEST(VariantChangeTypeTest, Table) {
    // Fractions round to the nearest integer with halves going to the even one, so 2.5 gives 2 and
    // 3.5 gives 4. The range is checked after rounding: -32768.4 becomes -32768 and fits a VT_I2,
    // while 2147483647.6 becomes 2147483648 and overflows a VT_I4. Booleans compare with zero
    // without rounding first, so 0.25 is true.
    const Case cases[] = {
        // numbers between types
        {"i4 to r8", I4(42), VT_R8, "r8:42"},
        {"r8 rounds half to even (down)", R8(2.5), VT_I4, "i4:2"},
        {"r8 rounds half to even (up)", R8(3.5), VT_I4, "i4:4"},
        {"negative half", R8(-2.5), VT_I4, "i4:-2"},
        {"r8 to i2 within range", R8(-32768.4), VT_I2, "i2:-32768"},
        {"i4 to ui1", I4(255), VT_UI1, "ui1:255"},
        {"i8 to i4", I8(-7), VT_I4, "i4:-7"},
        {"ui8 to r8", UI8(18446744073709551615ull), VT_R8, "r8:1.8446744073709552e+19"},
        {"r8 to r4", R8(0.5), VT_R4, "r4:0.5"},
        // overflow
        {"i4 over ui1", I4(256), VT_UI1, "overflow"},
        {"negative to ui4", I4(-1), VT_UI4, "overflow"},
        {"r8 over i4", R8(2147483647.6), VT_I4, "overflow"},
        {"r8 over i8", R8(9.3e18), VT_I8, "overflow"},
        {"ui8 over i8", UI8(9223372036854775808ull), VT_I8, "overflow"},
        {"r8 over r4", R8(1e39), VT_R4, "overflow"},
        {"nan to i4", R8(std::nan("")), VT_I4, "overflow"},
        {"text over i2", Text(u"40000"), VT_I2, "overflow"},
        {"text over r8", Text(u"1e400"), VT_R8, "overflow"},
        // booleans
        {"true to i4", Bool(true), VT_I4, "i4:-1"},
        {"zero to bool", I4(0), VT_BOOL, "bool:false"},
        {"fraction to bool", R8(0.25), VT_BOOL, "bool:true"},
        {"bool to text", Bool(false), VT_BSTR, "bstr:false"},
        {"text true", Text(u" TRUE "), VT_BOOL, "bool:true"},
        {"text false", Text(u"false"), VT_BOOL, "bool:false"},
        {"text number to bool", Text(u"2"), VT_BOOL, "bool:true"},
        // text to numbers and back
        {"text to i4", Text(u" 123 "), VT_I4, "i4:123"},
        {"text with plus", Text(u"+5"), VT_I4, "i4:5"},
        {"text to r8, point decimal", Text(u"-1.5e3"), VT_R8, "r8:-1500"},
        {"text to ui8 beyond i8", Text(u"18446744073709551615"), VT_UI8,
         "ui8:18446744073709551615"},
        {"r8 to text", R8(0.1), VT_BSTR, "bstr:0.1"},
        {"i4 to text", I4(-17), VT_BSTR, "bstr:-17"},
        {"ui8 to text", UI8(18446744073709551615ull), VT_BSTR, "bstr:18446744073709551615"},
        {"empty to text", Variant(), VT_BSTR, "bstr:"},
        {"empty to i4", Variant(), VT_I4, "i4:0"},
        // text that is no number
        {"empty text", Text(u""), VT_I4, "mismatch"},
        {"comma decimal", Text(u"1,5"), VT_R8, "mismatch"},
        {"trailing letters", Text(u"12abc"), VT_I4, "mismatch"},
        {"hexadecimal", Text(u"0x10"), VT_I4, "mismatch"},
        {"non-ascii digits", Text(u"\u0661"), VT_I4, "mismatch"},
        {"word", Text(u"yes"), VT_BOOL, "mismatch"},
        // null
        {"null to i4", Null(), VT_I4, "mismatch"},
        {"null to null", Null(), VT_NULL, "null"},
        {"i4 to null", I4(1), VT_NULL, "mismatch"},
        // dates, ISO 8601
        {"date text", Text(u"2024-02-29"), VT_DATE, "date:45351"},
        {"date-time text", Text(u"2024-02-29T12:00:00"), VT_DATE, "date:45351.5"},
        {"date-time with Z", Text(u"2024-02-29T18:00:00Z"), VT_DATE, "date:45351.75"},
        {"date-time with a space", Text(u"2024-02-29 06:00:00"), VT_DATE, "date:45351.25"},
        {"milliseconds", Text(u"1899-12-30T00:00:00.5"), VT_DATE, "date:5.787037037e-06"},
        {"minutes only", Text(u"1899-12-30T06:00"), VT_DATE, "date:0.25"},
        {"before the epoch", Text(u"1899-12-29T12:00:00"), VT_DATE, "date:-1.5"},
        {"serial number text", Text(u"45351.5"), VT_DATE, "date:45351.5"},
        {"no such day", Text(u"2023-02-29"), VT_DATE, "mismatch"},
        {"bad month", Text(u"2024-13-01"), VT_DATE, "mismatch"},
        {"other time zone", Text(u"2024-02-29T12:00:00+02:00"), VT_DATE, "mismatch"},
        {"slashes", Text(u"2024/02/29"), VT_DATE, "mismatch"},
        {"date to text", Date(2024, 2, 29), VT_BSTR, "bstr:2024-02-29"},
        {"date-time to text", Date(2024, 2, 29, 13, 5, 9), VT_BSTR, "bstr:2024-02-29T13:05:09"},
        {"date with ms to text", Date(1999, 12, 31, 23, 59, 59, 250), VT_BSTR,
         "bstr:1999-12-31T23:59:59.250"},
        {"date before epoch to text", Date(1899, 12, 29, 12), VT_BSTR, "bstr:1899-12-29T12:00:00"},
        {"date to r8", Date(1900, 1, 1), VT_R8, "r8:2"},
    };
    // Rows do not depend on each other, and a failing one prints its name while the rest still
    // run.
    for (const Case& c : cases) EXPECT_EQ(Convert(c.src, c.vt), c.expected) << c.name;
}

TEST(VariantChangeTypeTest, InPlaceAndFailureKeepsDestination) {
    Variant v = Text(u"77");
    // Source and destination are the same object, so the text must be read before the result takes
    // its place.
    ASSERT_EQ(VariantChangeType(&v, &v, 0, VT_I4), S_OK);
    EXPECT_EQ(Show(v), "i4:77");
    // Holds a value beforehand to show that a failed conversion leaves it as it was.
    Variant dest = Text(u"kept");
    Variant bad = Text(u"x");
    EXPECT_EQ(VariantChangeType(&dest, &bad, 0, VT_I4), DISP_E_TYPEMISMATCH);
    EXPECT_EQ(Show(dest), "bstr:kept");
    EXPECT_EQ(VariantChangeType(nullptr, &bad, 0, VT_I4), E_INVALIDARG);
}

TEST(VariantDateTest, PartsRoundTrip) {
    // The samples take in day zero itself, days before it with a time of day, where the fraction
    // counts away from zero, the leap day of 1600, and single milliseconds.
    const KwDateTime samples[] = {
        {1899, 12, 30, 0, 0, 0, 0}, {1600, 2, 29, 23, 59, 59, 999}, {9999, 12, 31, 12, 0, 0, 1},
        {2000, 1, 1, 0, 0, 0, 1},   {1800, 6, 15, 8, 30, 0, 0},
    };
    for (const KwDateTime& t : samples) {
        DATE d;
        ASSERT_TRUE(KwDateFromParts(t, &d));
        KwDateTime back;
        // Near the year 9999 a DATE is about 2958465, where neighbouring doubles lie some 0.04 ms
        // apart. A millisecond therefore comes back slightly off and has to be rounded, as cutting
        // it off could lose one.
        ASSERT_TRUE(KwDateToParts(d, &back));
        EXPECT_EQ(
            std::make_tuple(back.year, back.month, back.day, back.hour, back.minute, back.second,
                            back.millisecond),
            std::make_tuple(t.year, t.month, t.day, t.hour, t.minute, t.second, t.millisecond))
            << t.year;
    }
    DATE d;
    // 2023 has no 29 February. The date is refused and not carried over into March, and hour 24
    // below is not carried into the next day.
    EXPECT_FALSE(KwDateFromParts({2023, 2, 29, 0, 0, 0, 0}, &d));
    EXPECT_FALSE(KwDateFromParts({2023, 1, 1, 24, 0, 0, 0}, &d));
    KwDateTime t;
    // NaN stands for no day at all, so it must be refused before it is turned into an integer.
    EXPECT_FALSE(KwDateToParts(std::nan(""), &t));
}

}  // namespace
