/*
 * Connects plain UTF-16 text to the platform's XML objects in both directions. Request text is
 * copied into a text stream and parsed by a reader, while prepared output goes through a writer
 * into a string stream supplied by the caller. Both paths return the first failing HRESULT, so
 * later steps run only on objects that were set up.
 */
#include "wfs2/engine/engine_xml.h"

#include "com/errorinfo.h"
#include "com/factory.h"
#include "core/bstring.h"
#include "xml/xml_writer.h"

HRESULT OpenXmlReader(std::u16string_view text, ComPtr<IXMLReader>& reader) {
    ComPtr<IXMLTextStream> textStream;
    HRESULT hr = KwCreateInstance(CLSID_XmlTextStream, textStream);
    if (FAILED(hr)) return hr;
    BString value(text);
    // A null BSTR would read as "no text"; an empty request is still an (empty) text.
    hr = textStream->SetText(value.IsNull() ? u"" : value.Get());
    if (FAILED(hr)) return hr;
    hr = KwCreateInstance(CLSID_XmlReader, reader);
    if (FAILED(hr)) return hr;
    return reader->Load(textStream.Get());
}

ComPtr<IXMLReader> OpenXmlReaderQuietly(std::u16string_view text) {
    ComPtr<IXMLReader> reader;
    if (FAILED(OpenXmlReader(text, reader))) {
        // GetErrorInfo hands over the thread's pending error object and clears it. Without this, a
        // later failure check could report the parse error that was deliberately ignored here.
        ComPtr<IErrorInfo> dropped;
        GetErrorInfo(0, dropped.Put());
        return nullptr;
    }
    return reader;
}

ComPtr<IXMLStringStream> CreateResponseStream() {
    ComPtr<IXMLStringStream> stream;
    if (FAILED(KwCreateInstance(CLSID_XmlStringStream, stream))) return nullptr;
    stream->Clear();
    return stream;
}

HRESULT WriteDocumentText(IXMLStringStream* stream, std::u16string_view text,
                          bool withDeclaration) {
    if (!stream) return E_POINTER;
    ComPtr<IXMLWriter> writer;
    HRESULT hr = KwCreateInstance(CLSID_XmlWriter, writer);
    if (FAILED(hr)) return hr;
    hr = writer->SetOutput(stream);
    if (FAILED(hr)) return hr;
    if (withDeclaration) {
        hr = writer->BeginDocument();
        if (FAILED(hr)) return hr;
    }
    BString value(text);
    // WriteRaw takes the text as finished markup, so its values must already be escaped.
    hr = writer->WriteRaw(value.IsNull() ? u"" : value.Get());
    if (FAILED(hr)) return hr;
    return writer->EndDocument();
}
