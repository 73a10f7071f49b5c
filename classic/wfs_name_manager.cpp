// WFSNameManager: registration and lookups of published tables and fields.
#include "classic/wfs_name_manager.h"

#include "classic/xml_name.h"
#include "com/factory.h"
#include "core/string.h"
#include "gdb/table.h"
#include "gdb/workspace.h"
#include "module/class_factory.h"
#include "module/messages.h"

KW_OBJECT_MAP_CLASS(WFSNameManager)

namespace {

// NameIndex compares keys exactly, so names match regardless of case only because each insert and
// each lookup here passes its key through this function. A key built without it would miss its
// entry.
std::u16string Lower(std::u16string_view text) {
    std::u16string s(text);
    for (auto& c : s) c = KwToLower(c);
    return s;
}

// Copies by length, so the view needs no terminator. The caller owns the returned string, and an
// empty text still yields an allocated string of length zero rather than null.
HRESULT CopyOut(std::u16string_view text, BSTR* out) {
    *out = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
    return *out ? S_OK : E_OUTOFMEMORY;
}

}  // namespace

// The IDataset name is tried only when the object has no IDatasetName, not when get_Name fails.
// The results of get_Name are not passed on, so callers have one condition to test: an empty name.
std::u16string DatasetNameOf(IUnknown* table) {
    if (!table) return {};
    BString name;
    ComPtr<IDatasetName> datasetName;
    ComPtr<IDataset> dataset;
    if (SUCCEEDED(datasetName.QueryFrom(table)))
        datasetName->get_Name(name.Put());
    else if (SUCCEEDED(dataset.QueryFrom(table)))
        dataset->get_Name(name.Put());
    return std::u16string(name.View());
}

// The view may not be terminated, so it is copied before its characters go to the message
// formatter.
HRESULT WFSNameManager::NotFound(std::u16string_view name) {
    std::u16string n(name);
    BString text = LoadFormattedMessage(12016, n.c_str());
    return ReportError(E_INVALIDARG, 0, text.Get(), IID_IWFSNameManager);
}

HRESULT WFSNameManager::AddTable(IUnknown* table, BSTR alias) {
    return Register(table, alias, nullptr);
}

HRESULT WFSNameManager::AddTableWithDefinitionQuery(IUnknown* table, BSTR alias,
                                                    BSTR definitionQuery) {
    return Register(table, alias, definitionQuery ? definitionQuery : nullptr);
}

// Picks a base name, makes it unique among the exposed names, then files one shared entry under
// two keys: the exposed name, for GetTable and GetTables, and the dataset name, for the lookups
// that start from a table. Each step that can fail comes before the first insert, so a refused
// registration leaves both indexes as they were.
HRESULT WFSNameManager::Register(IUnknown* table, BSTR alias, BSTR definitionQuery) {
    if (!table) return E_POINTER;
    const std::u16string datasetName = DatasetNameOf(table);
    if (datasetName.empty()) return E_UNEXPECTED;

    std::u16string baseName;
    const std::u16string_view aliasText = BstrView(alias);
    // An alias that only repeats the dataset name, in whatever case, counts as no alias, so
    // DefaultExposedName still gets to deal with the qualifiers.
    if (!aliasText.empty() && !KwEqualsNoCase(aliasText, datasetName)) {
        MakeValidXmlName(alias, &baseName);
    } else {
        HRESULT hr = DefaultExposedName(table, datasetName, &baseName);
        if (FAILED(hr)) return hr;
    }

    std::u16string exposedName = baseName;
    if (const TablePtr* existing = typeNames_.Find(Lower(baseName))) {
        IUnknown* other = (*existing)->table.Get();
        // The same object under the same name is a repeated registration and is refused; a
        // different object gets a numbered name instead.
        if (other == table || KwIsSameObject(other, table)) {
            BString text = LoadFormattedMessage(12009, baseName.c_str());
            return ReportError(E_INVALIDARG, 0, text.Get(), IID_IWFSNameManager);
        }
        // A name taken already (by a table called like that, or an earlier rename) is skipped,
        // so a later clash never stops the registration.
        do {
            // The counter belongs to the registry, not to the name, and is not reset: if "Roads"
            // clashes first and "Rivers" next, they become "Roads_1" and "Rivers_2". The loop goes
            // on while the numbered name is itself taken.
            ++renameCounter_;
            exposedName = String::Format(u"%s%s%d", baseName, u"_", renameCounter_).Std();
        } while (typeNames_.Contains(Lower(exposedName)));
    }

    auto entry = std::make_shared<TableEntry>();
    entry->exposedName = BString(std::u16string_view(exposedName));
    entry->table = ComPtr<IUnknown>(table);
    HRESULT hr = KwCreateInstance(CLSID_PropertySet, entry->properties);
    if (FAILED(hr)) return hr;
    if (definitionQuery) entry->definitionQuery = BString(BstrView(definitionQuery));

    // NameIndex::Insert replaces the value of a key it already holds, so without this test a clash
    // would silently push out another table.
    if (typeNames_.Contains(Lower(exposedName)))
        return ReportError(E_UNEXPECTED, 0, u"Unexpected collision in name of table to be exposed.",
                           IID_IWFSNameManager);
    // The first insert copies the shared pointer and the second moves it; moving it here already
    // would leave null for datasets_. Both indexes then see later changes to the entry, such as
    // its spatial reference.
    typeNames_.Insert(Lower(exposedName), entry);
    datasets_.Insert(Lower(datasetName), std::move(entry));
    return S_OK;
}

