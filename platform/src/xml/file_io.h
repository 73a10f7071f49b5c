// Whole-file reads and writes for the XML streams.
#pragma once

#include <string>
#include <string_view>

#include "com/types.h"

namespace kwxml {
// STG_E_FILENOTFOUND, STG_E_ACCESSDENIED or STG_E_READFAULT on failure; E_OUTOFMEMORY past
// maxBytes.
HRESULT ReadFileBytes(const std::string& path, std::string& out, size_t maxBytes);
// Replaces the file; STG_E_WRITEFAULT (or STG_E_ACCESSDENIED) on failure.
HRESULT WriteFileBytes(const std::string& path, std::string_view prefix, std::string_view bytes);
// Decodes a file's bytes: byte-order marks for UTF-8 and UTF-16, else UTF-8 when valid, else
// Windows-1252 (ISO-8859-1 with printable 0x80-0x9F).
std::u16string DecodeText(std::string_view bytes);
bool IsValidUtf8(std::string_view bytes);
// The document with the encoding of its XML declaration (when it names one) set to UTF-8.
std::string WithUtf8Declaration(const std::string& bytes);
}  // namespace kwxml
