// Field-to-schema-type mapping of the feature-type schemas, the GML geometry property names
// the WFS 1.0.0-compliant form uses, and the bare E_INVALIDARG reporter.
#pragma once

#include "com/bstr.h"
#include "com/types.h"
#include "core/bstring.h"
#include "gdb/field.h"
#include "gdb/table.h"

// The qualified schema type of a field for that output format code; the empty text for a field
// type without a mapping. Geometry types the writers read as lines or areas (6, 13, 11) map as
// those; any other geometry type maps to the generic geometry property type.
BString FieldTypeToSchemaType(IField* field, const OLECHAR* xsdPrefix, const OLECHAR* gmlPrefix,
                              LONG outputFormat);

// The geometry type of a geometry field, with the codes the writers treat as lines (6, 13) and
// areas (11) folded into 3 and 4; 0 when the field has no geometry definition.
LONG SchemaGeometryType(IField* field);

// Whether a geometry field's column is declared to hold lines or polygons of one part each.
bool SinglePartGeometry(IField* field);

// "pointProperty" (1), "multiPointProperty" (2), "multiLineStringProperty" (3) and
// "multiPolygonProperty" (4) in GML 2 (output format 0), "multiCurveProperty" (3) and
// "multiSurfaceProperty" (4) otherwise; for a single-part column "lineStringProperty" (3) and
// "polygonProperty" (4) in every format. Any other code gives
// ReportArgumentError("The geometry type can't be serialized to GML.").
HRESULT GeometryTypeToPropertyName(LONG geometryType, LONG outputFormat, BSTR* name,
                                   bool singlePart = false);
// GeometryTypeToPropertyName of the geometry type and parts of a geometry field.
HRESULT GetGeometryPropertyName(IField* field, LONG outputFormat, BSTR* name);

// Sets the thread's error info to one holding only text; always E_INVALIDARG.
HRESULT ReportArgumentError(const OLECHAR* text);

// The table's name object as the name manager keys it (its dataset's table name); E_UNEXPECTED
// when the table has none.
HRESULT TableNameObject(ITable* table, ComPtr<IUnknown>& nameObject);

// The formats that leave raster fields out and write no element for a null value: 0, 3, 4, 5, 6.
bool IsPlainOutputFormat(LONG outputFormat);
