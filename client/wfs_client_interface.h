// The WFS client: reads the feature types, schemas and features of a remote WFS.
#pragma once

#include "com/bstr.h"
#include "com/types.h"
#include "core/property_set.h"
#include "gdb/field.h"
#include "gdb/table.h"
#include "geometry/geometry.h"
#include "server/layer_source.h"

struct IWFSClient : IUnknown {
    KW_IID("22695A4E-F2A6-4D0C-A4AF-4F1C2BAADBAC");
    // Remembers the service URL (its query part dropped) and the version its "version=" names
    // (1.1.0 when none).
    virtual HRESULT Open(BSTR url) = 0;
    // The unqualified type names and the map from each to its DefaultSRS; both shared with the
    // client's cache. names may be null before the first Open.
    virtual HRESULT GetFeatureTypeNames(IEnumBSTR** names, IPropertySet** typeSRS) = 0;
    // The fields of a type from its remote schema, OBJECTID first; geometryFieldName receives
    // the geometry field's name when there is one.
    virtual HRESULT DescribeFeatureType(BSTR typeName, BSTR* geometryFieldName,
                                        IFields** fields) = 0;
    // Loads the type's features (inside extent when it is given) into target.
    virtual HRESULT GetFeature(BSTR typeName, IGeometry* extent, IFields* copierFields,
                               IFields* gmlFields, ITable* target) = 0;
};

inline constexpr IID IID_IWFSClient = IWFSClient::kIid;
