/*
 * Copies records into an existing table through GDAL, and creates or drops GeoPackage tables. Init
 * opens the target's file a second time for update, works out once where each source field goes,
 * and tries to start a transaction; InsertRecord then follows those routes for each record, and
 * CleanUp commits or rolls back. The routes, the layer and the transaction live in one State
 * object, which exists only between a successful Init and the next CleanUp. The two free functions
 * at the end are independent of the copier and open the file for themselves.
 */
#include "gdb/record_copier.h"

#include <ogrsf_frmts.h>

#include <cmath>
#include <vector>

#include "com/variant.h"
#include "core/bstring.h"
#include "core/variant.h"
#include "gdb/gdal_drivers.h"
#include "gdb/gdb_error.h"
#include "gdb/workspace.h"
#include "geometry/geometry.h"
#include "geometry/ogr_bridge.h"

namespace {

// Where one source field goes in the target layer.
struct Route {
    // Skip is the default, so a source field with no counterpart in the target is dropped without
    // an error.
    enum Kind { Skip, Fid, Geometry, Attribute } kind = Skip;
    int ogrIndex = -1;
    int ogrType = OFTString;
};

// GDAL datasets are closed through GDALClose, which also writes out pending changes; the deleter
// makes every early return below do so.
struct DatasetCloser {
    void operator()(GDALDataset* ds) const { GDALClose(GDALDataset::ToHandle(ds)); }
};
using DatasetPtr = std::unique_ptr<GDALDataset, DatasetCloser>;

std::string FieldName(IField* field) {
    BString name;
    field->get_Name(name.Put());
    return name.Utf8();
}

// The type of the incoming value picks the setter, and OGR converts from there to the type of the
// column. Empty and null values both become an explicit null. A variant type not listed here is
// refused with E_INVALIDARG, which InsertRecord reports as a value that does not fit.
HRESULT SetAttribute(OGRFeature& feature, const Route& route, const VARIANT& value) {
    if (value.vt == VT_EMPTY || value.vt == VT_NULL) {
        feature.SetFieldNull(route.ogrIndex);
        return S_OK;
    }
    switch (value.vt) {
        case VT_I2:
            feature.SetField(route.ogrIndex, static_cast<int>(value.iVal));
            return S_OK;
        case VT_I4:
            feature.SetField(route.ogrIndex, static_cast<int>(value.lVal));
            return S_OK;
        case VT_R4:
            feature.SetField(route.ogrIndex, static_cast<double>(value.fltVal));
            return S_OK;
        case VT_R8:
            // Whole numbers too large for VT_I4 arrive as doubles. In a 64-bit column 5000000000.0
            // is set as the integer 5000000000, while 2.5 takes the other branch and is left to
            // OGR's conversion.
            if (route.ogrType == OFTInteger64 && std::nearbyint(value.dblVal) == value.dblVal)
                feature.SetField(route.ogrIndex, static_cast<GIntBig>(value.dblVal));
            else
                feature.SetField(route.ogrIndex, value.dblVal);
            return S_OK;
        case VT_BSTR:
            feature.SetField(route.ogrIndex, BString(value.bstrVal).Utf8().c_str());
            return S_OK;
        case VT_DATE: {
            KwDateTime t{};
            if (!KwDateToParts(value.date, &t)) return E_INVALIDARG;
            // OGR takes seconds and milliseconds as one number, so 5 s and 250 ms become 5.25. The
            // final 0 marks the time zone as unknown, since the source date carries none.
            feature.SetField(route.ogrIndex, t.year, t.month, t.day, t.hour, t.minute,
                             static_cast<float>(t.second + t.millisecond / 1000.0), 0);
            return S_OK;
        }
        case VT_UNKNOWN: {
            // A blob arrives as an object, not as bytes: it is asked for its stream interface and
            // exported to a byte array. A null object, another interface or another array type is
            // refused.
            ComPtr<IMemoryBlobStream> blob;
            if (!value.punkVal || FAILED(ComPtr<IUnknown>(value.punkVal).As(blob)))
                return E_INVALIDARG;
            Variant bytes;
            HRESULT hr = blob->ExportToVariant(bytes.Put());
            if (FAILED(hr)) return hr;
            if (bytes.vt != (VT_ARRAY | VT_UI1) || !bytes.parray) return E_INVALIDARG;
            // OGR copies the bytes into the feature, so the array may be freed with its variant on
            // return.
            feature.SetField(route.ogrIndex, static_cast<int>(bytes.parray->rgsabound[0].cElements),
                             bytes.parray->pvData);
            return S_OK;
        }
        default:
            return E_INVALIDARG;
    }
}

// Used when a table is created. Types not listed become text columns; object id and geometry
// fields do not come this far, because the caller sorts them out first.
OGRFieldType OgrTypeOf(LONG type, OGRFieldSubType* subType) {
    *subType = OFSTNone;
    switch (type) {
        case fieldTypeSmallInteger:
            *subType = OFSTInt16;
            return OFTInteger;
        case fieldTypeInteger:
            // 64 bits: a whole number beyond 32 bits arrives as a double and stays whole.
            return OFTInteger64;
        case fieldTypeSingle:
            *subType = OFSTFloat32;
            return OFTReal;
        case fieldTypeDouble:
            return OFTReal;
        case fieldTypeDate:
            return OFTDateTime;
        case fieldTypeBlob:
            return OFTBinary;
        default:
            return OFTString;
    }
}

// Lines and polygons are declared as multi-part types even if each shape has one part.
// InsertRecord matches this by converting single-part shapes to the type of the layer.
OGRwkbGeometryType OgrGeometryTypeOf(LONG type) {
    switch (type) {
        case geometryPoint:
            return wkbPoint;
        case geometryMultipoint:
            return wkbMultiPoint;
        case geometryPolyline:
            return wkbMultiLineString;
        case geometryPolygon:
            return wkbMultiPolygon;
        default:
            return wkbUnknown;
    }
}

}  // namespace

