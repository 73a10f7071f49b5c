// Writing the rows of a table or feature class: new rows through ITableInsert
// (versioned_workspace.h), changed and deleted rows through ITableWrite. Inside an edit session
// every write belongs to the session's transaction.
#pragma once

#include "com/types.h"
#include "gdb/cursor.h"
#include "gdb/query_filter.h"

// Rows selected for rewriting. Each row handed out may be changed with put_Value (a value the
// field cannot hold fails with E_INVALIDARG and error info) and written back with UpdateRow;
// only the values put are written, the others stay as they are stored.
struct IUpdateCursor : IUnknown {
    KW_IID("4B1C8D22-6E0A-4F3B-9A57-2C8E71D0F5A3");
    // S_OK and the next row; S_FALSE and null at the end.
    virtual HRESULT NextRow(IRow** out) = 0;
    virtual HRESULT UpdateRow(IRow* row) = 0;
};

struct ITableWrite : IUnknown {
    KW_IID("7D5E3F90-1B2C-4A68-8E4D-9F06A3B7C152");
    // The rows that filter selects (null: every row), for rewriting.
    virtual HRESULT Update(IQueryFilter* filter, IUpdateCursor** out) = 0;
    // Deletes the rows that filter selects (null: every row) and gives their number.
    virtual HRESULT DeleteSearchedRows(IQueryFilter* filter, LONG* deleted) = 0;
};
