/*
 * Answers questions about a dataset from a stored workspace reference, layer name and type,
 * without touching the table; Open is the call that goes to the workspace for it. The layer name
 * is kept twice, as UTF-8 for the name string and as a BString for callers and Open.
 * DatasetNameEnum walks its list with one position, which Reset puts back to zero.
 */
#include "gdb/name_object.h"

#include "gdb/ogr_table.h"
#include "gdb/ogr_workspace.h"

namespace gdb {

NameObject::NameObject(OgrWorkspace* workspace, std::string layerName, LONG datasetType)
    : workspace_(workspace),
      layer_(std::move(layerName)),
      name_(BString::FromUtf8(layer_)),
      type_(datasetType) {}

NameObject::~NameObject() {
    // workspace_ can still be used here, since members are released after the destructor's body
    // has run.
    workspace_->Forget(this);
}

HRESULT NameObject::get_NameString(BSTR* out) {
    if (!out) return E_POINTER;
    *out = SysAllocStringUtf8(workspace_->Connection() + "|" + layer_);
    return S_OK;
}

// The name of a workspace's dataset does not change.
HRESULT NameObject::put_NameString(BSTR) {
    return E_NOTIMPL;
}
HRESULT NameObject::put_Name(BSTR) {
    return E_NOTIMPL;
}

HRESULT NameObject::Open(IUnknown** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    ComPtr<OgrTable> table;
    HRESULT hr = workspace_->OpenShared(name_.View(), table);
    if (FAILED(hr)) return hr;
    *out = static_cast<IUnknown*>(static_cast<ITable*>(table.Detach()));
    return S_OK;
}

HRESULT NameObject::get_Name(BSTR* out) {
    return name_.CopyTo(out);
}

HRESULT NameObject::get_Type(LONG* out) {
    if (!out) return E_POINTER;
    *out = type_;
    return S_OK;
}

HRESULT NameObject::get_Category(BSTR* out) {
    if (!out) return E_POINTER;
    *out = SysAllocString(type_ == datasetTypeFeatureClass ? u"Feature Class" : u"Table");
    return S_OK;
}

HRESULT NameObject::get_Workspace(IUnknown** out) {
    if (!out) return E_POINTER;
    *out = static_cast<IWorkspace*>(workspace_.Get());
    (*out)->AddRef();
    return S_OK;
}

HRESULT NameObject::get_SubsetNames(IEnumDatasetName** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    // S_FALSE is a success code, so a caller that tests FAILED alone must also check the pointer
    // for null.
    return S_FALSE;
}

HRESULT DatasetNameEnum::Next(IDatasetName** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    // At the end next_ stays put, so further calls keep giving S_FALSE until Reset.
    if (next_ >= items_.size()) return S_FALSE;
    return items_[next_++].CopyTo(out);
}

HRESULT DatasetNameEnum::Reset() {
    next_ = 0;
    return S_OK;
}

}  // namespace gdb
