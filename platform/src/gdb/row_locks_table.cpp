/*
 * Presents the SQL table of row locks as an ordinary table with search, count and insert. Search
 * turns the filter into a SELECT and reads the whole result into rows held in memory, which its
 * cursor then hands out. Inserting goes the other way: a row buffer converts the values to the
 * column types, and the insert cursor writes them as one INSERT statement. The column list is
 * shared by all of these, and its order is the field index everywhere. Dates are stored as text,
 * so the two conversion functions at the end must agree on one format.
 */
#include "gdb/row_locks_table.h"

#include <cmath>
#include <cstdio>
#include <vector>

#include "com/kw_object.h"
#include "core/bstring.h"
#include "core/variant.h"
#include "gdb/field_descriptor.h"
#include "gdb/gdb_error.h"
#include "gdb/query_filter.h"
#include "gdb/ogr_workspace.h"
#include "gdb/versioned_workspace.h"

#include <ogrsf_frmts.h>

namespace gdb {

namespace {

constexpr const OLECHAR kOidField[] = u"OBJECTID";

// The table's fields by index: the object id, then the five lock columns.
struct Column {
    const OLECHAR* name;
    LONG type;
};
// The position here is the field index seen by callers, and the loops below start at 1 on the
// assumption that the object id comes first. A new column also has to be added to
// RowLocksCreateSql, which spells out its columns by hand.
constexpr Column kColumns[] = {
    {kOidField, fieldTypeOID},
    {c_fnRltLockID, fieldTypeString},
    {c_fnRltObjectClassID, fieldTypeInteger},
    {c_fnRltRowID, fieldTypeInteger},
    {c_fnRtlIssueDate, fieldTypeDate},
    {c_fnRtlExpirationDate, fieldTypeDate},
};
constexpr LONG kColumnCount = static_cast<LONG>(sizeof kColumns / sizeof kColumns[0]);

std::string Quoted(const OLECHAR* name) {
    return QuoteIdentifier(Utf16ToUtf8(name));
}

// Makes an SQL string literal by doubling each single quote, so that it's becomes 'it''s' and the
// quote cannot end the literal early.
std::string Literal(std::string_view text) {
    std::string q = "'";
    for (char c : text) {
        if (c == '\'') q += '\'';
        q += c;
    }
    q += '\'';
    return q;
}

ComPtr<FieldDescriptorList> MakeFields() {
    ComPtr<FieldDescriptorList> list =
        ComPtr<FieldDescriptorList>::Adopt(new FieldDescriptorList());
    // The fields are added in the order of kColumns, so the index that Find returns can be used
    // directly with that array.
    for (const Column& c : kColumns) {
        ComPtr<FieldDescriptor> f = ComPtr<FieldDescriptor>::Adopt(new FieldDescriptor());
        f->put_Name(BString(c.name).Get());
        f->put_Type(c.type);
        f->put_IsNullable(VARIANT_FALSE);
        f->put_Editable(c.type == fieldTypeOID ? VARIANT_FALSE : VARIANT_TRUE);
        list->AddField(f.Get());
    }
    return list;
}

// A row as it was when the search read it. It keeps its table and field list alive, so it may
// outlive the cursor that delivered it.
class LockRow final : public KwObject<IRow> {
  public:
    LockRow(ITable* table, IFields* fields)
        : table_(table), fields_(fields), values_(kColumnCount) {}
    HRESULT get_Fields(IFields** out) override { return fields_.CopyTo(out); }
    HRESULT get_Value(LONG index, VARIANT* out) override {
        if (!out) return E_POINTER;
        if (index < 0 || index >= kColumnCount) return E_INVALIDARG;
        return VariantCopy(out, &values_[static_cast<size_t>(index)]);
    }
    // Gives -1 as long as the first value is not a 32-bit integer; Search fills that value for
    // each row it builds.
    HRESULT get_OID(LONG* out) override {
        if (!out) return E_POINTER;
        *out = values_[0].vt == VT_I4 ? values_[0].lVal : -1;
        return S_OK;
    }
    HRESULT put_Value(LONG, const VARIANT&) override { return E_NOTIMPL; }
    HRESULT get_HasOID(VARIANT_BOOL* out) override {
        if (!out) return E_POINTER;
        *out = VARIANT_TRUE;
        return S_OK;
    }
    HRESULT get_Table(ITable** out) override { return table_.CopyTo(out); }
    std::vector<Variant>& Values() { return values_; }

