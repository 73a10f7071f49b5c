// The classic exception reports, one writer per WFS version form:
//   1.0.0  ogc:ServiceExceptionReport version="1.2.0", ServiceException entries (code attribute)
//   1.1.0  ows:ExceptionReport (OWS 1.0) version="1.1.0" language="en"
//   2.0.0  ows:ExceptionReport (OWS 1.1, as WFS 2.0 has it) version="2.0.0" xml:lang="en"
// Each OWS entry is an Exception with exceptionCode and an ExceptionText child.
#pragma once

#include <string>
#include <vector>

#include "com/stream.h"
#include "com/types.h"

struct IXMLWriter;

// The exception code of a failure: "InvalidParameterValue" for E_INVALIDARG,
// "OperationNotSupported" for E_NOTIMPL (an operation this service does not offer yet), else
// none.
const OLECHAR* ExceptionCodeOf(HRESULT hr);

// The descriptions of the calling thread's COM error info, which this takes and clears: one per
// item of an error collection, else the one description; none without error info.
std::vector<std::u16string> TakeErrorDescriptions();

// Names the request parameter (the report's locator) that the thread's current error info is
// about and, where the failure's kind does not say it, the report's exception code (NotFound);
// the next report written from that error info carries them.
void SetErrorLocator(const OLECHAR* locator, const OLECHAR* code = nullptr);
// The HTTP status of the exception code SetErrorLocator gave the thread's current error info
// (404 for NotFound); empty when it gave none.
std::u16string ErrorReportStatus();

// Reports from the thread's error info, with the code of hr. Without error info the report
// still holds one entry (with the generic text), as the report schemas require one.
HRESULT WriteExceptionReport100(HRESULT hr, IStream* stream);
HRESULT WriteExceptionReport110(HRESULT hr, IStream* stream);
HRESULT WriteExceptionReport200(HRESULT hr, IStream* stream);
// Reports of one entry with the given text and code.
HRESULT WriteCodedExceptionReport100(const OLECHAR* text, const OLECHAR* code, IStream* stream);
HRESULT WriteCodedExceptionReport110(const OLECHAR* text, const OLECHAR* code, IStream* stream);
HRESULT WriteCodedExceptionReport200(const OLECHAR* text, const OLECHAR* code, IStream* stream);

// One entry; an empty text becomes "Generic WFS service error.". The 1.0.0 entry writes no code
// attribute for an empty code; the OWS entry writes "NoApplicableCode" for it.
// A locator names the parameter at fault; null or empty writes none.
HRESULT WriteServiceException(IXMLWriter* writer, const OLECHAR* text, const OLECHAR* code,
                              const OLECHAR* locator = nullptr);
HRESULT WriteOwsException(IXMLWriter* writer, const OLECHAR* text, const OLECHAR* code,
                          const OLECHAR* owsNamespace, const OLECHAR* locator = nullptr);
