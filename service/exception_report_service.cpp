// The service's exception reports: they replace whatever the operation had written.
#include <filesystem>

#include "core/output_buffer.h"
#include "gml/gml_utils.h"
#include "service/exception_report_writers.h"
#include "service/ostrel.h"

namespace {

// Restarts the response on a new spill file. The dropped output's spill file is removed: nothing
// refers to it, and it may hold part of an answer that was not given.
HRESULT RestartResponse(Ostrel& service, IStream* stream) {
    ComPtr<IOutputBuffer> buffer;
    HRESULT hr = stream->QueryInterface(IidOf<IOutputBuffer>(), buffer.PutVoid());
    if (FAILED(hr)) return hr;
    VARIANT_BOOL spilled = VARIANT_FALSE;
    BString oldPath;
    LONG count = 0;
    buffer->get_Spilled(&spilled);
    if (spilled) buffer->GetResult(oldPath.Put(), &count);
    BString path(service.NewSpillFilePath().View());
    hr = buffer->Restart(path);
    if (SUCCEEDED(hr) && spilled && !oldPath.IsEmpty()) {
        std::error_code ec;
        std::filesystem::remove(std::filesystem::path(oldPath.Utf8()), ec);
    }
    return hr;
}

// Restarts the stream, writes the report in the form of the version (write is called with the
// form's version code) and logs it.
template <class Write>
HRESULT WriteReport(Ostrel& service, IStream* stream, LONG version, BSTR operation,
                    const Write& write) {
    // Codes that name no version get the newest form.
    if (version == wfsVersionNone || version == wfsVersionUnknown) version = wfsVersion200;
    RestartResponse(service, stream);
    if (version != wfsVersion100 && version != wfsVersion110 && version != wfsVersion200)
        return service.ReportError(E_UNEXPECTED, 0, u"Unexpected wfs version.", IID_IOstrel);
    write(version);
    ComPtr<IOutputBuffer> buffer;
    BString text;
    if (FAILED(stream->QueryInterface(IidOf<IOutputBuffer>(), buffer.PutVoid())) ||
        buffer->GetText(text.Put()) != S_OK)
        return service.ReportError(E_UNEXPECTED, 0, u"Internal WFS error.", IID_IOstrel);
    service.Logger().LogMessage(1, operation, 92007, text.Get());
    return S_OK;
}

}  // namespace

HRESULT Ostrel::WriteExceptionReport(HRESULT failure, IStream* stream, LONG version,
                                     BSTR operation) {
    if (!stream) return E_POINTER;
    m_answeredWithReport = true;
    m_reportStatus = ErrorReportStatus();
    return WriteReport(*this, stream, version, operation, [&](LONG form) {
        if (form == wfsVersion100)
            WriteExceptionReport100(failure, stream);
        else if (form == wfsVersion110)
            WriteExceptionReport110(failure, stream);
        else
            WriteExceptionReport200(failure, stream);
    });
}

HRESULT Ostrel::WriteExceptionReportWithCode(const OLECHAR* text, const OLECHAR* code, LONG version,
                                             IStream* stream, BSTR operation) {
    if (!stream) return E_POINTER;
    m_answeredWithReport = true;
    m_reportStatus.clear();
    return WriteReport(*this, stream, version, operation, [&](LONG form) {
        if (form == wfsVersion100)
            WriteCodedExceptionReport100(text, code, stream);
        else if (form == wfsVersion110)
            WriteCodedExceptionReport110(text, code, stream);
        else
            WriteCodedExceptionReport200(text, code, stream);
    });
}