// Starts from the full dataset name and changes it only when the workspace can split it; a
// workspace without SQL syntax or a failed parse still succeeds with the full name. If the parser
// splits "gdb.gis.Roads" into gdb, gis and Roads, the result is "Roads", or "gdb_gis_Roads" with
// qualified names on.
HRESULT WFSNameManager::DefaultExposedName(IUnknown* table, const std::u16string& datasetName,
                                           std::u16string* name) {
    *name = datasetName;
    // The workspace: from the opened table itself, else from the name object, else by opening.
    ComPtr<IWorkspace> workspace;
    ComPtr<IDataset> dataset;
    ComPtr<IDatasetName> datasetNameObject;
    if (SUCCEEDED(dataset.QueryFrom(table))) {
        dataset->get_Workspace(workspace.Put());
    } else if (SUCCEEDED(datasetNameObject.QueryFrom(table))) {
        ComPtr<IUnknown> w;
        if (SUCCEEDED(datasetNameObject->get_Workspace(w.Put())) && w) workspace.QueryFrom(w.Get());
    }
    // Also reached when the object had one of the interfaces above but gave no workspace. Unlike a
    // failed parse, an object that cannot be opened here fails the whole registration.
    if (!workspace) {
        ComPtr<IName> nameObject;
        HRESULT hr = nameObject.QueryFrom(table);
        if (FAILED(hr)) return hr;
        ComPtr<IUnknown> opened;
        hr = nameObject->Open(opened.Put());
        if (FAILED(hr)) return hr;
        hr = dataset.QueryFrom(opened.Get());
        if (FAILED(hr)) return hr;
        dataset->get_Workspace(workspace.Put());
    }
    ComPtr<ISQLSyntax> syntax;
    if (!workspace || FAILED(syntax.QueryFrom(workspace.Get()))) return S_OK;

    BString fullName{std::u16string_view(datasetName)};
    BString database, owner, tablePart;
    if (FAILED(
            syntax->ParseTableName(fullName.Get(), database.Put(), owner.Put(), tablePart.Put())))
        return S_OK;
    // A table part equal to the whole name means there are no qualifiers to handle, so the name
    // stays plain even when qualified names are on.
    if (KwEqualsNoCase(tablePart.View(), datasetName)) return S_OK;
    if (useQualifiedNames_ == VARIANT_TRUE) {
        std::u16string cleanOwner;
        MakeValidXmlName(owner.Get(), &cleanOwner);
        name->clear();
        // Without a database part the name begins with the owner, as in "gis_Roads", and not with
        // a stray underscore.
        if (!database.IsEmpty()) name->append(database.View()).append(u"_");
        name->append(cleanOwner).append(u"_").append(tablePart.View());
    } else {
        *name = std::u16string(tablePart.View());
    }
    return S_OK;
}

