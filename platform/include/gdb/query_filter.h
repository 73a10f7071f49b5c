// Query filters: which rows and fields a search returns, in which order and spatial reference.
#pragma once

#include "com/bstr.h"
#include "com/types.h"
#include "gdb/gdb_types.h"
#include "geometry/geometry.h"
#include "geometry/spatial_reference.h"

struct ITable;

struct IQueryFilter : IUnknown {
    KW_IID("FDFEBD93-ED75-11D0-9A95-080009EC734B");
    // Comma-separated field names, or "*" (the default) for all fields. The object-id field is
    // always fetched.
    virtual HRESULT get_SubFields(BSTR* out) = 0;
    virtual HRESULT put_SubFields(BSTR subFields) = 0;
    // Adds one field name to the sub-fields (replacing "*").
    virtual HRESULT AddField(BSTR name) = 0;
    // An SQL-92 condition; empty or null selects every row.
    virtual HRESULT get_WhereClause(BSTR* out) = 0;
    virtual HRESULT put_WhereClause(BSTR where) = 0;
    // The spatial reference in which the geometries of a field are returned (null: as stored).
    virtual HRESULT get_OutputSpatialReference(BSTR fieldName, ISpatialReference** out) = 0;
    virtual HRESULT put_OutputSpatialReference(BSTR fieldName, ISpatialReference* sr) = 0;
};

struct ISpatialFilter : IQueryFilter {
    KW_IID("FDFEBD94-ED75-11D0-9A95-080009EC734B");
    // The filter geometry; S_FALSE and null when none is set.
    virtual HRESULT get_Geometry(IGeometry** out) = 0;
    // The geometry is kept by reference; null removes the spatial constraint.
    virtual HRESULT putref_Geometry(IGeometry* geometry) = 0;
    // The geometry field the relation applies to (empty: the class's shape field).
    virtual HRESULT get_GeometryField(BSTR* out) = 0;
    virtual HRESULT put_GeometryField(BSTR name) = 0;
    // Spatial relation code (gdb_types.h SpatialRelation).
    virtual HRESULT get_SpatialRel(LONG* out) = 0;
    virtual HRESULT put_SpatialRel(LONG relation) = 0;
    // DE-9IM pattern (9 characters of T F * 0 1 2) used with spatialRelRelation.
    virtual HRESULT get_SpatialRelDescription(BSTR* out) = 0;
    virtual HRESULT put_SpatialRelDescription(BSTR pattern) = 0;
};

// The clause written after the where clause: "ORDER BY" and a list of fields with ASC or DESC.
struct IQueryFilterDefinition : IUnknown {
    KW_IID("90F3C7CA-30D5-454B-AB33-FB869991EDFE");
    virtual HRESULT get_PostfixClause(BSTR* out) = 0;
    virtual HRESULT put_PostfixClause(BSTR clause) = 0;
};

// A window of the selected rows: the search skips offset rows and hands out at most limit rows
// (-1: no limit), in the filter's order or else object-id order. Row counts ignore the window.
struct IQueryFilterRowWindow : IUnknown {
    KW_IID("6C1B7A52-0E3D-4F6B-9C8A-2D5E7F1A4B90");
    virtual HRESULT get_RowWindow(LONG* offset, LONG* limit) = 0;
    virtual HRESULT put_RowWindow(LONG offset, LONG limit) = 0;
};

struct IQueryFilterValidator : IUnknown {
    KW_IID("635FB839-C678-4385-8324-7DCC971378A4");
    // S_OK when the filter can run on the table of that workspace: known sub-fields, a where
    // clause and postfix clause the data source accepts, a known geometry field and relation.
    // Otherwise a failure with the reason as error info. A null filter is valid. With
    // enforceSql92 a where clause may use only the SQL-92 forms the platform translates.
    virtual HRESULT Validate(IUnknown* workspace, ITable* table, IQueryFilter* filter,
                             VARIANT_BOOL enforceSql92) = 0;
};

inline constexpr CLSID CLSID_QueryFilter = KwGuid("FDFEBD95-ED75-11D0-9A95-080009EC734B");
inline constexpr CLSID CLSID_SpatialFilter = KwGuid("FDFEBD96-ED75-11D0-9A95-080009EC734B");
inline constexpr CLSID CLSID_QueryFilterValidator = KwGuid("7A236D41-AE55-462F-8D50-C1411DF68E5F");

namespace GdbCoreUtil {
// Whether where clauses must keep to SQL-92 (false unless OSTREL_ENFORCE_SQL92 is "true").
HRESULT EnforceSQL92Validation(bool* enforce);
}  // namespace GdbCoreUtil
