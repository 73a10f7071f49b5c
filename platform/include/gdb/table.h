// Tables and feature classes of a workspace, and their dataset interfaces.
#pragma once

#include "com/bstr.h"
#include "com/types.h"
#include "gdb/cursor.h"
#include "gdb/field.h"
#include "gdb/gdb_types.h"
#include "gdb/name.h"
#include "geometry/envelope.h"
#include "geometry/spatial_reference.h"

struct IQueryFilter;
struct IWorkspace;

// What tables and feature classes share: the fields and the object-id field.
struct IClass : IUnknown {
    KW_IID("BA697AD0-A60F-4CF4-AD92-88E841DCFD17");
    // Index of the field of that name (without case), -1 when absent.
    virtual HRESULT FindField(BSTR name, LONG* index) = 0;
    virtual HRESULT get_Fields(IFields** out) = 0;
    virtual HRESULT get_HasOID(VARIANT_BOOL* out) = 0;
    // The object-id field's name; empty when the table has none.
    virtual HRESULT get_OIDFieldName(BSTR* out) = 0;
    virtual HRESULT Reserved7() { return E_NOTIMPL; }
    virtual HRESULT Reserved8() { return E_NOTIMPL; }
    virtual HRESULT Reserved9() { return E_NOTIMPL; }
    virtual HRESULT Reserved10() { return E_NOTIMPL; }
    virtual HRESULT Reserved11() { return E_NOTIMPL; }
    virtual HRESULT Reserved12() { return E_NOTIMPL; }
    virtual HRESULT Reserved13() { return E_NOTIMPL; }
    virtual HRESULT Reserved14() { return E_NOTIMPL; }
    virtual HRESULT Reserved15() { return E_NOTIMPL; }
};

struct ITable : IClass {
    KW_IID("FCB01CB5-9F0B-11D0-BEC7-00805F7C4268");
    // Rows selected by filter (null: every row). With recycling the cursor hands out one row
    // object again and again, refilled on each NextRow. A filter the data source rejects fails
    // here with the data source's message as error info.
    virtual HRESULT Search(IQueryFilter* filter, VARIANT_BOOL recycling, ICursor** out) = 0;
    // Number of rows the filter selects (null: all rows).
    virtual HRESULT RowCount(IQueryFilter* filter, LONG* out) = 0;
    // The row of one object id; S_FALSE and null when there is none.
    virtual HRESULT GetRow(LONG oid, IRow** out) = 0;
};

struct IObjectClass : IClass {
    KW_IID("1AFCDB31-AC09-11D2-8A1E-006097AFF44E");
    // A number the platform keeps per table of a workspace, stable across openings; -1 for a
    // table without object-class identity.
    virtual HRESULT get_ObjectClassID(LONG* out) = 0;
};

struct IFeatureClass : IObjectClass {
    KW_IID("D4803EE6-79F4-11D0-97FC-0080C7F79481");
    // Geometry type code of the shape field.
    virtual HRESULT get_ShapeType(LONG* out) = 0;
    virtual HRESULT get_ShapeFieldName(BSTR* out) = 0;
    virtual HRESULT Reserved19() { return E_NOTIMPL; }
    // Feature type code (gdb_types.h FeatureType).
    virtual HRESULT get_FeatureType(LONG* out) = 0;
    // The area and length fields; S_FALSE and null when the class keeps none.
    virtual HRESULT get_AreaField(IField** out) = 0;
    virtual HRESULT get_LengthField(IField** out) = 0;
    virtual HRESULT FeatureCount(IQueryFilter* filter, LONG* out) = 0;
    virtual HRESULT Search(IQueryFilter* filter, VARIANT_BOOL recycling, ICursor** out) = 0;
    virtual HRESULT GetFeature(LONG oid, IRow** out) = 0;
};

struct IDataset : IUnknown {
    KW_IID("2D04C042-7766-11D0-B77D-00805F7CED21");
    virtual HRESULT get_Name(BSTR* out) = 0;
    // The dataset's name object (the same object for every opening of the dataset).
    virtual HRESULT get_FullName(IName** out) = 0;
    virtual HRESULT get_BrowseName(BSTR* out) = 0;
    virtual HRESULT get_Category(BSTR* out) = 0;
    // Dataset type code (gdb_types.h DatasetType).
    virtual HRESULT get_Type(LONG* out) = 0;
    virtual HRESULT Reserved8() { return E_NOTIMPL; }
    virtual HRESULT Reserved9() { return E_NOTIMPL; }
    virtual HRESULT get_Workspace(IWorkspace** out) = 0;
};

// Answered by feature classes.
struct IGeoDataset : IUnknown {
    KW_IID("34C20004-4D3C-11D0-92D8-00805F7C28B0");
    // The class's spatial reference; the unknown coordinate system when the data have none.
    virtual HRESULT get_SpatialReference(ISpatialReference** out) = 0;
    // A new envelope of all features (empty for an empty class), in the class's reference.
    virtual HRESULT get_Extent(IEnvelope** out) = 0;
};

// Field indexes of a feature class; -1 where the class has no such field.
struct IClassFieldIndexes : IUnknown {
    KW_IID("E73D68E0-37A3-11D2-B28F-0000F878229E");
    virtual HRESULT get_OIDFieldIndex(LONG* out) = 0;
    virtual HRESULT get_ShapeFieldIndex(LONG* out) = 0;
    virtual HRESULT get_GlobalIDFieldIndex(LONG* out) = 0;
    virtual HRESULT Reserved6() { return E_NOTIMPL; }
    virtual HRESULT Reserved7() { return E_NOTIMPL; }
    virtual HRESULT Reserved8() { return E_NOTIMPL; }
    virtual HRESULT get_AreaFieldIndex(LONG* out) = 0;
    virtual HRESULT get_LengthFieldIndex(LONG* out) = 0;
};

struct IVersionedObject : IUnknown {
    KW_IID("092D0BF9-9E6C-42BE-AA79-2F8167E0FF75");
    virtual HRESULT Reserved3() { return E_NOTIMPL; }
    virtual HRESULT get_IsRegisteredAsVersioned(VARIANT_BOOL* out) = 0;
};
