// Helpers every part of the WFS 2.0 engine shares: attributes and element tests on the platform
// XML reader, the local part of a qualified name, and configuration lookups.
#pragma once

#include <string>
#include <string_view>

struct IXMLReader;
struct IPropertySet;

// The value of the attribute (localName, namespaceUri) of the current element; a null or empty
// namespace finds an attribute without namespace. Empty when absent.
std::u16string ReadAttribute(IXMLReader* reader, const char16_t* namespaceUri,
                             std::u16string_view localName);
// The attribute (no namespace) as a whole number; defaultValue when absent or empty.
long ReadIntAttribute(IXMLReader* reader, std::u16string_view name, long defaultValue);

// The current element has exactly this local name in the OGC filter or FES 2.0 namespace.
bool IsFilterElement(IXMLReader* reader, std::u16string_view localName);
bool IsFilterElement(IXMLReader* reader, const char16_t* localName);
// ... in the GML or GML 3.2 namespace.
bool IsGmlElement(IXMLReader* reader, std::u16string_view localName);
// ... in the WFS or WFS 2.0 namespace.
bool IsWfsElement(IXMLReader* reader, std::u16string_view localName);
// The current element has this local name, whatever its namespace.
bool IsElementNamed(IXMLReader* reader, std::u16string_view localName);

// The text after the last ':' (all of it without one), blanks trimmed at both ends.
std::u16string LocalName(std::u16string_view name);

// A configuration value as text; empty when the key is not set.
std::u16string GetProperty(IPropertySet* config, std::u16string_view key);
