// Helpers of the classic GetCapabilities operation (Ostrel::GetCapabilities, which reads the
// request, negotiates the version and answers the generated document of that version, or the
// operator's custom document when CustomGetCapabilities is on).
#pragma once

#include <string>

#include "com/stream.h"
#include "com/types.h"

// The wfsVersion to answer for the accepted versions: the highest known one, 2.0.0 for none.
// *unrecognised tells that versions were given and none was known.
LONG NegotiateCapabilitiesVersion(IUnknown* acceptVersions, bool* unrecognised);

// The location of the custom document of a version: prefix + 100, 110 or 200 + ".xml".
std::u16string CustomCapabilitiesLocation(std::u16string_view prefix, LONG version);
