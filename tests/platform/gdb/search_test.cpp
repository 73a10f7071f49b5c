/*
 * Runs searches on the sample workspace through the table, cursor and row interfaces and checks
 * what a caller gets back: variant types, null and unfetched fields, row order, errors and their
 * messages. Most tests share a fixture that opens the workspace anew and holds its places table,
 * whose five rows have the object ids 1 to 5. Where clauses are also checked against SQLite run on
 * the same file. The last tests cover two cursors open at once and a cursor overtaken by the time
 * limit of its request.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <set>
#include <thread>

#include "core/request_deadline.h"
#include "core/server_logger.h"
#include "gdb_test_support.h"
#include "geometry/point.h"

#include <gdal_priv.h>
#include <ogrsf_frmts.h>

namespace {

using namespace gdb_test;

class Search : public testing::Test {
  protected:
    void SetUp() override {
        ws_ = OpenSample();
        places_ = OpenTable(ws_.Get(), "places");
    }
    // Row with this object id, all fields.
    ComPtr<IRow> Row(LONG oid) {
        ComPtr<IRow> row;
        EXPECT_EQ(places_->GetRow(oid, row.Put()), S_OK);
        return row;
    }
    // The position is looked up in the table and not in the row. This works for every search,
    // since a field that was not fetched keeps its place in the row and reads as VT_EMPTY.
    Variant Value(IRow* row, const char16_t* field) {
        LONG index = -1;
        BString f(field);
        places_->FindField(f.Get(), &index);
        Variant v;
        EXPECT_EQ(row->get_Value(index, v.Put()), S_OK) << Utf16ToUtf8(field);
        return v;
    }
    ComPtr<IWorkspace> ws_;
    ComPtr<ITable> places_;
};

TEST_F(Search, RowsGiveVariantsOfEveryFieldType) {
    ComPtr<IRow> row = Row(1);
    ASSERT_TRUE(row);
    Variant v = Value(row.Get(), u"fid");
    EXPECT_EQ(v.vt, VT_I4);
    EXPECT_EQ(v.lVal, 1);
    v = Value(row.Get(), u"name");
    EXPECT_EQ(Text(v), "Zürich");
    v = Value(row.Get(), u"pop");
    EXPECT_EQ(v.vt, VT_I4);
    EXPECT_EQ(v.lVal, 421878);
    // A 64-bit integer beyond the 32-bit range comes as a double.
    v = Value(row.Get(), u"big");
    EXPECT_EQ(v.vt, VT_R8);
    EXPECT_EQ(v.dblVal, 5000000000.0);
    v = Value(row.Get(), u"area_km");
    EXPECT_EQ(v.vt, VT_R8);
    EXPECT_DOUBLE_EQ(v.dblVal, 87.88);
    v = Value(row.Get(), u"ratio");
    // The value 0.5 has an exact binary form, so a float holds it without rounding.
    EXPECT_EQ(v.vt, VT_R4);
    EXPECT_FLOAT_EQ(v.fltVal, 0.5f);
    v = Value(row.Get(), u"rank");
    EXPECT_EQ(v.vt, VT_I2);
    EXPECT_EQ(v.iVal, 3);
    v = Value(row.Get(), u"capital");
    EXPECT_EQ(v.vt, VT_I2);
    EXPECT_EQ(v.iVal, 0);
    v = Value(row.Get(), u"code");
    EXPECT_EQ(Text(v), "ZRH");

    v = Value(row.Get(), u"founded");
    // The type is asserted before the value is read: a VARIANT is a union, and its date member
    // means something only when the type is VT_DATE. The checks of the blob below keep the same
    // order.
    ASSERT_EQ(v.vt, VT_DATE);
    KwDateTime t{};
    ASSERT_TRUE(KwDateToParts(v.date, &t));
    EXPECT_EQ(t.year, 1934);
    EXPECT_EQ(t.month, 5);
    EXPECT_EQ(t.day, 6);
    EXPECT_EQ(t.hour, 0);
    v = Value(row.Get(), u"updated");
    ASSERT_EQ(v.vt, VT_DATE);
    ASSERT_TRUE(KwDateToParts(v.date, &t));
    EXPECT_EQ(t.year, 2020);
    EXPECT_EQ(t.month, 1);
    EXPECT_EQ(t.day, 2);
    EXPECT_EQ(t.hour, 10);
    EXPECT_EQ(t.minute, 11);
    EXPECT_EQ(t.second, 12);

    // A blob is a memory blob whose content is a byte array.
    v = Value(row.Get(), u"photo");
    ASSERT_EQ(v.vt, VT_UNKNOWN);
    ComPtr<IMemoryBlobStream> blob = ComPtr<IUnknown>(v.punkVal).As<IMemoryBlobStream>();
    ASSERT_TRUE(blob);
    Variant bytes;
    ASSERT_EQ(blob->ExportToVariant(bytes.Put()), S_OK);
    ASSERT_EQ(bytes.vt, VT_ARRAY | VT_UI1);
    ASSERT_EQ(bytes.parray->rgsabound[0].cElements, 3u);
    const BYTE* data = static_cast<const BYTE*>(bytes.parray->pvData);
    EXPECT_EQ(data[0], 1);
    EXPECT_EQ(data[2], 3);
}

// A VT_DATE counts days from 30 December 1899, so the year 1257 is a negative number far from
// zero. The parts must still come out as the stored day.
TEST_F(Search, DatesBeforeTheEpochOfDatesAndNonAsciiTexts) {
    Variant v = Value(Row(2).Get(), u"founded");
    ASSERT_EQ(v.vt, VT_DATE);
    KwDateTime t{};
    ASSERT_TRUE(KwDateToParts(v.date, &t));
    EXPECT_EQ(t.year, 1257);
    EXPECT_EQ(t.month, 6);
    EXPECT_EQ(t.day, 5);
    EXPECT_EQ(Text(Value(Row(2).Get(), u"name")), "Kraków");
    EXPECT_EQ(Text(Value(Row(4).Get(), u"name")), "東京");
}

// VT_NULL means that the field was read and holds nothing. It must not be confused with VT_EMPTY,
// which a row gives for a field the search did not fetch.
TEST_F(Search, NullsComeAsVtNull) {
    ComPtr<IRow> row = Row(3);
    for (const char16_t* f : {u"pop", u"big", u"area_km", u"ratio", u"rank", u"capital", u"founded",
                              u"updated", u"photo", u"uid", u"note"}) {
        EXPECT_EQ(Value(row.Get(), f).vt, VT_NULL) << Utf16ToUtf8(f);
    }
    EXPECT_EQ(Text(Value(row.Get(), u"name")), "O'Hara");
}

// The list names the second field as POP while the column is pop, so the names are matched without
// regard to case. The object id is not in the list and is still there.
TEST_F(Search, SubFieldsFetchOnlyTheNamedFieldsAndTheObjectId) {
    ComPtr<IQueryFilter> f = Filter(u"\"fid\" = 1", u"name, POP");
    ComPtr<ICursor> cursor;
    ASSERT_EQ(places_->Search(f.Get(), VARIANT_TRUE, cursor.Put()), S_OK);
    ComPtr<IRow> row;
    ASSERT_EQ(cursor->NextRow(row.Put()), S_OK);
    EXPECT_EQ(Value(row.Get(), u"fid").lVal, 1);
    EXPECT_EQ(Text(Value(row.Get(), u"name")), "Zürich");
    EXPECT_EQ(Value(row.Get(), u"pop").lVal, 421878);
    EXPECT_EQ(Value(row.Get(), u"geom").vt, VT_EMPTY);
    EXPECT_EQ(Value(row.Get(), u"code").vt, VT_EMPTY);
    // At the end the cursor also clears the row pointer, so the caller is not left with the last
    // row.
    EXPECT_EQ(cursor->NextRow(row.Put()), S_FALSE);
    EXPECT_FALSE(row);
}

// One unknown name refuses the whole search instead of being skipped, and the message names that
// field.
TEST_F(Search, AnUnknownSubFieldFailsTheSearch) {
    HRESULT hr = S_OK;
    Oids(places_.Get(), Filter(u"", u"name,nosuch").Get(), &hr);
    EXPECT_EQ(hr, GDB_E_FIELD_NOT_FOUND);
    EXPECT_NE(LastError().find("nosuch"), std::string::npos);
}

TEST_F(Search, RecyclingHandsOutOneRowObjectAndNonRecyclingNewOnes) {
    for (VARIANT_BOOL recycling : {VARIANT_TRUE, VARIANT_FALSE}) {
        ComPtr<ICursor> cursor;
        ASSERT_EQ(places_->Search(nullptr, recycling, cursor.Put()), S_OK);
        ComPtr<IRow> first, second;
        ASSERT_EQ(cursor->NextRow(first.Put()), S_OK);
        ASSERT_EQ(cursor->NextRow(second.Put()), S_OK);
        // Both pointers are held at the same time, so a new row cannot happen to sit at the
        // address of a released one. When recycling, they are one object, and the first pointer
        // then shows row 2 as well.
        EXPECT_EQ(first.Get() == second.Get(), recycling == VARIANT_TRUE);
        LONG oid = 0;
        second->get_OID(&oid);
        EXPECT_EQ(oid, 2);
    }
}

// A recycling cursor rewrites its row's point and texts in place; each row must still read as a
// fresh cursor reads it, and a value the caller keeps must not change under it.
TEST_F(Search, RecycledRowsReadLikeFreshOnesAndKeptValuesStay) {
    struct Read {
        std::string name;
        double x, y;
    };
    // Reads all rows with a new cursor. Without keepFirst nothing outside the cursor holds a value
    // when NextRow is called, since the variants end with each round; with it the geometry of the
    // first row stays held to the end.
    auto read = [&](VARIANT_BOOL recycling, bool keepFirst) {
        std::vector<Read> rows;
        ComPtr<ICursor> cursor;
        EXPECT_EQ(places_->Search(nullptr, recycling, cursor.Put()), S_OK);
        Variant kept;
        for (ComPtr<IRow> row; cursor->NextRow(row.Put()) == S_OK;) {
            Variant name = Value(row.Get(), u"name"), shape = Value(row.Get(), u"geom");
            ComPtr<IPoint> point;
            EXPECT_EQ(shape.vt, VT_UNKNOWN);
            // The query for the point below goes through punkVal, which is set only for
            // VT_UNKNOWN.
            if (shape.vt != VT_UNKNOWN) break;
            EXPECT_EQ(shape.punkVal->QueryInterface(IidOf<IPoint>(), point.PutVoid()), S_OK);
            Read r{Text(name), 0, 0};
            point->QueryCoords(&r.x, &r.y);
            rows.push_back(r);
            // VariantCopy adds a reference to the same geometry object and does not duplicate it.
            // If the cursor refilled that object for a later row, the change would be visible
            // here.
            if (keepFirst && rows.size() == 1) VariantCopy(&kept, &shape);
        }
        // This runs after the whole cursor was read, when every later row has had its chance to
        // overwrite the point.
        if (keepFirst && kept.vt == VT_UNKNOWN) {
            ComPtr<IPoint> first;
            kept.punkVal->QueryInterface(IidOf<IPoint>(), first.PutVoid());
            double x = 0, y = 0;
            first->QueryCoords(&x, &y);
            EXPECT_EQ(x, 8.54) << "the first row's point changed after the cursor moved on";
            EXPECT_EQ(y, 47.37);
        }
        return rows;
    };
    const std::vector<Read> fresh = read(VARIANT_FALSE, false);
    ASSERT_EQ(fresh.size(), 5u);
    EXPECT_EQ(fresh[3].name, "東京");
    // The first round lets the cursor reuse the values of its row; the second holds one of them
    // back. The rows must read the same either way.
    for (bool keepFirst : {false, true}) {
        const std::vector<Read> recycled = read(VARIANT_TRUE, keepFirst);
        ASSERT_EQ(recycled.size(), fresh.size());
        for (size_t i = 0; i < fresh.size(); ++i) {
            EXPECT_EQ(recycled[i].name, fresh[i].name) << i;
            EXPECT_EQ(recycled[i].x, fresh[i].x) << i;
            EXPECT_EQ(recycled[i].y, fresh[i].y) << i;
        }
    }
}

// A recycling cursor may refill the values of the row before in place, but never a value that
// its reader still holds: the geometry and text kept from one row stay as they were.
TEST_F(Search, ValuesKeptFromARecycledRowDoNotChangeWithTheNextRow) {
    ComPtr<ICursor> cursor;
    ASSERT_EQ(places_->Search(nullptr, VARIANT_TRUE, cursor.Put()), S_OK);
    LONG shape = -1, name = -1;
    places_->FindField(BString(u"geom").Get(), &shape);
    places_->FindField(BString(u"name").Get(), &name);
    // A name that was not found would leave the index at -1, and the reads below depend on both.
    ASSERT_GE(shape, 0);
    ASSERT_GE(name, 0);
    ComPtr<IRow> row;
    ASSERT_EQ(cursor->NextRow(row.Put()), S_OK);
    Variant geometry, text;
    ASSERT_EQ(row->get_Value(shape, geometry.Put()), S_OK);
    ASSERT_EQ(row->get_Value(name, text.Put()), S_OK);
    ASSERT_EQ(geometry.vt, VT_UNKNOWN);
    // From here to the end of the test the first row's geometry and text are both held, while its
    // position and name are noted down as plain values to compare with.
    ComPtr<IPoint> first;
    ASSERT_EQ(geometry.punkVal->QueryInterface(IidOf<IPoint>(), first.PutVoid()), S_OK);
    double x = 0, y = 0;
    first->QueryCoords(&x, &y);
    const std::string firstName = Text(text);
    size_t rows = 1;
    // Collects the distinct positions met. If the cursor gave the same point for each row, the
    // kept point would stay as it was without proving anything; more than two positions show that
    // the values did move on.
    std::set<std::pair<double, double>> seen{{x, y}};
    while (cursor->NextRow(row.Put()) == S_OK) {
        ++rows;
        Variant now;
        ASSERT_EQ(row->get_Value(shape, now.Put()), S_OK);
        ComPtr<IPoint> point;
        if (now.vt == VT_UNKNOWN &&
            SUCCEEDED(now.punkVal->QueryInterface(IidOf<IPoint>(), point.PutVoid()))) {
            double px = 0, py = 0;
            point->QueryCoords(&px, &py);
            seen.insert({px, py});
        }
    }
    // The kept point is asked again for its coordinates, since the numbers noted before the loop
    // cannot change.
    double fx = 0, fy = 0;
    first->QueryCoords(&fx, &fy);
    EXPECT_EQ(fx, x);
    EXPECT_EQ(fy, y);
    EXPECT_EQ(Text(text), firstName);
    EXPECT_GT(rows, 2u);
    EXPECT_GT(seen.size(), 2u) << "every row gave its own position";
}

// Rows 1 and 3 of the owners table have the same owner. They come as 1, 3 in both directions, so
// DESC turns the order of the owners but not that of the ids within a tie. The last search fetches
// only the name and sorts by pop, so a column can order the rows without being fetched.
TEST_F(Search, OrderByBreaksTiesByObjectId) {
    ComPtr<ITable> owners = OpenTable(ws_.Get(), "owners");
    EXPECT_EQ(Oids(owners.Get(), Filter(u"", u"*", u"ORDER BY owner ASC").Get()),
              (std::vector<LONG>{1, 3, 2}));
    EXPECT_EQ(Oids(owners.Get(), Filter(u"", u"*", u"ORDER BY \"owner\" DESC").Get()),
              (std::vector<LONG>{2, 1, 3}));
    EXPECT_EQ(Oids(owners.Get(), Filter(u"", u"*", u"ORDER BY share DESC, owner").Get()),
              (std::vector<LONG>{1, 3, 2}));
    EXPECT_EQ(Oids(places_.Get(), Filter(u"pop IS NOT NULL", u"name", u"ORDER BY pop DESC").Get()),
              (std::vector<LONG>{4, 2, 1, 5}));
}

// The message must name the one clause that is allowed, so that the caller learns what to write
// instead.
TEST_F(Search, APostfixClauseOtherThanOrderByIsRefused) {
    HRESULT hr = S_OK;
    Oids(places_.Get(), Filter(u"", u"*", u"LIMIT 1").Get(), &hr);
    EXPECT_TRUE(FAILED(hr));
    EXPECT_NE(LastError().find("ORDER BY"), std::string::npos);
}

// Each SQL-92 where clause, rewritten by the platform, selects the same rows as its SQLite
// equivalent run on the file directly.
struct WhereCase {
    // The first text goes through the platform, the second straight to SQLite. The expected ids
    // are written in ascending order, since the lists are compared by position.
    const char16_t* sql92;
    const char* sqlite;
    std::vector<LONG> expected;
};

// Takes the open table from the Search fixture and adds the parameter, which a fixture that is not
// itself parameterized gets through WithParamInterface.
class WhereClause : public Search, public testing::WithParamInterface<WhereCase> {};

// The result is compared twice: with ids written by hand and with SQLite's own answer. The first
// guards against a pair of clauses that are wrong in the same way.
TEST_P(WhereClause, SelectsTheRowsOfItsSqliteEquivalent) {
    const WhereCase& c = GetParam();
    HRESULT hr = S_OK;
    std::vector<LONG> got = Oids(places_.Get(), Filter(c.sql92).Get(), &hr);
    ASSERT_EQ(hr, S_OK) << LastError();
    EXPECT_EQ(got, c.expected);

    // A second, read-only connection to the sample, opened through GDAL directly, so that no part
    // of the workspace takes part in the comparison.
    GDALDatasetUniquePtr ds(
        GDALDataset::Open(SamplePath().c_str(), GDAL_OF_VECTOR | GDAL_OF_READONLY));
    ASSERT_TRUE(ds);
    const std::string sql =
        std::string("SELECT fid FROM places WHERE ") + c.sqlite + " ORDER BY fid";
    // The result layer belongs to the caller until it is given back with ReleaseResultSet, which
    // has to happen before the dataset closes. The features read from it are also the caller's to
    // destroy.
    OGRLayer* rs = ds->ExecuteSQL(sql.c_str(), nullptr, nullptr);
    ASSERT_TRUE(rs) << sql;
    std::vector<LONG> direct;
    while (OGRFeature* f = rs->GetNextFeature()) {
        direct.push_back(static_cast<LONG>(f->GetFID()));
        OGRFeature::DestroyFeature(f);
    }
    ds->ReleaseResultSet(rs);
    EXPECT_EQ(got, direct);
}

// Some cases sit on an edge. CHAR_LENGTH counts characters: row 4, 東京, has 2 although it takes 6
// bytes in UTF-8, so it is not longer than 5. TRUNCATE cuts and does not round: 87.88 to one place
// is 87.8, not 87.9. The timestamp equals the value in row 1, so >= must keep that row; SQLite
// compares such values as texts, where a blank sorts before the T between date and time. In the
// LIKE case the escaped % and _ stand for themselves and only the last % is a wildcard.
INSTANTIATE_TEST_SUITE_P(
    Forms, WhereClause,
    testing::Values(
        WhereCase{u"founded > date '1900-01-01'", "founded > '1900-01-01'", {1, 5}},
        WhereCase{u"updated >= timestamp '2020-01-02 10:11:12'",
                  "updated >= '2020-01-02T10:11:12'",
                  {1, 2}},
        WhereCase{u"updated < DATE '2020-01-01'", "updated < '2020-01-01'", {4, 5}},
        WhereCase{u"(CHAR_LENGTH(\"name\")>5)", "length(name) > 5", {1, 2, 3, 5}},
        WhereCase{u"CONCAT(\"name\",\"code\") = 'KrakówKRK'", "name || code = 'KrakówKRK'", {2}},
        WhereCase{u"POSITION('ar' IN \"name\") > 0", "instr(name, 'ar') > 0", {3}},
        WhereCase{u"SUBSTRING(\"name\" FROM 1 FOR 3) = 'Zür'", "substr(name, 1, 3) = 'Zür'", {1}},
        WhereCase{u"TRIM(BOTH ' ' FROM \"note\") = 'padded'", "trim(note) = 'padded'", {4}},
        WhereCase{u"TRIM(LEADING 'Z' FROM \"name\") = 'ürich'", "ltrim(name, 'Z') = 'ürich'", {1}},
        WhereCase{u"TRUNCATE(\"area_km\",1) = 87.8", "area_km >= 87.8 AND area_km < 87.9", {1}},
        WhereCase{u"TRUNCATE(\"area_km\",0) = 2194", "area_km >= 2194 AND area_km < 2195", {4}},
        WhereCase{u"(\"name\"='O''Hara')", "name = 'O''Hara'", {3}},
        WhereCase{u"\"name\" = '東京'", "name = '東京'", {4}},
        WhereCase{u"(\"note\" LIKE '100!%!_%' ESCAPE '!')", "note = '100%_sure'", {5}},
        WhereCase{u"(10 <= \"rank\" AND \"rank\" <= 20) OR (\"pop\" IS NULL)", "pop IS NULL", {3}},
        WhereCase{u"((\"pop\">100) And ( Not (\"name\" IS NULL)))", "pop > 100", {1, 2, 4}},
        WhereCase{u"\"code\" IN ('ZRH','NUL')", "code IN ('ZRH', 'NUL')", {1, 5}}));

TEST_F(Search, AWhereClauseTheDataSourceRejectsFailsTheSearchAndLogsItsMessage) {
    std::vector<std::string> logged;
    // The sink writes into a local vector, so it has to be taken off again before the vector goes
    // away. No ASSERT stands between the two SetSink calls, because one that failed would leave
    // the test with the sink still set.
    ServerLogger::SetSink(
        [&](int, const std::string&, int, const std::string& text) { logged.push_back(text); });
    HRESULT hr = S_OK;
    std::vector<LONG> rows = Oids(places_.Get(), Filter(u"nosuchcolumn = 1").Get(), &hr);
    ServerLogger::SetSink({});
    EXPECT_EQ(hr, GDB_E_INVALID_SQL);
    EXPECT_TRUE(rows.empty());
    // The caller's report gets no SQL and no storage name; the log keeps the data source's words.
    const std::string message = LastError();
    EXPECT_EQ(message, "The data source cannot run the query.");
    // The sink is already off when the second search runs, so this counts the message of the first
    // one only.
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_NE(logged[0].find("nosuchcolumn"), std::string::npos) << logged[0];
    EXPECT_NE(logged[0].find("[places]"), std::string::npos) << logged[0];

    // A second statement behind a semicolon makes the whole clause invalid, and nothing of it may
    // run.
    Oids(places_.Get(), Filter(u"pop > 1; DELETE FROM places").Get(), &hr);
    EXPECT_EQ(hr, GDB_E_INVALID_SQL);
    // Nothing was deleted.
    LONG count = 0;
    ASSERT_EQ(places_->RowCount(nullptr, &count), S_OK);
    EXPECT_EQ(count, 5);
}

TEST_F(Search, RowCountHonoursTheWhereClause) {
    LONG count = -1;
    // Rows 4 and 2 have more than 500000. Row 1 has 421878, and the missing value in row 3 meets
    // no comparison.
    ASSERT_EQ(places_->RowCount(Filter(u"pop > 500000").Get(), &count), S_OK);
    EXPECT_EQ(count, 2);
    ASSERT_EQ(places_->RowCount(nullptr, &count), S_OK);
    EXPECT_EQ(count, 5);
    ComPtr<IRow> none;
    // An object id that does not exist is no error: S_FALSE counts as success in a SUCCEEDED test,
    // so callers have to compare with S_OK.
    EXPECT_EQ(places_->GetRow(99, none.Put()), S_FALSE);
}

TEST_F(Search, TheValidatorAsksTheDataSource) {
    ComPtr<IQueryFilterValidator> validator;
    ASSERT_EQ(KwCreateInstance(CLSID_QueryFilterValidator, validator), S_OK);
    // Without a filter there is nothing to reject, so the validator agrees.
    EXPECT_EQ(validator->Validate(ws_.Get(), places_.Get(), nullptr, VARIANT_FALSE), S_OK);
    EXPECT_EQ(validator->Validate(ws_.Get(), places_.Get(),
                                  Filter(u"pop > 1", u"name", u"ORDER BY pop").Get(), VARIANT_TRUE),
              S_OK);
    EXPECT_EQ(validator->Validate(ws_.Get(), places_.Get(), Filter(u"pop >").Get(), VARIANT_FALSE),
              GDB_E_INVALID_SQL);
    EXPECT_FALSE(LastError().empty());
    // SQLite accepts == for equality, but standard SQL does not know it. The same clause is
    // refused with the last argument true and accepted with it false, so that argument asks for
    // the stricter check.
    EXPECT_EQ(
        validator->Validate(ws_.Get(), places_.Get(), Filter(u"pop == 1").Get(), VARIANT_TRUE),
        GDB_E_INVALID_SQL);
    EXPECT_EQ(
        validator->Validate(ws_.Get(), places_.Get(), Filter(u"pop == 1").Get(), VARIANT_FALSE),
        S_OK);
    // The validator looks at the field list as well as at the where clause and gives the same code
    // as a search with an unknown field.
    EXPECT_EQ(
        validator->Validate(ws_.Get(), places_.Get(), Filter(u"", u"zzz").Get(), VARIANT_FALSE),
        GDB_E_FIELD_NOT_FOUND);
}

}  // namespace

namespace {

using namespace gdb_test;

// A full scan reads the table's own layer; a second scan while it runs must not disturb it.
TEST(SearchCursors, TwoScansOfOneTableAtOnceEachReadEveryRow) {
    ComPtr<IWorkspace> ws = OpenSample();
    ComPtr<ITable> places = OpenTable(ws.Get(), "places");
    ComPtr<ICursor> outer;
    ASSERT_EQ(places->Search(nullptr, VARIANT_TRUE, outer.Put()), S_OK);
    ComPtr<IRow> row;
    std::vector<LONG> outerIds, innerIds;
    // The outer cursor is left standing on its first row, so the inner scan starts and ends while
    // the outer one is only partly read.
    ASSERT_EQ(outer->NextRow(row.Put()), S_OK);
    LONG oid = 0;
    row->get_OID(&oid);
    outerIds.push_back(oid);
    // This scan names a single field, while the outer one reads them all; neither its position nor
    // its choice of fields may carry over to the outer cursor.
    innerIds = Oids(places.Get(), Filter(u"", u"name").Get());
    while (outer->NextRow(row.Put()) == S_OK) {
        row->get_OID(&oid);
        outerIds.push_back(oid);
    }
    EXPECT_EQ(outerIds, (std::vector<LONG>{1, 2, 3, 4, 5}));
    EXPECT_EQ(innerIds, outerIds);
    // Once both are done, a scan starts from the first row again.
    outer.Reset();
    // The earlier cursor left off at the end of the table, and a new scan must not go on from
    // there.
    EXPECT_EQ(Oids(places.Get(), nullptr), outerIds);
}

}  // namespace

namespace {

TEST(SearchCursors, ACursorStopsWhenItsRequestRunsPastItsTimeLimit) {
    ComPtr<IWorkspace> ws = gdb_test::OpenSample();
    ComPtr<ITable> places = gdb_test::OpenTable(ws.Get(), "places");
    ComPtr<ICursor> cursor;
    ASSERT_EQ(places->Search(nullptr, VARIANT_TRUE, cursor.Put()), S_OK);
    // The limit is set after the search was opened, so it is the cursor that has to notice it.
    // Sleeping 20 ms against a limit of 1 ms makes sure that the time is over before the first row
    // is asked for.
    RequestDeadlineScope deadline(std::chrono::milliseconds(1));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ComPtr<IRow> row;
    HRESULT hr = S_OK;
    // Within the few rows between two clock reads.
    for (int i = 0; i < 16 && hr == S_OK; ++i) hr = cursor->NextRow(row.Put());
    // The loop also ends on S_FALSE. The table has five rows, so the stop has to come before the
    // sixth call reports the regular end.
    EXPECT_EQ(hr, E_REQUEST_DEADLINE);
    EXPECT_EQ(gdb_test::LastError(), "The request ran past its time limit.");
}

}  // namespace
