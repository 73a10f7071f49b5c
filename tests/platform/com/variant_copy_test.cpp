// VariantCopy and VariantClear: deep copies of texts and arrays, references on interfaces.
#include <gtest/gtest.h>

#include "com/variant.h"
#include "core/bstring.h"
#include "core/variant.h"
#include "com/kw_object.h"

namespace {

struct ITestThing : IUnknown {
    KW_IID("5B0C7C34-55B5-4F2B-9E0A-8C2D8E6A0001");
};

// Adds nothing of its own; the tests need just an object whose references can be counted.
class Thing final : public KwObject<ITestThing> {};

TEST(VariantCopyTest, TextsAreDuplicated) {
    Variant src(u"text");
    Variant dest;
    ASSERT_EQ(VariantCopy(&dest, &src), S_OK);
    ASSERT_EQ(dest.vt, VT_BSTR);
    EXPECT_NE(dest.bstrVal, src.bstrVal);
    EXPECT_EQ(BstrView(dest.bstrVal), u"text");
    // Frees the source's text, so the check below reads the copy alone.
    src.Clear();
    EXPECT_EQ(BstrView(dest.bstrVal), u"text");
    // A null BSTR copies as null.
    Variant nullText;
    nullText.vt = VT_BSTR;
    nullText.bstrVal = nullptr;
    // The destination still holds the earlier copy, which this call replaces. The type stays
    // VT_BSTR although the pointer is null.
    ASSERT_EQ(VariantCopy(&dest, &nullText), S_OK);
    EXPECT_EQ(dest.vt, VT_BSTR);
    EXPECT_EQ(dest.bstrVal, nullptr);
}

TEST(VariantCopyTest, InterfacesGetAReference) {
    Thing* thing = new Thing();
    {
        Variant src;
        src.vt = VT_UNKNOWN;
        src.punkVal = thing;  // takes the construction reference
        Variant dest;
        ASSERT_EQ(VariantCopy(&dest, &src), S_OK);
        EXPECT_EQ(dest.punkVal, thing);
        // One reference belongs to src and one to dest.
        EXPECT_EQ(thing->RefCount(), 2u);
        // A move hands the reference over without adding one, so dest must no longer release it
        // when it is destroyed.
        Variant moved(std::move(dest));
        EXPECT_EQ(thing->RefCount(), 2u);
    }
    // Both released: nothing left to check but that ASan saw no leak or double free.
}

TEST(VariantCopyTest, ArraysAreDuplicatedElementByElement) {
    // Indexes 1 and 2; the second text is left unset.
    SAFEARRAY* a = SafeArrayCreateVector(VT_BSTR, 1, 2);
    ASSERT_NE(a, nullptr);
    BString first(u"one");
    LONG i = 1;
    ASSERT_EQ(SafeArrayPutElement(a, &i, first.Get()), S_OK);
    Variant src;
    src.vt = VT_ARRAY | VT_BSTR;
    // The variant owns the array from here on, so the test does not destroy it itself.
    src.parray = a;
    Variant dest;
    ASSERT_EQ(VariantCopy(&dest, &src), S_OK);
    ASSERT_NE(dest.parray, a);
    // Destroys the first array along with its texts. The pointer a must not be used after this;
    // what follows reads the copy, which also keeps the lower bound of 1.
    src.Clear();
    BString got;
    ASSERT_EQ(SafeArrayGetElement(dest.parray, &i, got.Put()), S_OK);
    EXPECT_EQ(got.View(), u"one");
    LONG lb = 0, ub = 0;
    SafeArrayGetLBound(dest.parray, 1, &lb);
    SafeArrayGetUBound(dest.parray, 1, &ub);
    EXPECT_EQ(lb, 1);
    EXPECT_EQ(ub, 2);
}

TEST(VariantCopyTest, CopyOntoItselfAndOverAValue) {
    Variant v(u"same");
    // Clearing the destination before reading the source would destroy the very text to be copied,
    // so this case must leave the value as it is.
    EXPECT_EQ(VariantCopy(&v, &v), S_OK);
    EXPECT_EQ(BstrView(v.bstrVal), u"same");
    Variant number(LONG(5));
    ASSERT_EQ(VariantCopy(&v, &number), S_OK);  // the old text is freed
    EXPECT_EQ(v.vt, VT_I4);
    EXPECT_EQ(v.lVal, 5);
    // A missing destination is reported as an error.
    EXPECT_EQ(VariantCopy(nullptr, &number), E_INVALIDARG);
}

}  // namespace
