// Shapefile workspaces written through: a new folder of shapefiles, feature classes created in
// it from a field collection, and features inserted through a buffer and an insert cursor.
// Everything made from one workspace belongs to one thread at a time.
#pragma once

#include "com/bstr.h"
#include "com/types.h"
#include "com/variant.h"
#include "gdb/field.h"
#include "gdb/name.h"
#include "geometry/geometry.h"

struct IFeatureBuffer;
struct IFeatureInsertCursor;
struct IFeatureClassWrite;

inline constexpr CLSID CLSID_ShapefileWorkspaceFactory =
    KwGuid("A06ADB96-D95C-11D1-AA81-00C04FA33A15");

struct IShapefileWorkspaceFactory : IUnknown {
    KW_IID("D29CD15F-3014-11D4-8141-00C04F686238");
    virtual HRESULT Reserved3() { return E_NOTIMPL; }
    virtual HRESULT Reserved4() { return E_NOTIMPL; }
    // Creates the folder parentFolder/name (which must not exist) as an empty workspace and
    // answers its name object, whose Open gives the workspace (IFeatureWorkspaceWrite).
    // connectionProperties and window are unused and may be null and 0.
    virtual HRESULT Create(BSTR parentFolder, BSTR name, IUnknown* connectionProperties,
                           LONG window, IName** workspaceName) = 0;  // 5
};

struct IFeatureWorkspaceWrite : IUnknown {
    KW_IID("7DDDDFD3-C9B8-4594-B012-6AB27742E6AD");
    virtual HRESULT Reserved3() { return E_NOTIMPL; }
    virtual HRESULT Reserved4() { return E_NOTIMPL; }
    virtual HRESULT Reserved5() { return E_NOTIMPL; }
    // A new shapefile named name with the fields of fields that a shapefile can hold: published
    // (visible) attribute fields of the types SmallInteger, Integer, Single, Double, String,
    // Date, GUID and XML (names shortened to the format's ten characters, made unique), and the
    // shape of the first geometry field. Object-id, global-id, blob and raster fields are left
    // out. The reference system is the one of the first shape inserted, else the geometry
    // field's. classId, extensionClassId and configKeyword are unused; featureType must be 1
    // (simple); shapeFieldName names the shape (the files keep no such name).
    virtual HRESULT CreateFeatureClass(BSTR name, IFields* fields, IUnknown* classId,
                                       IUnknown* extensionClassId, LONG featureType,
                                       BSTR shapeFieldName, BSTR configKeyword,
                                       IFeatureClassWrite** out) = 0;  // 6
};

struct IFeatureClassWrite : IUnknown {
    KW_IID("DD4A8B34-873E-4DEA-9F79-157174967F93");
    virtual HRESULT CreateFeatureBuffer(IFeatureBuffer** out) = 0;
    // useBuffering is accepted for either value; rows reach the files at Flush or release.
    virtual HRESULT Insert(VARIANT_BOOL useBuffering, IFeatureInsertCursor** out) = 0;
};

// Values by the index of the field in the collection the class was created from.
struct IFeatureBuffer : IUnknown {
    KW_IID("EDAD42D6-01B3-42CA-9DAC-07A0DE56C1B5");
    virtual HRESULT get_Value(LONG index, VARIANT* out) = 0;
    // Numbers, texts (converted to the column's type), dates and nulls; a value for a field
    // the shapefile left out is accepted and dropped.
    virtual HRESULT put_Value(LONG index, const VARIANT& value) = 0;  // 4
    virtual HRESULT Reserved5() { return E_NOTIMPL; }
    virtual HRESULT Reserved6() { return E_NOTIMPL; }
    virtual HRESULT putref_Shape(IGeometry* shape) = 0;  // 7
};

struct IFeatureInsertCursor : IUnknown {
    KW_IID("FD8C4700-92A9-4578-86DF-1CC19D5CE63B");
    virtual HRESULT Reserved3() { return E_NOTIMPL; }
    virtual HRESULT Reserved4() { return E_NOTIMPL; }
    virtual HRESULT Reserved5() { return E_NOTIMPL; }
    virtual HRESULT Reserved6() { return E_NOTIMPL; }
    virtual HRESULT Reserved7() { return E_NOTIMPL; }
    // Writes the buffer's values and shape as a new feature and empties the buffer, so the
    // next feature starts with nulls and no shape.
    virtual HRESULT InsertFeature(IFeatureBuffer* buffer, VARIANT* newId) = 0;  // 8
    // Writes what was inserted to the files.
    virtual HRESULT Flush() = 0;  // 9
};
