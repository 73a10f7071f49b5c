/*
 * Reads the FilePath text from a map configuration's properties and returns it as a new string
 * that the caller must free, refusing a missing, non-text or empty value.
 */
#include "server/geodata_server_util.h"

#include "core/variant.h"

namespace GeoDataServerUtil {

HRESULT GetMapServerObjectFilePath(IPropertySet* mapConfiguration, BSTR* path) {
    if (!path) return E_POINTER;
    *path = nullptr;
    if (!mapConfiguration) return E_INVALIDARG;
    Variant v;
    if (mapConfiguration->GetProperty(u"FilePath", v.Put()) != S_OK || v.vt != VT_BSTR ||
        SysStringLen(v.bstrVal) == 0)
        return E_INVALIDARG;
    *path = SysAllocStringLen(v.bstrVal, SysStringLen(v.bstrVal));
    return *path ? S_OK : E_OUTOFMEMORY;
}

}  // namespace GeoDataServerUtil
