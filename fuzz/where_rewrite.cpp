// The platform's SQL-92 to SQLite rewrite of where clauses.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "gdb/where_rewrite.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string out, error;
    const std::string_view sql(reinterpret_cast<const char*>(data), size);
    gdb::RewriteSql92ForSqlite(sql, &out, &error);
    return 0;
}
