/*
 * Writes exception reports in the forms of WFS 1.0.0, 1.1.0 and 2.0.0, either from the thread's
 * current error info or from a given text and code. A locator and code can be attached to that
 * error info; they live in a thread-local record beside it and count only while the same error
 * info is current. The order is therefore to report the error, call SetErrorLocator, ask
 * ErrorReportStatus, then write the report, which uses up both the error info and the record. The
 * writers append to the stream as it is, so the caller must first drop earlier output.
 */
#include "service/exception_report_writers.h"

#include "com/errorinfo.h"
#include "com/factory.h"
#include "core/bstring.h"
#include "core/request_deadline.h"
#include "gml/axis_order_rule.h"
#include "wfs2/intake/error_collection.h"
#include "wfs2/intake/exception_report.h"
#include "xml/xml_constants.h"
#include "xml/xml_lists.h"
#include "xml/xml_writer.h"

namespace {

// Stands in for a null or empty text, so that an entry always says something.
constexpr const OLECHAR* kGenericText = u"Generic WFS service error.";

enum class Form { k100, k110, k200 };

// The locator attached to one error info of this thread: requests run on one thread each.
struct ErrorLocator {
    ComPtr<IErrorInfo> info;  // held, so no later error info can take its address
    std::u16string locator;
    std::u16string code;  // empty: the failure's own
};
thread_local ErrorLocator t_locator;

// Whether the locator belongs to the thread's current error info, which stays set.
bool LocatorIsCurrent() {
    ComPtr<IErrorInfo> info;
    if (GetErrorInfo(0, info.Put()) != S_OK || !info) return false;
    SetErrorInfo(0, info.Get());
    return info.Get() == t_locator.info.Get();
}

// The locator and code of the thread's current error info; empty for any other.
ErrorLocator TakeLocator() {
    ErrorLocator taken;
    if (LocatorIsCurrent()) taken = std::move(t_locator);
    // Cleared even without a match: a leftover locator belongs to an error that is gone, and its
    // record would keep that error info alive.
    t_locator = ErrorLocator{};
    return taken;
}

const OLECHAR* TextOrDefault(const OLECHAR* text) {
    return text && *text ? text : kGenericText;
}

// Meant for the two OWS forms; StartReport and WriteEntry handle 1.0.0 before using it.
const OLECHAR* OwsNamespace(Form form) {
    return form == Form::k200 ? c_xml_ns_ows11 : c_xml_ns_ows;
}

// Starts the report's root element on a new writer over stream.
HRESULT StartReport(Form form, IStream* stream, ComPtr<IXMLWriter>& writer) {
    // Leaves the root element open; the caller adds the entries and ends it.
    HRESULT hr = KwCreateInstance(CLSID_XmlWriter, writer);
    if (FAILED(hr)) return hr;
    if (FAILED(hr = writer->SetOutput(stream))) return hr;
    if (FAILED(hr = writer->BeginDocument())) return hr;
    ComPtr<IXMLNamespaces> namespaces;
    ComPtr<IXMLAttributes> attributes;
    if (FAILED(hr = KwCreateInstance(CLSID_XmlNamespaces, namespaces))) return hr;
    if (FAILED(hr = KwCreateInstance(CLSID_XmlAttributes, attributes))) return hr;
    const OLECHAR* ns = form == Form::k100 ? c_xml_ns_ogc : OwsNamespace(form);
    namespaces->Add(form == Form::k100 ? c_xml_nsprefix_ogc : c_xml_nsprefix_ows, ns);
    switch (form) {
        case Form::k100:
            // The version of the OGC exception report format, which differs from the WFS version
            // it serves.
            attributes->Add(u"version", nullptr, u"1.2.0");
            break;
        case Form::k110:
            attributes->Add(u"version", nullptr, u"1.1.0");
            attributes->Add(u"language", nullptr, u"en");
            break;
        case Form::k200:
            // OWS 1.1 names the language with xml:lang.
            attributes->Add(u"version", nullptr, u"2.0.0");
            attributes->Add(u"lang", c_xml_ns_xml, u"en");
            break;
    }
    const OLECHAR* root = form == Form::k100 ? u"ServiceExceptionReport" : u"ExceptionReport";
    return writer->StartElement(root, ns, attributes.Get(), namespaces.Get(), VARIANT_FALSE);
}

// A locator given by the caller wins over the one derived from the text.
HRESULT WriteEntry(Form form, IXMLWriter* writer, const OLECHAR* text, const OLECHAR* code,
                   const OLECHAR* locator = nullptr) {
    // A refused coordinate reference system names the parameter it came in.
    if (!locator && text && AxisOrder::IsUnsupportedCrsText(text)) locator = u"srsName";
    if (form == Form::k100) return WriteServiceException(writer, text, code, locator);
    return WriteOwsException(writer, text, code, OwsNamespace(form), locator);
}

HRESULT WriteFromErrorInfo(Form form, HRESULT failure, IStream* stream) {
    ComPtr<IXMLWriter> writer;
    HRESULT hr = StartReport(form, stream, writer);
    if (FAILED(hr)) return hr;
    // Must come before TakeErrorDescriptions, which takes the error info off the thread; after
    // that the locator would no longer count as current and would be lost.
    const ErrorLocator taken = TakeLocator();
    const std::u16string& locator = taken.locator;
    std::vector<std::u16string> descriptions = TakeErrorDescriptions();
    // A report needs at least one entry to say anything (and to be valid).
    if (descriptions.empty()) descriptions.emplace_back();
    // An attached code outranks the one derived from the HRESULT. The pointer may refer into
    // taken, which therefore has to live until the entries are written.
    const OLECHAR* code = taken.code.empty() ? ExceptionCodeOf(failure) : taken.code.c_str();
    // WFS 2.0 names the failure of an operation that could not finish; older versions have no
    // code for it.
    if (failure == E_REQUEST_DEADLINE && form == Form::k200) code = u"OperationProcessingFailed";
    // Several descriptions become several entries with the same code and locator: a collection of
    // three errors gives three.
    for (const std::u16string& d : descriptions)
        WriteEntry(form, writer.Get(), d.c_str(), code,
                   locator.empty() ? nullptr : locator.c_str());
    return writer->EndElement();
}

// Writes a single entry and leaves the thread's error info and locator alone.
HRESULT WriteCoded(Form form, const OLECHAR* text, const OLECHAR* code, IStream* stream) {
    ComPtr<IXMLWriter> writer;
    HRESULT hr = StartReport(form, stream, writer);
    if (FAILED(hr)) return hr;
    WriteEntry(form, writer.Get(), text, code);
    return writer->EndElement();
}

}  // namespace

