// Shapefile workspaces over OGR's shapefile driver: a folder dataset, one layer per feature
// class. A layer is made at its first insert, so that it takes the reference system of the
// shapes it receives.
#include "geometry/ogr_bridge.h"  // before any GDAL header

#include "gdb/shapefile_workspace.h"

#include <gdal_priv.h>
#include <ogrsf_frmts.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "com/kw_object.h"
#include "core/bstring.h"
#include "core/variant.h"
#include "gdb/gdal_drivers.h"
#include "gdb/gdb_error.h"
#include "gdb/gdb_types.h"

namespace {

using gdb::GdalErrorScope;
using gdb::ReportError;

// Lets a unique_ptr own a GDAL dataset. GDALClose writes out what is pending and frees the layers
// too, so no OGRLayer pointer may be used afterwards.
struct DatasetCloser {
    void operator()(GDALDataset* ds) const { GDALClose(GDALDataset::ToHandle(ds)); }
};

class ShapefileWorkspace;
class ShapefileFeatureClass;

// One row on its way to InsertFeature, indexed by source field and not by shapefile column. The
// shape travels apart from the values: it must come through putref_Shape, as a value put at the
// geometry field's index is not written.
class FeatureBuffer final : public KwObject<IFeatureBuffer> {
  public:
    HRESULT get_Value(LONG index, VARIANT* out) override {
        if (!out) return E_POINTER;
        VariantInit(out);
        if (index < 0) return E_INVALIDARG;
        // The buffer does not know the number of fields, so an index beyond the values set so far
        // reads as null and is no error.
        if (static_cast<size_t>(index) >= values_.size()) {
            out->vt = VT_NULL;
            return S_OK;
        }
        return VariantCopy(out, &values_[index]);
    }
    HRESULT put_Value(LONG index, const VARIANT& value) override {
        if (index < 0) return E_INVALIDARG;
        // Grows up to the index set: putting index 4 into a new buffer makes five values, the
        // first four blank.
        if (static_cast<size_t>(index) >= values_.size()) values_.resize(index + 1);
        return VariantCopy(&values_[index], &value);
    }
    HRESULT putref_Shape(IGeometry* shape) override {
        shape_ = ComPtr<IGeometry>(shape);
        return S_OK;
    }
    // Clears the values but keeps their number, so that a reused buffer carries nothing over from
    // the row before.
    void Empty() {
        for (Variant& v : values_) v.Clear();
        shape_.Reset();
    }
    std::vector<Variant> values_;
    ComPtr<IGeometry> shape_;
};

// Owns the dataset that its feature classes write to. The classes hold references to the workspace
// while it keeps only their names, so no reference cycle arises and the dataset stays open until
// the last holder lets go.
class ShapefileWorkspace final : public KwObject<IFeatureWorkspaceWrite> {
  public:
    HRESULT CreateFeatureClass(BSTR name, IFields* fields, IUnknown*, IUnknown*, LONG featureType,
                               BSTR, BSTR, IFeatureClassWrite** out) override;
    std::unique_ptr<GDALDataset, DatasetCloser> dataset_;
    // Names given out so far. The dataset cannot be asked for them, because a class has no layer
    // there until its first insert or Flush.
    std::vector<std::string> names_;
};

// A column as EnsureLayer will create it, kept because no layer exists yet when the class is
// defined.
struct ColumnDefinition {
    std::string name;
    OGRFieldType type;
    int width, precision;
};

// One source field and the column it became (-1: left out).
struct ColumnPlan {
    // First an index into columns_; once EnsureLayer has created the column, its index in the
    // layer.
    int column = -1;
    OGRFieldType type = OFTString;
};

// Feature class and insert cursor in one object: Insert hands out this same object with one more
// reference, so the cursors of a class share its layer and columns. CreateFeatureClass fills the
// members, which must be complete before the first insert because EnsureLayer builds the layer
// from them.
class ShapefileFeatureClass final : public KwObject<IFeatureClassWrite, IFeatureInsertCursor> {
  public:
    HRESULT CreateFeatureBuffer(IFeatureBuffer** out) override {
        if (!out) return E_POINTER;
        *out = new FeatureBuffer();
        return S_OK;
    }
    HRESULT Insert(VARIANT_BOOL, IFeatureInsertCursor** out) override {
        if (!out) return E_POINTER;
        AddRef();
        *out = this;
        return S_OK;
    }
    HRESULT InsertFeature(IFeatureBuffer* buffer, VARIANT* newId) override;
    HRESULT Flush() override {
        // A Flush before any insert creates the layer with the reference system of the geometry
        // field, and shapes inserted later no longer change it.
        HRESULT hr = EnsureLayer(nullptr);
        if (FAILED(hr)) return hr;
        return layer_->SyncToDisk() == OGRERR_NONE ? S_OK : E_FAIL;
    }