// Resolves the exposed name through datasets_, then removes that key from typeNames_ alone.
// GetTable and GetTables stop finding the table, while lookups by dataset name still do.
HRESULT WFSNameManager::RemoveTable(IUnknown* table) {
    BString exposed;
    HRESULT hr = GetExposedName(table, exposed.Put());
    if (FAILED(hr)) return hr;
    typeNames_.Remove(Lower(exposed.View()));
    return S_OK;
}

// The result points into the index's own storage, so it holds only until the next insert or
// removal in datasets_. The callers here use it at once.
HRESULT WFSNameManager::FindEntry(IUnknown* table, const TablePtr** entry) {
    const std::u16string datasetName = DatasetNameOf(table);
    if (datasetName.empty()) return E_INVALIDARG;
    *entry = datasets_.Find(Lower(datasetName));
    if (!*entry)
        return ReportError(E_UNEXPECTED, 0, u"NameMgr: unable to find table name object in cache.",
                           IID_IWFSNameManager);
    return S_OK;
}

HRESULT WFSNameManager::GetTableProperties(IUnknown* table, IPropertySet** properties) {
    if (!table || !properties) return E_POINTER;
    *properties = nullptr;
    const TablePtr* entry;
    HRESULT hr = FindEntry(table, &entry);
    if (FAILED(hr)) return hr;
    // Hands out the entry's own property set, not a copy, so what one caller sets is there for the
    // next.
    return (*entry)->properties.CopyTo(properties);
}

HRESULT WFSNameManager::GetTables(IEnumDataset** tables) {
    if (!tables) return E_POINTER;
    *tables = nullptr;
    ComPtr<ITableCollection> collection;
    HRESULT hr = KwCreateInstance(CLSID_TableEnumeration, collection);
    if (FAILED(hr)) return hr;
    // Walk cannot be stopped early, so after a failure the remaining calls return at once and hr
    // keeps the first error. The tables come in the order of the hash buckets, not of
    // registration.
    typeNames_.Walk([&](const std::u16string&, const TablePtr& entry) {
        if (FAILED(hr)) return;
        ComPtr<IName> name;
        if (SUCCEEDED(name.QueryFrom(entry->table.Get())))
            hr = collection->Add(name.Get());
        else
            hr = collection->Add(entry->table.Get());
    });
    if (FAILED(hr)) return hr;
    return collection->QueryInterface(IID_IEnumDataset, reinterpret_cast<void**>(tables));
}

HRESULT WFSNameManager::GetTable(BSTR exposedName, IUnknown** table) {
    if (SysStringLen(exposedName) == 0) return E_INVALIDARG;
    if (!table) return E_POINTER;
    *table = nullptr;
    const TablePtr* entry = typeNames_.Find(Lower(BstrView(exposedName)));
    if (!entry) return NotFound(BstrView(exposedName));
    return (*entry)->table.CopyTo(table);
}

HRESULT WFSNameManager::GetTableByTypeName(BSTR typeName, IUnknown** table) {
    if (SysStringLen(typeName) == 0) return E_INVALIDARG;
    if (!table) return E_POINTER;
    *table = nullptr;
    BString name;
    // "RoadsType" is cut to "Roads" and looked up as an exposed name. A bare "Type" passes the
    // length test, becomes empty and is refused by GetTable with E_INVALIDARG.
    HRESULT hr = StripTypeSuffix(typeName, name.Put());
    if (FAILED(hr)) return hr;
    return GetTable(name.Get(), table);
}

