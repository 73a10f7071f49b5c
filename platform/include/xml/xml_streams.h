// Streams the XML services read from and write to.
#pragma once

#include "com/bstr.h"
#include "com/stream.h"
#include "com/types.h"

// A text held as a stream. XmlTextStream answers this and IStream; reading the IStream gives
// the text as UTF-8 bytes, and a reader loading it parses those bytes as UTF-8 whatever the
// document's declaration says.
struct IXMLTextStream : IUnknown {
    KW_IID("498A5F91-65D1-4A25-AD2B-462E7DF8B358");
    // Replaces the content and rewinds the stream.
    virtual HRESULT SetText(LPCOLESTR text) = 0;
    virtual HRESULT get_Text(BSTR* text) = 0;
    // Replaces the content with a file's text: UTF-8 or UTF-16 by byte-order mark, else UTF-8
    // when the bytes are valid UTF-8, else Windows-1252 (ISO-8859-1 and its printable 0x80-0x9F).
    virtual HRESULT LoadFile(LPCOLESTR path) = 0;
    // Size of the content in bytes (UTF-8).
    virtual HRESULT get_Size(ULONG* size) = 0;
    // Writes the text to a file as UTF-8; an XML declaration naming another encoding is made to
    // name UTF-8, so the file parses as what it holds.
    virtual HRESULT SaveToFile(LPCOLESTR path) = 0;
};

// An in-memory byte stream that can also load a file or URL. Writes append at the position;
// the content is all bytes written or loaded.
struct IXMLStringStream : IStream {
    KW_IID("BC92995F-E736-11D0-9A93-080009EC734B");
    // Drops the content.
    virtual HRESULT Clear() = 0;
    // The content bytes; valid until the stream next changes. data is null when it is empty.
    virtual HRESULT GetContent(const BYTE** data, ULONG* size) = 0;
    // Replaces the content with what a location holds: a file path, or a file, http or https URL.
    virtual HRESULT Load(LPCOLESTR location) = 0;
    // Replaces the content with a file's bytes.
    virtual HRESULT LoadFile(LPCOLESTR path) = 0;
};

inline constexpr CLSID CLSID_XmlTextStream = KwGuid("DB2CDE6F-A264-4129-A4CE-99F9A47F1830");
inline constexpr CLSID CLSID_XmlStringStream = KwGuid("BC929960-E736-11D0-9A93-080009EC734B");
