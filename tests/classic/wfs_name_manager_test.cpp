// WFSNameManager: exposed names of tables and fields, clashes, lookups without case, and the one
// registry per thread.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "classic/wfs_name_manager.h"
#include "com/errorinfo.h"
#include "com/factory.h"
#include "com/kw_object.h"
#include "core/bstring.h"
#include "core/variant.h"
#include "gdb/name.h"
#include "gdb/workspace.h"
#include "module/class_factory.h"
#include "module/exports.h"

namespace {

// A workspace whose SQL syntax splits "database.owner.table" names.
class FakeWorkspace final : public KwObject<IWorkspace, ISQLSyntax> {
  public:
    // The fake answers what the tests need from a workspace. Its other methods return E_NOTIMPL,
    // so a registry that came to depend on one of them would get an error and not a made-up value.
    HRESULT get_ConnectionString(BSTR* out) override { return BString(u"fake").CopyTo(out); }
    HRESULT get_DatasetNames(LONG, IEnumDatasetName**) override { return E_NOTIMPL; }
    HRESULT get_PathName(BSTR* out) override { return BString(u"fake").CopyTo(out); }
    HRESULT get_Type(LONG* out) override {
        *out = 1;
        return S_OK;
    }
    HRESULT GetSpecialCharacter(LONG, BSTR*) override { return E_NOTIMPL; }
    HRESULT ParseTableName(BSTR fullName, BSTR* database, BSTR* owner, BSTR* table) override {
        // Starts with one empty part, so parts.back() is valid from the first character on and a
        // name without dots ends up as a single part.
        std::vector<std::u16string> parts{{}};
        for (char16_t c : BstrView(fullName)) {
            if (c == u'.')
                parts.emplace_back();
            else
                parts.back().push_back(c);
        }
        while (parts.size() < 3) parts.insert(parts.begin(), std::u16string());
        *database = BString(std::u16string_view(parts[0])).Detach();
        *owner = BString(std::u16string_view(parts[1])).Detach();
        *table = BString(std::u16string_view(parts[2])).Detach();
        return S_OK;
    }
    HRESULT ParseColumnName(BSTR, BSTR*, BSTR*, BSTR*, BSTR*) override { return E_NOTIMPL; }
    HRESULT QualifyTableName(BSTR, BSTR, BSTR, BSTR*) override { return E_NOTIMPL; }
    HRESULT QualifyColumnName(BSTR, BSTR, BSTR*) override { return E_NOTIMPL; }
    HRESULT GetIdentifierCase(VARIANT_BOOL*) override { return E_NOTIMPL; }
    HRESULT GetStringComparisonCase(VARIANT_BOOL*) override { return E_NOTIMPL; }
};

// A table's name object in that workspace.
class FakeTable final : public KwObject<IName, IDatasetName, ITableName> {
  public:
    // The table keeps its workspace in a ComPtr, so it can still answer get_Workspace after the
    // caller has dropped its own pointer.
    FakeTable(std::u16string name, IWorkspace* workspace)
        : name_(std::move(name)), workspace_(workspace) {}
    // Both name getters return the full dataset name, dots included. Splitting it is left to the
    // workspace's ParseTableName.
    HRESULT get_NameString(BSTR* out) override { return BString(name_).CopyTo(out); }
    HRESULT put_NameString(BSTR) override { return E_NOTIMPL; }
    HRESULT Open(IUnknown**) override { return E_NOTIMPL; }
    HRESULT get_Name(BSTR* out) override { return BString(name_).CopyTo(out); }
    HRESULT put_Name(BSTR) override { return E_NOTIMPL; }
    HRESULT get_Type(LONG* out) override {
        *out = 5;
        return S_OK;
    }
    HRESULT get_Category(BSTR* out) override { return BString(u"").CopyTo(out); }
    HRESULT get_Workspace(IUnknown** out) override {
        *out = static_cast<IUnknown*>(static_cast<IWorkspace*>(workspace_.Get()));
        (*out)->AddRef();
        return S_OK;
    }
    // A null enumerator with S_FALSE means that there are no subsets. It is a success code, so
    // callers have to look at the pointer too.
    HRESULT get_SubsetNames(IEnumDatasetName** out) override {
        *out = nullptr;
        return S_FALSE;
    }

