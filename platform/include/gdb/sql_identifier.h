// Identifiers written into the SQL of a data source (where clauses, ORDER BY, sub-queries).
#pragma once

#include <string>
#include <string_view>

// Appends the name as one delimited identifier: enclosed in double quotes, an inner double quote
// doubled. Every dialect the platform opens (SQLite, PostgreSQL, OGR SQL) delimits this way, and a
// delimited name is never read as a keyword ("order", "group") nor split at a blank or a quote.
void KwAppendSqlIdentifier(std::u16string_view name, std::u16string& out);
std::u16string KwSqlIdentifier(std::u16string_view name);

// The name a delimited identifier stands for; a text that is not one delimited identifier comes
// back unchanged.
std::u16string KwUndelimitSqlIdentifier(std::u16string_view text);
