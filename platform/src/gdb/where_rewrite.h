// The SQL-92 forms that SQLite (GeoPackage) lacks, rewritten into SQLite's own:
//   date 'YYYY-MM-DD'                    -> 'YYYY-MM-DD', the text form GeoPackage stores
//   date / timestamp with a time of day  -> 'YYYY-MM-DDTHH:MM:SS.SSSZ' in UTC (no zone: UTC);
//                                           a plain column compared with one is read as
//                                           strftime('%Y-%m-%dT%H:%M:%fZ', column), so that
//                                           values stored with any zone compare as instants
//   CHAR_LENGTH(a), CHARACTER_LENGTH(a)  -> LENGTH(a)
//   CONCAT(a, b, ...)                    -> (a || b || ...)
//   POSITION(a IN b)                     -> INSTR(b, a)
//   SUBSTRING(a FROM n [FOR m])          -> SUBSTR(a, n[, m])
//   TRIM([BOTH|LEADING|TRAILING] [c] FROM a) -> TRIM / LTRIM / RTRIM(a[, c])
//   TRUNCATE(x, n)                       -> (CAST((x) * 10^n AS INTEGER) / 10^n)
// PostgreSQL knows all of these but TRUNCATE; its rewrite (RewriteSql92ForPostgreSql) gives
//   date '...' / timestamp '...'         -> DATE 'YYYY-MM-DD' / TIMESTAMP 'YYYY-MM-DD HH:MM:SS.SSS'
//                                           (TIMESTAMP WITH TIME ZONE with a zone), validated
//   TRUNCATE(x, n)                       -> TRUNC(CAST((x) AS NUMERIC), n)
//   a bare column name of the table      -> the name double-quoted as the table spells it
//                                           (PostgreSQL folds bare names to lower case)
// Everything else passes unchanged, byte for byte; literals and quoted identifiers are never
// looked into.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace gdb {

// False with a message for text that cannot be tokenized (see TokenizeSql), a malformed use of
// one of the forms above or an invalid date literal.
bool RewriteSql92ForSqlite(std::string_view sql, std::string* out, std::string* error);
// columns: the table's column names, matched without case (may be null).
bool RewriteSql92ForPostgreSql(std::string_view sql, const std::vector<std::string>* columns,
                               std::string* out, std::string* error);

// The SQL a data source runs: its own (SQLite's, PostgreSQL's) or OGR's for the others.
enum class SqlDialect { Sqlite, PostgreSql, Ogr };

// The rewrite for a dialect; OGR's SQL gets the text unchanged once it tokenizes.
bool RewriteSql92(SqlDialect dialect, std::string_view sql, const std::vector<std::string>* columns,
                  std::string* out, std::string* error);

}  // namespace gdb
