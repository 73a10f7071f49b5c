/*
 * Exercises the list-like COM containers through their interfaces only, each created from its
 * class id by the factory helper. The tests fill a container, read it back by index or cursor, and
 * check both the returned code and the state of the out value. Indexes start at 0, and one outside
 * the contents gives DISP_E_BADINDEX. The containers differ on null: the string list and the
 * interface array store it as an element, while the table enumeration refuses it.
 */
#include <gtest/gtest.h>

#include "com/factory.h"
#include "core/interface_array.h"
#include "core/property_set.h"
#include "core/string_list.h"
#include "core/table_enumeration.h"
#include "core/variant.h"
#include "core/variant_list.h"

namespace {

template <class I>
ComPtr<I> Make(REFCLSID clsid) {
    ComPtr<I> p;
    // A fatal ASSERT can't be used in a function that returns a value, so a failure is only
    // recorded here and callers must test the pointer before using it.
    EXPECT_EQ(KwCreateInstance(clsid, p), S_OK);
    return p;
}

TEST(StringList, AddCountItemRemoveAll) {
    auto l = Make<IStringList>(CLSID_StringList);
    ASSERT_TRUE(l);
    l->Add(u"a");
    BString b(u"b");
    l->Add(b);
    // A null string takes a place of its own, which makes the count 3 and gives index 2 a null
    // result.
    l->Add(BSTR(nullptr));
    LONG n = 0;
    l->get_Count(&n);
    EXPECT_EQ(n, 3);
    BString t;
    ASSERT_EQ(l->get_Item(1, t.Put()), S_OK);
    EXPECT_EQ(t.View(), u"b");
    ASSERT_EQ(l->get_Item(2, t.Put()), S_OK);
    EXPECT_TRUE(t.IsNull());
    EXPECT_EQ(l->get_Item(3, t.Put()), DISP_E_BADINDEX);
    EXPECT_EQ(l->get_Item(-1, t.Put()), DISP_E_BADINDEX);
    LONG at = 0;
    BString big(u"B");
    // VARIANT_TRUE ignores case, so "B" finds "b" at 1; with VARIANT_FALSE the same search gives
    // -1.
    l->Find(big, VARIANT_TRUE, &at);
    EXPECT_EQ(at, 1);
    l->Find(big, VARIANT_FALSE, &at);
    EXPECT_EQ(at, -1);
    ASSERT_EQ(l->put_Item(0, big), S_OK);
    // The list is now "B", "b", null; removing index 1 must leave "B" at 0.
    ASSERT_EQ(l->Remove(1), S_OK);
    l->get_Item(0, t.Put());
    EXPECT_EQ(t.View(), u"B");
    l->RemoveAll();
    l->get_Count(&n);
    EXPECT_EQ(n, 0);
}

TEST(VariantList, KeepsCopiesInOrder) {
    auto l = Make<IVariantList>(CLSID_VariantList);
    ASSERT_TRUE(l);
    Variant text(u"value");
    l->Add(text);
    l->Add(Variant(2.5));
    text.Clear();  // the list holds its own copy
    Variant v;
    ASSERT_EQ(l->get_Item(0, &v), S_OK);
    EXPECT_EQ(v.TextView(), u"value");
    ASSERT_EQ(l->get_Item(1, &v), S_OK);
    EXPECT_EQ(v.dblVal, 2.5);
    EXPECT_EQ(l->get_Item(2, &v), DISP_E_BADINDEX);
    // The failed read also cleared v, which still held 2.5 from the read before.
    EXPECT_EQ(v.vt, VT_EMPTY);
    l->put_Item(0, Variant(LONG(9)));
    l->get_Item(0, &v);
    EXPECT_EQ(v.lVal, 9);
}

TEST(InterfaceArray, HoldsReferences) {
    auto a = Make<IInterfaceArray>(CLSID_InterfaceArray);
    auto item = Make<IPropertySet>(CLSID_PropertySet);
    ASSERT_TRUE(a && item);
    a->Add(item.Get());
    a->Add(nullptr);
    // Inserting at 0 shifts the rest: item, null becomes item, item, null, so the null is read at
    // index 2.
    a->Insert(0, item.Get());
    LONG n = 0;
    a->get_Count(&n);
    EXPECT_EQ(n, 3);
    ComPtr<IUnknown> got;
    ASSERT_EQ(a->get_Element(0, got.Put()), S_OK);
    EXPECT_TRUE(KwIsSameObject(got.Get(), item.Get()));
    ASSERT_EQ(a->get_Element(2, got.Put()), S_OK);
    EXPECT_FALSE(got);
    EXPECT_EQ(a->get_Element(3, got.Put()), DISP_E_BADINDEX);
    EXPECT_EQ(a->Insert(5, nullptr), DISP_E_BADINDEX);
    a->RemoveAll();
    a->get_Count(&n);
    EXPECT_EQ(n, 0);
}

TEST(TableEnumeration, ResetAndNext) {
    auto fill = Make<ITableCollection>(CLSID_TableEnumeration);
    ASSERT_TRUE(fill);
    auto t1 = Make<IPropertySet>(CLSID_PropertySet);
    auto t2 = Make<IPropertySet>(CLSID_PropertySet);
    fill->Add(t1.Get());
    fill->Add(t2.Get());
    EXPECT_EQ(fill->Add(nullptr), E_POINTER);
    ComPtr<IEnumDataset> e = fill.As<IEnumDataset>();
    ASSERT_TRUE(e);
    // The second round starts from an exhausted cursor and so proves that Reset rewinds it.
    for (int round = 0; round < 2; ++round) {
        e->Reset();
        ComPtr<IUnknown> item;
        ASSERT_EQ(e->Next(item.Put()), S_OK);
        EXPECT_TRUE(KwIsSameObject(item.Get(), t1.Get()));
        ASSERT_EQ(e->Next(item.Put()), S_OK);
        EXPECT_TRUE(KwIsSameObject(item.Get(), t2.Get()));
        EXPECT_EQ(e->Next(item.Put()), S_FALSE);
        EXPECT_FALSE(item);
    }
}

}  // namespace
