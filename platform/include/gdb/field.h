// Fields and field collections of tables, and the geometry definition of a geometry field. The
// same classes serve the tables of a workspace (read only) and the descriptors a caller builds
// (FieldDescriptor, FieldDescriptorList, GeometryDescriptor).
#pragma once

#include "com/bstr.h"
#include "com/types.h"
#include "com/variant.h"
#include "gdb/gdb_types.h"
#include "geometry/spatial_reference.h"

struct IGeometryDef : IUnknown {
    KW_IID("439A0D50-3915-11D1-9CA7-0000F8780619");
    // Geometry type code (geometry/geometry.h: 0 none, 1 point, 2 multipoint, 3 polyline,
    // 4 polygon).
    virtual HRESULT get_GeometryType(LONG* out) = 0;
    // The spatial reference of the field's geometries, or null.
    virtual HRESULT get_SpatialReference(ISpatialReference** out) = 0;
    virtual HRESULT get_HasZ(VARIANT_BOOL* out) = 0;
    virtual HRESULT get_HasM(VARIANT_BOOL* out) = 0;
    // Whether the column is declared to hold one part per geometry (a LineString or Polygon
    // column); false for multi-part and generic columns, which may hold aggregates.
    virtual HRESULT get_SinglePart(VARIANT_BOOL* out) = 0;
    virtual HRESULT Reserved8() { return E_NOTIMPL; }
    virtual HRESULT Reserved9() { return E_NOTIMPL; }
    virtual HRESULT Reserved10() { return E_NOTIMPL; }
};

struct IGeometryDefEdit : IGeometryDef {
    KW_IID("439A0D51-3915-11D1-9CA7-0000F8780619");
    virtual HRESULT put_GeometryType(LONG type) = 0;
    virtual HRESULT put_SinglePart(VARIANT_BOOL value) = 0;
    virtual HRESULT Reserved13() { return E_NOTIMPL; }
    virtual HRESULT putref_SpatialReference(ISpatialReference* sr) = 0;
    virtual HRESULT put_HasZ(VARIANT_BOOL value) = 0;
    virtual HRESULT put_HasM(VARIANT_BOOL value) = 0;
};

struct IField : IUnknown {
    KW_IID("FCB01CB3-9F0B-11D0-BEC7-00805F7C4268");
    virtual HRESULT get_Name(BSTR* out) = 0;
    // The alias; the name when none was given.
    virtual HRESULT get_AliasName(BSTR* out) = 0;
    // Field type code (gdb_types.h, 0 to 12).
    virtual HRESULT get_Type(LONG* out) = 0;
    // Maximum length of a text field in characters; 0 when unlimited or not a text field.
    virtual HRESULT get_Length(LONG* out) = 0;
    virtual HRESULT get_Precision(LONG* out) = 0;
    virtual HRESULT get_Scale(LONG* out) = 0;
    virtual HRESULT get_Editable(VARIANT_BOOL* out) = 0;
    virtual HRESULT get_Required(VARIANT_BOOL* out) = 0;
    virtual HRESULT get_IsNullable(VARIANT_BOOL* out) = 0;
    // The geometry definition of a geometry field; null (S_FALSE) for other fields.
    virtual HRESULT get_GeometryDef(IGeometryDef** out) = 0;
    // Whether the field is published (shown to clients); true unless a service hides it.
    virtual HRESULT get_Visible(VARIANT_BOOL* out) = 0;
    // The default value, VT_NULL when none.
    virtual HRESULT get_DefaultValue(VARIANT* out) = 0;
    // The VARIANT type of the field's values (VT_I4, VT_BSTR, VT_DATE, VT_UNKNOWN ...).
    virtual HRESULT get_VarType(LONG* out) = 0;
    virtual HRESULT Reserved16() { return E_NOTIMPL; }
    virtual HRESULT Reserved17() { return E_NOTIMPL; }
};

struct IFieldEdit : IField {
    KW_IID("300AA631-B207-11D0-BECA-00805F7C4268");
    virtual HRESULT put_Name(BSTR name) = 0;
    virtual HRESULT put_AliasName(BSTR alias) = 0;
    virtual HRESULT put_Editable(VARIANT_BOOL value) = 0;
    virtual HRESULT put_Required(VARIANT_BOOL value) = 0;
    virtual HRESULT put_Type(LONG type) = 0;
    virtual HRESULT put_Length(LONG length) = 0;
    virtual HRESULT put_Precision(LONG precision) = 0;
    virtual HRESULT put_Scale(LONG scale) = 0;
    virtual HRESULT put_IsNullable(VARIANT_BOOL value) = 0;
    virtual HRESULT putref_GeometryDef(IGeometryDef* def) = 0;
    virtual HRESULT put_Visible(VARIANT_BOOL value) = 0;
    virtual HRESULT put_DefaultValue(const VARIANT& value) = 0;
};

struct IFields : IUnknown {
    KW_IID("6B2072E3-23F7-11D1-89D8-006097AFF44E");
    virtual HRESULT get_FieldCount(LONG* out) = 0;
    // The field at index (from 0); E_INVALIDARG outside.
    virtual HRESULT get_Field(LONG index, IField** out) = 0;
    // Index of the field of that name, without case; -1 when absent (S_OK either way).
    virtual HRESULT FindField(BSTR name, LONG* index) = 0;
    // Index of the first field with that alias, without case; -1 when absent.
    virtual HRESULT FindFieldByAliasName(BSTR alias, LONG* index) = 0;
};

struct IFieldsEdit : IFields {
    KW_IID("6B2072E4-23F7-11D1-89D8-006097AFF44E");
    // Sets the number of slots; new slots are empty until a field is put there.
    virtual HRESULT put_FieldCount(LONG count) = 0;
    virtual HRESULT putref_Field(LONG index, IField* field) = 0;
    // Appends field (holding a reference).
    virtual HRESULT AddField(IField* field) = 0;
    virtual HRESULT DeleteAllFields() = 0;
};

inline constexpr CLSID CLSID_FieldDescriptor = KwGuid("F94F7534-9FDF-11D0-BEC7-00805F7C4268");
inline constexpr CLSID CLSID_FieldDescriptorList = KwGuid("F94F7535-9FDF-11D0-BEC7-00805F7C4268");
inline constexpr CLSID CLSID_GeometryDescriptor = KwGuid("439A0D52-3915-11D1-9CA7-0000F8780619");