  protected:
    void* FindInterface(REFIID iid) override {
        // IRecord is a base of IRow and not in the KwObject list, so it is answered here.
        if (iid == IidOf<IRecord>()) return static_cast<IRecord*>(this);
        return KwObject::FindInterface(iid);
    }

  private:
    ComPtr<ITable> table_;
    ComPtr<IFields> fields_;
    std::vector<Variant> values_;
};

// Works on rows already read, so it needs no open result set, and locks added or removed after the
// search do not show in it.
class LockCursor final : public KwObject<ICursor> {
  public:
    LockCursor(IFields* fields, std::vector<ComPtr<LockRow>> rows)
        : fields_(fields), rows_(std::move(rows)) {}
    HRESULT get_Fields(IFields** out) override { return fields_.CopyTo(out); }
    HRESULT FindField(BSTR name, LONG* index) override { return fields_->FindField(name, index); }
    HRESULT NextRow(IRow** out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        // Each row's reference is passed to the caller and its slot in the vector is emptied, so a
        // row is delivered once and the cursor cannot be rewound. S_FALSE with a null row marks
        // the end.
        if (next_ >= rows_.size()) return S_FALSE;
        *out = static_cast<IRow*>(rows_[next_++].Detach());
        return S_OK;
    }

  private:
    ComPtr<IFields> fields_;
    std::vector<ComPtr<LockRow>> rows_;
    size_t next_ = 0;
};

class LockRowBuffer final : public KwObject<IRowBuffer> {
  public:
    explicit LockRowBuffer(IFields* fields) : fields_(fields), values_(kColumnCount) {}
    HRESULT get_Fields(IFields** out) override { return fields_.CopyTo(out); }
    HRESULT get_Value(LONG index, VARIANT* out) override {
        if (!out) return E_POINTER;
        if (index < 0 || index >= kColumnCount) return E_INVALIDARG;
        return VariantCopy(out, &values_[static_cast<size_t>(index)]);
    }
    HRESULT put_Value(LONG index, const VARIANT& value) override {
        // Index 0 is refused along with those out of range: the database assigns the object id.
        if (index <= 0 || index >= kColumnCount) return E_INVALIDARG;
        const LONG type = kColumns[index].type;
        Variant converted;
        // Each value is converted to the single variant type that InsertRow expects for its
        // column. The text "42" put into an integer column is kept as the VT_I4 value 42.
        const VARTYPE wanted = type == fieldTypeString ? VT_BSTR
                               : type == fieldTypeDate ? VT_DATE
                                                       : VT_I4;
        // Null is handled before the conversion and empties the slot, which InsertRow later writes
        // as NULL.
        if (value.vt == VT_NULL || value.vt == VT_EMPTY) {
            values_[static_cast<size_t>(index)].Clear();
            return S_OK;
        }
        if (FAILED(VariantChangeType(converted.Put(), &value, 0, wanted)))
            return ReportError(
                E_INVALIDARG, IidOf<IRowBuffer>(),
                "The value does not fit the field " + Utf16ToUtf8(kColumns[index].name) + ".");
        // Reached only after a successful conversion, so a refused value leaves the earlier one in
        // place.
        values_[static_cast<size_t>(index)] = std::move(converted);
        return S_OK;
    }
    const std::vector<Variant>& Values() const { return values_; }

