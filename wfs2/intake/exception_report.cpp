/*
 * Collects the faults of one request and renders them as an OGC exception document. Entries enter
 * through Add, either straight from a reader or from the calling thread's COM error info, and Add
 * extends the five parallel lists together so that an index means the same entry in each. The
 * version decides at rendering time which of three document forms is written, so it has to be set
 * before Write or DocumentText is called. The HTTP status of the response comes from the first
 * entry alone.
 */
#include "wfs2/intake/exception_report.h"

#include "xml/xml_escape.h"

#include <string_view>

#include "com/bstr.h"
#include "com/errorinfo.h"
#include "com/stream.h"
#include "core/bstring.h"
#include "wfs2/intake/error_collection.h"
#include "wfs2/intake/intake_text.h"

namespace {

// The OWS code clients match on; callers and older entries use a misspelt form.
std::u16string_view WrittenCode(std::u16string_view code) {
    // The lists keep the code as recorded; only the text on its way into the document is
    // corrected, so status lookups still see the recorded spelling.
    if (code == u"OpearationProcessingFailed") return u"OperationProcessingFailed";
    return code;
}

// Tests one UTF-16 unit, not a code point: surrogate halves pass, which lets a character outside
// the basic plane survive as its two units.
bool IsAllowedUnit(char16_t c) {
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c != 0xFFFE && c != 0xFFFF);
}

// Attribute value between double quotes; characters XML forbids become U+FFFD.
void AppendAttribute(std::u16string& out, std::u16string_view value) {
    out += u'"';
    XmlAppendEscaped(out, value);
    out += u'"';
}

// A CDATA section that cannot be closed early: each "]]>" of the text is split across two
// sections, which an XML reader joins back into the same text.
void AppendCData(std::u16string& out, std::u16string_view text) {
    out += u"<![CDATA[";
    for (size_t i = 0; i < text.size(); ++i) {
        char16_t c = text[i];
        // For the text "a]]>b" the output is <![CDATA[a]]]]><![CDATA[>b]]>. Adding 2 here and 1 in
        // the loop header skips the three units just written. Near the end substr returns a
        // shorter piece, which cannot match.
        if (c == u']' && text.substr(i, 3) == u"]]>") {
            out += u"]]]]><![CDATA[>";
            i += 2;
            continue;
        }
        out += IsAllowedUnit(c) ? c : u'\uFFFD';
    }
    out += u"]]>";
}

}  // namespace

std::u16string_view ExceptionReport::StatusForCode(std::u16string_view exceptionCode) {
    struct Row {
        std::u16string_view code;
        std::u16string_view status;
    };
    // WFS 2.0 and OWS codes; any other fault is the request's: 400.
    static constexpr Row kStatuses[] = {
        {u"NotFound", u"404"},
        {u"LockHasExpired", u"403"},
        {u"InvalidLockId", u"403"},
        {u"OperationProcessingFailed", u"500"},
        {u"OpearationProcessingFailed", u"500"},
        {u"NoApplicableCode", u"500"},
    };
    // The match is exact and case-sensitive. Both spellings of the server fault are listed because
    // Add looks up the code as recorded, before any correction.
    for (const Row& row : kStatuses)
        if (row.code == exceptionCode) return row.status;
    return u"400";
}

void ExceptionReport::Add(std::u16string source, std::u16string exceptionCode,
                          std::u16string locator, std::u16string text, std::u16string httpStatus) {
    // Only a three-character status starting with 5 survives: "503" is kept, while "400" given
    // with the code NotFound becomes "404" and an empty one takes the code's status. This has to
    // happen before exceptionCode is moved into its list below.
    if (httpStatus.size() != 3 || httpStatus[0] != u'5')
        httpStatus.assign(StatusForCode(exceptionCode));
    m_sources.push_back(std::move(source));
    m_exceptionCodes.push_back(std::move(exceptionCode));
    m_locators.push_back(std::move(locator));
    m_texts.push_back(std::move(text));
    m_httpStatuses.push_back(std::move(httpStatus));
}

void ExceptionReport::AddFromErrorInfo(std::u16string_view exceptionCode,
                                       std::u16string_view locator,
                                       std::u16string_view httpStatus) {
    // Add would replace a status such as "413" by the one of the code, so the override is written
    // afterwards, and only to the entries appended by this call; older entries keep theirs.
    const size_t first = m_httpStatuses.size();
    AddErrorInfoEntries(exceptionCode, locator);
    if (!httpStatus.empty())
        for (size_t i = first; i < m_httpStatuses.size(); ++i) m_httpStatuses[i] = httpStatus;
}

