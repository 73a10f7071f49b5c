// VornOSDir: folders of the operating system.
#pragma once

#include "core/string.h"

class VornOSDir {
  public:
    // The temporary folder: TMPDIR when set to an existing folder, else "/tmp"; no trailing '/'.
    static String GetTempPathW();
};
