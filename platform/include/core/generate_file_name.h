// GenerateFileName: a new unused file path in a folder.
#pragma once

#include "core/string.h"

// folder + "/" + prefix + 32 hexadecimal digits of a new GUID + extension (with or without its
// '.'), a name that does not exist yet. Nothing is created. The prefix and extension are fixed
// texts of the caller: empty result when either holds a separator, "..", or a NUL, or when the
// folder is empty.
String GenerateFileName(std::u16string_view folder, std::u16string_view prefix,
                        std::u16string_view extension);