void ExceptionReport::AddErrorInfoEntries(std::u16string_view exceptionCode,
                                          std::u16string_view locator) {
    const std::u16string code(exceptionCode), where(locator);
    ComPtr<IErrorInfo> info;
    // GetErrorInfo answers S_FALSE, a success code, when the thread has no error object, hence the
    // comparison with S_OK. A successful call also clears the thread's error, so asking twice for
    // the same failure yields this generic entry the second time.
    if (GetErrorInfo(0, info.Put()) != S_OK || !info) {
        Add(u"Unknown", code, where, u"Unknown system error.", u"");
        return;
    }
    ComPtr<intake::IErrorCollection> collection;
    if (SUCCEEDED(info->QueryInterface(IidOf<intake::IErrorCollection>(),
                                       reinterpret_cast<void**>(collection.Put()))) &&
        collection) {
        LONG count = 0;
        if (FAILED(collection->get_Count(&count))) count = 0;
        for (LONG i = 0; i < count; ++i) {
            BString item;
            collection->get_Item(i, item.Put());
            Add(u"Unknown", code, where, std::u16string(item.View()), u"");
        }
        return;
    }
    // Without a collection the error info holds a single description, which becomes a single
    // entry.
    BString description;
    info->GetDescription(description.Put());
    Add(u"Unknown", code, where, std::u16string(description.View()), u"");
}

std::u16string ExceptionReport::DocumentText() const {
    std::u16string doc;
    // An estimate that only saves reallocations: a fixed share for the envelope and 160 units for
    // each entry.
    doc.reserve(512 + m_texts.size() * 160);
    const size_t n = m_exceptionCodes.size();
    // The lists are public and could differ in length. The number of codes drives the loops, and a
    // text or locator missing at that index reads as empty instead of running past the end.
    auto text = [&](size_t i) -> std::u16string_view {
        return i < m_texts.size() ? std::u16string_view(m_texts[i]) : std::u16string_view();
    };
    auto locator = [&](size_t i) -> std::u16string_view {
        return i < m_locators.size() ? std::u16string_view(m_locators[i]) : std::u16string_view();
    };
    doc += u'\n';
    if (intake::EqualsNoCase(m_version, u"1.0.0")) {
        doc +=
            u"<ogc:ServiceExceptionReport xmlns:ogc=\"http://www.opengis.net/ogc\" "
            u"version=\"1.2.0\">\n";
        for (size_t i = 0; i < n; ++i) {
            doc += u"  <ogc:ServiceException";
            // A refused coordinate reference system says which parameter it came in, as the
            // OWS forms do.
            if (locator(i) == u"srsName") {
                doc += u" code=\"";
                XmlAppendEscaped(doc, m_exceptionCodes[i]);
                doc += u"\" locator=\"srsName\"";
            }
            doc += u'>';
            AppendCData(doc, text(i));
            doc += u"</ogc:ServiceException>\n";
        }
        doc += u"</ogc:ServiceExceptionReport>\n";
    } else if (intake::EqualsNoCase(m_version, u"1.1.0")) {
        doc +=
            u"<ows:ExceptionReport\n"
            u"  xmlns:xs=\"http://www.w3.org/2001/XMLSchema\"\n"
            u"  xmlns:ows=\"http://www.opengis.net/ows\"\n"
            u"  xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"\n"
            u"  xsi:schemaLocation=\"http://www.opengis.net/ows "
            u"http://schemas.opengis.net/ows/1.1.0/owsExceptionReport.xsd\"\n"
            u"  version=\"1.1.0\">\n";
        for (size_t i = 0; i < n; ++i) {
            doc += u"<ows:Exception exceptionCode=";
            AppendAttribute(doc, WrittenCode(m_exceptionCodes[i]));
            doc += u" locator=";
            AppendAttribute(doc, locator(i));
            doc += u">\n  <ows:ExceptionText>";
            AppendCData(doc, text(i));
            doc += u"</ows:ExceptionText>\n</ows:Exception>\n";
        }
        doc += u"</ows:ExceptionReport>\n";
    } else {
        // Any version other than the two above, an empty one included, gets this form.
        doc +=
            u"<ExceptionReport\n"
            u" version=\"2.0.0\" xmlns=\"http://www.opengis.net/ows/1.1\"\n"
            u" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"\n"
            u" xsi:schemaLocation=\"http://www.opengis.net/ows/1.1 "
            u"http://schemas.opengis.net/ows/1.1.0/owsAll.xsd\"\n"
            u">\n";
        for (size_t i = 0; i < n; ++i) {
            doc += u"  <Exception exceptionCode=";
            AppendAttribute(doc, WrittenCode(m_exceptionCodes[i]));
            doc += u" locator=";
            AppendAttribute(doc, locator(i));
            doc += u">\n    <ExceptionText>";
            AppendCData(doc, text(i));
            doc += u"</ExceptionText>\n  </Exception>\n";
        }
        doc += u"</ExceptionReport>\n";
    }
    return doc;
}

std::u16string ExceptionReport::HttpStatus() const {
    return m_httpStatuses.empty() ? std::u16string(u"200") : m_httpStatuses.front();
}

void ExceptionReport::Write(std::u16string& httpStatus, ISequentialStream* responseStream) const {
    if (responseStream) {
        std::string bytes = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
        // The declaration has no line feed of its own; the one that starts DocumentText ends its
        // line.
        AppendUtf16ToUtf8(DocumentText(), bytes);
        responseStream->Write(bytes.data(), static_cast<ULONG>(bytes.size()), nullptr);
    }
    // The status is set even without a stream, so a caller can ask for it alone.
    httpStatus = HttpStatus();
}
