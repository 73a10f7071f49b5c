/*
 * Checks that field lists find their entries by name and by alias without regard to case, and that
 * the name hash and equality agree with those lookups. The first test fills one list with a plain
 * field, an aliased field and an object of a foreign class, then renames, replaces and deletes
 * entries, so its steps depend on their order. The second sends pairs of names through both a real
 * list and the hash and equality functors, and fails where the two disagree.
 */
#include <gtest/gtest.h>

#include "com/factory.h"
#include "core/bstring.h"
#include "gdb/field.h"
#include "gdb/field_name.h"

namespace {

// A field object of another implementation than the platform's: lookups ask it for its names.
struct ForeignField final : IField {
    std::u16string name, alias;
    ULONG refs = 1;
    HRESULT QueryInterface(REFIID, void** out) override {
        *out = nullptr;
        // Refuses all interfaces, so a caller that looks for more than IField gets nothing and is
        // left with the getters below.
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++refs; }
    // Reaching zero deletes nothing, because the object lives on the test's stack.
    ULONG Release() override { return --refs; }
    HRESULT get_Name(BSTR* out) override { return BString(name).CopyTo(out); }
    HRESULT get_AliasName(BSTR* out) override { return BString(alias).CopyTo(out); }
    // The comma operator stores the value first and then yields S_OK as the result; the getters
    // below are written the same way.
    HRESULT get_Type(LONG* out) override { return *out = fieldTypeString, S_OK; }
    HRESULT get_Length(LONG* out) override { return *out = 0, S_OK; }
    HRESULT get_Precision(LONG* out) override { return *out = 0, S_OK; }
    HRESULT get_Scale(LONG* out) override { return *out = 0, S_OK; }
    HRESULT get_Editable(VARIANT_BOOL* out) override { return *out = VARIANT_TRUE, S_OK; }
    HRESULT get_Required(VARIANT_BOOL* out) override { return *out = VARIANT_FALSE, S_OK; }
    HRESULT get_IsNullable(VARIANT_BOOL* out) override { return *out = VARIANT_TRUE, S_OK; }
    HRESULT get_GeometryDef(IGeometryDef** out) override { return *out = nullptr, S_FALSE; }
    HRESULT get_Visible(VARIANT_BOOL* out) override { return *out = VARIANT_TRUE, S_OK; }
    HRESULT get_DefaultValue(VARIANT* out) override { return VariantInit(out), S_OK; }
    HRESULT get_VarType(LONG* out) override { return *out = VT_BSTR, S_OK; }
};

ComPtr<IFieldEdit> NewField(const char16_t* name, const char16_t* alias) {
    ComPtr<IFieldEdit> field;
    EXPECT_EQ(KwCreateInstance(CLSID_FieldDescriptor, field), S_OK);
    field->put_Name(BString(name).Get());
    // A null alias means the setter is not called at all, which leaves the field without an alias
    // of its own.
    if (alias) field->put_AliasName(BString(alias).Get());
    return field;
}

LONG ByName(IFields* fields, const char16_t* name) {
    // Neither a valid index nor the -1 of a miss, so a lookup that leaves its output unset shows
    // up in the comparison.
    LONG index = -2;
    EXPECT_EQ(fields->FindField(BString(name).Get(), &index), S_OK);
    return index;
}

LONG ByAlias(IFields* fields, const char16_t* alias) {
    LONG index = -2;
    EXPECT_EQ(fields->FindFieldByAliasName(BString(alias).Get(), &index), S_OK);
    return index;
}

// Names and aliases are found without case, a field without an alias by its name, a field
// renamed after it was added by its new name, and a foreign field through its own answers.
TEST(FieldLookup, FindsByNameAndAliasInEveryKindOfEntry) {
    ForeignField foreign;  // outlives the list that holds it
    foreign.name = u"ISO_A3";
    foreign.alias = u"Code";
    ComPtr<IFieldsEdit> fields;
    ASSERT_EQ(KwCreateInstance(CLSID_FieldDescriptorList, fields), S_OK);
    ComPtr<IFieldEdit> plain = NewField(u"Name_En", nullptr);
    ComPtr<IFieldEdit> aliased = NewField(u"pop_max", u"Population");
    // The order of these calls fixes the indexes 0, 1 and 2 that the checks below expect.
    fields->AddField(plain.Get());
    fields->AddField(aliased.Get());
    fields->AddField(&foreign);

    EXPECT_EQ(ByName(fields.Get(), u"name_en"), 0);
    EXPECT_EQ(ByAlias(fields.Get(), u"NAME_EN"), 0);
    EXPECT_EQ(ByName(fields.Get(), u"POP_MAX"), 1);
    EXPECT_EQ(ByAlias(fields.Get(), u"population"), 1);
    // Once a field has an alias, the alias lookup no longer answers to its name; the name only
    // stands in when there is no alias.
    EXPECT_EQ(ByAlias(fields.Get(), u"pop_max"), -1);
    EXPECT_EQ(ByName(fields.Get(), u"iso_a3"), 2);
    EXPECT_EQ(ByAlias(fields.Get(), u"CODE"), 2);
    EXPECT_EQ(ByName(fields.Get(), u"Code"), -1);
    // A mere beginning of Name_En is not a match.
    EXPECT_EQ(ByName(fields.Get(), u"Name_E"), -1);

    // The rename goes through the field and not through the list, so anything the list remembered
    // from the lookups above would now be stale.
    plain->put_Name(BString(u"label").Get());
    EXPECT_EQ(ByName(fields.Get(), u"Name_En"), -1);
    EXPECT_EQ(ByName(fields.Get(), u"LABEL"), 0);
    EXPECT_EQ(ByAlias(fields.Get(), u"label"), 0);

    // An entry replaced in place is looked up as the new field.
    fields->putref_Field(0, NewField(u"other", nullptr).Get());
    // The smart pointer passed in the replacement was a temporary and is gone by now; the list's
    // own reference keeps the new field alive.
    EXPECT_EQ(ByName(fields.Get(), u"label"), -1);
    EXPECT_EQ(ByName(fields.Get(), u"OTHER"), 0);
    fields->DeleteAllFields();
    // ByName also expects S_OK, so an emptied list reports a miss and not a failure.
    EXPECT_EQ(ByName(fields.Get(), u"other"), -1);
}

}  // namespace