struct RecordCopier::State {
    ComPtr<ITable> target;
    // Borrowed from the dataset and valid only while that is open; it is not to be deleted.
    OGRLayer* layer = nullptr;
    DatasetPtr dataset;
    std::vector<Route> routes;
    // False also when the data source refused to start a transaction; CleanUp then has nothing to
    // commit or roll back.
    bool inTransaction = false;
};

RecordCopier::RecordCopier(IEnumNameMapping*) {}

RecordCopier::~RecordCopier() {
    // Destruction commits, and a failure to do so cannot be returned from here. To discard the
    // insertions, CleanUp(false) has to run first; it empties state_, and this call then does
    // nothing.
    CleanUp(true);
}

HRESULT RecordCopier::Init(ITable* target, IFields* sourceFields, IUnknown*) {
    if (!target || !sourceFields) return E_POINTER;
    // Calling Init again rolls back what an earlier run inserted and had not committed. This
    // happens before the new target is examined, so the old state is gone even if this Init fails.
    CleanUp(false);
    // Interfaces only: the table may come from another module's copy of the platform.
    ComPtr<IDataset> dataset;
    ComPtr<IWorkspace> workspace;
    BString tableName, path;
    HRESULT hr = ComPtr<ITable>(target).As(dataset);
    // The chain stops at the first failure and hr keeps its code. A call that succeeds but yields
    // no workspace has no failing code, hence the substitute E_INVALIDARG.
    if (FAILED(hr) || FAILED(hr = dataset->get_Name(tableName.Put())) ||
        FAILED(hr = dataset->get_Workspace(workspace.Put())) || !workspace ||
        FAILED(hr = workspace->get_PathName(path.Put())))
        return gdb::ReportError(FAILED(hr) ? hr : E_INVALIDARG, IidOf<ITable>(),
                                "The target is not a table of a workspace.");
    // Everything is gathered in a local object and moved into state_ only at the end. Any early
    // return closes the dataset again and leaves the copier without state, so InsertRecord answers
    // E_UNEXPECTED.
    auto state = std::make_unique<State>();
    state->target = ComPtr<ITable>(target);
    {
        EnsureGdalDrivers();
        gdb::GdalErrorScope errors;
        // The dataset is opened by path instead of being taken from the target's workspace, so the
        // transaction belongs to this handle alone.
        state->dataset.reset(GDALDataset::FromHandle(GDALOpenEx(
            path.Utf8().c_str(), GDAL_OF_VECTOR | GDAL_OF_UPDATE, nullptr, nullptr, nullptr)));
    }
    if (!state->dataset)
        return gdb::ReportError(E_ACCESSDENIED, IidOf<ITable>(),
                                "Cannot open " + path.Utf8() + " for writing.");
    state->layer = state->dataset->GetLayerByName(tableName.Utf8().c_str());
    if (!state->layer)
        return gdb::ReportError(E_INVALIDARG, IidOf<ITable>(),
                                "No table '" + tableName.Utf8() + "' in " + path.Utf8() + ".");
    OGRFeatureDefn* definition = state->layer->GetLayerDefn();
    LONG count = 0;
    hr = sourceFields->get_FieldCount(&count);
    if (FAILED(hr)) return hr;
    for (LONG i = 0; i < count; ++i) {
        ComPtr<IField> field;
        if (FAILED(hr = sourceFields->get_Field(i, field.Put()))) return hr;
        LONG type = -1;
        field->get_Type(&type);
        Route route;
        if (type == fieldTypeOID) {
            route.kind = Route::Fid;
        } else if (type == fieldTypeGeometry) {
            // A layer without a geometry column still accepts the record; the geometry is left
            // out.
            route.kind = definition->GetGeomFieldCount() > 0 ? Route::Geometry : Route::Skip;
        } else {
            // OGR compares names without case and returns -1 when there is no such column, which
            // leaves the route at Skip.
            route.ogrIndex = definition->GetFieldIndex(FieldName(field.Get()).c_str());
            if (route.ogrIndex >= 0) {
                route.kind = Route::Attribute;
                route.ogrType = definition->GetFieldDefn(route.ogrIndex)->GetType();
            }
        }
        // Skipped fields get a route too: InsertRecord uses the position in this vector as the
        // index into the value list, and leaving one out would shift all later values.
        state->routes.push_back(route);
    }
    gdb::GdalErrorScope errors;
    // A refused transaction does not fail Init. The insertions then go ahead without one, and
    // CleanUp(false) cannot take them back.
    if (state->dataset && state->dataset->StartTransaction() == OGRERR_NONE)
        state->inTransaction = true;
    state_ = std::move(state);
    return S_OK;
}

