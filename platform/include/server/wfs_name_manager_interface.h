// The published-name registry's interfaces (the service's WFSNameManager implements them; the
// platform's transaction reader calls them): tables published as feature types and their fields
// as properties, with their exposed XML names. One table of operations answers all three ids.
//
// A "table" argument is any object that answers IDatasetName (a table's name object, or the
// opened table's own name object); the registry keys tables by their lower-cased dataset name.
// Texts handed out are new copies; interfaces handed out carry a reference for the caller.
#pragma once

#include "com/bstr.h"
#include "com/types.h"
#include "core/property_set.h"
#include "core/table_enumeration.h"
#include "geometry/spatial_reference.h"

struct IWFSNameManager : IUnknown {
    KW_IID("009A59D9-7A51-47F5-9002-E892C101D85D");
    // Registers a table under the alias (when usable) or its own name; see the class.
    virtual HRESULT AddTable(IUnknown* table, BSTR alias) = 0;
    // Takes the table's exposed name out of the type-name index (nothing else).
    virtual HRESULT RemoveTable(IUnknown* table) = 0;
    // The property set kept for the table.
    virtual HRESULT GetTableProperties(IUnknown* table, IPropertySet** properties) = 0;
    // Every registered table's name object, in the registry's order.
    virtual HRESULT GetTables(IEnumDataset** tables) = 0;
    // The name object of the table published under exposedName (without case).
    virtual HRESULT GetTable(BSTR exposedName, IUnknown** table) = 0;
    // GetTable of the type name without its "Type" suffix.
    virtual HRESULT GetTableByTypeName(BSTR typeName, IUnknown** table) = 0;
    // The table's exposed name followed by "Type".
    virtual HRESULT GetTypeName(IUnknown* table, BSTR* typeName) = 0;
    virtual HRESULT MakeTypeName(BSTR name, BSTR* typeName) = 0;
    // The type name less its last four characters.
    virtual HRESULT StripTypeSuffix(BSTR typeName, BSTR* name) = 0;
    virtual HRESULT GetExposedName(IUnknown* table, BSTR* exposedName) = 0;
    virtual HRESULT GetExposedNameForDataset(BSTR datasetName, BSTR* exposedName) = 0;
};

struct IWFSNameManager2 : IWFSNameManager {
    KW_IID("2C8AC403-94C6-4B5F-AE92-C06B5413F390");
    // Qualified names (database_owner_table) for tables registered from now on.
    virtual HRESULT put_UseQualifiedNames(VARIANT_BOOL use) = 0;
    virtual HRESULT put_TableSpatialReference(IUnknown* table, ISpatialReference* sr) = 0;
    // Null (and S_OK) when none was kept.
    virtual HRESULT get_TableSpatialReference(IUnknown* table, ISpatialReference** sr) = 0;
    // Registers a field of a registered table; a null alias takes the field name.
    virtual HRESULT AddField(IUnknown* table, BSTR fieldName, BSTR alias, VARIANT_BOOL visible) = 0;
    // Null (and S_OK) for a field that is not registered.
    virtual HRESULT GetExposedFieldName(IUnknown* table, BSTR fieldName, BSTR* exposedName) = 0;
    // key: the exposed field name followed by the exposed table name (any case). Null (and S_OK)
    // when unknown.
    virtual HRESULT GetFieldNameForExposed(BSTR key, BSTR* fieldName) = 0;
    // VARIANT_FALSE for a field that is not registered.
    virtual HRESULT get_FieldVisible(IUnknown* table, BSTR fieldName, VARIANT_BOOL* visible) = 0;
};

struct IWFSNameManager3 : IWFSNameManager2 {
    KW_IID("95A3F2B8-C840-4C8A-A37E-57988B0F333A");
    virtual HRESULT AddTableWithDefinitionQuery(IUnknown* table, BSTR alias,
                                                BSTR definitionQuery) = 0;
    // The kept definition query; null (and S_OK) when the dataset has none or is not registered.
    virtual HRESULT GetDefinitionQuery(BSTR datasetName, BSTR* definitionQuery) = 0;
};

inline constexpr IID IID_IWFSNameManager = IWFSNameManager::kIid;
inline constexpr IID IID_IWFSNameManager2 = IWFSNameManager2::kIid;
inline constexpr IID IID_IWFSNameManager3 = IWFSNameManager3::kIid;