HRESULT WFSNameManager::GetTypeName(IUnknown* table, BSTR* typeName) {
    if (!table || !typeName) return E_POINTER;
    *typeName = nullptr;
    BString exposed;
    HRESULT hr = GetExposedName(table, exposed.Put());
    if (FAILED(hr)) return hr;
    return MakeTypeName(exposed.Get(), typeName);
}

HRESULT WFSNameManager::MakeTypeName(BSTR name, BSTR* typeName) {
    if (SysStringLen(name) == 0) return E_INVALIDARG;
    if (!typeName) return E_POINTER;
    std::u16string text(BstrView(name));
    text.append(u"Type");
    return CopyOut(text, typeName);
}

HRESULT WFSNameManager::StripTypeSuffix(BSTR typeName, BSTR* name) {
    // A name shorter than the suffix cannot carry it.
    if (SysStringLen(typeName) < 4) return E_INVALIDARG;
    if (!name) return E_POINTER;
    std::u16string_view text = BstrView(typeName);
    // Cuts by length without comparing the ending, so the caller must pass a name that carries the
    // suffix of MakeTypeName; any other name loses its last four characters.
    return CopyOut(text.substr(0, text.size() - 4), name);
}

// Goes by dataset name and not by object identity, so an opened table and a name object that
// report the same name lead to the same exposed name.
HRESULT WFSNameManager::GetExposedName(IUnknown* table, BSTR* exposedName) {
    if (!table || !exposedName) return E_POINTER;
    *exposedName = nullptr;
    const std::u16string datasetName = DatasetNameOf(table);
    if (datasetName.empty()) return E_INVALIDARG;
    BString name{std::u16string_view(datasetName)};
    return GetExposedNameForDataset(name.Get(), exposedName);
}

HRESULT WFSNameManager::GetExposedNameForDataset(BSTR datasetName, BSTR* exposedName) {
    if (!exposedName) return E_POINTER;
    *exposedName = nullptr;
    if (SysStringLen(datasetName) == 0) return E_INVALIDARG;
    const TablePtr* entry = datasets_.Find(Lower(BstrView(datasetName)));
    if (!entry) return NotFound(BstrView(datasetName));
    return (*entry)->exposedName.CopyTo(exposedName);
}

// Affects only tables registered afterwards without a usable alias; names already exposed are not
// worked out again, so set this before the first AddTable.
HRESULT WFSNameManager::put_UseQualifiedNames(VARIANT_BOOL use) {
    useQualifiedNames_ = use;
    return S_OK;
}

HRESULT WFSNameManager::put_TableSpatialReference(IUnknown* table, ISpatialReference* sr) {
    if (!table || !sr) return E_POINTER;
    const TablePtr* entry;
    HRESULT hr = FindEntry(table, &entry);
    if (FAILED(hr)) return hr;
    (*entry)->spatialReference = ComPtr<ISpatialReference>(sr);
    return S_OK;
}

// The output stays null for a table whose reference was never set; WFSQuery::ReadFilter allows for
// that.
HRESULT WFSNameManager::get_TableSpatialReference(IUnknown* table, ISpatialReference** sr) {
    if (!table || !sr) return E_POINTER;
    *sr = nullptr;
    const TablePtr* entry;
    HRESULT hr = FindEntry(table, &entry);
    if (FAILED(hr)) return hr;
    return (*entry)->spatialReference.CopyTo(sr);
}

