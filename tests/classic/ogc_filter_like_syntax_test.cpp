// PropertyIsLike on a workspace whose SQL encloses a literal pattern character (as [x]) instead
// of taking an ESCAPE clause, and on one without SQL syntax at all.
#include <gtest/gtest.h>

#include <string>

#include "classic/ogc_filter_support.h"

namespace {

using namespace ogc_filter_test;

// A stub workspace for a dialect that wraps a literal pattern character between a prefix and a
// suffix. It answers GetSpecialCharacter and the plain properties, while the parsing and
// qualifying calls give E_NOTIMPL. It reaches the filter through ForeignTable::get_Workspace, not
// as the workspace argument of the call.
class BracketWorkspace final : public KwObject<IWorkspace, ISQLSyntax> {
  public:
    HRESULT get_ConnectionString(BSTR* out) override { return BString(u"brackets").CopyTo(out); }
    HRESULT get_DatasetNames(LONG, IEnumDatasetName**) override { return E_NOTIMPL; }
    HRESULT get_PathName(BSTR* out) override { return BString(u"brackets").CopyTo(out); }
    HRESULT get_Type(LONG* out) override {
        *out = workspaceTypeRemoteDatabase;
        return S_OK;
    }
    // Both halves of the escape have text here, so a literal % can be written as [%] with no
    // ESCAPE clause after the pattern. Codes not listed fall through to the double quote, the same
    // character the expected clauses have around name.
    HRESULT GetSpecialCharacter(LONG code, BSTR* out) override {
        const char16_t* text = code == sqlWildcardManyMatch     ? u"%"
                               : code == sqlWildcardSingleMatch ? u"_"
                               : code == sqlEscapeKeyPrefix     ? u"["
                               : code == sqlEscapeKeySuffix     ? u"]"
                                                                : u"\"";
        return BString(text).CopyTo(out);
    }
    HRESULT ParseTableName(BSTR, BSTR*, BSTR*, BSTR*) override { return E_NOTIMPL; }
    HRESULT ParseColumnName(BSTR, BSTR*, BSTR*, BSTR*, BSTR*) override { return E_NOTIMPL; }
    HRESULT QualifyTableName(BSTR, BSTR, BSTR, BSTR*) override { return E_NOTIMPL; }
    HRESULT QualifyColumnName(BSTR, BSTR, BSTR*) override { return E_NOTIMPL; }
    HRESULT GetIdentifierCase(VARIANT_BOOL*) override { return E_NOTIMPL; }
    HRESULT GetStringComparisonCase(VARIANT_BOOL*) override { return E_NOTIMPL; }
};

// The fields of a real table, in a workspace of another dialect (or in none).
class ForeignTable final : public KwObject<ITable, IDataset> {
  public:
    // Both pointers go into ComPtr members, because Translate passes the raw pointer of a
    // temporary table that is gone at the end of that statement. The workspace may be null: that
    // is how the second test gets a table without SQL syntax.
    ForeignTable(ITable* fields, IWorkspace* workspace) : fields_(fields), workspace_(workspace) {}
    HRESULT FindField(BSTR name, LONG* index) override { return fields_->FindField(name, index); }
    HRESULT get_Fields(IFields** out) override { return fields_->get_Fields(out); }
    HRESULT get_HasOID(VARIANT_BOOL* out) override { return fields_->get_HasOID(out); }
    HRESULT get_OIDFieldName(BSTR* out) override { return fields_->get_OIDFieldName(out); }
    // Rows are not reachable through this table: the tests compare the text of the clause, so
    // reading the schema is enough.
    HRESULT Search(IQueryFilter*, VARIANT_BOOL, ICursor**) override { return E_NOTIMPL; }
    HRESULT RowCount(IQueryFilter*, LONG*) override { return E_NOTIMPL; }
    HRESULT GetRow(LONG, IRow**) override { return E_NOTIMPL; }
    HRESULT get_Name(BSTR* out) override { return BString(u"places").CopyTo(out); }
    HRESULT get_FullName(IName**) override { return E_NOTIMPL; }
    HRESULT get_BrowseName(BSTR* out) override { return get_Name(out); }
    HRESULT get_Category(BSTR* out) override { return BString(u"").CopyTo(out); }
    HRESULT get_Type(LONG* out) override {
        *out = datasetTypeTable;
        return S_OK;
    }
    HRESULT get_Workspace(IWorkspace** out) override { return workspace_.CopyTo(out); }

