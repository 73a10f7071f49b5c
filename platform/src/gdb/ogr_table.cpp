/*
 * Presents one OGR layer as a table, and as a feature class when it has geometry. Create reads the
 * layer's definition once and builds two parallel lists, the field descriptors shown to callers
 * and the sources from which the cursors fetch values; most getters then answer from what it
 * stored. Searches, counts and single rows are passed on to the cursor functions, while the extent
 * is asked of the layer at each call. The table holds a reference to its workspace and tells it
 * when it is destroyed.
 */
#include "gdb/ogr_table.h"

#include <string_view>

#include "geometry/ogr_bridge.h"

#include "gdb/gdb_error.h"
#include "gdb/name_object.h"
#include "gdb/ogr_cursor.h"
#include "gdb/ogr_workspace.h"
#include "geometry/clsids.h"

#include <ogrsf_frmts.h>

namespace gdb {

// The type chosen here also decides how a cursor reads the value: SetAttribute switches on it. A
// 16-bit OFTInteger becomes SmallInteger and is handed out as VT_I2, a plain one becomes Integer
// and comes as VT_I4. Changing a case therefore changes the variants in the rows as well as the
// declared schema.
LONG FieldTypeFromOgr(int ogrType, int ogrSubType) {
    switch (ogrType) {
        case OFTInteger:
            return (ogrSubType == OFSTBoolean || ogrSubType == OFSTInt16) ? fieldTypeSmallInteger
                                                                          : fieldTypeInteger;
        // No field type holds 64 bits: a double keeps every integer up to 2^53 exact, where
        // Integer would declare values past 2^31 as xsd:int and fail every schema check.
        case OFTInteger64:
            return fieldTypeDouble;
        case OFTReal:
            return ogrSubType == OFSTFloat32 ? fieldTypeSingle : fieldTypeDouble;
        case OFTString:
            return ogrSubType == OFSTUUID ? fieldTypeGUID : fieldTypeString;
        case OFTDate:
        case OFTDateTime:
            return fieldTypeDate;
        case OFTBinary:
            return fieldTypeBlob;
        // Times of day and lists are handed out as their text.
        default:
            return fieldTypeString;
    }
}

LONG GeometryTypeFromOgr(int wkbType) {
    // Flattening drops the Z and M flags, so a wkbPolygon25D or wkbPolygonZM layer lands on the
    // same case as wkbPolygon. Create reads those flags separately for HasZ and HasM.
    switch (wkbFlatten(static_cast<OGRwkbGeometryType>(wkbType))) {
        case wkbPoint:
            return geometryPoint;
        case wkbMultiPoint:
            return geometryMultipoint;
        case wkbLineString:
        case wkbMultiLineString:
        case wkbCircularString:
        case wkbCompoundCurve:
        case wkbMultiCurve:
            return geometryPolyline;
        case wkbPolygon:
        case wkbMultiPolygon:
        case wkbCurvePolygon:
        case wkbMultiSurface:
            return geometryPolygon;
        // Unknown types and mixed geometry collections have no single shape and end here.
        default:
            return geometryNull;
    }
}

namespace {

// A geometry column of any type (a CSV's WKT column): the type of its first geometry, as OGR
// reads the column.
LONG GeometryTypeOfRows(OGRLayer* layer) {
    // Rows without a geometry, or with one that maps to geometryNull, do not end the search: with
    // three blank rows and then a point, the fourth row settles the type. The limit bounds the
    // cost on a large layer; if none of the first 1000 rows helps, the type stays geometryNull.
    constexpr int kRowsLooked = 1000;
    LONG type = geometryNull;
    layer->ResetReading();
    for (int i = 0; i < kRowsLooked && type == geometryNull; ++i) {
        OGRFeatureUniquePtr row(layer->GetNextFeature());
        if (!row) break;
        if (const OGRGeometry* g = row->GetGeometryRef())
            type = GeometryTypeFromOgr(g->getGeometryType());
    }
    // The reading position belongs to the layer, not to this function, so it is put back to the
    // first row for the next reader.
    layer->ResetReading();
    return type;
}

}  // namespace

HRESULT OgrTable::Create(OgrWorkspace* workspace, const std::string& layerName,
                         ComPtr<OgrTable>& out) {
    // The dataset owns the layer. The table keeps a borrowed pointer to it in ogrLayer_ and must
    // not delete it.
    OGRLayer* layer = workspace->Dataset()->GetLayerByName(layerName.c_str());
    if (!layer)
        return ReportError(GDB_E_TABLE_NOT_FOUND, IidOf<IFeatureWorkspace>(),
                           "The table '" + layerName + "' was not found.");
    ComPtr<OgrTable> t = ComPtr<OgrTable>::Adopt(new OgrTable());
    t->workspace_ = ComPtr<OgrWorkspace>(workspace);
    t->layer_ = layerName;
    t->ogrLayer_ = layer;
    t->fields_ = ComPtr<FieldDescriptorList>::Adopt(new FieldDescriptorList());
    OGRFeatureDefn* defn = layer->GetLayerDefn();

    // Each field goes into both lists in one step, so that index k means the same field in
    // sources_ and fields_; a cursor sizes and fills its rows by the positions in sources_. The
    // order is the FID at 0, the geometry if there is one, then the attributes. With a geometry,
    // the layer's attribute 0 is thus field 2.
    auto add = [&](FieldSource source, ComPtr<FieldDescriptor> field) {
        t->sources_.push_back(std::move(source));
        t->fields_->AddField(static_cast<IFieldEdit*>(field.Get()));
    };
    auto newField = [](std::string_view name, LONG type) {
        ComPtr<FieldDescriptor> f = ComPtr<FieldDescriptor>::Adopt(new FieldDescriptor());
        f->TakeName(BString::FromUtf8(name));
        f->put_Type(type);
        return f;
    };

    // Data sources without a named FID column still number their features; OGR SQL calls it FID.
    t->fidColumn_ = layer->GetFIDColumn() && *layer->GetFIDColumn() ? layer->GetFIDColumn() : "FID";
    {
        ComPtr<FieldDescriptor> f = newField(t->fidColumn_, fieldTypeOID);
        f->put_IsNullable(VARIANT_FALSE);
        f->put_Editable(VARIANT_FALSE);
        f->put_Required(VARIANT_TRUE);
        // The FID is no attribute of the OGR definition, hence -1 where attributes carry their
        // index. The cursor looks this column up by name and falls back to the feature's FID.
        add({FieldSource::Oid, -1, 0, 0, fieldTypeOID, t->fidColumn_}, f);
    }
    if (defn->GetGeomFieldCount() > 0) {
        OGRGeomFieldDefn* g = defn->GetGeomFieldDefn(0);
        // Many formats leave the geometry column unnamed, and a field must have a name for
        // FindField to reach it.
        t->geometryColumn_ = g->GetNameRef() && *g->GetNameRef() ? g->GetNameRef() : "SHAPE";
        t->shapeType_ = GeometryTypeFromOgr(g->GetType());
        // Rows are read just for a layer declared as wkbUnknown. One declared as a geometry
        // collection also maps to geometryNull but keeps that type without a scan.
        if (t->shapeType_ == geometryNull && wkbFlatten(g->GetType()) == wkbUnknown)
            t->shapeType_ = GeometryTypeOfRows(layer);
        ogr_bridge::SpatialReferenceFromOgr(g->GetSpatialRef(), t->sr_.Put());
        ComPtr<GeometryDescriptor> def =
            ComPtr<GeometryDescriptor>::Adopt(new GeometryDescriptor());
        def->put_GeometryType(t->shapeType_);
        // A shapefile's line or polygon layer holds parts of any number whatever it says.
        const OGRwkbGeometryType flat = wkbFlatten(g->GetType());
        GDALDriver* driver = workspace->Dataset()->GetDriver();
        const bool shapefile =
            driver && std::string_view(driver->GetDescription()) == "ESRI Shapefile";
        def->put_SinglePart(!shapefile && (flat == wkbLineString || flat == wkbPolygon)
                                ? VARIANT_TRUE
                                : VARIANT_FALSE);
        // sr_ has to be filled before this line, as the geometry definition and the table's own
        // getters share that one object.
        def->putref_SpatialReference(t->sr_.Get());
        def->put_HasZ(wkbHasZ(g->GetType()) ? VARIANT_TRUE : VARIANT_FALSE);
        def->put_HasM(wkbHasM(g->GetType()) ? VARIANT_TRUE : VARIANT_FALSE);
        ComPtr<FieldDescriptor> f = newField(t->geometryColumn_, fieldTypeGeometry);
        f->put_IsNullable(g->IsNullable() ? VARIANT_TRUE : VARIANT_FALSE);
        f->putref_GeometryDef(static_cast<IGeometryDefEdit*>(def.Get()));
        // Taken before add runs, so the current size is the position the geometry is about to get,
        // which is 1 after the FID.
        t->shapeIndex_ = static_cast<LONG>(t->sources_.size());
        add({FieldSource::Geometry, 0, 0, 0, fieldTypeGeometry, t->geometryColumn_}, f);
    }
    for (int i = 0; i < defn->GetFieldCount(); ++i) {
        OGRFieldDefn* fd = defn->GetFieldDefn(i);
        const LONG type = FieldTypeFromOgr(fd->GetType(), fd->GetSubType());
        ComPtr<FieldDescriptor> f = newField(fd->GetNameRef(), type);
        if (const char* alias = fd->GetAlternativeNameRef(); alias && *alias) {
            f->TakeAlias(BString::FromUtf8(alias));
        }
        // OGR reports width 0 for a text without a declared limit, and that 0 is passed on as the
        // length.
        if (type == fieldTypeString || type == fieldTypeGUID)
            f->put_Length(fd->GetWidth() > 0 ? fd->GetWidth() : 0);
        // The words differ between the two models: OGR's width is the total number of digits and
        // its precision the digits after the point. A column of width 10 and precision 3 gets
        // Precision 10 and Scale 3.
        f->put_Precision(fd->GetWidth());
        f->put_Scale(fd->GetPrecision());
        f->put_IsNullable(fd->IsNullable() ? VARIANT_TRUE : VARIANT_FALSE);
        add({FieldSource::Attribute, i, fd->GetType(), fd->GetSubType(), type, fd->GetNameRef()},
            f);
    }
    // The caller's pointer is set last, so a layer that was not found leaves it as it was.
    out = std::move(t);
    return S_OK;
}

OgrTable::~OgrTable() {
    // The test covers a table destroyed before Create has given it a workspace.
    if (workspace_) workspace_->Forget(this);
}

void* OgrTable::FindInterface(REFIID iid) {
    if (iid == IidOf<IClass>()) return static_cast<IClass*>(static_cast<ITable*>(this));
    // The C++ class implements these interfaces for every table, so a layer without geometry has
    // to refuse them here; otherwise callers that query for IFeatureClass would take it for a
    // feature class.
    if (!IsFeatureClass() && (iid == IidOf<IFeatureClass>() || iid == IidOf<IGeoDataset>()))
        return nullptr;
    // This stays available to plain tables: the cast through IFeatureClass merely picks a base of
    // this object and makes no interface query, so the refusal above does not affect it.
    if (iid == IidOf<IObjectClass>())
        return static_cast<IObjectClass*>(static_cast<IFeatureClass*>(this));
    return KwObject::FindInterface(iid);
}

// The result is S_OK whether or not the name exists, so callers have to judge by the index.
HRESULT OgrTable::FindField(BSTR name, LONG* index) {
    if (!index) return E_POINTER;
    *index = fields_->Find(BstrView(name));
    return S_OK;
}

HRESULT OgrTable::get_Fields(IFields** out) {
    if (!out) return E_POINTER;
    *out = static_cast<IFieldsEdit*>(fields_.Get());
    (*out)->AddRef();
    return S_OK;
}

HRESULT OgrTable::get_HasOID(VARIANT_BOOL* out) {
    if (!out) return E_POINTER;
    *out = VARIANT_TRUE;
    return S_OK;
}

HRESULT OgrTable::get_OIDFieldName(BSTR* out) {
    if (!out) return E_POINTER;
    *out = SysAllocStringUtf8(fidColumn_);
    return S_OK;
}

// With recycling on, the cursor rewrites one row object at each step. A caller that keeps rows
// past the next NextRow must pass VARIANT_FALSE.
HRESULT OgrTable::Search(IQueryFilter* filter, VARIANT_BOOL recycling, ICursor** out) {
    return OpenCursor(this, filter, recycling != VARIANT_FALSE, out);
}

// Where rows have to be read to be counted, CountRows drops the filter's row window and counts the
// whole selection.
HRESULT OgrTable::RowCount(IQueryFilter* filter, LONG* out) {
    return CountRows(this, filter, out);
}

// FetchRow searches on the FID column with a cursor that does not recycle, so the row stays valid
// after that cursor is gone. An oid without a row gives S_FALSE and null, not an error code.
HRESULT OgrTable::GetRow(LONG oid, IRow** out) {
    return FetchRow(this, oid, out);
}

HRESULT OgrTable::get_ObjectClassID(LONG* out) {
    if (!out) return E_POINTER;
    *out = workspace_->ObjectClassId(layer_);
    return S_OK;
}

HRESULT OgrTable::get_ShapeType(LONG* out) {
    if (!out) return E_POINTER;
    *out = shapeType_;
    return S_OK;
}

HRESULT OgrTable::get_ShapeFieldName(BSTR* out) {
    if (!out) return E_POINTER;
    *out = SysAllocStringUtf8(geometryColumn_);
    return S_OK;
}

HRESULT OgrTable::get_FeatureType(LONG* out) {
    if (!out) return E_POINTER;
    *out = featureTypeSimple;
    return S_OK;
}

// OGR layers keep no derived area or length columns.
HRESULT OgrTable::get_AreaField(IField** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    return S_FALSE;
}

HRESULT OgrTable::get_LengthField(IField** out) {
    return get_AreaField(out);
}

HRESULT OgrTable::FeatureCount(IQueryFilter* filter, LONG* out) {
    return CountRows(this, filter, out);
}

HRESULT OgrTable::GetFeature(LONG oid, IRow** out) {
    return FetchRow(this, oid, out);
}

HRESULT OgrTable::get_Name(BSTR* out) {
    if (!out) return E_POINTER;
    *out = SysAllocStringUtf8(layer_);
    return S_OK;
}

// The name object refers to the workspace and the layer name, not to this table, so it can outlive
// the table and open it again.
HRESULT OgrTable::get_FullName(IName** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    ComPtr<NameObject> name;
    HRESULT hr = workspace_->NameOf(layer_, name);
    if (FAILED(hr)) return hr;
    *out = static_cast<IName*>(name.Detach());
    return S_OK;
}

HRESULT OgrTable::get_BrowseName(BSTR* out) {
    return get_Name(out);
}

HRESULT OgrTable::get_Category(BSTR* out) {
    if (!out) return E_POINTER;
    *out = SysAllocString(IsFeatureClass() ? u"Feature Class" : u"Table");
    return S_OK;
}

HRESULT OgrTable::get_Type(LONG* out) {
    if (!out) return E_POINTER;
    *out = IsFeatureClass() ? datasetTypeFeatureClass : datasetTypeTable;
    return S_OK;
}

HRESULT OgrTable::get_Workspace(IWorkspace** out) {
    if (!out) return E_POINTER;
    *out = static_cast<IWorkspace*>(workspace_.Get());
    (*out)->AddRef();
    return S_OK;
}

HRESULT OgrTable::get_SpatialReference(ISpatialReference** out) {
    if (!out) return E_POINTER;
    return sr_.CopyTo(out);
}

HRESULT OgrTable::get_Extent(IEnvelope** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    OGREnvelope extent;
    workspace_->WaitWithinDeadline();
    GdalErrorScope errors;
    // TRUE forces an answer: a format that stores no extent may read every feature to work it out,
    // which can be slow on a large layer.
    if (ogrLayer_->GetExtent(&extent, TRUE) != OGRERR_NONE) {
        // An empty class: an empty envelope.
        ComPtr<IEnvelope> empty;
        HRESULT hr = KwCreateInstance(CLSID_EnvelopeGeometry, empty);
        if (FAILED(hr)) return hr;
        empty->SetEmpty();
        // Even the empty envelope carries the class's spatial reference, as the filled one below
        // does.
        empty->putref_SpatialReference(sr_.Get());
        *out = empty.Detach();
        return S_OK;
    }
    return ogr_bridge::EnvelopeFromOgr(extent, sr_.Get(), out);
}

HRESULT OgrTable::get_OIDFieldIndex(LONG* out) {
    // Fixed at 0 because Create adds the FID field first; another order there would make this
    // answer wrong.
    if (!out) return E_POINTER;
    *out = 0;
    return S_OK;
}

HRESULT OgrTable::get_ShapeFieldIndex(LONG* out) {
    if (!out) return E_POINTER;
    *out = shapeIndex_;
    return S_OK;
}

// The area and length getters below pass through here, so a real index returned for a global ID
// would show up in those two as well.
HRESULT OgrTable::get_GlobalIDFieldIndex(LONG* out) {
    if (!out) return E_POINTER;
    *out = -1;
    return S_OK;
}

HRESULT OgrTable::get_AreaFieldIndex(LONG* out) {
    return get_GlobalIDFieldIndex(out);
}
HRESULT OgrTable::get_LengthFieldIndex(LONG* out) {
    return get_GlobalIDFieldIndex(out);
}

// Versioning comes with editing; until then no table is registered as versioned.
HRESULT OgrTable::get_IsRegisteredAsVersioned(VARIANT_BOOL* out) {
    if (!out) return E_POINTER;
    *out = VARIANT_FALSE;
    return S_OK;
}

}  // namespace gdb
