// XML name cleaning: any text made into a name that can stand as an unprefixed XML element name.
#pragma once

#include <string>

#include "com/types.h"
#include "core/bstring.h"

// A copy of text (null: empty) in which every UTF-16 unit that cannot stand at its place of an
// NCName is replaced by "_". The length never changes: "2020 Parcels" gives "_020_Parcels",
// "gis:roads" "gis_roads"; each half of a surrogate pair becomes "_".
void MakeValidXmlName(const OLECHAR* text, std::u16string* out);
BString MakeValidXmlName(const OLECHAR* text);

// The character classes of XML 1.0 names, for single UTF-16 units.
bool IsXmlLetter(char16_t c);
bool IsXmlDigit(char16_t c);
bool IsXmlCombiningChar(char16_t c);
bool IsXmlExtender(char16_t c);
bool IsXmlNameStartUnit(char16_t c);
bool IsXmlNameUnit(char16_t c);
