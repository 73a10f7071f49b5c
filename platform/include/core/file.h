// File: whole-file helpers over native paths (UTF-16 texts, UTF-8 on the file system).
#pragma once

#include <cstdint>
#include <string>

#include "core/string.h"

namespace File {
bool Exists(std::u16string_view path);
bool IsDirectory(std::u16string_view path);
// Size in bytes, -1 when there is no such file.
int64_t Size(std::u16string_view path);
// False when the file could not be removed (a missing file counts as removed).
bool Remove(std::u16string_view path);
// The whole content; false when the file cannot be read.
bool ReadAll(std::u16string_view path, std::string* bytes);
// Replaces the file's content; false on any failure.
bool WriteAll(std::u16string_view path, std::string_view bytes);
// Creates an empty file, failing when one is there already.
bool CreateNew(std::u16string_view path);
}  // namespace File
