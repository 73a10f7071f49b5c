// QueryFilterValidator: whether a filter can run, decided by the data source itself.
#include <cstdlib>
#include <cstring>

#include "com/kw_object.h"
#include "gdb/gdb_error.h"
#include "gdb/ogr_table.h"
#include "gdb/ogr_workspace.h"
#include "gdb/query_filter.h"
#include "gdb/search_plan.h"
#include "gdb/sql_tokens.h"

#include <ogrsf_frmts.h>

namespace GdbCoreUtil {
// Only the exact spellings "true", "TRUE" and "1" turn enforcement on; "True" or an unset variable
// gives false. The environment is read again on each call.
HRESULT EnforceSQL92Validation(bool* enforce) {
    if (!enforce) return E_POINTER;
    const char* v = std::getenv("OSTREL_ENFORCE_SQL92");
    *enforce = v && (std::strcmp(v, "true") == 0 || std::strcmp(v, "TRUE") == 0 ||
                     std::strcmp(v, "1") == 0);
    return S_OK;
}
}  // namespace GdbCoreUtil

namespace gdb {

namespace {

// Forms a where clause may not use when SQL-92 is enforced: SQLite's own operators and
// pattern matchers.
HRESULT CheckSql92(std::u16string_view where) {
    // The tokens hold offsets into this UTF-8 copy, not text of their own, so it has to stay alive
    // and unchanged while they are examined.
    const std::string text = Utf16ToUtf8(where);
    std::vector<SqlToken> tokens;
    std::string error;
    if (!TokenizeSql(text, &tokens, &error))
        return ReportError(GDB_E_INVALID_SQL, IidOf<IQueryFilterValidator>(), error);
    for (const SqlToken& t : tokens) {
        std::string_view s(text.data() + t.begin, t.end - t.begin);
        // Asking for punctuation tokens means that the same characters inside a token of another
        // kind are not refused. The first offending token ends the check and is quoted in the
        // message.
        if ((t.kind == SqlToken::Punct && (s == "==" || s == "!=")) || IsKeyword(text, t, "GLOB") ||
            IsKeyword(text, t, "REGEXP") || IsKeyword(text, t, "MATCH"))
            return ReportError(
                GDB_E_INVALID_SQL, IidOf<IQueryFilterValidator>(),
                "The where clause uses '" + std::string(s) + "', which is not SQL-92.");
    }
    return S_OK;
}

class QueryFilterValidator final : public KwObject<IQueryFilterValidator> {
  public:
    // The checks run from cheap to costly: arguments, workspace type, SQL-92 forms, then a trial
    // run at the data source. A null filter passes before the table is even looked at, so two null
    // arguments give S_OK.
    HRESULT Validate(IUnknown*, ITable* table, IQueryFilter* filter,
                     VARIANT_BOOL enforceSql92) override {
        if (!filter) return S_OK;
        if (!table) return E_INVALIDARG;
        // Only the platform's own tables can be checked against their data source.
        ComPtr<IDataset> dataset = ComPtr<ITable>(table).As<IDataset>();
        ComPtr<IWorkspace> ws;
        if (!dataset || FAILED(dataset->get_Workspace(ws.Put())) || !ws) return S_OK;
        // A table of another kind of workspace passes unchecked with S_OK, so success does not
        // prove that its filter was tried.
        auto* ogrWs = dynamic_cast<OgrWorkspace*>(ws.Get());
        if (!ogrWs) return S_OK;
        BString name;
        dataset->get_Name(name.Put());
        ComPtr<OgrTable> ogrTable;
        // The plan builder needs an OgrTable, while the caller's table is known only by its
        // interface; the table is therefore opened by name through its workspace.
        HRESULT hr = ogrWs->OpenShared(name.View(), ogrTable);
        if (FAILED(hr)) return hr;
        // This runs before the plan is built because the data source itself may accept these forms
        // and would not report them.
        if (enforceSql92) {
            BString where;
            filter->get_WhereClause(where.Put());
            hr = CheckSql92(where.View());
            if (FAILED(hr)) return hr;
        }
        SearchPlan plan;
        hr = BuildSearchPlan(*ogrTable, filter, false, plan);
        if (FAILED(hr)) return hr;
        // The data source parses and plans the statement without reading a row.
        if (!plan.dialect) plan.sql += " LIMIT 0";
        if (HRESULT hr2 = ogrTable->Workspace()->EnsureConnected(); FAILED(hr2)) return hr2;
        // The scope is opened just before the statement so that the message used below belongs to
        // this run.
        GdalErrorScope errors;
        OGRLayer* rs = ogrTable->Workspace()->ExecuteReadSql(plan.sql, plan.dialect, errors);
        if (!rs) ogrTable->Workspace()->NoteFailure(errors.Message());
        if (!rs)
            return ReportDataSourceFailure(GDB_E_INVALID_SQL, IidOf<IQueryFilterValidator>(),
                                           "The data source cannot run the filter.",
                                           ogrTable->LayerName(),
                                           errors.Message() + " (" + plan.sql + ")");
        // A result set belongs to the dataset that produced it and has to be handed back there,
        // even though no row was read.
        ogrTable->Workspace()->Dataset()->ReleaseResultSet(rs);
        return S_OK;
    }
};

}  // namespace

KW_PLATFORM_CLASS(QueryFilterValidator, CLSID_QueryFilterValidator,
                  u"vornPlatform.QueryFilterValidator");

}  // namespace gdb