  private:
    std::u16string name_;
    ComPtr<IWorkspace> workspace_;
};

// Reading takes the error away, as COM's GetErrorInfo clears it for the thread. A second call
// without a new error gives the placeholder, which tests also use to show that a refusal set no
// text.
std::string ErrorText() {
    ComPtr<IErrorInfo> info;
    if (GetErrorInfo(0, info.Put()) != S_OK || !info) return "<no error info>";
    BString text;
    info->GetDescription(text.Put());
    return text.Utf8();
}

// Each test gets its own registry, fake workspace and cleared error state. Tables are created by
// Table, registered by Add and read back by Exposed, and the registry tells them apart by the
// identity of the name object.
class NameManagerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // A registry of its own, not the thread's one, so tests do not see each other's tables.
        names_ = ComPtr<IWFSNameManager3>::Adopt(new WFSNameManager(nullptr));
        workspace_ = ComPtr<IWorkspace>::Adopt(new FakeWorkspace());
        SetErrorInfo(0, nullptr);
    }

    ComPtr<IUnknown> Table(const std::u16string& name) {
        // FakeTable has several interface bases, each with its own IUnknown, so the cast has to
        // pick one of them. Each call makes a new object, hence a new table for the registry, even
        // for a name used before.
        return ComPtr<IUnknown>::Adopt(static_cast<IName*>(new FakeTable(name, workspace_.Get())));
    }

    std::u16string Exposed(IUnknown* table) {
        BString name;
        EXPECT_EQ(names_->GetExposedName(table, name.Put()), S_OK);
        return std::u16string(name.View());
    }

    // A null alias is allowed and makes the registry derive the exposed name from the dataset's
    // name.
    HRESULT Add(IUnknown* table, const OLECHAR* alias) {
        BString a(alias);
        return names_->AddTable(table, a.Get());
    }

    ComPtr<IWFSNameManager3> names_;
    ComPtr<IWorkspace> workspace_;
};

TEST_F(NameManagerTest, ClashingAliasesOfDifferentTablesGetNumberedNames) {
    auto a = Table(u"roads_a"), b = Table(u"roads_b"), c = Table(u"roads_c");
    ASSERT_EQ(Add(a.Get(), u"Roads"), S_OK);
    ASSERT_EQ(Add(b.Get(), u"Roads"), S_OK);
    ASSERT_EQ(Add(c.Get(), u"roads"), S_OK);
    EXPECT_EQ(Exposed(a.Get()), u"Roads");
    EXPECT_EQ(Exposed(b.Get()), u"Roads_1");
    // The clash is found without case, but the number is put after the spelling given: "roads"
    // meets Roads, finds _1 in use and becomes roads_2.
    EXPECT_EQ(Exposed(c.Get()), u"roads_2");
}

TEST_F(NameManagerTest, ARenamedNameNeverCollidesWithATableOfThatName) {
    // A table published as Roads_1 already: the second Roads takes the next free number instead
    // of failing the whole registration.
    auto first = Table(u"t1"), taken = Table(u"t2"), second = Table(u"t3");
    ASSERT_EQ(Add(first.Get(), u"Roads"), S_OK);
    ASSERT_EQ(Add(taken.Get(), u"Roads_1"), S_OK);
    // Roads is taken by t1 and Roads_1 by t2, so the count goes on to Roads_2. A numbered
    // candidate has to be checked against the registered names like any other.
    ASSERT_EQ(Add(second.Get(), u"Roads"), S_OK) << ErrorText();
    EXPECT_EQ(Exposed(taken.Get()), u"Roads_1");
    EXPECT_EQ(Exposed(second.Get()), u"Roads_2");
}

