// WFSNameManager: the registry of published tables and fields with their exposed XML names. Its
// class factory gives each thread one instance, so the service that fills it and the request code
// that reads it on the same thread meet in one registry.
#pragma once

#include <memory>
#include <string>

#include "classic/wfs_name_manager_index.h"
#include "classic/wfs_name_manager_interface.h"
#include "core/bstring.h"
#include "module/class_ids.h"
#include "module/com_class.h"

class WFSNameManager final
    : public ComClass<WFSNameManager,
                      KwFamily<IWFSNameManager3, IWFSNameManager2, IWFSNameManager>> {
  public:
    static constexpr const OLECHAR* kClassName = u"WFSNameManager";
    static constexpr CLSID kClsid = CLSID_WFSNameManager;

    explicit WFSNameManager(IUnknown* outer) : ComClass(outer) {}

    // IWFSNameManager
    HRESULT AddTable(IUnknown* table, BSTR alias) override;
    HRESULT RemoveTable(IUnknown* table) override;
    HRESULT GetTableProperties(IUnknown* table, IPropertySet** properties) override;
    HRESULT GetTables(IEnumDataset** tables) override;
    HRESULT GetTable(BSTR exposedName, IUnknown** table) override;
    HRESULT GetTableByTypeName(BSTR typeName, IUnknown** table) override;
    HRESULT GetTypeName(IUnknown* table, BSTR* typeName) override;
    HRESULT MakeTypeName(BSTR name, BSTR* typeName) override;
    HRESULT StripTypeSuffix(BSTR typeName, BSTR* name) override;
    HRESULT GetExposedName(IUnknown* table, BSTR* exposedName) override;
    HRESULT GetExposedNameForDataset(BSTR datasetName, BSTR* exposedName) override;
    // IWFSNameManager2
    HRESULT put_UseQualifiedNames(VARIANT_BOOL use) override;
    HRESULT put_TableSpatialReference(IUnknown* table, ISpatialReference* sr) override;
    HRESULT get_TableSpatialReference(IUnknown* table, ISpatialReference** sr) override;
    HRESULT AddField(IUnknown* table, BSTR fieldName, BSTR alias, VARIANT_BOOL visible) override;
    HRESULT GetExposedFieldName(IUnknown* table, BSTR fieldName, BSTR* exposedName) override;
    HRESULT GetFieldNameForExposed(BSTR key, BSTR* fieldName) override;
    HRESULT get_FieldVisible(IUnknown* table, BSTR fieldName, VARIANT_BOOL* visible) override;
    // IWFSNameManager3
    HRESULT AddTableWithDefinitionQuery(IUnknown* table, BSTR alias, BSTR definitionQuery) override;
    HRESULT GetDefinitionQuery(BSTR datasetName, BSTR* definitionQuery) override;

  private:
    struct TableEntry {
        BString exposedName;
        ComPtr<IUnknown> table;
        ComPtr<ISpatialReference> spatialReference;
        ComPtr<IPropertySet> properties;
        BString definitionQuery;  // null unless registered with one
    };
    struct FieldEntry {
        BString fieldName;
        BString datasetName;
        std::u16string exposedFieldName;
        VARIANT_BOOL visible;
    };
    using TablePtr = std::shared_ptr<TableEntry>;
    using FieldPtr = std::shared_ptr<FieldEntry>;

    HRESULT Register(IUnknown* table, BSTR alias, BSTR definitionQuery);
    // The exposed name of a table registered without a usable alias.
    HRESULT DefaultExposedName(IUnknown* table, const std::u16string& datasetName,
                               std::u16string* name);
    // The entry of a table (by its dataset name) for the property and spatial-reference calls.
    HRESULT FindEntry(IUnknown* table, const TablePtr** entry);
    HRESULT NotFound(std::u16string_view name);

    NameIndex<TablePtr> typeNames_;
    NameIndex<TablePtr> datasets_;
    NameIndex<FieldPtr> fields_;
    NameIndex<FieldPtr> exposedFields_;
    VARIANT_BOOL useQualifiedNames_ = VARIANT_FALSE;
    LONG renameCounter_ = 0;
};

// The dataset name of a table or name object (its IDatasetName, else its IDataset name); an
// empty text when it gives none.
std::u16string DatasetNameOf(IUnknown* table);
