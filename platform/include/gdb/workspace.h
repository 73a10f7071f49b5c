// Workspaces: one data source (a GeoPackage file or any OGR connection), its datasets and its SQL
// syntax. A workspace and everything opened from it belong to one thread.
#pragma once

#include "com/bstr.h"
#include "com/types.h"
#include "gdb/gdb_types.h"
#include "gdb/name.h"

struct ITable;
struct IFeatureClass;

struct IWorkspace : IUnknown {
    KW_IID("67F15D85-2688-4926-808E-45E5A581BBAB");
    // The connection text the workspace was opened with (a path or an OGR connection string).
    virtual HRESULT get_ConnectionString(BSTR* out) = 0;
    virtual HRESULT Reserved4() { return E_NOTIMPL; }
    virtual HRESULT Reserved5() { return E_NOTIMPL; }
    // The names of the datasets of one type (datasetTypeAny for all), in the data source's order.
    virtual HRESULT get_DatasetNames(LONG datasetType, IEnumDatasetName** out) = 0;
    // The path of a file data source; the connection text otherwise.
    virtual HRESULT get_PathName(BSTR* out) = 0;
    // Workspace kind (gdb_types.h WorkspaceType).
    virtual HRESULT get_Type(LONG* out) = 0;
};

// The name object of a workspace (IDataset::get_FullName of a workspace).
struct IWorkspaceName : IUnknown {
    KW_IID("FADD975C-E36F-11D1-AA81-00C04FA33A15");
    virtual HRESULT get_PathName(BSTR* out) = 0;
    // The workspace itself (the same object, with its open edit session).
    virtual HRESULT OpenWorkspace(IUnknown** out) = 0;
};

// Opens datasets by name (the name is matched without case).
struct IFeatureWorkspace : IUnknown {
    KW_IID("D9CAB491-3F69-11D1-B095-0000F8780820");
    // Any table or feature class. GDB_E_TABLE_NOT_FOUND with error info when there is none.
    virtual HRESULT OpenTable(BSTR name, ITable** out) = 0;
    // A feature class; a table without geometry opens as one without a shape field (its own
    // QueryInterface for IFeatureClass still answers that it is none).
    virtual HRESULT OpenFeatureClass(BSTR name, IFeatureClass** out) = 0;
};

// The workspace's SQL dialect as the where-clause writers need it.
struct ISQLSyntax : IUnknown {
    KW_IID("18E2854E-EDC8-11D2-AAEF-00C04FA37849");
    // The text of a special character (gdb_types.h SQLSpecialCharacter); an empty text when the
    // dialect has none; E_INVALIDARG for an unknown code.
    virtual HRESULT GetSpecialCharacter(LONG code, BSTR* out) = 0;
    // Splits a qualified table name (database.owner.table, quoted parts allowed) into its parts;
    // parts that are not there come back empty.
    virtual HRESULT ParseTableName(BSTR fullName, BSTR* database, BSTR* owner, BSTR* table) = 0;
    // Splits a qualified column name into table (possibly qualified) and column.
    virtual HRESULT ParseColumnName(BSTR fullName, BSTR* database, BSTR* owner, BSTR* table,
                                    BSTR* column) = 0;
    // Joins parts into a table name, quoting a part that is not a plain identifier.
    virtual HRESULT QualifyTableName(BSTR database, BSTR owner, BSTR table, BSTR* out) = 0;
    virtual HRESULT QualifyColumnName(BSTR table, BSTR column, BSTR* out) = 0;
    // Whether unquoted identifiers are case-sensitive.
    virtual HRESULT GetIdentifierCase(VARIANT_BOOL* caseSensitive) = 0;
    // Whether = compares texts with case. (LIKE on SQLite ignores the case of ASCII letters.)
    virtual HRESULT GetStringComparisonCase(VARIANT_BOOL* caseSensitive) = 0;
};

inline constexpr CLSID CLSID_WorkspaceFactory = KwGuid("D4D5BD1B-5FC6-4308-94F3-1EBE6678CD8A");

struct IWorkspaceFactory : IUnknown {
    KW_IID("EEA8DDC9-0100-4213-A294-02AE7809E863");
    // Opens a data source read-only: a file path (GeoPackage, or any format OGR reads) or an
    // OGR connection string. Fails with error info naming the data source.
    virtual HRESULT Open(BSTR connection, IWorkspace** out) = 0;
};

// Opens a workspace without going through the class table (UTF-8 connection text).
HRESULT KwOpenWorkspace(const char* connection, IWorkspace** out);
