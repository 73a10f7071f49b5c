// The row-locks table of a versioned workspace: a table of the data source that the platform
// keeps out of the published datasets, read by searches and written by an insert cursor.
#pragma once

#include <string>
#include <vector>

#include "com/types.h"
#include "com/variant.h"
#include "gdb/table.h"

namespace gdb {

class OgrWorkspace;

inline constexpr char kRowLocksTableName[] = "ostrel_row_locks";

// The table's statements, for the workspace's SQL dialect.
std::string RowLocksCreateSql(bool sqlite);
std::string RowLocksIndexSql();
// Its column names, as the table spells them.
std::vector<std::string> RowLocksColumnNames();

// The table as ITable (with ITableInsert); the workspace must hold it already.
HRESULT OpenRowLocksTable(OgrWorkspace* workspace, ITable** out);

// Dates of the table: UTC texts "YYYY-MM-DD HH:MM:SS.SSS", which sort as the dates do.
std::string DateToLockText(DATE date);
bool DateFromLockText(const std::string& text, DATE* out);

}  // namespace gdb
