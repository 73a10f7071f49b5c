// Codes of the geodatabase: field types, dataset types, feature types, spatial relations, the
// workspace kinds and the special characters of the SQL syntax.
#pragma once

#include "com/types.h"

// Field type codes (IField::get_Type).
enum FieldType : LONG {
    fieldTypeSmallInteger = 0,
    fieldTypeInteger = 1,
    fieldTypeSingle = 2,
    fieldTypeDouble = 3,
    fieldTypeString = 4,
    fieldTypeDate = 5,
    fieldTypeOID = 6,
    fieldTypeGeometry = 7,
    fieldTypeBlob = 8,
    fieldTypeRaster = 9,
    fieldTypeGUID = 10,
    fieldTypeGlobalID = 11,
    fieldTypeXML = 12,
};

// Dataset type codes (IDataset::get_Type, IDatasetName::get_Type, IWorkspace::get_DatasetNames).
enum DatasetType : LONG {
    datasetTypeAny = 1,
    datasetTypeContainer = 4,  // a feature dataset holding feature classes
    datasetTypeFeatureClass = 5,
    datasetTypeTable = 10,
};

// Feature type codes (IFeatureClass::get_FeatureType).
enum FeatureType : LONG {
    featureTypeSimple = 1,
    featureTypeAnnotation = 11,
    featureTypeDimension = 13,
};

// Spatial relation codes of the spatial filter: the feature's geometry is the first operand and
// the filter's geometry the second.
enum SpatialRelation : LONG {
    spatialRelUndefined = 0,
    spatialRelIntersects = 1,
    spatialRelEnvelopeIntersects = 2,
    spatialRelIndexIntersects = 3,
    spatialRelTouches = 4,
    spatialRelOverlaps = 5,
    spatialRelCrosses = 6,
    spatialRelContains = 7,  // the feature contains the filter geometry
    spatialRelWithin = 8,    // the feature lies within the filter geometry
    spatialRelRelation = 9,  // decided by the DE-9IM pattern of the filter
};

// Workspace kinds (IWorkspace::get_Type). Tables of a file-system workspace have no object-class
// identity.
enum WorkspaceType : LONG {
    workspaceTypeFileSystem = 0,
    workspaceTypeLocalDatabase = 1,
    workspaceTypeRemoteDatabase = 2,
};

// Special characters of a workspace's SQL syntax (ISQLSyntax::GetSpecialCharacter).
enum SQLSpecialCharacter : LONG {
    sqlWildcardManyMatch = 1,
    sqlWildcardSingleMatch = 2,
    sqlDelimitedIdentifierPrefix = 3,
    sqlDelimitedIdentifierSuffix = 4,
    sqlEscapeKeySuffix = 5,  // written after a pattern character taken literally
    sqlEscapeKeyPrefix = 6,  // written before it; empty where LIKE needs an ESCAPE clause
};

// HRESULTs of the geodatabase.
constexpr HRESULT GDB_E_NO_PRIVILEGE = static_cast<HRESULT>(0x8004151Cu);
constexpr HRESULT GDB_E_TABLE_NOT_FOUND = static_cast<HRESULT>(0x80041011u);
constexpr HRESULT GDB_E_FIELD_NOT_FOUND = static_cast<HRESULT>(0x80041012u);
constexpr HRESULT GDB_E_INVALID_SQL = static_cast<HRESULT>(0x80041020u);
constexpr HRESULT GDB_E_SAVE_CONFLICT = static_cast<HRESULT>(0x80041105u);