    // Keeps the dataset open, and with it layer_ valid, for as long as the class lives.
    ComPtr<ShapefileWorkspace> workspace_;
    std::string name_;
    std::vector<ColumnPlan> plan_;
    std::vector<ColumnDefinition> columns_;
    OGRwkbGeometryType geometryType_ = wkbNone;
    ComPtr<ISpatialReference> fieldReference_;
    // Belongs to the dataset and must not be deleted here; null until EnsureLayer has created it.
    OGRLayer* layer_ = nullptr;

  private:
    HRESULT EnsureLayer(IGeometry* firstShape);
};

// Creates the layer on the first call. The first shape's own reference system wins over that of
// the geometry field, which serves when there is no shape or the shape has none.
HRESULT ShapefileFeatureClass::EnsureLayer(IGeometry* firstShape) {
    if (layer_) return S_OK;
    ComPtr<ISpatialReference> reference = fieldReference_;
    if (firstShape) {
        ComPtr<ISpatialReference> own;
        if (SUCCEEDED(firstShape->get_SpatialReference(own.Put())) && own) reference = own;
    }
    ogr_bridge::OgrSrsPtr srs = ogr_bridge::SpatialReferenceToOgr(reference.Get());
    GdalErrorScope errors;
    // Matches the attribute table's encoding to the UTF-8 texts that SetField passes on.
    const char* options[] = {"ENCODING=UTF-8", nullptr};
    layer_ = workspace_->dataset_->CreateLayer(name_.c_str(), srs.get(), geometryType_,
                                               const_cast<char**>(options));
    if (!layer_)
        return ReportError(E_FAIL, IidOf<IFeatureWorkspaceWrite>(),
                           "The shapefile '" + name_ + "' cannot be created: " + errors.Message());
    for (ColumnPlan& entry : plan_) {
        if (entry.column < 0) continue;
        // The count before the call is the index the new field will get. It must then have grown
        // by exactly one, so a success reported without a new field is caught too.
        const int before = layer_->GetLayerDefn()->GetFieldCount();
        const ColumnDefinition& c = columns_[entry.column];
        OGRFieldDefn defn(c.name.c_str(), c.type);
        defn.SetWidth(c.width);
        defn.SetPrecision(c.precision);
        if (layer_->CreateField(&defn) != OGRERR_NONE ||
            layer_->GetLayerDefn()->GetFieldCount() != before + 1)
            return ReportError(E_FAIL, IidOf<IFeatureWorkspaceWrite>(),
                               "A field of the shapefile '" + name_ + "' cannot be created.");
        // Changes the meaning of the index, so columns_ has to be read before this step.
        entry.column = before;
    }
    return S_OK;
}

// The variant's type picks the path first; the column's type matters only for what the earlier
// cases leave, such as integers. A value that cannot be converted leaves its field unset, and the
// row is still written.
void SetField(OGRFeature& feature, int column, OGRFieldType type, const VARIANT& value) {
    switch (value.vt) {
        case VT_EMPTY:
        case VT_NULL:
            feature.SetFieldNull(column);
            return;
        case VT_BSTR:
            feature.SetField(column, BstrToUtf8(value.bstrVal).c_str());
            return;
        // Milliseconds become a fraction of the second: 7 s and 250 ms give 7.25. The date columns
        // made here are OFTDate and keep the day only.
        case VT_DATE: {
            KwDateTime t;
            if (KwDateToParts(value.date, &t))
                feature.SetField(column, t.year, t.month, t.day, t.hour, t.minute,
                                 static_cast<float>(t.second + t.millisecond / 1000.0), 0);
            return;
        }
        // OGR converts the double to the column's own type, so one call serves number and text
        // columns.
        case VT_R4:
        case VT_R8: {
            Variant d;
            if (SUCCEEDED(VariantChangeType(&d, &value, 0, VT_R8)))
                feature.SetField(column, d.dblVal);
            return;
        }
        default: {
            if (type == OFTReal) {
                Variant d;
                if (SUCCEEDED(VariantChangeType(&d, &value, 0, VT_R8)))
                    feature.SetField(column, d.dblVal);
                return;
            }
            if (type == OFTInteger || type == OFTInteger64) {
                Variant i;
                if (SUCCEEDED(VariantChangeType(&i, &value, 0, VT_I8)))
                    feature.SetField(column, static_cast<GIntBig>(i.llVal));
                return;
            }
            // Covers, for one, an integer put into a text column: 42 is written as "42".
            Variant text;
            if (SUCCEEDED(VariantChangeType(&text, &value, 0, VT_BSTR)))
                feature.SetField(column, BstrToUtf8(text.bstrVal).c_str());
        }
    }
}

HRESULT ShapefileFeatureClass::InsertFeature(IFeatureBuffer* buffer, VARIANT* newId) {
    // The members are read directly, so only a FeatureBuffer will do; null or another
    // implementation gives E_INVALIDARG.
    auto* values = dynamic_cast<FeatureBuffer*>(buffer);
    if (!values) return E_INVALIDARG;
    HRESULT hr = EnsureLayer(values->shape_.Get());
    if (FAILED(hr)) return hr;
    // Can be built only after EnsureLayer, since the feature takes its fields from the layer's
    // definition.
    OGRFeature feature(layer_->GetLayerDefn());
    // Buffer and plan share the source field's index. A short buffer leaves the remaining columns
    // unset, and values beyond the plan are ignored.
    for (size_t i = 0; i < plan_.size() && i < values->values_.size(); ++i)
        if (plan_[i].column >= 0)
            SetField(feature, plan_[i].column, plan_[i].type, values->values_[i]);
    if (values->shape_ && geometryType_ != wkbNone) {
        OGRGeometryUniquePtr geometry = ogr_bridge::GeometryToOgr(values->shape_.Get());
        // Ownership moves along the chain: forceTo takes the released geometry and returns the
        // result, which the feature then owns. A shape that gives no OGR geometry is written as a
        // row without one.
        if (geometry) {
            // One type per shapefile: a polygon of one part is still a multipolygon here.
            geometry.reset(OGRGeometryFactory::forceTo(geometry.release(), geometryType_));
            feature.SetGeometryDirectly(geometry.release());
        }
    }
    // Done before the write, so the buffer is empty even when CreateFeature fails, and a caller
    // who tries again must fill it anew. A failure in EnsureLayer leaves it as it was.
    values->Empty();
    GdalErrorScope errors;
    if (layer_->CreateFeature(&feature) != OGRERR_NONE)
        return ReportError(E_FAIL, IidOf<IFeatureInsertCursor>(),
                           "A feature cannot be written to '" + name_ + "': " + errors.Message());
    // CreateFeature puts the new id into the feature, so it can be read only now. Callers may pass
    // null if they do not need it.
    if (newId) {
        VariantInit(newId);
        newId->vt = VT_I4;
        newId->lVal = static_cast<LONG>(feature.GetFID());
    }
    return S_OK;
}

// Lines and polygons map to the multi types because one shapefile record may hold several parts;
// InsertFeature forces its shapes to the type given here. Code 4 with z gives wkbMultiPolygon25D,
// and a code not listed gives wkbUnknown.
OGRwkbGeometryType ShapeType(LONG geometryType, bool z) {
    switch (geometryType) {
        case 1:
            return z ? wkbPoint25D : wkbPoint;
        case 2:
            return z ? wkbMultiPoint25D : wkbMultiPoint;
        case 3:
            return z ? wkbMultiLineString25D : wkbMultiLineString;
        case 4:
            return z ? wkbMultiPolygon25D : wkbMultiPolygon;
        default:
            return wkbUnknown;
    }
}

// Only plans the class and writes nothing to disk; the layer follows at the first insert or Flush.
// Feature types other than 1 are refused.
HRESULT ShapefileWorkspace::CreateFeatureClass(BSTR name, IFields* fields, IUnknown*, IUnknown*,
                                               LONG featureType, BSTR, BSTR,
                                               IFeatureClassWrite** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    const std::string className = BstrToUtf8(name);
    if (!fields || className.empty() || featureType != 1) return E_INVALIDARG;
    // EQUAL ignores case, so Roads and roads count as one name.
    for (const std::string& taken : names_)
        if (EQUAL(taken.c_str(), className.c_str()))
            return ReportError(E_INVALIDARG, IidOf<IFeatureWorkspaceWrite>(),
                               "The workspace has a feature class '" + className + "' already.");
    ComPtr<ShapefileFeatureClass> fc =
        ComPtr<ShapefileFeatureClass>::Adopt(new ShapefileFeatureClass());
    fc->workspace_ = ComPtr<ShapefileWorkspace>(this);
    fc->name_ = className;
    LONG count = 0;
    fields->get_FieldCount(&count);
    // One entry for each source field, skipped ones included, so that buffer indexes fit. A
    // skipped field keeps column -1 and InsertFeature passes over it.
    fc->plan_.resize(static_cast<size_t>(count));
    bool haveShape = false;
    for (LONG i = 0; i < count; ++i) {
        ComPtr<IField> field;
        if (FAILED(fields->get_Field(i, field.Put())) || !field) continue;
        LONG type = -1, length = 0;
        VARIANT_BOOL visible = VARIANT_TRUE;
        field->get_Type(&type);
        field->get_Visible(&visible);
        field->get_Length(&length);
        // Comes before the visibility test, so a hidden geometry field still sets the type. Only
        // the first one counts, as a shapefile record holds a single geometry.
        if (type == fieldTypeGeometry) {
            if (haveShape) continue;
            ComPtr<IGeometryDef> def;
            LONG geometryType = 0;
            VARIANT_BOOL z = VARIANT_FALSE;
            // Without a geometry definition the code stays 0, which ShapeType turns into
            // wkbUnknown.
            if (SUCCEEDED(field->get_GeometryDef(def.Put())) && def) {
                def->get_GeometryType(&geometryType);
                def->get_HasZ(&z);
                def->get_SpatialReference(fc->fieldReference_.Put());
            }
            fc->geometryType_ = ShapeType(geometryType, z != VARIANT_FALSE);
            haveShape = true;
            continue;
        }
        if (visible == VARIANT_FALSE) continue;
        OGRFieldType ogrType;
        int width = 0, precision = 0;
        switch (type) {
            case fieldTypeSmallInteger:
            case fieldTypeInteger:
                ogrType = OFTInteger64;
                width = 18;
                break;
            case fieldTypeSingle:
            case fieldTypeDouble:
                ogrType = OFTReal;
                width = 24;
                precision = 15;
                break;
            case fieldTypeString:
                ogrType = OFTString;
                // 254 is the widest text column of the attribute table: length 100 stays 100,
                // while 0 and 300 both become 254.
                width = length > 0 && length < 254 ? length : 254;
                break;
            case fieldTypeDate:
                ogrType = OFTDate;
                break;
            case fieldTypeGUID:
            case fieldTypeXML:
                ogrType = OFTString;
                width = 254;
                break;
            default:
                continue;
        }
        BString fieldName;
        field->get_Name(fieldName.Put());
        // The size before the push is the index of the definition added next.
        fc->plan_[i] = {static_cast<int>(fc->columns_.size()), ogrType};
        fc->columns_.push_back({BstrToUtf8(fieldName.Get()), ogrType, width, precision});
    }
    // Entered last, so a refused request does not take up the name.
    names_.push_back(className);
    *out = fc.Detach();
    return S_OK;
}

// Holds the open workspace itself and not just its location: Open returns that same workspace each
// time, and the path serves for reading only.
class WorkspaceName final : public KwObject<IName> {
  public:
    HRESULT get_NameString(BSTR* out) override {
        if (!out) return E_POINTER;
        *out = BString::FromUtf8(path_).Detach();
        return S_OK;
    }
    HRESULT put_NameString(BSTR) override { return E_NOTIMPL; }
    HRESULT Open(IUnknown** out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        if (!workspace_) return E_UNEXPECTED;
        *out = static_cast<IFeatureWorkspaceWrite*>(workspace_.Get());
        (*out)->AddRef();
        return S_OK;
    }
    std::string path_;
    ComPtr<ShapefileWorkspace> workspace_;
};

class ShapefileWorkspaceFactory final : public KwObject<IShapefileWorkspaceFactory> {
  public:
    // Makes the folder, then the dataset in it, and returns both behind a name object. An existing
    // path is refused, never reused.
    HRESULT Create(BSTR parentFolder, BSTR name, IUnknown*, LONG, IName** out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        const std::string parent = BstrToUtf8(parentFolder);
        const std::string leaf = BstrToUtf8(name);
        // The name must be a single path part because it is joined to the parent with a slash, so
        // "a/b", "." and ".." are rejected.
        if (parent.empty() || leaf.empty() || leaf.find('/') != std::string::npos || leaf == "." ||
            leaf == "..")
            return E_INVALIDARG;
        EnsureGdalDrivers();
        const std::string path = parent + "/" + leaf;
        std::error_code ec;
        // create_directory also returns false for a folder that is already there, so one that
        // appears between the two calls is refused too.
        if (std::filesystem::exists(path, ec) || !std::filesystem::create_directory(path, ec))
            return ReportError(E_FAIL, IidOf<IShapefileWorkspaceFactory>(),
                               "The folder '" + path + "' cannot be created.");
        GDALDriver* driver = GetGDALDriverManager()->GetDriverByName("ESRI Shapefile");
        GdalErrorScope errors;
        // Sizes and bands are zero because a vector dataset has no raster. A missing driver leaves
        // ds null and ends in the same error as a failed creation.
        GDALDataset* ds =
            driver ? driver->Create(path.c_str(), 0, 0, 0, GDT_Unknown, nullptr) : nullptr;
        if (!ds) {
            // The folder was made by this call, so it is taken away again; remove deletes it only
            // while it is empty.
            std::filesystem::remove(path, ec);
            return ReportError(
                E_FAIL, IidOf<IShapefileWorkspaceFactory>(),
                "The shapefile workspace '" + path + "' cannot be created: " + errors.Message());
        }
        ComPtr<ShapefileWorkspace> ws = ComPtr<ShapefileWorkspace>::Adopt(new ShapefileWorkspace());
        // From here on the workspace closes the dataset, and the name object's reference keeps it
        // open after this method returns.
        ws->dataset_.reset(ds);
        ComPtr<WorkspaceName> wsName = ComPtr<WorkspaceName>::Adopt(new WorkspaceName());
        wsName->path_ = path;
        wsName->workspace_ = ws;
        *out = wsName.Detach();
        return S_OK;
    }
};

}  // namespace

KW_PLATFORM_CLASS(ShapefileWorkspaceFactory, CLSID_ShapefileWorkspaceFactory,
                  u"vornPlatform.ShapefileWorkspaceFactory");