TEST_F(NameManagerTest, TheSameTableUnderTheSameNameTwiceFails) {
    auto roads = Table(u"roads_fc");
    ASSERT_EQ(Add(roads.Get(), u"Roads"), S_OK);
    // The same object under the same name is an error, while a different object under that name is
    // numbered. The text names the layer, so that the map's publisher can find it.
    EXPECT_EQ(Add(roads.Get(), u"Roads"), E_INVALIDARG);
    EXPECT_EQ(ErrorText(),
              "The map document has duplicate layer names or two layers refer to the same "
              "feature class: Roads.");
    // A second name object of the same dataset is the same table only by COM identity: the
    // registry then renames, as for any other table.
}

TEST_F(NameManagerTest, OneTableUnderTwoAliasesResolvesToTheLaterOne) {
    auto roads = Table(u"roads_fc");
    ASSERT_EQ(Add(roads.Get(), u"Roads"), S_OK);
    ASSERT_EQ(Add(roads.Get(), u"Streets"), S_OK);
    // The table-to-name direction gives the latest alias, while the earlier name still leads to
    // the table. Clients that learned the old name therefore keep working.
    EXPECT_EQ(Exposed(roads.Get()), u"Streets");
    ComPtr<IUnknown> found;
    EXPECT_EQ(names_->GetTable(BString(u"Roads"), found.Put()), S_OK);
    EXPECT_TRUE(KwIsSameObject(found.Get(), roads.Get()));
}

