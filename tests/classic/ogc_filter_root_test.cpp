// OGCFilter as the query reads and uses it: the Filter element, the where clause with object ids
// and definition queries, sub-fields, ORDER BY, the output spatial reference and the validator.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "classic/ogc_filter.h"
#include "classic/ogc_filter_support.h"

namespace {

using namespace ogc_filter_test;

// Matches row 1 of places. The @ stands for the namespace prefix, filled in by FilterOf or
// WithPrefix, so one text serves both ogc and fes.
const std::u16string kEqual =
    u"<@PropertyIsEqualTo><@PropertyName>code</@PropertyName><@Literal>ZRH</@Literal>"
    u"</@PropertyIsEqualTo>";
// Matches row 5 and adds no text to the where clause, because the envelope travels as a spatial
// constraint. The gml prefix is written out since it stays the same under ogc and fes.
const std::u16string kBBox =
    u"<@BBOX><@PropertyName>geom</@PropertyName><gml:Envelope srsName=\"EPSG:4326\">"
    u"<gml:lowerCorner>-1 -1</gml:lowerCorner><gml:upperCorner>1 1</gml:upperCorner>"
    u"</gml:Envelope></@BBOX>";
// Two ids in the form type name, dot, object id; for the table places they come down to 2 and 4.
const std::u16string kIds = u"<@FeatureId fid=\"places.2\"/><@FeatureId fid=\"places.4\"/>";

// Takes a filter from XML to a query filter and then checks both the generated text and the rows
// it selects. The context must carry the type name before the read, since property names are
// resolved while reading. Definition queries and sort order are set on the filter between reading
// it and building the query.
class FilterRootTest : public FilterQueryTest {
  protected:
    // Builds the query filter of the table from a filter read with the registry.
    HRESULT Build(const std::u16string& xml, const std::u16string& type,
                  ComPtr<IQueryFilter>& query, IStringList* properties = nullptr,
                  const char16_t* srsName = nullptr, IStringList* definitionQueries = nullptr) {
        ComPtr<IPropertySet> context = Context(type);
        HRESULT hr = S_OK;
        filter_ = ReadFilter(xml, context.Get(), &hr);
        // A filter that can't be read returns here before error_ is updated, so error_ describes
        // failures of the building step and not of the read.
        if (FAILED(hr)) return hr;
        // This has to come before CreateQueryFilterForTable, which joins the definition queries
        // into the clause it builds.
        if (definitionQueries)
            filter_.As<IOGCFilterDefinitionQueries>()->SetDefinitionQueries(definitionQueries);
        ComPtr<ITable> table = Table(type);
        hr = filter_->CreateQueryFilterForTable(workspace_.Get(), table.Get(),
                                                BString(srsName).Get(), properties, query.Put());
        error_ = TakeError();
        return hr;
    }

    static std::u16string Where(IQueryFilter* query) {
        BString where;
        query->get_WhereClause(where.Put());
        return std::u16string(where.View());
    }