// Null means that no specific code fits: the 1.0.0 entry then has no code attribute, and the OWS
// entry says NoApplicableCode.
const OLECHAR* ExceptionCodeOf(HRESULT hr) {
    if (hr == E_INVALIDARG) return u"InvalidParameterValue";
    if (hr == E_NOTIMPL) return u"OperationNotSupported";
    return nullptr;
}

// Empties the thread's error slot, so a second call finds nothing. An error collection yields one
// string per item, any other error info its single description, which may be empty.
std::vector<std::u16string> TakeErrorDescriptions() {
    std::vector<std::u16string> out;
    ComPtr<IErrorInfo> info;
    if (GetErrorInfo(0, info.Put()) != S_OK || !info) return out;
    ComPtr<intake::IErrorCollection> collection;
    if (SUCCEEDED(info->QueryInterface(IidOf<intake::IErrorCollection>(), collection.PutVoid())) &&
        collection) {
        LONG count = 0;
        if (FAILED(collection->get_Count(&count))) count = 0;
        for (LONG i = 0; i < count; ++i) {
            BString item;
            collection->get_Item(i, item.Put());
            out.emplace_back(item.View());
        }
        // Returns even when the collection has no items or its count failed; WriteFromErrorInfo
        // then adds an empty entry, which gets the generic text.
        return out;
    }
    BString description;
    info->GetDescription(description.Put());
    out.emplace_back(description.View());
    return out;
}