  private:
    ComPtr<IFields> fields_;
    std::vector<Variant> values_;
};

class LockInsertCursor final : public KwObject<IInsertCursor> {
  public:
    explicit LockInsertCursor(OgrWorkspace* ws) : workspace_(ws) {}
    HRESULT InsertRow(IRowBuffer* buffer, VARIANT* oid) override;
    // InsertRow runs its statement at once, so nothing is ever waiting here.
    HRESULT Flush() override { return S_OK; }

  private:
    ComPtr<OgrWorkspace> workspace_;
};

class RowLocksTable final : public KwObject<ITable, ITableInsert> {
  public:
    explicit RowLocksTable(OgrWorkspace* ws) : workspace_(ws), fields_(MakeFields()) {}

    // An unknown name is reported through a negative index, not through the return code.
    HRESULT FindField(BSTR name, LONG* index) override {
        if (!index) return E_POINTER;
        *index = fields_->Find(BstrView(name));
        return S_OK;
    }
    HRESULT get_Fields(IFields** out) override {
        if (!out) return E_POINTER;
        *out = static_cast<IFields*>(static_cast<IFieldsEdit*>(fields_.Get()));
        (*out)->AddRef();
        return S_OK;
    }
    HRESULT get_HasOID(VARIANT_BOOL* out) override {
        if (!out) return E_POINTER;
        *out = VARIANT_TRUE;
        return S_OK;
    }
    HRESULT get_OIDFieldName(BSTR* out) override {
        if (!out) return E_POINTER;
        *out = SysAllocString(kOidField);
        return S_OK;
    }
    HRESULT Search(IQueryFilter* filter, VARIANT_BOOL, ICursor** out) override;
    HRESULT RowCount(IQueryFilter* filter, LONG* out) override;
    HRESULT GetRow(LONG, IRow** out) override {
        if (out) *out = nullptr;
        return E_NOTIMPL;
    }
    HRESULT Insert(VARIANT_BOOL, IInsertCursor** out) override {
        if (!out) return E_POINTER;
        *out = new LockInsertCursor(workspace_.Get());
        return S_OK;
    }
    HRESULT CreateRowBuffer(IRowBuffer** out) override {
        if (!out) return E_POINTER;
        *out = new LockRowBuffer(static_cast<IFieldsEdit*>(fields_.Get()));
        return S_OK;
    }

  protected:
    void* FindInterface(REFIID iid) override {
        if (iid == IidOf<IClass>()) return static_cast<IClass*>(static_cast<ITable*>(this));
        return KwObject::FindInterface(iid);
    }

  private:
    // The fetched columns of a sub-field list ("*" or empty: all); false for an unknown name.
    bool Fetched(IQueryFilter* filter, std::vector<char>* fetched, std::string* bad) const;
    HRESULT WhereOf(IQueryFilter* filter, std::string* where) const;

