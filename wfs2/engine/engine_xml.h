// Small XML plumbing of the engine: a reader over a request text, the response stream, and a
// writer that puts one prepared text into a stream.
#pragma once

#include <string>
#include <string_view>

#include "com/types.h"
#include "xml/xml_reader.h"
#include "xml/xml_streams.h"

// Loads text into a new reader standing on the root element. On failure the platform's error
// info is left for the caller and reader holds the object (or nothing).
HRESULT OpenXmlReader(std::u16string_view text, ComPtr<IXMLReader>& reader);

// A reader over text, or null; a text that is not XML leaves no error info behind.
ComPtr<IXMLReader> OpenXmlReaderQuietly(std::u16string_view text);

// A new, empty response stream (null only when the platform cannot make one).
ComPtr<IXMLStringStream> CreateResponseStream();

// Writes text through an XML writer into stream: with the XML declaration first when
// withDeclaration is set, else exactly the text.
HRESULT WriteDocumentText(IXMLStringStream* stream, std::u16string_view text, bool withDeclaration);