// Call it after the error has been reported. Without a current error info it only clears the
// earlier record, and an error reported later detaches what is set here.
void SetErrorLocator(const OLECHAR* locator, const OLECHAR* code) {
    t_locator = ErrorLocator{};
    ComPtr<IErrorInfo> info;
    if (GetErrorInfo(0, info.Put()) != S_OK || !info) return;
    // Puts back what GetErrorInfo took, since the report still needs it.
    SetErrorInfo(0, info.Get());
    t_locator.info = info;
    t_locator.locator = locator ? locator : u"";
    t_locator.code = code ? code : u"";
}

// Takes nothing away, so the report written afterwards still finds the locator and code. The
// result is empty when no code is attached or another error has become current.
std::u16string ErrorReportStatus() {
    if (t_locator.code.empty() || !LocatorIsCurrent()) return {};
    return std::u16string(ExceptionReport::StatusForCode(t_locator.code));
}

// Here and in the two functions below, hr only helps to choose the code; the texts come from the
// thread's error info.
HRESULT WriteExceptionReport100(HRESULT hr, IStream* stream) {
    return WriteFromErrorInfo(Form::k100, hr, stream);
}
HRESULT WriteExceptionReport110(HRESULT hr, IStream* stream) {
    return WriteFromErrorInfo(Form::k110, hr, stream);
}
HRESULT WriteExceptionReport200(HRESULT hr, IStream* stream) {
    return WriteFromErrorInfo(Form::k200, hr, stream);
}
HRESULT WriteCodedExceptionReport100(const OLECHAR* text, const OLECHAR* code, IStream* stream) {
    return WriteCoded(Form::k100, text, code, stream);
}
HRESULT WriteCodedExceptionReport110(const OLECHAR* text, const OLECHAR* code, IStream* stream) {
    return WriteCoded(Form::k110, text, code, stream);
}
HRESULT WriteCodedExceptionReport200(const OLECHAR* text, const OLECHAR* code, IStream* stream) {
    return WriteCoded(Form::k200, text, code, stream);
}

HRESULT WriteServiceException(IXMLWriter* writer, const OLECHAR* text, const OLECHAR* code,
                              const OLECHAR* locator) {
    ComPtr<IXMLAttributes> attributes;
    HRESULT hr = KwCreateInstance(CLSID_XmlAttributes, attributes);
    if (FAILED(hr)) return hr;
    // The 1.0.0 form may go without code and locator, so empty ones are left out.
    if (code && *code) attributes->Add(u"code", nullptr, code);
    if (locator && *locator) attributes->Add(u"locator", nullptr, locator);
    if (FAILED(hr = writer->StartElement(u"ServiceException", c_xml_ns_ogc, attributes.Get(),
                                         nullptr, VARIANT_FALSE)))
        return hr;
    if (FAILED(hr = writer->WriteText(TextOrDefault(text)))) return hr;
    return writer->EndElement();
}

HRESULT WriteOwsException(IXMLWriter* writer, const OLECHAR* text, const OLECHAR* code,
                          const OLECHAR* owsNamespace, const OLECHAR* locator) {
    ComPtr<IXMLAttributes> attributes;
    HRESULT hr = KwCreateInstance(CLSID_XmlAttributes, attributes);
    if (FAILED(hr)) return hr;
    // OWS requires exceptionCode, so a missing code gets the standard's general one instead of
    // being left out.
    attributes->Add(u"exceptionCode", nullptr, code && *code ? code : u"NoApplicableCode");
    if (locator && *locator) attributes->Add(u"locator", nullptr, locator);
    if (FAILED(hr = writer->StartElement(u"Exception", owsNamespace, attributes.Get(), nullptr,
                                         VARIANT_FALSE)))
        return hr;
    if (FAILED(hr = writer->StartElement(u"ExceptionText", owsNamespace, nullptr, nullptr,
                                         VARIANT_FALSE)))
        return hr;
    if (FAILED(hr = writer->WriteText(TextOrDefault(text)))) return hr;
    // Ends ExceptionText; the call after it ends Exception and leaves the report's root open for
    // further entries.
    if (FAILED(hr = writer->EndElement())) return hr;
    return writer->EndElement();
}
