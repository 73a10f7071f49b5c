/*
 * Attaches a text to a failure on a best-effort basis: when the error object cannot be created, hr
 * still comes back unchanged and only the details are lost.
 */
#include "xml/xml_error.h"

#include <string>

#include "com/errorinfo.h"

namespace kwxml {

HRESULT ReportError(HRESULT hr, std::u16string_view text, REFIID iid, const char16_t* source) {
    ComPtr<ICreateErrorInfo> create;
    if (FAILED(CreateErrorInfo(create.Put())) || !create) return hr;
    std::u16string description(text);
    create->SetGUID(iid);
    create->SetSource(source);
    create->SetDescription(description.c_str());
    ComPtr<IErrorInfo> info;
    if (SUCCEEDED(create.As(info))) SetErrorInfo(0, info.Get());
    return hr;
}

}  // namespace kwxml
