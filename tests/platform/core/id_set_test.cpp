/*
 * Tests the id set as an ordered collection without duplicates, and the union, difference and
 * intersection reached through its second interface. SetOf builds the operands and Ids reads a set
 * back in its enumeration order, so the comparisons check order as well as content. The cursor is
 * part of the set itself, which means that reading a set with Ids moves it.
 */
#include <gtest/gtest.h>

#include <vector>

#include "com/factory.h"
#include "core/id_set.h"

namespace {

ComPtr<IIdSet> SetOf(std::initializer_list<LONG> ids) {
    ComPtr<IIdSet> s;
    EXPECT_EQ(KwCreateInstance(CLSID_IdSet, s), S_OK);
    for (LONG id : ids) s->Add(id);
    return s;
}

std::vector<LONG> Ids(IIdSet* s) {
    std::vector<LONG> r;
    // The cursor may stand anywhere after earlier reads; without the reset, ids before it would be
    // missed.
    s->Reset();
    LONG id;
    while (s->Next(&id) == S_OK) r.push_back(id);
    return r;
}

TEST(IdSet, AddFindRemoveEnumerate) {
    auto s = SetOf({5, 3, 9});
    // A duplicate isn't an error: S_FALSE says nothing was added, and the count stays 3.
    EXPECT_EQ(s->Add(3), S_FALSE);
    LONG n = 0;
    s->get_Count(&n);
    EXPECT_EQ(n, 3);
    EXPECT_EQ(Ids(s.Get()), (std::vector<LONG>{5, 3, 9}));
    VARIANT_BOOL f;
    s->Find(9, &f);
    EXPECT_EQ(f, VARIANT_TRUE);
    s->Find(4, &f);
    EXPECT_EQ(f, VARIANT_FALSE);
    EXPECT_EQ(s->Remove(4), S_FALSE);
    LONG id;
    s->Reset();
    s->Next(&id);
    s->Next(&id);  // at 3; the next would be 9
    // The cursor stands at index 2. With 5 gone, 9 moves from index 2 to 1, so the cursor has to
    // step back too or the enumeration would end without 9.
    s->Remove(5);  // removing before the cursor keeps the cursor on 9
    ASSERT_EQ(s->Next(&id), S_OK);
    EXPECT_EQ(id, 9);
    EXPECT_EQ(s->Next(&id), S_FALSE);
    EXPECT_EQ(id, -1);
}

// Expected ids stand in the order of the first operand, followed in a union by the new ids of the
// second: {7, 8} with {8, 7} gives 7, 8.
struct OpCase {
    std::initializer_list<LONG> a, b;
    std::vector<LONG> unionIds, difference, intersection;
};

TEST(IdSet, SetOperations) {
    const OpCase cases[] = {
        {{1, 2, 3}, {2, 4}, {1, 2, 3, 4}, {1, 3}, {2}},
        {{1, 2}, {}, {1, 2}, {1, 2}, {}},
        {{}, {1}, {1}, {}, {}},
        {{7, 8}, {8, 7}, {7, 8}, {}, {7, 8}},
    };
    for (const auto& c : cases) {
        auto a = SetOf(c.a);
        auto b = SetOf(c.b);
        auto ops = a.As<IIdSetOperations>();
        ASSERT_TRUE(ops);
        ComPtr<IIdSet> r;
        ASSERT_EQ(ops->Union(b.Get(), r.Put()), S_OK);
        EXPECT_EQ(Ids(r.Get()), c.unionIds);
        ASSERT_EQ(ops->Difference(b.Get(), r.Put()), S_OK);
        EXPECT_EQ(Ids(r.Get()), c.difference);
        ASSERT_EQ(ops->Intersect(b.Get(), r.Put()), S_OK);
        EXPECT_EQ(Ids(r.Get()), c.intersection);
    }
}

TEST(IdSet, DifferenceAnswersTheLockCheck) {
    // Every requested id is locked exactly when requested minus locked is empty.
    auto requested = SetOf({10, 11});
    auto locked = SetOf({9, 10, 11, 12});
    ComPtr<IIdSet> missing;
    requested.As<IIdSetOperations>()->Difference(locked.Get(), missing.Put());
    // Starts at -1 so that a count that was never written can't pass for 0.
    LONG n = -1;
    missing->get_Count(&n);
    EXPECT_EQ(n, 0);
    // With 11 no longer locked, {10, 11} minus {9, 10, 12} leaves 11, a count of 1.
    locked->Remove(11);
    requested.As<IIdSetOperations>()->Difference(locked.Get(), missing.Put());
    missing->get_Count(&n);
    EXPECT_EQ(n, 1);
    // Operands are unchanged, and a null operand counts as empty.
    EXPECT_EQ(Ids(requested.Get()), (std::vector<LONG>{10, 11}));
    requested.As<IIdSetOperations>()->Difference(nullptr, missing.Put());
    EXPECT_EQ(Ids(missing.Get()), (std::vector<LONG>{10, 11}));
    EXPECT_EQ(requested.As<IIdSetOperations>()->Difference(nullptr, nullptr), E_POINTER);
}

}  // namespace