// Files one shared entry in two indexes. For field NAME with alias "Title" in dataset gis.Roads,
// exposed as "Roads", the keys are "namegis.roads" in fields_ and "titleroads" in exposedFields_.
// The table must be registered first, because the second key needs its exposed name.
HRESULT WFSNameManager::AddField(IUnknown* table, BSTR fieldName, BSTR alias,
                                 VARIANT_BOOL visible) {
    if (!table) return E_POINTER;
    const std::u16string datasetName = DatasetNameOf(table);
    if (datasetName.empty()) return E_INVALIDARG;
    const std::u16string datasetKey = Lower(datasetName);
    const TablePtr* table_entry = datasets_.Find(datasetKey);
    if (!table_entry) return NotFound(datasetName);
    // A null field name is accepted when there is an alias. Its key in fields_ is then the dataset
    // key alone, so a table can hold one such field.
    if (!alias) {
        if (!fieldName)
            return ReportError(E_INVALIDARG, 0, u"Both the field name and the alias are null",
                               IID_IWFSNameManager);
        alias = fieldName;
    }
    const std::u16string fieldKey = Lower(std::u16string(BstrView(fieldName)) + datasetKey);
    if (fields_.Contains(fieldKey)) return E_INVALIDARG;

    auto entry = std::make_shared<FieldEntry>();
    MakeValidXmlName(alias, &entry->exposedFieldName);
    const std::u16string exposedKey =
        Lower(entry->exposedFieldName + std::u16string((*table_entry)->exposedName.View()));
    // Both duplicate tests run before either insert, so a refused field leaves no half-made
    // registration. Two fields of a table cannot share an exposed name, since
    // GetFieldNameForExposed could return only one of them.
    if (exposedFields_.Contains(exposedKey)) return E_INVALIDARG;
    if (fieldName) entry->fieldName = BString(BstrView(fieldName));
    entry->datasetName = BString(std::u16string_view(datasetName));
    entry->visible = visible;
    exposedFields_.Insert(exposedKey, entry);
    fields_.Insert(fieldKey, std::move(entry));
    return S_OK;
}

HRESULT WFSNameManager::GetExposedFieldName(IUnknown* table, BSTR fieldName, BSTR* exposedName) {
    if (!table || !exposedName) return E_POINTER;
    *exposedName = nullptr;
    const std::u16string datasetName = DatasetNameOf(table);
    if (datasetName.empty()) return E_INVALIDARG;
    const std::u16string datasetKey = Lower(datasetName);
    if (!datasets_.Contains(datasetKey)) return NotFound(datasetName);
    const FieldPtr* entry = fields_.Find(Lower(std::u16string(BstrView(fieldName)) + datasetKey));
    // An unknown table is an error, but an unregistered field is not: the call succeeds with a
    // null name, so callers must test the output as well as the result.
    if (!entry) return S_OK;
    return CopyOut((*entry)->exposedFieldName, exposedName);
}

// The key is the exposed field name directly followed by the table's exposed name, as AddField
// joins them; its case does not matter.
HRESULT WFSNameManager::GetFieldNameForExposed(BSTR key, BSTR* fieldName) {
    if (!fieldName) return E_POINTER;
    *fieldName = nullptr;
    const FieldPtr* entry = exposedFields_.Find(Lower(BstrView(key)));
    if (!entry) return S_OK;
    return (*entry)->fieldName.CopyTo(fieldName);
}

HRESULT WFSNameManager::get_FieldVisible(IUnknown* table, BSTR fieldName, VARIANT_BOOL* visible) {
    if (!table || !visible) return E_POINTER;
    *visible = VARIANT_FALSE;
    const std::u16string datasetName = DatasetNameOf(table);
    if (datasetName.empty()) return E_INVALIDARG;
    const std::u16string datasetKey = Lower(datasetName);
    if (!datasets_.Contains(datasetKey)) return NotFound(datasetName);
    const FieldPtr* entry = fields_.Find(Lower(std::u16string(BstrView(fieldName)) + datasetKey));
    // A field that was never registered reads as not visible, with success.
    if (entry) *visible = (*entry)->visible;
    return S_OK;
}

HRESULT WFSNameManager::GetDefinitionQuery(BSTR datasetName, BSTR* definitionQuery) {
    if (!definitionQuery) return E_POINTER;
    *definitionQuery = nullptr;
    if (SysStringLen(datasetName) == 0) return E_INVALIDARG;
    const TablePtr* entry = datasets_.Find(Lower(BstrView(datasetName)));
    // Unlike in GetExposedNameForDataset, an unknown dataset is no error here: the call succeeds
    // with a null query.
    if (!entry) return S_OK;
    return (*entry)->definitionQuery.CopyTo(definitionQuery);
}
