/*
 * Opens the stored-query file as an XML reader and builds the opening of the answers about stored
 * queries. OpenStoredQueryFile loads the file into a stream, then loads that into a reader that
 * refuses DTDs, and gives the reader out only after every step has succeeded. On failure the
 * caller gets the error code and a text fit for the client. StoredQueryFrameStart leaves its root
 * element open, so the caller adds the content and the end tag.
 */
#include "wfs2/engine/stored_query_file.h"

#include "com/errorinfo.h"
#include "com/factory.h"
#include "core/bstring.h"
#include "xml/xml_streams.h"

namespace {

// The error text the platform left for the failed call (and the error info cleared).
std::u16string TakeErrorText() {
    ComPtr<IErrorInfo> info;
    BString text;
    // S_FALSE means that no error object was left, and the text stays empty; OpenStoredQueryFile
    // then uses its own wording.
    if (GetErrorInfo(0, info.Put()) == S_OK && info) info->GetDescription(text.Put());
    return std::u16string(text.View());
}

// The file's name without its folder: the client learns which file, not where it lives.
std::u16string_view FileName(std::u16string_view path) {
    // Both separators count: C:\data\q.xml gives q.xml.
    const size_t slash = path.find_last_of(u"/\\");
    return slash == std::u16string_view::npos ? path : path.substr(slash + 1);
}

}  // namespace

HRESULT OpenStoredQueryFile(std::u16string_view path, ComPtr<IXMLReader>& reader,
                            std::u16string& problem) {
    // Cleared first, so the reader is null after every return but the last.
    reader = nullptr;
    problem.clear();
    // S_FALSE passes a FAILED test, so a caller tells "no file" from "opened" by the null reader.
    if (path.empty()) return S_FALSE;
    const std::u16string lead =
        u"Can't load XML document '" + std::u16string(FileName(path)) + u"'.";
    ComPtr<IXMLStringStream> stream;
    HRESULT hr = KwCreateInstance(CLSID_XmlStringStream, stream);
    if (SUCCEEDED(hr)) hr = stream->LoadFile(BString(path).Get());
    if (FAILED(hr)) {
        TakeErrorText();  // names the whole path
        problem = lead + u" The file is missing or cannot be read.";
        return hr;
    }
    ComPtr<IXMLReader> opened;
    // From here each step runs only if the one before succeeded, and hr keeps the first failure
    // for the single test below.
    hr = KwCreateInstance(CLSID_XmlReader, opened);
    // The file is the operator's, but a DTD in it could still name outside resources.
    ComPtr<IXMLReaderSettings> settings;
    if (SUCCEEDED(hr)) hr = opened.As(settings);
    if (SUCCEEDED(hr)) hr = settings->put_ProhibitDTD(VARIANT_TRUE);
    if (SUCCEEDED(hr)) hr = opened->Load(stream.Get());
    if (FAILED(hr)) {
        const std::u16string why = TakeErrorText();
        problem = lead + (why.empty() ? u" The file is not well-formed XML." : u" " + why);
        return hr;
    }
    reader = std::move(opened);
    return S_OK;
}

std::u16string StoredQueryFrameStart(std::u16string_view rootName, std::u16string_view prefix,
                                     std::u16string_view namespaceURI,
                                     std::u16string_view endPoint) {
    std::u16string text = u"\n<";
    text += rootName;
    text +=
        u" xmlns=\"http://www.opengis.net/wfs/2.0\"\n"
        u" xmlns:ogc=\"http://www.opengis.net/ogc\"\n"
        u" xmlns:fes=\"http://www.opengis.net/fes/2.0\"\n"
        u" xmlns:gml=\"http://www.opengis.net/gml/3.2\"\n"
        u" xmlns:ows=\"http://www.opengis.net/ows/1.1\"\n"
        u" xmlns:xlink=\"http://www.w3.org/1999/xlink\"\n"
        u" xmlns:xs=\"http://www.w3.org/2001/XMLSchema\"\n"
        u" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"\n"
        u" xmlns:";
    text += prefix;
    text += u"=\"";
    // The URI stands in an attribute, where a bare ampersand or quote would break the document.
    intake::AppendXmlEscaped(text, namespaceURI);
    text +=
        u"\"\n"
        u" xsi:schemaLocation=\"http://www.opengis.net/wfs/2.0 "
        u"http://schemas.opengis.net/wfs/2.0/wfs.xsd ";
    intake::AppendXmlEscaped(text, namespaceURI);
    text += u' ';
    intake::AppendXmlEscaped(text, endPoint);
    // This literal holds its ampersands already escaped, so it is appended directly; escaping it
    // again would double them.
    text += u"?service=wfs&amp;version=2.0.0&amp;request=DescribeFeatureType\"\n>\n";
    return text;
}
