// TEMPORARY (h8: delete this file when your request_*.cpp definitions of HandleRequest and
// HandleRequestEx land). Keeps the library linking until the request road is in.
#include "service/ostrel.h"

HRESULT Ostrel::HandleRequest(LONG, BSTR, BSTR, BSTR, BSTR, BSTR* contentType, LONG* responseType,
                              SAFEARRAY** data) {
    if (contentType) *contentType = nullptr;
    if (responseType) *responseType = kResponseTypeFilePath;
    if (data) *data = nullptr;
    return E_NOTIMPL;
}

HRESULT Ostrel::HandleRequestEx(LONG, BSTR, BSTR, BSTR, BSTR, BSTR* contentType,
                                LONG* responseType, BSTR*, SAFEARRAY** data) {
    if (contentType) *contentType = nullptr;
    if (responseType) *responseType = kResponseTypeFilePath;
    if (data) *data = nullptr;
    return E_NOTIMPL;
}