    // Kept after Build so that a test can still ask the filter itself for its operation or its
    // ids.
    ComPtr<IOGCFilter2> filter_;
};

// A comparison followed by ids yields the comparison's clause alone. The ids are neither joined to
// it nor reported as an error.
TEST_F(FilterRootTest, OgcAndFesFiltersReadAlikeAndOnlyTheFirstChildCounts) {
    for (const char16_t* prefix : {u"ogc", u"fes"}) {
        ComPtr<IQueryFilter> query;
        ASSERT_EQ(Build(FilterOf(prefix, kEqual + WithPrefix(kIds, prefix)), u"places", query),
                  S_OK);
        EXPECT_EQ(Where(query.Get()), u"(\"code\"='ZRH')");
        ComPtr<IOGCFilterOperation> operation;
        EXPECT_EQ(filter_->get_Operation(operation.Put()), S_OK);
        EXPECT_TRUE(operation);
        ComPtr<IOGCFilterObjectIDs> ids;
        EXPECT_EQ(filter_->get_ObjectIDs(ids.Put()), S_OK);
        // Having no ids is a normal answer: the call returns S_OK and leaves the pointer null, so
        // callers must test the pointer as well as the HRESULT.
        EXPECT_FALSE(ids);
    }
}

// Faults in the document give E_INVALIDARG, while a context that was set up incompletely gives
// E_UNEXPECTED. The first case shows that the local name Filter isn't enough: in the wfs namespace
// it is not found.
TEST_F(FilterRootTest, ReadingErrors) {
    HRESULT hr = S_OK;
    ComPtr<IPropertySet> context = Context(u"places");
    ReadFilter(u"<wfs:Filter xmlns:wfs=\"http://www.opengis.net/wfs\">" +
                   WithPrefix(kEqual, u"ogc") + u"</wfs:Filter>",
               context.Get(), &hr);
    EXPECT_EQ(hr, E_INVALIDARG);
    EXPECT_EQ(TakeError().description, u"The expected xml element Filter was not found.");

    ReadFilter(u"<ogc:Filter/>", context.Get(), &hr);
    EXPECT_EQ(hr, E_INVALIDARG);
    EXPECT_EQ(TakeError().description, u"The filter has no children xml elements.");

    // This alters the context that the reads above share, so any further read that needs the type
    // name belongs before it.
    context->RemoveProperty(BString(u"TypeName"));
    ReadFilter(FilterOf(u"ogc", kEqual), context.Get(), &hr);
    EXPECT_EQ(hr, E_UNEXPECTED);
    EXPECT_EQ(TakeError().description,
              u"internal error: NameManager must be present along with typeName");

    ComPtr<IXMLObjectElement> element;
    ASSERT_EQ(KwCreateInstance(CLSID_OGCFilter, element), S_OK);
    EXPECT_EQ(element->Deserialize(nullptr, nullptr, nullptr), E_POINTER);
}

// The definition query is put in parentheses when a filter was read, and stays bare when none was.
// A query with an OR inside would otherwise bind wrongly to the AND. As an example, ids 2 and 4
// joined with rank > 1 select row 2 alone, since rows 1, 2 and 5 are the ones with a rank above 1.
TEST_F(FilterRootTest, WhereClauseJoinsTheDefinitionQuery) {
    const struct {
        std::u16string body;  // empty: a filter never read
        const char16_t* definitionQuery;
        const char16_t* where;
        std::vector<LONG> ids;
    } cases[] = {
        {kIds, u"rank > 1", u"\"fid\" IN (2,4) AND (rank > 1)", {2}},
        {kIds, nullptr, u"\"fid\" IN (2,4)", {2, 4}},
        {kEqual, u"rank > 1", u"(\"code\"='ZRH') AND (rank > 1)", {1}},
        {kBBox, u"rank > 1", u"(rank > 1)", {5}},
        {kBBox, nullptr, u"", {5}},
        {u"", u"rank > 1", u"rank > 1", {1, 2, 5}},
        {u"", nullptr, nullptr, {1, 2, 3, 4, 5}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(BString(c.body).Utf8());
        ComPtr<IOGCFilter2> filter;
        // An object created but never deserialized is still usable: it sets no condition of its
        // own, so the definition query alone decides, or all five rows come back.
        if (c.body.empty()) {
            ASSERT_EQ(KwCreateInstance(CLSID_OGCFilter, filter), S_OK);
        } else {
            HRESULT hr = S_OK;
            ComPtr<IPropertySet> context = Context(u"places");
            filter = ReadFilter(FilterOf(u"ogc", c.body), context.Get(), &hr);
            ASSERT_EQ(hr, S_OK);
        }
        if (c.definitionQuery)
            filter.As<IOGCFilterDefinitionQueries>()->SetDefinitionQueries(
                List({c.definitionQuery}).Get());
        ComPtr<ITable> table = Table(u"places");
        ComPtr<IQueryFilter> query;
        ASSERT_EQ(filter->CreateQueryFilterForTable(workspace_.Get(), table.Get(), nullptr, nullptr,
                                                    query.Put()),
                  S_OK);
        BString where;
        query->get_WhereClause(where.Put());
        if (c.where)
            EXPECT_EQ(where.View(), std::u16string_view(c.where));
        else
            EXPECT_TRUE(where.IsEmpty());
        // Running the query proves more than the text does. For the BBOX rows the clause says
        // nothing about location, and row 5 alone is selected through the spatial part.
        EXPECT_EQ(gdb_test::Oids(table.Get(), query.Get()), c.ids);
    }
}

// An id that isn't wholly well formed is dropped, not trimmed to its leading number: places.1 OR
// 1=1 must not select row 1. When no id is left the clause becomes 1 = 0. Leaving it empty instead
// would turn a request for unknown ids into a request for the whole table.
TEST_F(FilterRootTest, IdsThatAreNoObjectIdsSelectNothingAndNeverReachTheClause) {
    for (const char16_t* id : {u"places.x", u"places.1 OR 1=1", u"", u"places.-1", u"F1__x",
                               u"1 OR 1=1", u"F1__1 OR 1=1"}) {
        SCOPED_TRACE(BString(id).Utf8());
        ComPtr<IQueryFilter> query;
        HRESULT hr = Build(FilterOf(u"ogc", u"<@FeatureId fid=\"" + std::u16string(id) + u"\"/>"),
                           u"places", query);
        // Success with a query filter in hand: an id that matches nothing is an empty result for
        // the client, not a failed request.
        ASSERT_EQ(hr, S_OK);
        ASSERT_TRUE(query);
        BString where;
        query->get_WhereClause(where.Put());
        EXPECT_EQ(where.View(), u"1 = 0");
        EXPECT_TRUE(gdb_test::Oids(Table(u"places").Get(), query.Get()).empty());
    }
}

// An id may name its type by table name, by the class number in F<class>__<id>, or by both, and
// each part given must agree with the queried type. That is why owners.F<own>__2 selects nothing
// even though its second half fits.
TEST_F(FilterRootTest, IdsSelectOnlyFeaturesOfTheQueriedType) {
    // The class number is given out by the geodatabase, so the test asks for it instead of writing
    // it into the ids.
    LONG classId = -1;
    ComPtr<IObjectClass> objectClass = Table(u"places").As<IObjectClass>();
    ASSERT_TRUE(objectClass);
    objectClass->get_ObjectClassID(&classId);
    // For class 7 this gives F7__. Digits are plain ASCII, so widening them one by one to char16_t
    // is enough.
    auto prefix = [](LONG id) {
        std::string digits = std::to_string(id);
        return u"F" + std::u16string(digits.begin(), digits.end()) + u"__";
    };
    const std::u16string own = prefix(classId);
    // Any number other than the table's own will do, and no class with this number has to exist.
    const std::u16string other = prefix(classId + 1);
    const struct {
        std::u16string body;
        std::vector<LONG> ids;
    } cases[] = {
        // The server's own ids, by every id element of the filter encodings.
        {u"<@GmlObjectId gml:id=\"" + own + u"2\"/><@GmlObjectId gml:id=\"" + own + u"4\"/>",
         {2, 4}},
        {u"<@FeatureId fid=\"" + own + u"3\"/>", {3}},
        {u"<@GmlObjectId gml:id=\"places." + own + u"3\"/>", {3}},
        {u"<@GmlObjectId gml:id=\"ns:places.5\"/>", {5}},
        // Another type's ids select nothing here, whatever their number.
        {u"<@GmlObjectId gml:id=\"" + other + u"2\"/>", {}},
        {u"<@GmlObjectId gml:id=\"owners.2\"/><@GmlObjectId gml:id=\"places.1\"/>", {1}},
        {u"<@GmlObjectId gml:id=\"owners." + own + u"2\"/>", {}},
        {u"<@GmlObjectId gml:id=\"places." + other + u"2\"/>", {}},
        // No such feature: nothing, not an error.
        {u"<@GmlObjectId gml:id=\"" + own + u"99\"/>", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(BString(c.body).Utf8());
        ComPtr<IQueryFilter> query;
        ASSERT_EQ(Build(FilterOf(u"ogc", c.body), u"places", query), S_OK);
        EXPECT_EQ(gdb_test::Oids(Table(u"places").Get(), query.Get()), c.ids);
    }
    // FES 2.0 names them ResourceId rid.
    ComPtr<IQueryFilter> query;
    // Of the three ids the middle one belongs to another class and is skipped, leaving 2 and 5.
    // One foreign id doesn't spoil the rest of the list.
    ASSERT_EQ(Build(FilterOf(u"fes", u"<@ResourceId rid=\"" + own + u"2\"/><@ResourceId rid=\"" +
                                         other + u"4\"/><@ResourceId rid=\"places.5\"/>"),
                    u"places", query),
              S_OK);
    EXPECT_EQ(gdb_test::Oids(Table(u"places").Get(), query.Get()), (std::vector<LONG>{2, 5}));
}

// Checks the parsing rule on its own, without a database: the queried type is places and its class
// number is 4. For ns:places.F4__12 style ids the namespace part is ignored, the name before the
// last dot is compared without regard to case, then F4 is compared and 12 is left. An id without a
// name or class, such as 12, is accepted as it is.
TEST(FilterObjectIdForms, EachFormSelectsItsObjectIdOrNothing) {
    const struct {
        const char16_t* id;
        const char16_t* selected;
    } cases[] = {
        {u"F4__12", u"12"},
        {u"places.12", u"12"},
        {u"ns:places.12", u"12"},
        {u"PLACES.12", u"12"},
        {u"places.F4__12", u"12"},
        {u"12", u"12"},
        {u"F5__12", u""},
        {u"roads.12", u""},
        {u"roads.F4__12", u""},
        {u"places.F5__12", u""},
        {u"F4__", u""},
        {u"F4__x", u""},
        {u"places.", u""},
        {u"12 OR 1=1", u""},
        {u"F4__1 OR 1=1", u""},
        {u"places.1;--", u""},
        {u"99999999999", u""},
        {u"", u""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(BString(c.id).Utf8());
        // An empty result means that the id selects nothing. 99999999999 ends that way although it
        // is all digits, because it doesn't fit a 32-bit object id.
        EXPECT_EQ(OGCFilter::SelectedObjectId(c.id, u"places", u"4"), c.selected);
    }
    // Qualified type names hold dots; the id follows the last one.
    EXPECT_EQ(OGCFilter::SelectedObjectId(u"main.places.7", u"main.places", u"4"), u"7");
    EXPECT_EQ(OGCFilter::SelectedObjectId(u"main.places.F4__7", u"main.places", u"4"), u"7");
}

// The call by type names looks up the table itself and takes exactly one name. An empty list, two
// names and a null list all end in the same refusal, even though its text speaks of more than one
// table.
TEST_F(FilterRootTest, TypeNameListsOfOneNameOnly) {
    HRESULT hr = S_OK;
    ComPtr<IPropertySet> context = Context(u"places");
    ComPtr<IOGCFilter2> filter = ReadFilter(FilterOf(u"ogc", kEqual), context.Get(), &hr);
    ASSERT_EQ(hr, S_OK);
    for (ComPtr<IStringList> names :
         {List({}), List({u"places", u"roads"}), ComPtr<IStringList>()}) {
        ComPtr<IQueryFilter> query;
        EXPECT_EQ(filter->CreateQueryFilterForTypeNames(workspace_.Get(), names.Get(), nullptr,
                                                        nullptr, query.Put()),
                  E_INVALIDARG);
        EXPECT_EQ(TakeError().description,
                  u"The query has more than one table. Joins are not supported.");
    }
    ComPtr<IQueryFilter> query;
    EXPECT_EQ(filter->CreateQueryFilterForTypeNames(nullptr, List({u"places"}).Get(), nullptr,
                                                    nullptr, query.Put()),
              E_INVALIDARG);
    // An unknown table keeps the geodatabase's own error code, so a caller can tell it from a bad
    // argument.
    EXPECT_EQ(filter->CreateQueryFilterForTypeNames(workspace_.Get(), List({u"nosuch"}).Get(),
                                                    nullptr, nullptr, query.Put()),
              GDB_E_TABLE_NOT_FOUND);
    // The registry's definition query is taken, and kept for later calls.
    names_->definitionQueries[u"places"] = u"rank < 3";
    ASSERT_EQ(filter->CreateQueryFilterForTypeNames(workspace_.Get(), List({u"places"}).Get(),
                                                    nullptr, nullptr, query.Put()),
              S_OK);
    EXPECT_EQ(Where(query.Get()), u"(\"code\"='ZRH') AND (rank < 3)");
    // The registry is emptied to show where the second answer comes from: the filter still holds
    // rank < 3 from the call before. The clause also has it once, so repeated calls don't pile up
    // copies.
    names_->definitionQueries.clear();
    ASSERT_EQ(filter->CreateQueryFilterForTypeNames(workspace_.Get(), List({u"places"}).Get(),
                                                    nullptr, nullptr, query.Put()),
              S_OK);
    EXPECT_EQ(Where(query.Get()), u"(\"code\"='ZRH') AND (rank < 3)");
}

// The fields fid and code are included whether requested or not. Requested names are matched
// without regard to case and come out in the table's spelling, and the order isn't that of the
// request: NOTE, pop gives pop,note.
TEST_F(FilterRootTest, SubFieldsAreTheMandatoryFieldsAndTheRequestedOnes) {
    ComPtr<IQueryFilter> query;
    ASSERT_EQ(Build(FilterOf(u"ogc", kEqual), u"places", query, List({u"NOTE", u"pop"}).Get()),
              S_OK);
    BString subFields;
    query->get_SubFields(subFields.Put());
    EXPECT_EQ(subFields.View(), u"fid,pop,note,code");
    // A name the table doesn't have is left out without an error, so just the mandatory fields
    // remain.
    ASSERT_EQ(Build(FilterOf(u"ogc", kEqual), u"places", query, List({u"nosuch"}).Get()), S_OK);
    query->get_SubFields(subFields.Put());
    EXPECT_EQ(subFields.View(), u"fid,code");
    // An empty list leaves the filter's own default.
    ASSERT_EQ(Build(FilterOf(u"ogc", kEqual), u"places", query, List({}).Get()), S_OK);
    query->get_SubFields(subFields.Put());
    EXPECT_EQ(subFields.View(), u"*");

    // Name and NAME differ as text but mean the same column, so they count as a duplicate.
    EXPECT_EQ(Build(FilterOf(u"ogc", kEqual), u"places", query, List({u"Name", u"NAME"}).Get()),
              E_INVALIDARG);
    EXPECT_EQ(error_.description, u"Duplicate property found in WFS query.");
    // The variable still held the query of the previous Build. It must be null now, so that a
    // caller who overlooks the HRESULT doesn't run the old query.
    EXPECT_FALSE(query);
}

// The sort columns are resolved to the table's spelling and quoted, so RANK becomes "rank", while
// the directions desc and ASC are passed on as written. Row 3 is missing from the result because
// the filter drops rows whose rank is null.
TEST_F(FilterRootTest, SortOrderBecomesThePostfixClause) {
    HRESULT hr = S_OK;
    ComPtr<IPropertySet> context = Context(u"places");
    ComPtr<IOGCFilter2> filter =
        ReadFilter(FilterOf(u"ogc",
                            u"<@Not><@PropertyIsNull><@PropertyName>rank</@PropertyName>"
                            u"</@PropertyIsNull></@Not>"),
                   context.Get(), &hr);
    ASSERT_EQ(hr, S_OK);
    // The two lists run in parallel: the first direction belongs to the first column, the second
    // to the second.
    filter.As<IWFSQuerySortBy>()->SetSortBy(List({u"capital", u"RANK"}).Get(),
                                            List({u"desc", u"ASC"}).Get());
    ComPtr<ITable> table = Table(u"places");
    ComPtr<IQueryFilter> query;
    ASSERT_EQ(filter->CreateQueryFilterForTable(workspace_.Get(), table.Get(), nullptr, nullptr,
                                                query.Put()),
              S_OK);
    BString postfix;
    query.As<IQueryFilterDefinition>()->get_PostfixClause(postfix.Put());
    EXPECT_EQ(postfix.View(), u"ORDER BY \"capital\" desc, \"rank\" ASC");
    EXPECT_EQ(gdb_test::Oids(table.Get(), query.Get()), (std::vector<LONG>{4, 2, 1, 5}));

    // Empty lists take back the order set before. The same filter object then builds a query with
    // no postfix clause.
    filter.As<IWFSQuerySortBy>()->SetSortBy(List({}).Get(), List({}).Get());
    ASSERT_EQ(filter->CreateQueryFilterForTable(workspace_.Get(), table.Get(), nullptr, nullptr,
                                                query.Put()),
              S_OK);
    query.As<IQueryFilterDefinition>()->get_PostfixClause(postfix.Put());
    EXPECT_TRUE(postfix.IsEmpty());
}

// The name EPSG:3857 becomes a spatial reference attached to the geometry field, an empty name
// sets none, and a name that can't be resolved fails the whole build instead of falling back to
// the stored coordinates.
TEST_F(FilterRootTest, OutputSpatialReferenceOfTheSrsName) {
    ComPtr<IQueryFilter> query;
    ASSERT_EQ(Build(FilterOf(u"ogc", kEqual), u"places", query, nullptr, u"EPSG:3857"), S_OK);
    ComPtr<ISpatialReference> sr;
    query->get_OutputSpatialReference(BString(u"geom").Get(), sr.Put());
    ASSERT_TRUE(sr);
    LONG code = 0;
    sr->get_FactoryCode(&code);
    EXPECT_EQ(code, 3857);
    ASSERT_EQ(Build(FilterOf(u"ogc", kEqual), u"places", query, nullptr, u""), S_OK);
    // Cleared first, so that the reference left from the EPSG:3857 query can't be mistaken for an
    // answer of this one.
    sr.Reset();
    query->get_OutputSpatialReference(BString(u"geom").Get(), sr.Put());
    EXPECT_FALSE(sr);
    EXPECT_EQ(Build(FilterOf(u"ogc", kEqual), u"places", query, nullptr, u"EPSG:nonsense"),
              E_INVALIDARG);
    EXPECT_FALSE(query);
    // A plain table ignores the srsName.
    const std::u16string owner =
        u"<@PropertyIsEqualTo><@PropertyName>owner</@PropertyName><@Literal>Ann</@Literal>"
        u"</@PropertyIsEqualTo>";
    // The same unusable name that failed for places succeeds here, because owners has no geometry
    // for it to apply to.
    ASSERT_EQ(Build(FilterOf(u"ogc", owner), u"owners", query, nullptr, u"EPSG:nonsense"), S_OK);
    EXPECT_EQ(gdb_test::Oids(Table(u"owners").Get(), query.Get()), (std::vector<LONG>{1, 3}));
}

// The definition query names a column the table lacks. Nothing objects when it is set on the
// filter; the failure appears while the query filter is built, and no half-usable query may come
// back with it.
TEST_F(FilterRootTest, AFilterTheValidatorRefusesIsNotHandedOut) {
    ComPtr<IQueryFilter> query;
    HRESULT hr = Build(FilterOf(u"ogc", kEqual), u"places", query, nullptr, nullptr,
                       List({u"nosuchcolumn = 1"}).Get());
    // The exact code is left open: what counts is that the build fails.
    EXPECT_TRUE(FAILED(hr));
    EXPECT_FALSE(query);
}

}  // namespace

// Operators nest 64 deep at most; a failing operand deep down is read once per level, so its
// error comes back at once however deep it sits.
TEST_F(FilterRootTest, NestingIsBoundedAndEachOperandIsReadOnce) {
    // The type has no field named nope, so this comparison fails while it is being read. It sits
    // at the innermost level, where its error has to travel out through every operator around it.
    const std::u16string bad =
        u"<@PropertyIsEqualTo><@PropertyName>nope</@PropertyName><@Literal>x</@Literal>"
        u"</@PropertyIsEqualTo>";
    struct Nest {
        const char* label;
        const char16_t* open;
        const char16_t* close;
        std::u16string leaf;
    };
    const Nest nests[] = {
        {"not", u"<@Not>", u"</@Not>", kEqual},
        {"and", u"<@And>", u"</@And>", kEqual},
        {"or around a bad operand", u"<@Or>", u"</@Or>", bad},
    };
    for (const char16_t* prefix : {u"ogc", u"fes"}) {
        for (const Nest& n : nests) {
            // Well inside the limit, exactly on it, and one past it. A limit that was off by one
            // in either direction would fail at 64 or at 65.
            for (int depth : {40, 64, 65}) {
                std::u16string body = n.leaf;
                // Wraps the text from the inside out, one operator per turn. And and Or need two
                // operands, so each level also gets a valid comparison after the nested part; Not
                // takes exactly one and gets nothing more. The text is compared through a
                // u16string because comparing the pointers would not compare the characters.
                for (int i = 0; i < depth; ++i)
                    body = n.open + body + (std::u16string(n.open) == u"<@Not>" ? u"" : kEqual) +
                           n.close;
                HRESULT hr = S_OK;
                ComPtr<IPropertySet> context = Context(u"places");
                ReadFilter(FilterOf(prefix, body), context.Get(), &hr);
                const std::u16string text = TakeError().description;
                // Past the limit the nesting message wins even for the bad leaf, so the depth is
                // checked on the way in, before the innermost operand is reached.
                if (depth == 65) {
                    EXPECT_EQ(hr, E_INVALIDARG) << n.label;
                    EXPECT_EQ(text,
                              u"The logical operation is invalid (operators nest deeper than 64 "
                              u"levels).")
                        << n.label;
                } else if (n.leaf == bad) {
                    // There is no timer here: finishing at all is the check. If each level read a
                    // failing operand twice, 40 levels would mean 2 to the power of 40 reads,
                    // about a million million, and the test would not end.
                    EXPECT_EQ(hr, E_INVALIDARG) << n.label << depth;
                    // The wording of the leaf's own error isn't fixed here, but at 40 and 64
                    // levels it must not be replaced by the one about nesting.
                    EXPECT_EQ(text.find(u"nest deeper"), std::u16string::npos) << n.label;
                } else {
                    EXPECT_EQ(hr, S_OK) << n.label << depth;
                }
            }
        }
    }
}
