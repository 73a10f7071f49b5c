// The service's published layers as the extension reads them: the layer source, the name map of
// each workspace, table infos and field infos; and the data-server initializer.
#pragma once

#include "com/bstr.h"
#include "com/types.h"
#include "gdb/name.h"
#include "gdb/workspace.h"
#include "server/server_object.h"

struct IEnumBSTR : IUnknown {
    KW_IID("18A45BA8-1266-11D1-86AD-0000F8751720");
    // S_OK and a new copy of the next text; S_FALSE and null at the end.
    virtual HRESULT Next(BSTR* out) = 0;
    virtual HRESULT Reset() = 0;
};

struct IEnumWorkspace : IUnknown {
    KW_IID("A308FE95-47B9-4403-B6BF-F47212E271F0");
    // S_OK and the next workspace; S_FALSE and null at the end.
    virtual HRESULT Next(IWorkspace** out) = 0;
    virtual HRESULT Reset() = 0;
};

struct IFieldInfo : IUnknown {
    KW_IID("1C4E3291-6A6E-464D-A022-B4BFA78B98AB");
    // Index of the field in its table.
    virtual HRESULT get_Index(LONG* out) = 0;
    virtual HRESULT get_FieldName(BSTR* out) = 0;
    virtual HRESULT put_FieldName(BSTR name) = 0;
    // The published (display) name; the field name unless the service gives another.
    virtual HRESULT get_Alias(BSTR* out) = 0;
    virtual HRESULT put_Alias(BSTR alias) = 0;
    virtual HRESULT get_Visible(VARIANT_BOOL* out) = 0;
    virtual HRESULT put_Visible(VARIANT_BOOL visible) = 0;
};

struct IFieldInfoSet : IUnknown {
    KW_IID("76C79817-DA64-4817-A7D8-A3713B38FEAA");
    virtual HRESULT get_Count(LONG* out) = 0;
    virtual HRESULT get_Item(LONG index, IFieldInfo** out) = 0;
};

// One published table: a map layer or a table of a geodata service.
struct ITableInfo : IUnknown {
    KW_IID("D2259267-2D15-4022-8DFE-6BAD83F1367C");
    // The published name.
    virtual HRESULT get_Name(BSTR* out) = 0;
    // The dataset (table) name in the workspace.
    virtual HRESULT get_DatasetName(BSTR* out) = 0;
    virtual HRESULT get_Visible(VARIANT_BOOL* out) = 0;
    virtual HRESULT Reserved6() { return E_NOTIMPL; }
    // The definition query (a where clause), empty when none.
    virtual HRESULT get_DefinitionQuery(BSTR* out) = 0;
    // The layer's position in its service, from 0.
    virtual HRESULT get_LayerID(LONG* out) = 0;
    // One info per field of the table, in table order.
    virtual HRESULT get_FieldInfos(IFieldInfoSet** out) = 0;
    virtual HRESULT get_Workspace(IWorkspace** out) = 0;
    // The table's name object (IName opens it).
    virtual HRESULT get_NameObject(IName** out) = 0;
};

// The names of one workspace's published tables.
struct INameMap : IUnknown {
    KW_IID("83F2200B-32EF-4ED7-B148-803720013485");
    virtual HRESULT get_Count(LONG* out) = 0;
    // Listed name -> dataset name; E_INVALIDARG for a name that is not listed.
    virtual HRESULT GetDatasetName(BSTR listedName, BSTR* datasetName) = 0;
    // Dataset name -> published name (the first table published from that dataset).
    virtual HRESULT GetTableName(BSTR datasetName, BSTR* publishedName) = 0;
    // The listed names, in service order.
    virtual HRESULT get_Names(IEnumBSTR** out) = 0;
};

struct INameMap2 : INameMap {
    KW_IID("706EB3CE-4512-4501-B62C-AA01D891F1FA");
    virtual HRESULT get_Workspace(IWorkspace** out) = 0;
    // Published name -> table info; E_INVALIDARG for an unknown name.
    virtual HRESULT GetTableInfo(BSTR publishedName, ITableInfo** out) = 0;
};

struct IServiceLayerSource : IUnknown {
    KW_IID("C074A0F5-D6DB-498A-9F39-E69FCB2F3630");
    // The workspaces of the attached service (a map service has one).
    virtual HRESULT get_Workspaces(IEnumWorkspace** out) = 0;
    // The name map of one of those workspaces; E_INVALIDARG for another workspace.
    virtual HRESULT GetNameMap(IWorkspace* workspace, INameMap** out) = 0;
    // Attaches a server object (IServerObject of a map or geodata service).
    virtual HRESULT putref_ServerObject(IUnknown* serverObject) = 0;
    // Opens a data source as a map document would: every layer of it, in its order. The data
    // frame is not used by these data sources.
    virtual HRESULT OpenDocument(BSTR path, BSTR dataFrame) = 0;
};

struct IDataServerInitializer : IUnknown {
    KW_IID("841BDC30-FE10-46AF-B67B-582252BC16B8");
    virtual HRESULT Reserved3() { return E_NOTIMPL; }
    virtual HRESULT InitFromFile(BSTR path) = 0;
    virtual HRESULT InitWithConnectionString(BSTR connection) = 0;
};

struct IDataServerInitializerMap : IUnknown {
    KW_IID("9F3216E7-8099-40E7-89FE-D97F43F5CBA5");
    virtual HRESULT InitFromMap(BSTR mapFile, BSTR dataFrame) = 0;
};

inline constexpr CLSID CLSID_ServiceLayerSource = KwGuid("29ED408D-27A0-41AF-9831-554476EBEADE");
inline constexpr CLSID CLSID_DataServerInitializer = KwGuid("A61F2A53-878A-4703-AB50-50FC0B8FEEEF");
