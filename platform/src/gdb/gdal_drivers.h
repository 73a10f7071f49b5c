// GDAL's drivers, registered once for the whole process.
#pragma once

// Registration is not thread-safe, and worker threads open data sources at once.
void EnsureGdalDrivers();