  private:
    ComPtr<ITable> fields_;
    ComPtr<IWorkspace> workspace_;
};

class FilterLikeSyntaxTest : public FilterQueryTest {
  protected:
    // Reads one PropertyIsLike filter and turns it into a where clause for a table of the given
    // workspace. The @ marks the place of the namespace prefix that FilterOf is given. The literal
    // goes into the XML as it is, so a case must not hold < or &.
    Outcome Translate(IWorkspace* workspace, const std::u16string& attributes,
                      const std::u16string& literal) {
        Outcome out;
        std::u16string body = u"<@PropertyIsLike " + attributes +
                              u"><@PropertyName>name</@PropertyName><@Literal>" + literal +
                              u"</@Literal></@PropertyIsLike>";
        ComPtr<IPropertySet> context = Context(u"places");
        ComPtr<IOGCFilter2> filter = ReadFilter(FilterOf(u"ogc", body), context.Get(), &out.hr);
        // A filter that can't be read ends here with its HRESULT, leaving the error and the clause
        // empty.
        if (FAILED(out.hr)) return out;
        auto table = ComPtr<ITable>::Adopt(new ForeignTable(Table(u"places").Get(), workspace));
        ComPtr<IQueryFilter> query;
        // Two workspaces are in play: the argument is the fixture's own, the table reports the one
        // under test. The expected results follow the table's, so a change that took the dialect
        // from the argument would break both tests.
        out.hr = filter->CreateQueryFilterForTable(workspace_.Get(), table.Get(), nullptr, nullptr,
                                                   query.Put());
        out.error = TakeError();
        if (query) {
            BString where;
            query->get_WhereClause(where.Put());
            out.where = std::u16string(where.View());
        }
        return out;
    }
};

TEST_F(FilterLikeSyntaxTest, LiteralCharactersAreEnclosedByTheWorkspaceEscape) {
    auto brackets = ComPtr<IWorkspace>::Adopt(new BracketWorkspace);
    // In 5%_[x] the characters %, _, [ and ] become [%], [_], [[] and []], while 5 and x stay. In
    // a!*b the escape is consumed and * needs no brackets, being an ordinary character in SQL.
    // With the quote itself as escape, '''* reads as an escaped quote and an escaped *, which
    // gives '' and * inside the pattern.
    const struct {
        const char16_t* attributes;
        const char16_t* literal;
        const char16_t* where;
    } cases[] = {
        {u"wildCard=\"*\" singleChar=\"#\"", u"a*b#", u"(\"name\" LIKE 'a%b_')"},
        {u"wildCard=\"*\" singleChar=\"#\" escapeChar=\"!\"", u"a!*b", u"(\"name\" LIKE 'a*b')"},
        {u"wildCard=\"*\" singleChar=\"#\"", u"5%_[x]", u"(\"name\" LIKE '5[%][_][[]x[]]')"},
        // An escaped quote stays one doubled quote inside the pattern.
        {u"wildCard=\"*\" singleChar=\"#\" escapeChar=\"!\"", u"O!'*", u"(\"name\" LIKE 'O''%')"},
        {u"wildCard=\"*\" singleChar=\"#\" escapeChar=\"'\"", u"'''*", u"(\"name\" LIKE '''*')"},
    };
    for (const auto& c : cases) {
        Outcome out = Translate(brackets.Get(), c.attributes, c.literal);
        ASSERT_EQ(out.hr, S_OK) << BString(out.error.description).Utf8();
        EXPECT_EQ(out.where, c.where) << BString(c.literal).Utf8();
    }
}

// The fixture's valid workspace is still passed to the call, yet the table's null one decides. The
// error carries the interface id of the filter, not of the Like node.
TEST_F(FilterLikeSyntaxTest, AWorkspaceWithoutSqlSyntaxIsRefused) {
    Outcome out = Translate(nullptr, u"wildCard=\"*\" singleChar=\"#\"", u"a*");
    EXPECT_EQ(out.hr, E_UNEXPECTED);
    EXPECT_EQ(out.error.description, u"Workspace doesn't support sql.");
    EXPECT_EQ(out.error.guid, IID_IOGCFilter);
}

}  // namespace
