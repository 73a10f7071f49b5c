#include "gdb/gdal_drivers.h"

#include <gdal.h>
#include <sqlite3.h>

#include <mutex>

namespace {

// SQLite counts every allocation under one process-wide mutex unless told not to, and GeoPackage
// reads allocate for each statement: the workers queued on it. The counts feed only SQLite's
// memory statistics and soft heap limit, which nothing here uses. It must be said before SQLite
// starts, hence at load.
[[maybe_unused]] const int g_sqliteWithoutMemoryStatistics =
    sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);

}  // namespace

void EnsureGdalDrivers() {
    static std::once_flag registered;
    std::call_once(registered, [] { GDALAllRegister(); });
}
