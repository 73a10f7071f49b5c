// The streaming XML writer. Every call has reached the output stream when it returns: a start
// tag is complete (its closing ">" included), so a caller may write ready-made bytes straight
// into the same stream between calls. Output is UTF-8, without indentation.
#pragma once

#include <string>

#include "com/bstr.h"
#include "com/stream.h"
#include "com/types.h"
#include "com/variant.h"
#include "xml/xml_lists.h"

struct IXMLWriter : IUnknown {
    KW_IID("5F50E520-1278-4C7A-937C-AE5874548431");
    // Any object answering ISequentialStream (an IStream, an output buffer).
    virtual HRESULT SetOutput(IUnknown* stream) = 0;
    // Writes a start tag. The element's namespace (null or empty: none) gets the prefix in scope,
    // else one is declared; namespaces lists declarations to make here, each written once per
    // scope. With empty VARIANT_TRUE the element is written closed and needs no EndElement.
    virtual HRESULT StartElement(LPCOLESTR localName, LPCOLESTR namespaceUri,
                                 IXMLAttributes* attributes, IXMLNamespaces* namespaces,
                                 VARIANT_BOOL empty) = 0;
    // Character content, escaped.
    virtual HRESULT WriteText(LPCOLESTR text) = 0;
    // A CDATA section (a "]]>" inside is split across two sections).
    virtual HRESULT WriteCData(LPCOLESTR text) = 0;
    // Closes the innermost open element; with none open it only ends the output (S_OK).
    virtual HRESULT EndElement() = 0;
    virtual HRESULT WriteInteger(LONG value) = 0;
    // Shortest form with 16 significant digits (as "%.16g"); NaN and infinities as XML Schema
    // writes them (NaN, INF, -INF).
    virtual HRESULT WriteDouble(double value) = 0;
    // A typed value: integers, floating numbers, currency, dates (ISO 8601
    // "YYYY-MM-DDTHH:MM:SS"), booleans ("true"/"false"), texts (GUID values arrive as their
    // braced text), byte arrays (base64). Empty and null write nothing.
    virtual HRESULT WriteValue(const VARIANT* value) = 0;
    // A byte array (VT_ARRAY | VT_UI1) as base64.
    virtual HRESULT WriteBytes(const VARIANT* bytes) = 0;
    // The prefix bound to namespaceUri at the current position (empty for the default namespace);
    // E_FAIL and null when none is bound.
    virtual HRESULT LookupPrefix(LPCOLESTR namespaceUri, BSTR* prefix) = 0;
    virtual HRESULT WriteComment(LPCOLESTR text) = 0;
    // Closes every open element.
    virtual HRESULT EndDocument() = 0;
    // Number of open elements.
    virtual HRESULT get_Depth(LONG* depth) = 0;
    virtual HRESULT get_OutputStream(ISequentialStream** stream) = 0;
    // Copies a text into the output unchanged (markup, prepared fragments).
    virtual HRESULT WriteRaw(LPCOLESTR text) = 0;
    // Writes the XML declaration; once, after the output is set.
    virtual HRESULT BeginDocument() = 0;
};

// The writer's output stream, for callers that write prepared bytes between writer calls.
struct IXMLWriterStream : IUnknown {
    KW_IID("034900A2-4DB4-4074-8A7B-3A0885B844A2");
    virtual HRESULT get_Stream(ISequentialStream** stream) = 0;
};

// The text WriteValue writes, handed to a caller that gathers the output itself: it saves a
// copy and a stream call per value.
struct IXMLWriterValueText : IUnknown {
    KW_IID("811B87F7-B222-4BB6-AEA1-DD02709C329E");
    // Appends the escaped UTF-8 text of value to utf8; on failure utf8 is as it was.
    virtual HRESULT AppendValueText(const VARIANT* value, std::string* utf8) = 0;
};

inline constexpr CLSID CLSID_XmlWriter = KwGuid("105A5345-85F8-4B27-A1D2-5D2262C6D27E");
