// Connection texts of server databases ("PG:host=... dbname=..." in libpq's keyword form or as a
// postgresql:// URI), as opposed to the paths of file data sources.
#pragma once

#include <string>
#include <string_view>

// Whether the text names a PostgreSQL database rather than a file.
bool KwIsDatabaseConnection(std::string_view connection);

// The text with the value of every password in it (password=..., a URI's user:password@) replaced
// by "*****", for anything that shows or logs a connection or a message about one.
std::string KwMaskPasswords(std::string_view text);

// A short name for the database a connection opens: its dbname, else its service, else "postgres".
std::string KwDatabaseConnectionName(std::string_view connection);