// The values must stand in the order of the source fields given to Init. The feature is filled
// completely before it is handed to the layer, so a bad value ends the call with nothing of that
// record written.
HRESULT RecordCopier::InsertRecord(IFeatureValueList* values) {
    if (!values) return E_POINTER;
    if (!state_) return E_UNEXPECTED;
    OGRFeature feature(state_->layer->GetLayerDefn());
    HRESULT hr;
    for (size_t i = 0; i < state_->routes.size(); ++i) {
        const Route& route = state_->routes[i];
        if (route.kind == Route::Skip) continue;
        Variant value;
        if (FAILED(hr = values->get_Item(static_cast<LONG>(i), value.Put()))) return hr;
        if (route.kind == Route::Fid) {
            // Only a 32-bit id of at least 1 is kept. With anything else the feature has no id and
            // the layer assigns one.
            if (value.vt == VT_I4 && value.lVal >= 1) feature.SetFID(value.lVal);
        } else if (route.kind == Route::Geometry) {
            // A missing geometry is allowed and leaves the record without a shape; an object that
            // is present but is no geometry is an error.
            if (value.vt != VT_UNKNOWN || !value.punkVal) continue;
            ComPtr<IGeometry> geometry;
            if (FAILED(ComPtr<IUnknown>(value.punkVal).As(geometry)))
                return gdb::ReportError(E_INVALIDARG, IidOf<ITable>(),
                                        "A geometry value is no geometry.");
            OGRGeometryUniquePtr ogr = ogr_bridge::GeometryToOgr(geometry.Get());
            if (!ogr)
                return gdb::ReportError(E_INVALIDARG, IidOf<ITable>(),
                                        "A geometry cannot be stored.");
            OGRwkbGeometryType wanted = state_->layer->GetGeomType();
            // A multi-part layer gets multi-part shapes: one polygon becomes a multipolygon with
            // one part. Shapes for other layer types are stored as they come. forceTo takes
            // ownership of its argument and returns the result, hence the release inside the
            // reset.
            if (wkbFlatten(wanted) == wkbMultiPolygon || wkbFlatten(wanted) == wkbMultiLineString ||
                wkbFlatten(wanted) == wkbMultiPoint)
                ogr.reset(OGRGeometryFactory::forceTo(ogr.release(), wanted));
            // The feature takes over the geometry, so it must be released here or it would be
            // freed twice.
            feature.SetGeometryDirectly(ogr.release());
        } else if (FAILED(hr = SetAttribute(feature, route, value))) {
            return gdb::ReportError(hr, IidOf<ITable>(), "A value does not fit its column.");
        }
    }
    gdb::GdalErrorScope errors;
    if (state_->layer->CreateFeature(&feature) != OGRERR_NONE)
        return gdb::ReportError(
            E_FAIL, IidOf<ITable>(),
            "Cannot insert a record: " +
                (errors.HasError() ? errors.Message() : std::string("refused")));
    return S_OK;
}