// Covers how an exposed name is formed. An alias wins over the dataset's name unless the two
// differ just in case, a qualified name joins its parts with underscores, and an unqualified one
// keeps the table part alone. The cases share one registry, so their names must differ or numbers
// would be added.
TEST_F(NameManagerTest, ExposedNamesOfAliasesAndDatasets) {
    struct Case {
        std::u16string dataset;
        const OLECHAR* alias;
        bool qualified;
        std::u16string exposed;
    } const cases[] = {
        {u"parcels", nullptr, false, u"parcels"},
        {u"parcels2", u"PARCELS2", false, u"parcels2"},  // same as the dataset but for case
        {u"p3", u"1st Street", false, u"_st_Street"},
        {u"p4", u"Stra\u00DFen \u00D6l", false, u"Stra\u00DFen_\u00D6l"},
        {u"p5", u"a<b&c\"d", false, u"a_b_c_d"},
        {u"p6", u"gis:roads", false, u"gis_roads"},
        {u"gis.dbo.roads", nullptr, true, u"gis_dbo_roads"},
        {u"dbo.streets", nullptr, true, u"dbo_streets"},
        {u"gis.my owner.rails", nullptr, true, u"gis_my_owner_rails"},
        {u"gis.dbo.lakes", nullptr, false, u"lakes"},
        {u"dbo.rivers", nullptr, false, u"rivers"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(BString(std::u16string_view(c.dataset)).Utf8());
        // Set before Add, because the flag is read when a table is registered. A later change
        // would not alter this case's name.
        names_->put_UseQualifiedNames(c.qualified ? VARIANT_TRUE : VARIANT_FALSE);
        auto table = Table(c.dataset);
        ASSERT_EQ(Add(table.Get(), c.alias), S_OK) << ErrorText();
        EXPECT_EQ(Exposed(table.Get()), c.exposed);
    }
}

// The flag can be switched while tables are registered: names already given stay as they are, so
// clients do not see them change.
TEST_F(NameManagerTest, QualifiedNamesApplyOnlyToLaterTables) {
    auto before = Table(u"gis.dbo.a");
    ASSERT_EQ(Add(before.Get(), nullptr), S_OK);
    names_->put_UseQualifiedNames(VARIANT_TRUE);
    auto after = Table(u"gis.dbo.b");
    ASSERT_EQ(Add(after.Get(), nullptr), S_OK);
    EXPECT_EQ(Exposed(before.Get()), u"a");
    EXPECT_EQ(Exposed(after.Get()), u"gis_dbo_b");
}

TEST_F(NameManagerTest, TypeNameLookups) {
    auto a = Table(u"r1"), b = Table(u"r2");
    ASSERT_EQ(Add(a.Get(), u"Roads"), S_OK);
    ASSERT_EQ(Add(b.Get(), u"Roads"), S_OK);
    ComPtr<IUnknown> found;
    EXPECT_EQ(names_->GetTable(BString(u"ROADS"), found.Put()), S_OK);
    // The lookup ignores case but not the number: ROADS is the first table, and the second can be
    // reached just as roads_1.
    EXPECT_TRUE(KwIsSameObject(found.Get(), a.Get()));
    // A type name is the exposed name followed by Type. The lookup cuts off the last four
    // characters and goes on without case, so roads_1type leads to Roads_1.
    EXPECT_EQ(names_->GetTableByTypeName(BString(u"roads_1type"), found.Put()), S_OK);
    EXPECT_TRUE(KwIsSameObject(found.Get(), b.Get()));
    BString typeName;
    EXPECT_EQ(names_->GetTypeName(b.Get(), typeName.Put()), S_OK);
    EXPECT_EQ(typeName.Utf8(), "Roads_1Type");

    SetErrorInfo(0, nullptr);
    EXPECT_EQ(names_->GetTable(BString(u"Rails"), found.Put()), E_INVALIDARG);
    // A failed lookup leaves the out pointer null and not at the table found before.
    EXPECT_FALSE(found);
    EXPECT_EQ(ErrorText(), "The feature type Rails is not offered by this service.");
    // Without its suffix check: "Roads" looks up "R".
    EXPECT_EQ(names_->GetTableByTypeName(BString(u"Roads"), found.Put()), E_INVALIDARG);
    EXPECT_EQ(ErrorText(), "The feature type R is not offered by this service.");
    EXPECT_EQ(names_->GetTable(BString(u""), found.Put()), E_INVALIDARG);

    BString stripped;
    // Four characters are cut off whatever they are, so "Type" leaves nothing and is still a
    // success. "abc" is too short to cut and is refused, as is a null name.
    EXPECT_EQ(names_->StripTypeSuffix(BString(u"Type"), stripped.Put()), S_OK);
    EXPECT_EQ(stripped.Utf8(), "");
    EXPECT_EQ(names_->StripTypeSuffix(BString(u"abc"), stripped.Put()), E_INVALIDARG);
    EXPECT_EQ(names_->StripTypeSuffix(nullptr, stripped.Put()), E_INVALIDARG);
}

// A field has its own name, a cleaned exposed name and a visibility flag. The test goes from field
// to exposed name and back, then through unknown fields and the refusals.
TEST_F(NameManagerTest, FieldsRegisterUnderCleanUniqueNames) {
    auto table = Table(u"places");
    ASSERT_EQ(Add(table.Get(), u"Places"), S_OK);
    // The space in the alias is cleaned to an underscore, so the field POP_2020 is exposed as
    // pop_2020.
    ASSERT_EQ(
        names_->AddField(table.Get(), BString(u"POP_2020"), BString(u"pop 2020"), VARIANT_TRUE),
        S_OK);
    ASSERT_EQ(names_->AddField(table.Get(), BString(u"secret"), nullptr, VARIANT_FALSE), S_OK);

    BString exposed;
    EXPECT_EQ(names_->GetExposedFieldName(table.Get(), BString(u"pop_2020"), exposed.Put()), S_OK);
    EXPECT_EQ(exposed.Utf8(), "pop_2020");
    BString field;
    // The argument is the exposed field name with the table's exposed name right after it,
    // pop_2020 and Places, compared without case. The answer is the field's original spelling.
    EXPECT_EQ(names_->GetFieldNameForExposed(BString(u"POP_2020PLACES"), field.Put()), S_OK);
    EXPECT_EQ(field.Utf8(), "POP_2020");
    // Preset to the opposite of the expected answer, so the check fails if the method leaves the
    // value untouched.
    VARIANT_BOOL visible = VARIANT_TRUE;
    EXPECT_EQ(names_->get_FieldVisible(table.Get(), BString(u"secret"), &visible), S_OK);
    EXPECT_EQ(visible, VARIANT_FALSE);

    // Unknown fields answer S_OK with nothing.
    EXPECT_EQ(names_->GetExposedFieldName(table.Get(), BString(u"nope"), exposed.Put()), S_OK);
    EXPECT_TRUE(exposed.IsNull());
    EXPECT_EQ(names_->GetFieldNameForExposed(BString(u"nopePlaces"), field.Put()), S_OK);
    EXPECT_TRUE(field.IsNull());
    visible = VARIANT_TRUE;
    EXPECT_EQ(names_->get_FieldVisible(table.Get(), BString(u"nope"), &visible), S_OK);
    // An unknown field answers like a hidden one. Callers cannot tell the two apart by this
    // method.
    EXPECT_EQ(visible, VARIANT_FALSE);

    // The same field again, or another whose alias cleans to a name taken: refused, no text.
    SetErrorInfo(0, nullptr);
    // Pop_2020 is the registered field in another case, and pop:2020 cleans to the name it already
    // has. Unlike tables, clashing fields are refused and get no number.
    EXPECT_EQ(names_->AddField(table.Get(), BString(u"Pop_2020"), nullptr, VARIANT_TRUE),
              E_INVALIDARG);
    EXPECT_EQ(names_->AddField(table.Get(), BString(u"other"), BString(u"pop:2020"), VARIANT_TRUE),
              E_INVALIDARG);
    EXPECT_EQ(ErrorText(), "<no error info>");
    // One of the two names is enough, as the calls with a null alias show. With neither there is
    // nothing to register, and this refusal does set a text.
    EXPECT_EQ(names_->AddField(table.Get(), nullptr, nullptr, VARIANT_TRUE), E_INVALIDARG);
    EXPECT_EQ(ErrorText(), "Both the field name and the alias are null");

    auto unknown = Table(u"unknown");
    // Fields can be added only after their table has been registered. The text uses the dataset's
    // name, as an unregistered table has no exposed one.
    EXPECT_EQ(names_->AddField(unknown.Get(), BString(u"x"), nullptr, VARIANT_TRUE), E_INVALIDARG);
    EXPECT_EQ(ErrorText(), "The feature type unknown is not offered by this service.");
}

TEST_F(NameManagerTest, PropertiesSpatialReferenceAndDefinitionQuery) {
    auto table = Table(u"Parcels");
    ASSERT_EQ(names_->AddTableWithDefinitionQuery(table.Get(), nullptr, BString(u"area > 5")),
              S_OK);
    ComPtr<IPropertySet> props, again;
    ASSERT_EQ(names_->GetTableProperties(table.Get(), props.Put()), S_OK);
    props->SetProperty(u"areaIdx", Variant(LONG(3)));
    ASSERT_EQ(names_->GetTableProperties(table.Get(), again.Put()), S_OK);
    // Both calls must return the same object, not a copy, or a value set by one caller, such as
    // areaIdx, would be lost to the next.
    EXPECT_EQ(props.Get(), again.Get());

    BString query;
    EXPECT_EQ(names_->GetDefinitionQuery(BString(u"PARCELS"), query.Put()), S_OK);
    EXPECT_EQ(query.Utf8(), "area > 5");
    // An unknown table is S_OK with a null query, the same as having no filter. This differs from
    // GetTable, which answers an unknown name with E_INVALIDARG.
    EXPECT_EQ(names_->GetDefinitionQuery(BString(u"other"), query.Put()), S_OK);
    EXPECT_TRUE(query.IsNull());
    EXPECT_EQ(names_->GetDefinitionQuery(BString(u""), query.Put()), E_INVALIDARG);

    ComPtr<ISpatialReference> sr;
    // A missing spatial reference is not an error, so callers have to check the pointer and not
    // just the result code.
    EXPECT_EQ(names_->get_TableSpatialReference(table.Get(), sr.Put()), S_OK);
    EXPECT_FALSE(sr);

    auto unknown = Table(u"unknown");
    SetErrorInfo(0, nullptr);
    // A table that is not registered gives E_UNEXPECTED with a text, and a null one gives
    // E_POINTER.
    EXPECT_EQ(names_->GetTableProperties(unknown.Get(), props.Put()), E_UNEXPECTED);
    EXPECT_EQ(ErrorText(), "NameMgr: unable to find table name object in cache.");
    EXPECT_EQ(names_->GetTableProperties(nullptr, props.Put()), E_POINTER);
}

TEST_F(NameManagerTest, GetTablesListsEveryPublishedTable) {
    std::vector<ComPtr<IUnknown>> tables;
    for (const char16_t* n : {u"a", u"b", u"c", u"d"}) {
        tables.push_back(Table(n));
        ASSERT_EQ(Add(tables.back().Get(), nullptr), S_OK);
    }
    // Removal goes by the name object, not by its exposed name. The second table, b, must be
    // missing from the list below.
    ASSERT_EQ(names_->RemoveTable(tables[1].Get()), S_OK);
    ComPtr<IEnumDataset> all;
    ASSERT_EQ(names_->GetTables(all.Put()), S_OK);
    std::vector<std::string> listed;
    ComPtr<IUnknown> item;
    // Stops on any result but S_OK and also on a null item, so an enumerator that ends either way
    // finishes the loop.
    while (all->Next(item.Put()) == S_OK && item) {
        ComPtr<ITableName> key;
        // Items have to be name objects and not opened datasets: the registry is asked for their
        // exposed names right after.
        EXPECT_EQ(item.As(key), S_OK);
        BString name;
        names_->GetExposedName(item.Get(), name.Put());
        listed.push_back(name.Utf8());
    }
    // The enumeration's order is not part of the contract, so the names are sorted before they are
    // compared.
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(listed, (std::vector<std::string>{"a", "c", "d"}));
}

// Two creations on one thread must give the same object, and a creation on another thread a
// different one. The test goes through the class factory, as code outside the module does, and not
// through the constructor used by the fixture.
TEST(NameManagerSingleton, OneInstancePerThread) {
    ComPtr<IClassFactory> factory;
    ASSERT_EQ(DllGetClassObject(CLSID_WFSNameManager, IID_IClassFactory, factory.PutVoid()), S_OK);
    ComPtr<IWFSNameManager3> first, second;
    ASSERT_EQ(factory->CreateInstance(nullptr, IID_IWFSNameManager3, first.PutVoid()), S_OK);
    ASSERT_EQ(factory->CreateInstance(nullptr, IID_IWFSNameManager, second.PutVoid()), S_OK);
    // Compares COM identity, since two interface pointers to one object may differ in value.
    EXPECT_TRUE(KwIsSameObject(first.Get(), second.Get()));

    IUnknown* other = nullptr;
    std::thread t([&] {
        ComPtr<IWFSNameManager3> mine;
        factory->CreateInstance(nullptr, IID_IWFSNameManager3, mine.PutVoid());
        // Kept as a bare address for the comparison after the join. It must not be called through,
        // because the object may be gone by then.
        other = mine.Get();
        // Released on its own thread, as the apartment rules ask.
        ComPtr<ISingleton> singleton;
        // The thread drops its own reference first, and then asks the factory to let go of the
        // instance it keeps for this thread.
        mine.Reset();
        if (SUCCEEDED(factory->QueryInterface(IID_ISingleton, singleton.PutVoid())))
            singleton->ReleaseThreadInstance();
    });
    // Joining first makes the worker's write to other visible here.
    t.join();
    EXPECT_NE(other, nullptr);
    // The main thread's instance was alive the whole time, so the worker's could not have been
    // given the same address. Different addresses therefore mean different objects.
    EXPECT_NE(static_cast<IUnknown*>(first.Get()), other);
}

}  // namespace
