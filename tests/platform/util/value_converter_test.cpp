/*
 * Checks the conversions between text and numbers, booleans, dates and variants. Text is read
 * strictly: blanks around a number are accepted, but trailing characters, hexadecimal and decimal
 * commas are refused. A failure tells apart text of the wrong kind (DISP_E_TYPEMISMATCH) and
 * numbers out of range (DISP_E_OVERFLOW). Several tests convert a value to text and back, so both
 * directions have to agree on the form.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <limits>
#include <string>

#include "com/factory.h"
#include "core/bstring.h"
#include "core/value_converter.h"
#include "core/variant.h"

namespace {

class ValueConverterTest : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_EQ(KwCreateInstance(CLSID_ValueConverter, c_), S_OK); }
    ComPtr<IValueConverter> c_;
};

TEST_F(ValueConverterTest, TextToLong) {
    // Halves round to the even neighbour, so 12.5 gives 12 while 13.5 gives 14. 2147483648 is one
    // past the largest LONG and overflows instead of wrapping.
    const struct {
        const char16_t* text;
        HRESULT hr;
        LONG value;
    } cases[] = {
        {u"500", S_OK, 500},
        {u" -12 ", S_OK, -12},
        {u"+7", S_OK, 7},
        {u"2147483647", S_OK, 2147483647},
        {u"2147483648", DISP_E_OVERFLOW, 0},
        {u"12.5", S_OK, 12},
        {u"13.5", S_OK, 14},
        {u"1e3", S_OK, 1000},
        {u"abc", DISP_E_TYPEMISMATCH, 0},
        {u"", DISP_E_TYPEMISMATCH, 0},
        {u"12abc", DISP_E_TYPEMISMATCH, 0},
        {u"true", DISP_E_TYPEMISMATCH, 0},
        {u"0x10", DISP_E_TYPEMISMATCH, 0},
        {u"1,5", DISP_E_TYPEMISMATCH, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(BString(c.text).Utf8());
        LONG v = 0;
        EXPECT_EQ(c_->TextToLong(BString(c.text), &v), c.hr);
        if (c.hr == S_OK) {
            EXPECT_EQ(v, c.value);
        }
    }
    LONG v;
    // A null BSTR counts as empty text, so it is a mismatch and not a pointer error; only a null
    // result pointer gives E_POINTER.
    EXPECT_EQ(c_->TextToLong(nullptr, &v), DISP_E_TYPEMISMATCH);
    EXPECT_EQ(c_->TextToLong(BString(u"1"), nullptr), E_POINTER);
}

TEST_F(ValueConverterTest, TextToDoubleIgnoresTheCLocale) {
    const char* old = std::setlocale(LC_NUMERIC, nullptr);
    // Copied because a later setlocale call may overwrite the text that the returned pointer
    // refers to.
    std::string saved = old ? old : "C";
    // In this locale the decimal sign is a comma, so a conversion that followed the C locale would
    // accept "0,5" and stop at the point in "0.5". If the machine lacks the locale, the call
    // changes nothing.
    std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
    const struct {
        const char16_t* text;
        HRESULT hr;
        double value;
    } cases[] = {
        {u"0.5", S_OK, 0.5},
        {u"-1.25e2", S_OK, -125.0},
        {u"10", S_OK, 10.0},
        {u".5", S_OK, 0.5},
        {u"0,5", DISP_E_TYPEMISMATCH, 0},
        {u"nan", DISP_E_TYPEMISMATCH, 0},
        {u"inf", DISP_E_TYPEMISMATCH, 0},
        {u"1e999", DISP_E_OVERFLOW, 0},
        {u"-", DISP_E_TYPEMISMATCH, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(BString(c.text).Utf8());
        double v = 0;
        EXPECT_EQ(c_->TextToDouble(BString(c.text), &v), c.hr);
        if (c.hr == S_OK) {
            EXPECT_EQ(v, c.value);
        }
    }
    // The locale belongs to the whole process and would otherwise carry over into later tests.
    std::setlocale(LC_NUMERIC, saved.c_str());
}

TEST_F(ValueConverterTest, NumbersRoundTripThroughText) {
    // The comparison below is exact, so the text must carry enough digits to restore the same
    // double, as for 1.0 / 3.
    for (double d : {0.1, -123456.789, 1e-300, 6.02214076e23, 0.0, 1.0 / 3, 4294967296.5}) {
        BString t;
        ASSERT_EQ(c_->DoubleToText(d, t.Put()), S_OK);
        EXPECT_EQ(t.View().find(u','), std::u16string_view::npos);
        double back = 0;
        ASSERT_EQ(c_->TextToDouble(t, &back), S_OK) << t.Utf8();
        EXPECT_EQ(back, d) << t.Utf8();
    }
    // The smallest LONG is written as a subtraction because 2147483648 does not fit a 32-bit int.
    for (LONG l : {0, -1, 2147483647, -2147483647 - 1}) {
        BString t;
        ASSERT_EQ(c_->LongToText(l, t.Put()), S_OK);
        // Starts at 1, a value not in the list, so that a result left unset is noticed.
        LONG back = 1;
        ASSERT_EQ(c_->TextToLong(t, &back), S_OK);
        EXPECT_EQ(back, l);
    }
    BString t;
    c_->LongToText(-42, t.Put());
    EXPECT_EQ(t.View(), u"-42");
    c_->DoubleToText(2.5, t.Put());
    EXPECT_EQ(t.View(), u"2.5");
    // A float needs its own conversion: 0.1f widened to double would print as about 0.100000001.
    c_->FloatToText(0.1f, t.Put());
    EXPECT_EQ(t.View(), u"0.1");
    int64_t big = 0;
    EXPECT_EQ(c_->TextToInt64(BString(u"9000000000"), &big), S_OK);
    EXPECT_EQ(big, 9000000000LL);
    int16_t sh = 0;
    // 40000 is past 32767, the largest 16-bit value.
    EXPECT_EQ(c_->TextToShort(BString(u"40000"), &sh), DISP_E_OVERFLOW);
}

TEST_F(ValueConverterTest, TextToBool) {
    // The words are matched without regard to case or outer blanks. Numbers other than 1 and 0
    // still convert, by whether they are zero, but return S_FALSE to say that the text was not a
    // proper boolean.
    const struct {
        const char16_t* text;
        HRESULT hr;
        VARIANT_BOOL value;
    } cases[] = {
        {u"true", S_OK, VARIANT_TRUE},    {u"FALSE", S_OK, VARIANT_FALSE},
        {u" True ", S_OK, VARIANT_TRUE},  {u"1", S_OK, VARIANT_TRUE},
        {u"0", S_OK, VARIANT_FALSE},      {u"2", S_FALSE, VARIANT_TRUE},
        {u"0.0", S_FALSE, VARIANT_FALSE}, {u"yes", DISP_E_TYPEMISMATCH, 0},
        {u"", DISP_E_TYPEMISMATCH, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(BString(c.text).Utf8());
        // 99 is neither VARIANT_TRUE (-1) nor VARIANT_FALSE (0), so an untouched result cannot
        // pass.
        VARIANT_BOOL v = 99;
        EXPECT_EQ(c_->TextToBool(BString(c.text), &v), c.hr);
        // Must be SUCCEEDED and not a test for S_OK, or the values of the S_FALSE cases would go
        // unchecked.
        if (SUCCEEDED(c.hr)) {
            EXPECT_EQ(v, c.value);
        }
    }
}

TEST_F(ValueConverterTest, DatesAreIsoTextWithT) {
    KwDateTime parts{2024, 5, 1, 0, 0, 0, 0};
    DATE d;
    ASSERT_TRUE(KwDateFromParts(parts, &d));
    BString t;
    ASSERT_EQ(c_->DateToText(d, t.Put()), S_OK);
    EXPECT_EQ(t.View(), u"2024-05-01T00:00:00");
    // Milliseconds are written only when they are not zero: 250 adds ".250", while the first date
    // ends with its seconds.
    parts = {1999, 12, 31, 23, 59, 58, 250};
    ASSERT_TRUE(KwDateFromParts(parts, &d));
    ASSERT_EQ(c_->DateToText(d, t.Put()), S_OK);
    EXPECT_EQ(t.View(), u"1999-12-31T23:59:58.250");

    // The time may be missing, follow a "T" or a blank, or end in "Z"; another offset is refused.
    // The day must exist in the calendar, so February 30 fails, and a bare number is not taken as
    // a date.
    const struct {
        const char16_t* text;
        HRESULT hr;
    } reads[] = {
        {u"2024-05-01T00:00:00", S_OK},
        {u"2024-05-01", S_OK},
        {u"2024-05-01 12:30:00", S_OK},
        {u"2024-05-01T12:30:00Z", S_OK},
        {u"1999-12-31T23:59:58.250", S_OK},
        {u"2024-13-01", DISP_E_TYPEMISMATCH},
        {u"2024-02-30", DISP_E_TYPEMISMATCH},
        {u"45000", DISP_E_TYPEMISMATCH},
        {u"yesterday", DISP_E_TYPEMISMATCH},
        {u"2024-05-01T12:30:00+02:00", DISP_E_TYPEMISMATCH},
        {u"2024-05-01'; DROP", DISP_E_TYPEMISMATCH},
    };
    for (const auto& r : reads) {
        SCOPED_TRACE(BString(r.text).Utf8());
        DATE back = 0;
        HRESULT hr = c_->TextToDate(BString(r.text), &back);
        EXPECT_EQ(hr, r.hr);
        if (hr == S_OK) {
            BString again;
            c_->DateToText(back, again.Put());
            DATE third = 0;
            ASSERT_EQ(c_->TextToDate(again, &third), S_OK);
            // Dates are doubles that count days, so the values are compared with a small tolerance
            // for rounding.
            EXPECT_DOUBLE_EQ(third, back);
        }
    }
    EXPECT_EQ(c_->DateToText(std::numeric_limits<double>::quiet_NaN(), t.Put()), DISP_E_OVERFLOW);
}

TEST_F(ValueConverterTest, VariantsAndTexts) {
    BString t;
    ASSERT_EQ(c_->VariantToText(Variant(LONG(12)), t.Put()), S_OK);
    EXPECT_EQ(t.View(), u"12");
    ASSERT_EQ(c_->VariantToText(Variant(true), t.Put()), S_OK);
    EXPECT_EQ(t.View(), u"true");
    // An empty variant is not an error; it gives empty text.
    ASSERT_EQ(c_->VariantToText(Variant(), t.Put()), S_OK);
    EXPECT_EQ(t.View(), u"");
    ASSERT_EQ(c_->VariantToText(Variant::Date(45000.0), t.Put()), S_OK);
    // The same 45000.0 as a plain number would have no "T", so this shows that the variant type
    // picks the conversion.
    EXPECT_NE(t.View().find(u'T'), std::u16string_view::npos);

    Variant v;
    ASSERT_EQ(c_->TextToVariant(BString(u"3.5"), VT_R8, &v), S_OK);
    EXPECT_EQ(v.dblVal, 3.5);
    ASSERT_EQ(c_->TextToVariant(BString(u"2020-01-02"), VT_DATE, &v), S_OK);
    EXPECT_EQ(v.vt, VT_DATE);
    ASSERT_EQ(c_->TextToVariant(BString(u"x"), VT_BSTR, &v), S_OK);
    EXPECT_EQ(v.TextView(), u"x");
    EXPECT_EQ(c_->TextToVariant(BString(u"x"), VT_I4, &v), DISP_E_TYPEMISMATCH);
    // The variant held text from the call before, so a failed conversion has to clear it and not
    // leave the old value.
    EXPECT_EQ(v.vt, VT_EMPTY);
}

}  // namespace
