// Error reporting of the geodatabase classes, and GDAL error capture.
#pragma once

#include <string>
#include <string_view>

#include "com/types.h"
#include "core/server_fault.h"

namespace gdb {

// Sets the calling thread's error info (source "Geodatabase") and returns hr.
HRESULT ReportError(HRESULT hr, REFIID iid, std::string_view utf8Text);

// A failure of the data source itself: the caller's text goes into the error info, which reaches
// the client; the data source's own words (its SQL, table and column names) go to the server log
// only, with the storage name they concern.
HRESULT ReportDataSourceFailure(HRESULT hr, REFIID iid, std::string_view publicText,
                                std::string_view storageName, std::string_view detail);

// Whether a database's message says another writer stood in the way: SQLite's busy database,
// PostgreSQL's serialization failure, deadlock or lock time-out. Such writes may succeed again.
bool IsWriteConflict(std::string_view message);
// Whether a message says a statement met another connection's change of the schema.
bool IsSchemaChange(std::string_view message);
// Whether a message says the database connection is gone or the database cannot be reached.
bool IsConnectionLost(std::string_view message);
// The server's fault a database or system message tells of: a write conflict or an unreachable
// database may pass (503), a full disk or damaged file will not (500); None for the others (a
// wrong query, a missing table), which are the request's.
ServerFault ServerFaultOf(std::string_view message);

// Captures GDAL errors raised while it lives instead of printing them; Message() is the last one.
class GdalErrorScope {
  public:
    GdalErrorScope();
    ~GdalErrorScope();
    GdalErrorScope(const GdalErrorScope&) = delete;
    GdalErrorScope& operator=(const GdalErrorScope&) = delete;
    bool HasError() const { return !message_.empty(); }
    const std::string& Message() const { return message_; }
    void Clear() { message_.clear(); }

    // Called by the GDAL handler with the error class (CE_Failure and above are kept).
    void Record(int eclass, const char* message);

  private:
    std::string message_;
};

}  // namespace gdb
