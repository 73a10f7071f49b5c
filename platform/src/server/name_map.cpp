/*
 * Builds the list of a workspace's published tables and answers questions about it. BuildNameMap
 * opens the table of each layer, checks the configured field names against it and fills one
 * TableInfo with its FieldInfoSet. The finished NameMap translates between published and dataset
 * names by searching its tables in layer order, so the first match wins. Getters hand out
 * references through COM-style out parameters, and the enumerators walk their own lists until
 * S_FALSE marks the end.
 */
#include "server/name_map.h"

#include "com/errorinfo.h"
#include "gdb/table.h"

namespace server_impl {

namespace {

// Folds only A to Z, by adding 32 ('A' 65 becomes 'a' 97). Other letters must match exactly, so an
// accented capital differs from its small form.
bool SameText(std::u16string_view a, std::u16string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char16_t x = a[i], y = b[i];
        if (x >= u'A' && x <= u'Z') x = static_cast<char16_t>(x + 32);
        if (y >= u'A' && y <= u'Z') y = static_cast<char16_t>(y + 32);
        if (x != y) return false;
    }
    return true;
}

HRESULT PutBool(bool v, VARIANT_BOOL* out) {
    if (!out) return E_POINTER;
    *out = v ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
}

}  // namespace

// Returns hr unchanged even if no error object can be created, so callers can report and return in
// one statement.
HRESULT ReportServerError(HRESULT hr, REFIID iid, const std::string& text) {
    ComPtr<ICreateErrorInfo> create;
    if (SUCCEEDED(CreateErrorInfo(create.Put()))) {
        BString t = BString::FromUtf8(text);
        create->SetGUID(iid);
        create->SetSource(u"ServerObject");
        create->SetDescription(t.Get() ? t.Get() : u"");
        SetErrorInfo(0, create.As<IErrorInfo>().Get());
    }
    return hr;
}

HRESULT FieldInfo::get_Index(LONG* out) {
    if (!out) return E_POINTER;
    *out = index_;
    return S_OK;
}
HRESULT FieldInfo::get_FieldName(BSTR* out) {
    return name_.CopyTo(out);
}
// Changes only the name held here; the index still refers to the same table field.
HRESULT FieldInfo::put_FieldName(BSTR name) {
    name_ = BString(BstrView(name));
    return S_OK;
}
HRESULT FieldInfo::get_Alias(BSTR* out) {
    return alias_.CopyTo(out);
}
HRESULT FieldInfo::put_Alias(BSTR alias) {
    alias_ = BString(BstrView(alias));
    return S_OK;
}
HRESULT FieldInfo::get_Visible(VARIANT_BOOL* out) {
    return PutBool(visible_, out);
}
HRESULT FieldInfo::put_Visible(VARIANT_BOOL visible) {
    // Any nonzero value counts as true, 1 as well as VARIANT_TRUE, which is -1.
    visible_ = visible != VARIANT_FALSE;
    return S_OK;
}

HRESULT FieldInfoSet::get_Count(LONG* out) {
    if (!out) return E_POINTER;
    *out = static_cast<LONG>(items_.size());
    return S_OK;
}
HRESULT FieldInfoSet::get_Item(LONG index, IFieldInfo** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    // Valid indexes run from 0 to the count minus 1. The negative test comes first because the
    // cast would turn -1 into a huge number.
    if (index < 0 || static_cast<size_t>(index) >= items_.size()) return E_INVALIDARG;
    return items_[static_cast<size_t>(index)].CopyTo(out);
}

HRESULT TableInfo::get_Name(BSTR* out) {
    return name.CopyTo(out);
}
HRESULT TableInfo::get_DatasetName(BSTR* out) {
    return datasetName.CopyTo(out);
}
HRESULT TableInfo::get_Visible(VARIANT_BOOL* out) {
    return PutBool(visible, out);
}
HRESULT TableInfo::get_DefinitionQuery(BSTR* out) {
    return definitionQuery.CopyTo(out);
}
HRESULT TableInfo::get_LayerID(LONG* out) {
    if (!out) return E_POINTER;
    *out = layerId;
    return S_OK;
}
HRESULT TableInfo::get_FieldInfos(IFieldInfoSet** out) {
    if (!out) return E_POINTER;
    *out = static_cast<IFieldInfoSet*>(fields.Get());
    // The caller receives a reference of its own. A table info without fields gives null and still
    // S_OK.
    if (*out) (*out)->AddRef();
    return S_OK;
}
HRESULT TableInfo::get_Workspace(IWorkspace** out) {
    return workspace.CopyTo(out);
}
HRESULT TableInfo::get_NameObject(IName** out) {
    return nameObject.CopyTo(out);
}

