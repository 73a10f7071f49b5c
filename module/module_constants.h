// Process-wide constants of the library, made when it loads and destroyed when it unloads.
#pragma once

#include <string>

#include "core/bstring.h"
#include "core/sync.h"

// Held around every step of the WFS 2.0 shapefile exporter.
extern KwCriticalSection g_shapefileLock;

// Field names of the WFS client.
extern const std::u16string g_fieldNameObjectId;  // "OBJECTID"
extern const std::u16string g_fieldNameGlobalId;  // "GlobalID"
extern const std::u16string g_fieldNameGuid;      // "GUID"

// Geometry property type names of the WFS client.
extern const std::u16string g_typeMultiSurfaceProperty;     // "MultiSurfacePropertyType"
extern const std::u16string g_typeMultiCurveProperty;       // "MultiCurvePropertyType"
extern const std::u16string g_typeMultiPointProperty;       // "MultiPointPropertyType"
extern const std::u16string g_typePointProperty;            // "PointPropertyType"
extern const std::u16string g_typeGeometryProperty;         // "GeometryPropertyType"
extern const std::u16string g_typeMultiLineStringProperty;  // "MultiLineStringPropertyType"
extern const std::u16string g_typeMultiPolygonProperty;     // "MultiPolygonPropertyType"

// Log tags of the service.
extern const BString g_tagConstruct;    // "Ostrel.Construct"
extern const BString g_tagGetToPost;    // "Ostrel.GetToPost"
extern const BString g_tagGetData;      // "Ostrel.GetData"
extern const BString g_tagTransaction;  // "Ostrel.Transaction"

// Name prefix and extension of the classic temporary request and response files.
extern const std::u16string g_spillFilePrefix;     // "_zrt_data"
extern const std::u16string g_spillFileExtension;  // ".xml"
