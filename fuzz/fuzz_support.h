// What the fuzz targets share: the input as text, the registered classes, a sample GeoPackage
// written once per process, and XML readers over fuzzed text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "com/types.h"
#include "gdb/workspace.h"
#include "xml/xml.h"

namespace fuzz {

// The input as UTF-16 (invalid UTF-8 is converted as the request decoding does).
std::u16string Text(const uint8_t* data, size_t size);

// Registers the library's classes in a temporary registry, once per process.
void RegisterOnce();

// The GeoPackage of the test fixture, written once per process into a temporary folder.
const std::string& SampleGeoPackage();
// The sample opened once per process.
IWorkspace* SampleWorkspace();

// A platform reader loaded with text, on its root; null when the text is no XML.
ComPtr<IXMLReader> LoadXml(const std::u16string& text);

// Clears the thread's error info, so one input's error never shows in the next.
void ClearError();

}  // namespace fuzz
