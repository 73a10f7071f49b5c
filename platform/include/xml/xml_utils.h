// Helpers over the XML reader and attribute list.
#pragma once

#include "com/bstr.h"
#include "com/types.h"
#include "xml/xml_lists.h"
#include "xml/xml_reader.h"

namespace XmlUtils {
// True when the reader stands on the element localName in namespaceUri (both compared exactly;
// a null or empty namespace matches an element without one).
bool ValidateElement(IXMLReader* reader, LPCOLESTR localName, LPCOLESTR namespaceUri);
// A new copy of the attribute's value. The attribute is looked up with that namespace first;
// when it is not there, an unqualified attribute of that local name is taken, since attributes
// of a namespaced element are usually unqualified. E_INVALIDARG when absent, E_POINTER for
// null arguments.
HRESULT GetAttribute(IXMLAttributes* attributes, LPCOLESTR localName, LPCOLESTR namespaceUri,
                     BSTR* value);
}  // namespace XmlUtils
