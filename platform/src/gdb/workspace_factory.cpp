/*
 * Opens a workspace from a connection string, either through the plain KwOpenWorkspace function or
 * through a factory object that converts its BSTR to UTF-8 and calls that same function.
 */
#include "com/kw_object.h"
#include "gdb/ogr_workspace.h"
#include "gdb/workspace.h"

HRESULT KwOpenWorkspace(const char* connection, IWorkspace** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (!connection) return E_INVALIDARG;
    ComPtr<gdb::OgrWorkspace> ws;
    HRESULT hr = gdb::OgrWorkspace::Open(connection, ws);
    if (FAILED(hr)) return hr;
    *out = static_cast<IWorkspace*>(ws.Detach());
    return S_OK;
}

namespace gdb {
namespace {

class WorkspaceFactory final : public KwObject<IWorkspaceFactory> {
  public:
    HRESULT Open(BSTR connection, IWorkspace** out) override {
        // A null BSTR has length 0, so it is refused here together with an empty one.
        if (SysStringLen(connection) == 0) return E_INVALIDARG;
        return KwOpenWorkspace(BstrToUtf8(connection).c_str(), out);
    }
};

}  // namespace

KW_PLATFORM_CLASS(WorkspaceFactory, CLSID_WorkspaceFactory, u"vornPlatform.WorkspaceFactory");

}  // namespace gdb