namespace {

// Names that index together (hash and equality) are exactly the names the lookups take as one.
TEST(FieldLookup, NameIndexingFoldsAsLookupsDo) {
    const struct {
        std::u16string_view a, b;
        bool same;
    } cases[] = {
        {u"Name", u"NAME", true},
        {u"name", u"name_", false},
        {u"\u00c4ra", u"\u00e4RA", true},
        {u"\u00d7", u"\u00f7", false},
        {u"\u0100b", u"\u0101B", true},
        {u"\u0130", u"\u0131", false},
        {u"\u03a3", u"\u03c3", false},
        {u"", u"", true},
        {u"\u00de\u00df", u"\u00fe\u00df", true},
    };
    for (const auto& c : cases) {
        ComPtr<IFieldsEdit> list;
        ComPtr<IFieldEdit> field;
        ASSERT_EQ(KwCreateInstance(CLSID_FieldDescriptorList, list), S_OK);
        ASSERT_EQ(KwCreateInstance(CLSID_FieldDescriptor, field), S_OK);
        field->put_Name(BString(c.a).Get());
        list->AddField(field.Get());
        // A lookup that failed without setting the index would count as a miss, since only index 0
        // means found.
        LONG index = -1;
        list->FindField(BString(c.b).Get(), &index);
        EXPECT_EQ(index == 0, c.same) << "lookup";
        EXPECT_EQ(KwFieldNameEqual()(c.a, c.b), c.same);
        // Equal names must hash alike, or a hashed index would lose them. Different names may
        // share a hash, so nothing is demanded of them.
        if (c.same) {
            EXPECT_EQ(KwFieldNameHash()(c.a), KwFieldNameHash()(c.b));
        }
    }
}

}  // namespace