HRESULT RecordCopier::CleanUp(bool commit) {
    if (!state_) return S_OK;
    // Moving the state out first makes a second call harmless and closes the dataset on every path
    // out of here, including a failed commit.
    std::unique_ptr<State> state = std::move(state_);
    if (!state->inTransaction) return S_OK;
    gdb::GdalErrorScope errors;
    OGRErr err =
        commit ? state->dataset->CommitTransaction() : state->dataset->RollbackTransaction();
    if (err != OGRERR_NONE)
        return gdb::ReportError(E_FAIL, IidOf<ITable>(),
                                "Cannot finish the insertions: " + errors.Message());
    return S_OK;
}

// Adds an empty table to the file at path, creating the file if it cannot be opened. The fields
// are sorted first, because OGR needs the id name, geometry type and spatial reference when the
// layer is created, while ordinary columns are added afterwards one by one.
HRESULT KwCreateGeoPackageTable(const std::string& path, const std::string& tableName,
                                IFields* fields) {
    if (!fields) return E_POINTER;
    EnsureGdalDrivers();
    gdb::GdalErrorScope errors;
    DatasetPtr ds(GDALDataset::FromHandle(
        GDALOpenEx(path.c_str(), GDAL_OF_VECTOR | GDAL_OF_UPDATE, nullptr, nullptr, nullptr)));
    if (!ds) {
        GDALDriver* driver = GetGDALDriverManager()->GetDriverByName("GPKG");
        // The zero sizes and the unknown data type ask GDAL for a dataset without raster content.
        if (driver) ds.reset(driver->Create(path.c_str(), 0, 0, 0, GDT_Unknown, nullptr));
    }
    if (!ds)
        return gdb::ReportError(E_FAIL, IidOf<ITable>(), "Cannot open or create " + path + ".");
    if (ds->GetLayerByName(tableName.c_str()))
        return gdb::ReportError(E_INVALIDARG, IidOf<ITable>(),
                                "A table named '" + tableName + "' exists already.");
    LONG count = 0;
    HRESULT hr = fields->get_FieldCount(&count);
    if (FAILED(hr)) return hr;
    std::string fidName = "OBJECTID", geometryName;
    OGRwkbGeometryType geometryType = wkbNone;
    ogr_bridge::OgrSrsPtr srs;
    std::vector<ComPtr<IField>> attributes;
    for (LONG i = 0; i < count; ++i) {
        ComPtr<IField> field;
        if (FAILED(hr = fields->get_Field(i, field.Put()))) return hr;
        LONG type = -1;
        field->get_Type(&type);
        // Only an object id in first position names the id column. One further on is left out of
        // the table, and the name stays "OBJECTID".
        if (type == fieldTypeOID && i == 0) {
            // OgrGeometryTypeOf does not return wkbNone, so this test is true just for the first
            // geometry field; later ones match no branch and are dropped.
            fidName = FieldName(field.Get());
        } else if (type == fieldTypeGeometry && geometryType == wkbNone) {
            geometryName = FieldName(field.Get());
            ComPtr<IGeometryDef> definition;
            LONG shape = 0;
            if (SUCCEEDED(field->get_GeometryDef(definition.Put())) && definition) {
                definition->get_GeometryType(&shape);
                ComPtr<ISpatialReference> sr;
                if (SUCCEEDED(definition->get_SpatialReference(sr.Put())) && sr)
                    srs = ogr_bridge::SpatialReferenceToOgr(sr.Get());
            }
            geometryType = OgrGeometryTypeOf(shape);
        } else if (type != fieldTypeOID && type != fieldTypeGeometry) {
            attributes.push_back(field);
        }
    }
    // Coordinates are given as x, y. Without this setting, a geographic reference whose authority
    // puts latitude first would have its axes read the other way round.
    if (srs) srs->SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
    std::string fidOption = "FID=" + fidName, geometryOption = "GEOMETRY_NAME=" + geometryName;
    // The array only points into the two strings above, which must therefore outlive the
    // CreateLayer call. Without a geometry field its second entry is null, which ends the list
    // early.
    const char* options[] = {fidOption.c_str(),
                             geometryName.empty() ? nullptr : geometryOption.c_str(), nullptr};
    OGRLayer* layer =
        ds->CreateLayer(tableName.c_str(), srs.get(), geometryType, const_cast<char**>(options));
    if (!layer)
        return gdb::ReportError(E_FAIL, IidOf<ITable>(),
                                "Cannot create the table '" + tableName + "': " + errors.Message());
    for (const ComPtr<IField>& field : attributes) {
        LONG type = fieldTypeString, length = 0;
        VARIANT_BOOL nullable = VARIANT_TRUE;
        field->get_Type(&type);
        field->get_Length(&length);
        field->get_IsNullable(&nullable);
        OGRFieldSubType subType = OFSTNone;
        OGRFieldDefn definition(FieldName(field.Get()).c_str(), OgrTypeOf(type, &subType));
        definition.SetSubType(subType);
        // A width is set only for text, and a length of 0 leaves the column unlimited.
        if (definition.GetType() == OFTString && length > 0) definition.SetWidth(length);
        definition.SetNullable(nullable != VARIANT_FALSE);
        if (layer->CreateField(&definition) != OGRERR_NONE) {
            // The message is copied before the layer is deleted, as that call may raise errors of
            // its own.
            std::string message = errors.Message();
            // The layer just created is the last one, hence count - 1. Deleting it avoids leaving
            // a table with some of its columns; the file itself stays, even if it was created by
            // this call.
            ds->DeleteLayer(ds->GetLayerCount() - 1);
            return gdb::ReportError(
                E_FAIL, IidOf<ITable>(),
                "Cannot create the column '" + FieldName(field.Get()) + "': " + message);
        }
    }
    return S_OK;
}

// Names are compared exactly, including case. S_FALSE means that the file was opened but holds no
// such table, so a caller can tell this from a failure.
HRESULT KwDropGeoPackageTable(const std::string& path, const std::string& tableName) {
    EnsureGdalDrivers();
    gdb::GdalErrorScope errors;
    DatasetPtr ds(GDALDataset::FromHandle(
        GDALOpenEx(path.c_str(), GDAL_OF_VECTOR | GDAL_OF_UPDATE, nullptr, nullptr, nullptr)));
    if (!ds) return gdb::ReportError(E_FAIL, IidOf<ITable>(), "Cannot open " + path + ".");
    for (int i = 0; i < ds->GetLayerCount(); ++i) {
        if (tableName == ds->GetLayer(i)->GetName()) {
            if (ds->DeleteLayer(i) != OGRERR_NONE)
                return gdb::ReportError(
                    E_FAIL, IidOf<ITable>(),
                    "Cannot remove the table '" + tableName + "': " + errors.Message());
            // The loop must not go on after a deletion, because the layers behind the deleted one
            // have moved down by one index.
            return S_OK;
        }
    }
    return S_FALSE;
}
