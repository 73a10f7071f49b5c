/*
 * Checks one-dimensional arrays: bounds, locking, resizing and who owns the elements. Tests create
 * an array, reach its elements through an index passed by pointer, and destroy it when done.
 * Access to the raw data locks the array, so it must be ended before a resize or destroy can
 * succeed.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "com/variant.h"
#include "core/bstring.h"
#include "core/variant.h"

namespace {

TEST(SafeArrayTest, BoundsAndIndexChecks) {
    // Three elements from -2 have the indexes -2, -1 and 0, so the upper bound is -2 + 3 - 1 = 0.
    SAFEARRAY* a = SafeArrayCreateVector(VT_I4, -2, 3);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(SafeArrayGetDim(a), 1u);
    EXPECT_EQ(SafeArrayGetElemsize(a), 4u);
    LONG lb, ub;
    ASSERT_EQ(SafeArrayGetLBound(a, 1, &lb), S_OK);
    ASSERT_EQ(SafeArrayGetUBound(a, 1, &ub), S_OK);
    EXPECT_EQ(lb, -2);
    EXPECT_EQ(ub, 0);
    // Dimensions count from 1, so 2 is past the end here.
    EXPECT_EQ(SafeArrayGetLBound(a, 2, &lb), DISP_E_BADINDEX);
    for (LONG i = -2; i <= 0; ++i) {
        LONG v = i * 10;
        EXPECT_EQ(SafeArrayPutElement(a, &i, &v), S_OK);
    }
    // The indexes just outside either end.
    for (LONG bad : {-3, 1}) {
        LONG v = 0;
        EXPECT_EQ(SafeArrayPutElement(a, &bad, &v), DISP_E_BADINDEX);
        EXPECT_EQ(SafeArrayGetElement(a, &bad, &v), DISP_E_BADINDEX);
    }
    LONG idx = -1, got = 0;
    ASSERT_EQ(SafeArrayGetElement(a, &idx, &got), S_OK);
    EXPECT_EQ(got, -10);
    VARTYPE vt;
    EXPECT_EQ(SafeArrayGetVartype(a, &vt), S_OK);
    EXPECT_EQ(vt, VT_I4);
    EXPECT_EQ(SafeArrayDestroy(a), S_OK);
    // This element type and more than one dimension are both refused with a null array.
    EXPECT_EQ(SafeArrayCreateVector(VT_DECIMAL, 0, 1), nullptr);
    SAFEARRAYBOUND two[2] = {{1, 0}, {1, 0}};
    EXPECT_EQ(SafeArrayCreate(VT_I4, 2, two), nullptr);
}

TEST(SafeArrayTest, BytesThroughAccessDataAndLocks) {
    SAFEARRAY* a = SafeArrayCreateVector(VT_UI1, 0, 5);
    ASSERT_NE(a, nullptr);
    void* data = nullptr;
    ASSERT_EQ(SafeArrayAccessData(a, &data), S_OK);
    std::memcpy(data, "hello", 5);
    // A refused destroy leaves the array whole, as the calls below go on using it.
    EXPECT_EQ(SafeArrayDestroy(a), DISP_E_ARRAYISLOCKED);
    SAFEARRAYBOUND grow{8, 0};
    EXPECT_EQ(SafeArrayRedim(a, &grow), DISP_E_ARRAYISLOCKED);
    ASSERT_EQ(SafeArrayUnaccessData(a), S_OK);
    // With no access left to end, a further call is an error.
    EXPECT_EQ(SafeArrayUnaccessData(a), E_UNEXPECTED);
    ASSERT_EQ(SafeArrayRedim(a, &grow), S_OK);
    // The last index after growing from 5 to 8 elements; index 4 below is the last old one and
    // must keep its 'o'.
    LONG i = 7;
    BYTE b = 1;
    ASSERT_EQ(SafeArrayGetElement(a, &i, &b), S_OK);
    EXPECT_EQ(b, 0);  // new elements start zeroed
    i = 4;
    ASSERT_EQ(SafeArrayGetElement(a, &i, &b), S_OK);
    EXPECT_EQ(b, 'o');
    // Leaves indexes 0 and 1, so index 4 goes out of range.
    SAFEARRAYBOUND shrink{2, 0};
    ASSERT_EQ(SafeArrayRedim(a, &shrink), S_OK);
    EXPECT_EQ(SafeArrayGetElement(a, &i, &b), DISP_E_BADINDEX);
    EXPECT_EQ(SafeArrayDestroy(a), S_OK);
}

TEST(SafeArrayTest, TextAndVariantElementsAreOwnedCopies) {
    SAFEARRAY* texts = SafeArrayCreateVector(VT_BSTR, 0, 3);
    ASSERT_NE(texts, nullptr);
    LONG i = 0;
    BString value(u"first");
    // Texts are passed as the BSTR itself.
    ASSERT_EQ(SafeArrayPutElement(texts, &i, value.Get()), S_OK);
    BString replaced(u"second");
    ASSERT_EQ(SafeArrayPutElement(texts, &i, replaced.Get()), S_OK);
    i = 1;
    ASSERT_EQ(SafeArrayPutElement(texts, &i, nullptr), S_OK);  // a null text
    BString got;
    i = 0;
    ASSERT_EQ(SafeArrayGetElement(texts, &i, got.Put()), S_OK);
    EXPECT_EQ(got.View(), u"second");
    // The getter hands out a separate copy, so both owners can free their own.
    EXPECT_NE(got.Get(), replaced.Get());
    i = 1;
    ASSERT_EQ(SafeArrayGetElement(texts, &i, got.Put()), S_OK);
    EXPECT_TRUE(got.IsNull());
    SAFEARRAY* copy = nullptr;
    ASSERT_EQ(SafeArrayCopy(texts, &copy), S_OK);
    // The original goes first, so the read below works only if the copy has its own texts.
    EXPECT_EQ(SafeArrayDestroy(texts), S_OK);
    i = 0;
    ASSERT_EQ(SafeArrayGetElement(copy, &i, got.Put()), S_OK);
    EXPECT_EQ(got.View(), u"second");
    EXPECT_EQ(SafeArrayDestroy(copy), S_OK);

    SAFEARRAY* variants = SafeArrayCreateVector(VT_VARIANT, 0, 1);
    Variant v(u"inside");
    i = 0;
    // A VARIANT element is passed by its address, unlike a text.
    ASSERT_EQ(SafeArrayPutElement(variants, &i, &v), S_OK);
    Variant out;
    ASSERT_EQ(SafeArrayGetElement(variants, &i, out.Put()), S_OK);
    EXPECT_EQ(BstrView(out.bstrVal), u"inside");
    EXPECT_NE(out.bstrVal, v.bstrVal);
    EXPECT_EQ(SafeArrayDestroy(variants), S_OK);
}

}  // namespace
