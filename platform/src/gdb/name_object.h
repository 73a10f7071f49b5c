// The name object of a dataset: the stable key of a table and the way to open it again.
#pragma once

#include <string>

#include "com/kw_object.h"
#include "core/bstring.h"
#include "gdb/name.h"

namespace gdb {

class OgrWorkspace;

class NameObject final : public KwObject<IName, IDatasetName, ITableName> {
  public:
    NameObject(OgrWorkspace* workspace, std::string layerName, LONG datasetType);

    // IName
    HRESULT get_NameString(BSTR* out) override;
    HRESULT put_NameString(BSTR text) override;
    HRESULT Open(IUnknown** out) override;
    // IDatasetName
    HRESULT get_Name(BSTR* out) override;
    HRESULT put_Name(BSTR name) override;
    HRESULT get_Type(LONG* out) override;
    HRESULT get_Category(BSTR* out) override;
    HRESULT get_Workspace(IUnknown** out) override;
    HRESULT get_SubsetNames(IEnumDatasetName** out) override;

    const std::string& LayerName() const { return layer_; }

  protected:
    ~NameObject() override;

  private:
    ComPtr<OgrWorkspace> workspace_;
    std::string layer_;
    BString name_;
    LONG type_;
};

// An enumeration over a fixed list of dataset names.
class DatasetNameEnum final : public KwObject<IEnumDatasetName> {
  public:
    void Add(IDatasetName* name) { items_.emplace_back(name); }
    HRESULT Next(IDatasetName** out) override;
    HRESULT Reset() override;

  private:
    std::vector<ComPtr<IDatasetName>> items_;
    size_t next_ = 0;
};

}  // namespace gdb
