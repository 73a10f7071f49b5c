/*
 * Gives the TMPDIR directory, or /tmp if that is unset or no directory, without trailing slashes
 * except for "/" itself.
 */
#include "core/os_dir.h"

#include <cstdlib>

#include "core/file.h"

String VornOSDir::GetTempPathW() {
    const char* e = std::getenv("TMPDIR");
    String dir = e && *e ? String::FromUtf8(e) : String();
    if (dir.IsEmpty() || !File::IsDirectory(dir.View())) dir = String(u"/tmp");
    while (dir.Length() > 1 && dir[dir.Length() - 1] == u'/') dir = dir.Left(dir.Length() - 1);
    return dir;
}