// The class is declared with INameMap2 only, so a request for its base INameMap is answered here
// and everything else is left to KwObject.
void* NameMap::FindInterface(REFIID iid) {
    if (iid == IidOf<INameMap>()) return static_cast<INameMap*>(this);
    return KwObject::FindInterface(iid);
}
HRESULT NameMap::get_Count(LONG* out) {
    if (!out) return E_POINTER;
    *out = static_cast<LONG>(tables.size());
    return S_OK;
}
// An exact match is sought through all tables before case is ignored. With "Roads" and "roads"
// both published, each name therefore finds its own table instead of the first of the two.
HRESULT NameMap::GetDatasetName(BSTR listedName, BSTR* datasetName) {
    if (!datasetName) return E_POINTER;
    *datasetName = nullptr;
    for (auto& t : tables)
        if (t->name.View() == BstrView(listedName)) return t->datasetName.CopyTo(datasetName);
    for (auto& t : tables)
        if (SameText(t->name.View(), BstrView(listedName)))
            return t->datasetName.CopyTo(datasetName);
    return E_INVALIDARG;
}
// Ignores case from the start. If one table is published under several names, the name of the
// earliest layer is returned.
HRESULT NameMap::GetTableName(BSTR datasetName, BSTR* publishedName) {
    if (!publishedName) return E_POINTER;
    *publishedName = nullptr;
    for (auto& t : tables)
        if (SameText(t->datasetName.View(), BstrView(datasetName)))
            return t->name.CopyTo(publishedName);
    return E_INVALIDARG;
}
// The enumerator receives the names as they are now, in table order, and Detach passes its
// reference to the caller.
HRESULT NameMap::get_Names(IEnumBSTR** out) {
    if (!out) return E_POINTER;
    ComPtr<EnumBSTR> e = ComPtr<EnumBSTR>::Adopt(new EnumBSTR());
    for (auto& t : tables) e->Add(t->name.View());
    *out = e.Detach();
    return S_OK;
}
HRESULT NameMap::get_Workspace(IWorkspace** out) {
    return workspace.CopyTo(out);
}
// Searches in the same two passes as GetDatasetName, exact first, and adds a reference for the
// caller.
HRESULT NameMap::GetTableInfo(BSTR publishedName, ITableInfo** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    for (auto& t : tables) {
        if (t->name.View() == BstrView(publishedName)) {
            *out = t.Get();
            t->AddRef();
            return S_OK;
        }
    }
    for (auto& t : tables) {
        if (SameText(t->name.View(), BstrView(publishedName))) {
            *out = t.Get();
            t->AddRef();
            return S_OK;
        }
    }
    return E_INVALIDARG;
}

HRESULT EnumBSTR::Next(BSTR* out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    // The end is S_FALSE with a null output, and it repeats until Reset. Callers should therefore
    // test for S_OK, not just for success.
    if (next_ >= items_.size()) return S_FALSE;
    return items_[next_++].CopyTo(out);
}
HRESULT EnumBSTR::Reset() {
    next_ = 0;
    return S_OK;
}

HRESULT EnumWorkspace::Next(IWorkspace** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (next_ >= items_.size()) return S_FALSE;
    // The position moves on before the copy is made, so a failed copy doesn't return the same item
    // again.
    return items_[next_++].CopyTo(out);
}
HRESULT EnumWorkspace::Reset() {
    next_ = 0;
    return S_OK;
}