    ComPtr<OgrWorkspace> workspace_;
    ComPtr<FieldDescriptorList> fields_;
};

bool RowLocksTable::Fetched(IQueryFilter* filter, std::vector<char>* fetched,
                            std::string* bad) const {
    // One flag for each entry of kColumns. The object id is set whatever the list says, because
    // each row needs it for get_OID.
    fetched->assign(kColumnCount, 0);
    (*fetched)[0] = 1;
    BString subFields;
    if (filter) filter->get_SubFields(subFields.Put());
    std::u16string text(subFields.View());
    size_t start = 0;
    bool any = false;
    while (start <= text.size()) {
        size_t comma = text.find(u',', start);
        if (comma == std::u16string::npos) comma = text.size();
        std::u16string item = text.substr(start, comma - start);
        while (!item.empty() && item.front() == u' ') item.erase(0, 1);
        while (!item.empty() && item.back() == u' ') item.pop_back();
        // A "*" anywhere in the list selects all columns, but the loop goes on, so an unknown name
        // after it is still refused.
        if (item == u"*") {
            fetched->assign(kColumnCount, 1);
            any = true;
        } else if (!item.empty()) {
            const LONG i = fields_->Find(item);
            if (i < 0) {
                *bad = Utf16ToUtf8(item);
                return false;
            }
            (*fetched)[static_cast<size_t>(i)] = 1;
            any = true;
        }
        start = comma + 1;
    }
    // A list with nothing but blanks and commas, such as " , ", counts as empty and selects
    // everything.
    if (!any) fetched->assign(kColumnCount, 1);
    return true;
}

// Leaves an empty string when there is no filter, which the callers take as no WHERE at all. On an
// error the text is cleared, so no half-rewritten condition is left behind.
HRESULT RowLocksTable::WhereOf(IQueryFilter* filter, std::string* where) const {
    where->clear();
    if (!filter) return S_OK;
    BString text;
    filter->get_WhereClause(text.Put());
    const std::string utf8 = Utf16ToUtf8(text.View());
    // The table's own column names, as PostgreSQL needs them spelled.
    const std::vector<std::string> columns = RowLocksColumnNames();
    std::string error;
    if (!RewriteSql92(workspace_->Dialect(), utf8, &columns, where, &error)) {
        where->clear();
        return ReportError(GDB_E_INVALID_SQL, IidOf<ITable>(), error);
    }
    return S_OK;
}

// Only the sub-fields and the where clause of the filter are consulted here. Both are checked
// before any SQL is run, so an unknown field gets its own error code instead of a message from the
// database.
HRESULT RowLocksTable::Search(IQueryFilter* filter, VARIANT_BOOL, ICursor** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    std::vector<char> fetched;
    std::string bad;
    if (!Fetched(filter, &fetched, &bad))
        return ReportError(
            GDB_E_FIELD_NOT_FOUND, IidOf<ITable>(),
            "The field '" + bad + "' does not exist in table '" + kRowLocksTableName + "'.");
    std::string where;
    if (HRESULT hr = WhereOf(filter, &where); FAILED(hr)) return hr;
    // The object id goes through an expression so that no driver takes it for its own key.
    std::string sql = "SELECT CAST(" + Quoted(kOidField) + " AS INTEGER) AS ostrel_oid";
    // Columns are selected in the order of kColumns, and the reading loop below depends on that
    // order.
    for (LONG i = 1; i < kColumnCount; ++i)
        if (fetched[static_cast<size_t>(i)]) sql += ", " + Quoted(kColumns[i].name);
    sql += " FROM " + QuoteIdentifier(kRowLocksTableName);
    if (!where.empty()) sql += " WHERE (" + where + ")";

    GdalErrorScope errors;
    GDALDataset* ds = workspace_->Dataset();
    OGRLayer* result = ds->ExecuteSQL(sql.c_str(), nullptr, nullptr);
    // An error may be raised even though a result came back; the result then still has to be
    // released before leaving.
    if (!result || errors.HasError()) {
        if (result) ds->ReleaseResultSet(result);
        return ReportError(GDB_E_INVALID_SQL, IidOf<ITable>(),
                           "The row-locks table cannot be searched: " + errors.Message());
    }
    std::vector<ComPtr<LockRow>> rows;
    IFields* fields = static_cast<IFieldsEdit*>(fields_.Get());
    while (OGRFeature* f = result->GetNextFeature()) {
        ComPtr<LockRow> row = ComPtr<LockRow>::Adopt(new LockRow(this, fields));
        // Counts the columns of the result, while i counts those of the table. If only column 3
        // was asked for, result column 0 is the object id and result column 1 goes to value 3.
        int at = 0;
        row->Values()[0] = Variant(static_cast<LONG>(f->GetFieldAsInteger64(at++)));
        for (LONG i = 1; i < kColumnCount; ++i) {
            // A column that was not fetched keeps its empty variant, whereas a stored null becomes
            // VT_NULL, so the two can be told apart.
            if (!fetched[static_cast<size_t>(i)]) continue;
            Variant& v = row->Values()[static_cast<size_t>(i)];
            const int field = at++;
            if (!f->IsFieldSetAndNotNull(field)) {
                v.vt = VT_NULL;
                continue;
            }
            switch (kColumns[i].type) {
                case fieldTypeString:
                    v = Variant(std::u16string_view(Utf8ToUtf16(f->GetFieldAsString(field))));
                    break;
                case fieldTypeDate: {
                    DATE d = 0;
                    // Text that cannot be read as a date gives a null value and does not end the
                    // search.
                    if (DateFromLockText(f->GetFieldAsString(field), &d)) {
                        v.vt = VT_DATE;
                        v.date = d;
                    } else {
                        v.vt = VT_NULL;
                    }
                    break;
                }
                default:
                    v = Variant(static_cast<LONG>(f->GetFieldAsInteger64(field)));
            }
        }
        // GetNextFeature passes ownership to the caller, so each feature is destroyed here once
        // its values have been copied out.
        OGRFeature::DestroyFeature(f);
        rows.push_back(std::move(row));
    }
    // A null feature ends the loop both at the last row and on a read failure; only the error
    // scope tells them apart. It is read before the release, which could raise errors of its own.
    const bool failed = errors.HasError();
    ds->ReleaseResultSet(result);
    if (failed)
        return ReportError(E_FAIL, IidOf<ITable>(),
                           "The row-locks table cannot be read: " + errors.Message());
    *out = new LockCursor(fields, std::move(rows));
    return S_OK;
}

// Counts in the database without fetching rows. The sub-field list plays no part, so an unknown
// name in it goes unnoticed here, unlike in Search.
HRESULT RowLocksTable::RowCount(IQueryFilter* filter, LONG* out) {
    if (!out) return E_POINTER;
    *out = 0;
    std::string where;
    if (HRESULT hr = WhereOf(filter, &where); FAILED(hr)) return hr;
    std::string sql = "SELECT COUNT(*) FROM " + QuoteIdentifier(kRowLocksTableName);
    if (!where.empty()) sql += " WHERE (" + where + ")";
    std::string value, error;
    if (!workspace_->QueryText(sql, &value, &error))
        return ReportError(GDB_E_INVALID_SQL, IidOf<ITable>(),
                           "The row-locks table cannot be counted: " + error);
    *out = static_cast<LONG>(std::atol(value.c_str()));
    return S_OK;
}

// Writes one row immediately. If oid is given, it is only initialised to empty and does not
// receive the new id.
HRESULT LockInsertCursor::InsertRow(IRowBuffer* buffer, VARIANT* oid) {
    if (!buffer) return E_POINTER;
    if (oid) VariantInit(oid);
    std::string columns, values;
    // The object id is left out of the column list so that the primary key supplies it.
    for (LONG i = 1; i < kColumnCount; ++i) {
        Variant v;
        buffer->get_Value(i, v.Put());
        if (!columns.empty()) {
            columns += ", ";
            values += ", ";
        }
        columns += Quoted(kColumns[i].name);
        // The variant type decides the form of the value: text and dates become quoted literals,
        // integers go in bare, and anything else is written as NULL. The lock columns are created
        // NOT NULL, so the database refuses a row with a value that was not set.
        if (v.vt == VT_BSTR)
            values += Literal(BstrToUtf8(v.bstrVal));
        else if (v.vt == VT_DATE)
            values += Literal(DateToLockText(v.date));
        else if (v.vt == VT_I4)
            values += std::to_string(v.lVal);
        else
            values += "NULL";
    }
    const std::string sql = "INSERT INTO " + QuoteIdentifier(kRowLocksTableName) + " (" + columns +
                            ") VALUES (" + values + ")";
    std::string error;
    if (!workspace_->RunStatement(sql, &error))
        return ReportError(E_FAIL, IidOf<IInsertCursor>(),
                           "The row-locks table refused the row: " + error);
    return S_OK;
}

}  // namespace

// The two variants differ only in how the key numbers itself. The UNIQUE pair of object class and
// row allows one entry per row, so of two competing inserts the database accepts one and InsertRow
// fails for the other. The 23 characters for dates are the exact length of a text such as
// "2024-03-05 07:08:09.010".
std::string RowLocksCreateSql(bool sqlite) {
    const std::string oid = sqlite ? " INTEGER PRIMARY KEY" : " SERIAL PRIMARY KEY";
    return "CREATE TABLE " + QuoteIdentifier(kRowLocksTableName) + " (" + Quoted(kOidField) + oid +
           ", " + Quoted(c_fnRltLockID) + " VARCHAR(64) NOT NULL, " + Quoted(c_fnRltObjectClassID) +
           " INTEGER NOT NULL, " + Quoted(c_fnRltRowID) + " INTEGER NOT NULL, " +
           Quoted(c_fnRtlIssueDate) + " VARCHAR(23) NOT NULL, " + Quoted(c_fnRtlExpirationDate) +
           " VARCHAR(23) NOT NULL, UNIQUE (" + Quoted(c_fnRltObjectClassID) + ", " +
           Quoted(c_fnRltRowID) + "))";
}

// WhereOf passes these to the SQL rewriter so that names in a where clause get the spelling used
// when the table was created.
std::vector<std::string> RowLocksColumnNames() {
    std::vector<std::string> names;
    for (const Column& c : kColumns) names.push_back(Utf16ToUtf8(c.name));
    return names;
}

// The UNIQUE pair in the table definition gives no help when looking up rows by lock id, so that
// column gets an index of its own.
std::string RowLocksIndexSql() {
    return "CREATE INDEX " + QuoteIdentifier(std::string(kRowLocksTableName) + "_lockid") + " ON " +
           QuoteIdentifier(kRowLocksTableName) + " (" + Quoted(c_fnRltLockID) + ")";
}

HRESULT OpenRowLocksTable(OgrWorkspace* workspace, ITable** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    BString name;
    // The workspace is asked for its locks table first, and a failure there is returned before any
    // object is created. The workspace must not be null; the name it returns is not used further.
    HRESULT hr = workspace->OpenLocksTable(static_cast<IWorkspace*>(workspace), name.Put());
    if (FAILED(hr)) return hr;
    *out = static_cast<ITable*>(new RowLocksTable(workspace));
    return S_OK;
}

// Every part is padded with zeros to a fixed width, so for four-digit years comparing two texts
// gives the same order as comparing the times. A date that cannot be split into parts gives an
// empty string.
std::string DateToLockText(DATE date) {
    KwDateTime t{};
    if (!KwDateToParts(date, &t)) return {};
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d.%03d", t.year, t.month, t.day,
                  t.hour, t.minute, t.second, t.millisecond);
    return buf;
}

bool DateFromLockText(const std::string& text, DATE* out) {
    KwDateTime t{};
    double seconds = 0;
    // All six numbers are required, but the fraction is optional because the seconds are read as
    // one floating-point number: "09.010" gives 9.01, and "09" gives 9.
    if (std::sscanf(text.c_str(), "%d-%d-%d %d:%d:%lf", &t.year, &t.month, &t.day, &t.hour,
                    &t.minute, &seconds) != 6)
        return false;
    t.second = static_cast<int>(seconds);
    // Rounding matters because 9.01 - 9 is slightly less than 0.01 in binary; cutting off would
    // give 9 ms instead of 10.
    t.millisecond = static_cast<int>(std::lround((seconds - t.second) * 1000.0));
    // A fraction such as .9996 rounds to 1000, which is no valid millisecond count. It is held at
    // 999 so that nothing has to be carried into the seconds and beyond.
    if (t.millisecond >= 1000) t.millisecond = 999;
    return KwDateFromParts(t, out);
}

}  // namespace gdb
