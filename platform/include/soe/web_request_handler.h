// The request entry of a server-object extension: one call per HTTP request.
#pragma once

#include "com/bstr.h"
#include "com/types.h"
#include "com/variant.h"

// HTTP method codes of the entry.
constexpr LONG kHttpMethodPost = 0;
constexpr LONG kHttpMethodGet = 1;

// What the data array of a response holds.
constexpr LONG kResponseTypeBytes = 0;     // the response body
constexpr LONG kResponseTypeFilePath = 1;  // the UTF-8 native path of the file holding the body

struct IWebRequestHandler : IUnknown {
    KW_IID("D1DA21F3-9EC1-40BC-B8A2-CD29A1EBED8D");
    // contentType and data are new values owned by the caller; data is a SAFEARRAY of VT_UI1.
    virtual HRESULT HandleRequest(LONG method, BSTR requestURL, BSTR queryString, BSTR capabilities,
                                  BSTR requestData, BSTR* contentType, LONG* responseType,
                                  SAFEARRAY** data) = 0;
};

struct IWebRequestHandler2 : IWebRequestHandler {
    KW_IID("B80B92EC-2387-4639-AA33-3C82276C3EA8");
    // As HandleRequest, and responseProperties: a JSON object text such as
    // {"httpResponseCode":200, "Content-Type":"text/xml"}, owned by the caller.
    virtual HRESULT HandleRequestEx(LONG method, BSTR requestURL, BSTR queryString,
                                    BSTR capabilities, BSTR requestData, BSTR* contentType,
                                    LONG* responseType, BSTR* responseProperties,
                                    SAFEARRAY** data) = 0;
};

inline constexpr IID IID_IWebRequestHandler = IWebRequestHandler::kIid;
inline constexpr IID IID_IWebRequestHandler2 = IWebRequestHandler2::kIid;
