// Table infos, field infos and the name map of one workspace's published tables.
#pragma once

#include <string>
#include <vector>

#include "com/kw_object.h"
#include "core/bstring.h"
#include "server/layer_source.h"
#include "server/service_config.h"

namespace server_impl {

// Platform-internal: what the layer source asks a server object for.
struct IServiceLayers : IUnknown {
    // Identifies this interface to QueryInterface, so it must stay the same for as long as callers
    // ask for it.
    KW_IID("035DEB23-7341-4B46-B8F5-18F24C7ABD31");
    virtual HRESULT get_Workspace(IWorkspace** out) = 0;
    virtual HRESULT get_NameMap(INameMap2** out) = 0;
};

// One field of a published table. Name, alias and visibility can be changed through the interface,
// while the index is fixed at construction.
class FieldInfo final : public KwObject<IFieldInfo> {
  public:
    FieldInfo(LONG index, BString name, BString alias, bool visible)
        : index_(index), name_(std::move(name)), alias_(std::move(alias)), visible_(visible) {}
    HRESULT get_Index(LONG* out) override;
    HRESULT get_FieldName(BSTR* out) override;
    HRESULT put_FieldName(BSTR name) override;
    HRESULT get_Alias(BSTR* out) override;
    HRESULT put_Alias(BSTR alias) override;
    HRESULT get_Visible(VARIANT_BOOL* out) override;
    HRESULT put_Visible(VARIANT_BOOL visible) override;

  private:
    // The field's position in the table, counted from 0 by BuildNameMap.
    LONG index_;
    BString name_;
    BString alias_;
    bool visible_;
};

// The fields of one table in table order. BuildNameMap fills it with Add, which is not part of the
// interface callers see.
class FieldInfoSet final : public KwObject<IFieldInfoSet> {
  public:
    void Add(ComPtr<IFieldInfo> info) { items_.push_back(std::move(info)); }
    HRESULT get_Count(LONG* out) override;
    HRESULT get_Item(LONG index, IFieldInfo** out) override;

  private:
    std::vector<ComPtr<IFieldInfo>> items_;
};

// Describes one published table. The interface only reads; BuildNameMap sets the public members
// directly before the map is handed out.
class TableInfo final : public KwObject<ITableInfo> {
  public:
    HRESULT get_Name(BSTR* out) override;
    HRESULT get_DatasetName(BSTR* out) override;
    HRESULT get_Visible(VARIANT_BOOL* out) override;
    HRESULT get_DefinitionQuery(BSTR* out) override;
    HRESULT get_LayerID(LONG* out) override;
    HRESULT get_FieldInfos(IFieldInfoSet** out) override;
    HRESULT get_Workspace(IWorkspace** out) override;
    HRESULT get_NameObject(IName** out) override;

    // The name clients use: the layer's configured name, or its table name if none is given.
    BString name;
    // The name reported by the dataset itself.
    BString datasetName;
    // Starts as empty text, which stands for no filter.
    BString definitionQuery{u""};
    bool visible = true;
    // The table's position in the layer list, from 0.
    LONG layerId = 0;
    // Held as the concrete class because filling it needs Add.
    ComPtr<FieldInfoSet> fields;
    ComPtr<IWorkspace> workspace;
    ComPtr<IName> nameObject;
};

// Offers INameMap2 and, through FindInterface, also INameMap. Lookups that find nothing return
// E_INVALIDARG.
class NameMap final : public KwObject<INameMap2> {
  public:
    HRESULT get_Count(LONG* out) override;
    HRESULT GetDatasetName(BSTR listedName, BSTR* datasetName) override;
    HRESULT GetTableName(BSTR datasetName, BSTR* publishedName) override;
    HRESULT get_Names(IEnumBSTR** out) override;
    HRESULT get_Workspace(IWorkspace** out) override;
    HRESULT GetTableInfo(BSTR publishedName, ITableInfo** out) override;

    ComPtr<IWorkspace> workspace;
    // The order matters: it sets the order of get_Names and decides which table wins when names
    // are equal.
    std::vector<ComPtr<TableInfo>> tables;

  protected:
    void* FindInterface(REFIID iid) override;
};

// A forward-only list of texts, filled with Add by its creator before it is handed out.
class EnumBSTR final : public KwObject<IEnumBSTR> {
  public:
    void Add(std::u16string_view text) { items_.emplace_back(text); }
    HRESULT Next(BSTR* out) override;
    HRESULT Reset() override;

  private:
    std::vector<BString> items_;
    // Index of the item Next returns; equal to the item count once the end is reached.
    size_t next_ = 0;
};

// The same scheme as EnumBSTR for workspaces, with Next giving S_FALSE and null at the end.
class EnumWorkspace final : public KwObject<IEnumWorkspace> {
  public:
    void Add(IWorkspace* ws) { items_.emplace_back(ws); }
    HRESULT Next(IWorkspace** out) override;
    HRESULT Reset() override;

  private:
    std::vector<ComPtr<IWorkspace>> items_;
    // Only Reset moves this back to the first workspace.
    size_t next_ = 0;
};

// The name map of a workspace for the configured layers (every table when there are none).
HRESULT BuildNameMap(IWorkspace* workspace, const std::vector<server_config::LayerConfig>& layers,
                     ComPtr<NameMap>& out);

// Reports an error of the service objects (error info with the text) and returns hr.
HRESULT ReportServerError(HRESULT hr, REFIID iid, const std::string& text);

}  // namespace server_impl
