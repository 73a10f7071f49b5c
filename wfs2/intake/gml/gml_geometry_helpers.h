// Free helpers of the GML readers that the rest of the WFS 2.0 engine uses too.
#pragma once

#include <string_view>

struct IXMLReader;

// The EPSG code an srsName names: the part after its last ':' or '#' (or, in the URL form, its
// last '/'); 4326 for a name without separator and for CRS84.
long srsNameToFactoryCode(std::u16string_view srsName);

// The current element has exactly this namespace URI and local name (case counts).
bool isElement(IXMLReader* reader, std::u16string_view namespaceUri, std::u16string_view localName);

// Number of child elements of the current element; the reader stays where it stood.
long countChildElements(IXMLReader* reader);
