#include "gdb/gdb_error.h"

#include "com/errorinfo.h"
#include "core/bstring.h"

#include <cpl_error.h>

namespace gdb {

HRESULT ReportError(HRESULT hr, REFIID iid, std::string_view utf8Text) {
    ComPtr<ICreateErrorInfo> create;
    if (SUCCEEDED(CreateErrorInfo(create.Put()))) {
        BString text = BString::FromUtf8(utf8Text);
        create->SetGUID(iid);
        create->SetSource(u"Geodatabase");
        create->SetDescription(text.Get() ? text.Get() : u"");
        ComPtr<IErrorInfo> info = create.As<IErrorInfo>();
        SetErrorInfo(0, info.Get());
    }
    return hr;
}

namespace {
void CPL_STDCALL ScopeHandler(CPLErr eclass, CPLErrorNum, const char* message) {
    if (auto* scope = static_cast<GdalErrorScope*>(CPLGetErrorHandlerUserData()))
        scope->Record(static_cast<int>(eclass), message);
}
}  // namespace

GdalErrorScope::GdalErrorScope() {
    CPLPushErrorHandlerEx(&ScopeHandler, this);
}

GdalErrorScope::~GdalErrorScope() {
    CPLPopErrorHandler();
}

void GdalErrorScope::Record(int eclass, const char* message) {
    if (eclass < CE_Failure) return;
    message_ = message ? message : "GDAL error";
}

}  // namespace gdb