// The result is assigned only at the very end, so any failure leaves the caller's map as it was.
HRESULT BuildNameMap(IWorkspace* workspace,
                     const std::vector<server_config::LayerConfig>& configured,
                     ComPtr<NameMap>& out) {
    ComPtr<IFeatureWorkspace> fws = ComPtr<IWorkspace>(workspace).As<IFeatureWorkspace>();
    if (!fws) return E_NOINTERFACE;
    // A copy, because the list is filled from the workspace when nothing is configured.
    std::vector<server_config::LayerConfig> layers = configured;
    if (layers.empty()) {
        ComPtr<IEnumDatasetName> names;
        HRESULT hr = workspace->get_DatasetNames(datasetTypeAny, names.Put());
        if (FAILED(hr)) return hr;
        ComPtr<IDatasetName> item;
        while (names->Next(item.Put()) == S_OK && item) {
            BString n;
            item->get_Name(n.Put());
            server_config::LayerConfig layer;
            // Only the table is set. The published name then falls back to the table name, and no
            // aliases or hidden fields apply.
            layer.table = n.Utf8();
            layers.push_back(std::move(layer));
        }
    }
    ComPtr<NameMap> map = ComPtr<NameMap>::Adopt(new NameMap());
    map->workspace = ComPtr<IWorkspace>(workspace);
    LONG id = 0;
    for (const server_config::LayerConfig& layer : layers) {
        const std::string published = layer.name.empty() ? layer.table : layer.name;
        ComPtr<ITable> table;
        BString tableName = BString::FromUtf8(layer.table);
        HRESULT hr = fws->OpenTable(tableName.Get(), table.Put());
        // One table that can't be opened fails the whole map. The original result code is kept and
        // the text names the layer.
        if (FAILED(hr))
            return ReportServerError(hr, IidOf<IServerObject>(),
                                     "The layer '" + published + "' names the table '" +
                                         layer.table + "', which the data source does not have.");
        ComPtr<IDataset> dataset = table.As<IDataset>();
        ComPtr<TableInfo> info = ComPtr<TableInfo>::Adopt(new TableInfo());
        info->name = BString::FromUtf8(published);
        // The name is asked of the opened dataset and may be spelled differently from the
        // configured table name.
        dataset->get_Name(info->datasetName.Put());
        info->definitionQuery = BString::FromUtf8(layer.definitionQuery);
        info->visible = layer.visible;
        // Ids follow the layer order from 0, so the third layer gets 2. There are no gaps, since a
        // bad layer ends the build.
        info->layerId = id++;
        info->workspace = ComPtr<IWorkspace>(workspace);
        dataset->get_FullName(info->nameObject.Put());
        info->fields = ComPtr<FieldInfoSet>::Adopt(new FieldInfoSet());
        ComPtr<IFields> fields;
        table->get_Fields(fields.Put());
        LONG count = 0;
        fields->get_FieldCount(&count);
        // Every configured field name must be one of the table's.
        auto known = [&](const std::string& name) {
            BString n = BString::FromUtf8(name);
            // Starts at -1 so that a lookup that sets nothing counts as an unknown field.
            LONG index = -1;
            fields->FindField(n.Get(), &index);
            return index >= 0;
        };
        // Both lists are checked before any field info is made, so a misspelled name is reported
        // instead of being ignored in the loop below.
        for (const auto& [field, alias] : layer.fieldAliases)
            if (!known(field))
                return ReportServerError(E_INVALIDARG, IidOf<IServerObject>(),
                                         "The layer '" + published +
                                             "' gives an alias to the field '" + field +
                                             "', which its table does not have.");
        for (const std::string& field : layer.hiddenFields)
            if (!known(field))
                return ReportServerError(E_INVALIDARG, IidOf<IServerObject>(),
                                         "The layer '" + published + "' hides the field '" + field +
                                             "', which its table does not have.");
        for (LONG i = 0; i < count; ++i) {
            ComPtr<IField> f;
            fields->get_Field(i, f.Put());
            BString name, alias;
            f->get_Name(name.Put());
            f->get_AliasName(alias.Put());
            // The table's own alias stays unless an entry matches. If several match when case is
            // ignored, the last one wins.
            for (const auto& [field, a] : layer.fieldAliases)
                if (SameText(Utf8ToUtf16(field), name.View())) alias = BString::FromUtf8(a);
            bool visible = true;
            for (const std::string& hidden : layer.hiddenFields)
                if (SameText(Utf8ToUtf16(hidden), name.View())) visible = false;
            // Hidden fields are added too, marked as not visible, so a position in the set equals
            // the field's index in the table.
            info->fields->Add(ComPtr<IFieldInfo>::Adopt(new FieldInfo(i, name, alias, visible)));
        }
        map->tables.push_back(std::move(info));
    }
    out = std::move(map);
    return S_OK;
}

}  // namespace server_impl
