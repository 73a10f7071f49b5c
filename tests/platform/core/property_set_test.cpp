/*
 * Tests a set of named values: lookup, replacement, removal, and the copying and comparing it
 * offers through IClone. Names match without regard to case throughout, while the spelling first
 * given is kept. The clone test nests a second set and a byte array in the first, then changes the
 * originals to prove that the copy shares nothing with them. The comparison test tells equal
 * content apart from being the same object.
 */
#include <gtest/gtest.h>

#include "com/factory.h"
#include "core/clone.h"
#include "core/property_set.h"
#include "core/variant.h"

namespace {

ComPtr<IPropertySet> NewSet() {
    ComPtr<IPropertySet> s;
    EXPECT_EQ(KwCreateInstance(CLSID_PropertySet, s), S_OK);
    return s;
}

TEST(PropertySet, SetGetWithoutCase) {
    auto s = NewSet();
    ASSERT_TRUE(s);
    ASSERT_EQ(s->SetProperty(u"OutputDir", Variant(u"/srv/out")), S_OK);
    ASSERT_EQ(s->SetProperty(u"MaxRecordCount", Variant(LONG(500))), S_OK);
    Variant v;
    ASSERT_EQ(s->GetProperty(u"outputdir", &v), S_OK);
    EXPECT_EQ(v.TextView(), u"/srv/out");
    ASSERT_EQ(s->GetProperty(u"MAXRECORDCOUNT", &v), S_OK);
    EXPECT_EQ(v.vt, VT_I4);
    EXPECT_EQ(v.lVal, 500);

    // Replacing keeps the first spelling and place.
    ASSERT_EQ(s->SetProperty(u"OUTPUTDIR", Variant(u"/other")), S_OK);
    LONG n = 0;
    s->get_Count(&n);
    EXPECT_EQ(n, 2);
    BString name;
    ASSERT_EQ(s->GetPropertyAt(0, name.Put(), &v), S_OK);
    EXPECT_EQ(name.View(), u"OutputDir");
    EXPECT_EQ(v.TextView(), u"/other");
    // With two properties the valid positions are 0 and 1, since the replacement above added none.
    EXPECT_EQ(s->GetPropertyAt(2, name.Put(), &v), DISP_E_BADINDEX);
}

TEST(PropertySet, MissingNamesAndBadArguments) {
    auto s = NewSet();
    // Starts with a text so that the check for VT_EMPTY proves a miss clears the out value; a
    // caller that ignores S_FALSE then sees no old value.
    Variant v(u"stale");
    EXPECT_EQ(s->GetProperty(u"Nope", &v), S_FALSE);
    EXPECT_EQ(v.vt, VT_EMPTY);
    EXPECT_EQ(s->GetProperty(u"Nope", nullptr), E_POINTER);
    // A property needs a name, and a null string counts as an empty one.
    EXPECT_EQ(s->SetProperty(u"", Variant(LONG(1))), E_INVALIDARG);
    EXPECT_EQ(s->SetProperty(BSTR(nullptr), Variant(LONG(1))), E_INVALIDARG);
    s->SetProperty(u"a", Variant(LONG(1)));
    BString a(u"A");
    // Removal ignores case as well: "A" removes "a", and S_FALSE on the second call says there was
    // nothing left to remove.
    EXPECT_EQ(s->RemoveProperty(a), S_OK);
    EXPECT_EQ(s->RemoveProperty(a), S_FALSE);
}

TEST(PropertySet, CloneDeepCopiesValues) {
    auto s = NewSet();
    s->SetProperty(u"Title", Variant(u"before"));
    auto inner = NewSet();
    inner->SetProperty(u"x", Variant(LONG(1)));
    // The cast selects the IUnknown form of the variant, which is why the value is read back as
    // VT_UNKNOWN below.
    s->SetProperty(u"Inner", Variant(static_cast<IUnknown*>(inner.Get())));
    SAFEARRAY* bytes = SafeArrayCreateVector(VT_UI1, 0, 3);
    static_cast<BYTE*>(bytes->pvData)[0] = 7;
    VARIANT arr;
    VariantInit(&arr);
    arr.vt = VT_ARRAY | VT_UI1;
    arr.parray = bytes;
    s->SetProperty(u"Bytes", arr);
    // This destroys the array made above, so the set must have taken its own copy for the clone to
    // find the bytes.
    VariantClear(&arr);

    ComPtr<IClone> c = s.As<IClone>();
    ASSERT_TRUE(c);
    ComPtr<IClone> copy;
    ASSERT_EQ(c->Clone(copy.Put()), S_OK);
    ComPtr<IPropertySet> cs = copy.As<IPropertySet>();
    ASSERT_TRUE(cs);
    VARIANT_BOOL eq = VARIANT_FALSE;
    // Objects inside are cloned too: different objects of equal content.
    c->IsEqual(copy.Get(), &eq);
    EXPECT_EQ(eq, VARIANT_TRUE);

    // Changing the original changes nothing in the copy.
    s->SetProperty(u"Title", Variant(u"after"));
    // The original set holds a reference to this same inner object, so the change shows through
    // it; the copy must still say 1.
    inner->SetProperty(u"x", Variant(LONG(2)));
    Variant v;
    cs->GetProperty(u"Title", &v);
    EXPECT_EQ(v.TextView(), u"before");
    cs->GetProperty(u"Inner", &v);
    ASSERT_EQ(v.vt, VT_UNKNOWN);
    ComPtr<IPropertySet> innerCopy;
    innerCopy.QueryFrom(v.punkVal);
    ASSERT_TRUE(innerCopy);
    // A shallow copy would hand back the same object here.
    EXPECT_FALSE(KwIsSameObject(innerCopy.Get(), inner.Get()));
    Variant x;
    innerCopy->GetProperty(u"x", &x);
    EXPECT_EQ(x.lVal, 1);
    cs->GetProperty(u"Bytes", &v);
    ASSERT_EQ(v.vt, VT_ARRAY | VT_UI1);
    EXPECT_NE(v.parray, bytes);
    EXPECT_EQ(static_cast<BYTE*>(v.parray->pvData)[0], 7);
}

TEST(PropertySet, EqualAssignIdentical) {
    auto a = NewSet();
    auto b = NewSet();
    a->SetProperty(u"k", Variant(u"v"));
    // The names "k" and "K" differ only in case, so the two sets still count as equal.
    b->SetProperty(u"K", Variant(u"v"));
    auto ca = a.As<IClone>();
    auto cb = b.As<IClone>();
    VARIANT_BOOL r = VARIANT_FALSE;
    ca->IsEqual(cb.Get(), &r);
    EXPECT_EQ(r, VARIANT_TRUE);
    // Replaces the value under "K"; now "v" against "w" makes the sets unequal until Assign copies
    // b's content into a.
    b->SetProperty(u"k", Variant(u"w"));
    ca->IsEqual(cb.Get(), &r);
    EXPECT_EQ(r, VARIANT_FALSE);
    ASSERT_EQ(ca->Assign(cb.Get()), S_OK);
    ca->IsEqual(cb.Get(), &r);
    EXPECT_EQ(r, VARIANT_TRUE);
    ca->IsIdentical(cb.Get(), &r);
    // Identity asks for the same object, so two sets with equal content aren't identical.
    EXPECT_EQ(r, VARIANT_FALSE);
    ca->IsIdentical(ca.Get(), &r);
    EXPECT_EQ(r, VARIANT_TRUE);
    EXPECT_EQ(ca->Assign(nullptr), E_POINTER);
}

}  // namespace
