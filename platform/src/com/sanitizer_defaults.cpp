// Leak-check suppressions for sanitizer builds: third-party libraries keep process-lifetime
// caches (drivers, PROJ contexts, GEOS handles, curl and libxml2 globals) that they never free.
// Our own code is never suppressed.
#if defined(__SANITIZE_ADDRESS__)
extern "C" __attribute__((visibility("default"), used)) const char* __lsan_default_suppressions() {
    return "leak:libgdal.so\n"
           "leak:libproj.so\n"
           "leak:libgeos\n"
           "leak:libsqlite3.so\n"
           "leak:libcurl.so\n"
           "leak:libgnutls.so\n"
           "leak:libp11-kit.so\n"
           "leak:libspatialite.so\n";
}
#endif
