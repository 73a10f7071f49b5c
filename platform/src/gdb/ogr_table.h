// A table or feature class: one OGR layer of a workspace. Field 0 is the object id (the FID),
// then the geometry field of a feature class, then the attribute fields in layer order.
#pragma once

#include <string>
#include <vector>

#include "com/kw_object.h"
#include "core/bstring.h"
#include "gdb/field_descriptor.h"
#include "gdb/table.h"
#include "gdb/table_edit.h"
#include "gdb/versioned_workspace.h"
#include "gdb/workspace.h"

class OGRLayer;
class OGRSpatialReference;

namespace gdb {

class OgrWorkspace;

// Where the value of a table field comes from in an OGR feature.
struct FieldSource {
    enum Kind { Oid, Geometry, Attribute };
    Kind kind;
    int ogrIndex;      // attribute index in the layer definition
    int ogrType;       // OGRFieldType of an attribute
    int ogrSubType;    // OGRFieldSubType of an attribute
    LONG fieldType;    // platform field type code
    std::string name;  // UTF-8 column name
};

// The platform field type of an OGR field type and subtype (the mapping table).
LONG FieldTypeFromOgr(int ogrType, int ogrSubType);
// The platform geometry type of an OGR geometry type (0 when it is none of the four).
LONG GeometryTypeFromOgr(int wkbType);

class OgrTable final
    : public KwObject<ITable, IFeatureClass, IDataset, IGeoDataset, IClassFieldIndexes,
                      IVersionedObject, ITableInsert, ITableWrite> {
  public:
    static HRESULT Create(OgrWorkspace* workspace, const std::string& layerName,
                          ComPtr<OgrTable>& out);

    // IClass
    HRESULT FindField(BSTR name, LONG* index) override;
    HRESULT get_Fields(IFields** out) override;
    HRESULT get_HasOID(VARIANT_BOOL* out) override;
    HRESULT get_OIDFieldName(BSTR* out) override;
    // ITable / IFeatureClass
    HRESULT Search(IQueryFilter* filter, VARIANT_BOOL recycling, ICursor** out) override;
    HRESULT RowCount(IQueryFilter* filter, LONG* out) override;
    HRESULT GetRow(LONG oid, IRow** out) override;
    HRESULT get_ObjectClassID(LONG* out) override;
    HRESULT get_ShapeType(LONG* out) override;
    HRESULT get_ShapeFieldName(BSTR* out) override;
    HRESULT get_FeatureType(LONG* out) override;
    HRESULT get_AreaField(IField** out) override;
    HRESULT get_LengthField(IField** out) override;
    HRESULT FeatureCount(IQueryFilter* filter, LONG* out) override;
    HRESULT GetFeature(LONG oid, IRow** out) override;
    // IDataset
    HRESULT get_Name(BSTR* out) override;
    HRESULT get_FullName(IName** out) override;
    HRESULT get_BrowseName(BSTR* out) override;
    HRESULT get_Category(BSTR* out) override;
    HRESULT get_Type(LONG* out) override;
    HRESULT get_Workspace(IWorkspace** out) override;
    // IGeoDataset
    HRESULT get_SpatialReference(ISpatialReference** out) override;
    HRESULT get_Extent(IEnvelope** out) override;
    // IClassFieldIndexes
    HRESULT get_OIDFieldIndex(LONG* out) override;
    HRESULT get_ShapeFieldIndex(LONG* out) override;
    HRESULT get_GlobalIDFieldIndex(LONG* out) override;
    HRESULT get_AreaFieldIndex(LONG* out) override;
    HRESULT get_LengthFieldIndex(LONG* out) override;
    // IVersionedObject
    HRESULT get_IsRegisteredAsVersioned(VARIANT_BOOL* out) override;
    // ITableInsert, ITableWrite (ogr_table_edit.cpp)
    HRESULT Insert(VARIANT_BOOL useBuffering, IInsertCursor** out) override;
    HRESULT CreateRowBuffer(IRowBuffer** out) override;
    HRESULT Update(IQueryFilter* filter, IUpdateCursor** out) override;
    HRESULT DeleteSearchedRows(IQueryFilter* filter, LONG* deleted) override;

    const std::string& LayerName() const { return layer_; }
    bool IsFeatureClass() const { return shapeIndex_ >= 0; }
    OgrWorkspace* Workspace() const { return workspace_.Get(); }
    OGRLayer* Layer() const { return ogrLayer_; }
    // The same layer of the workspace's new connection to its database.
    void Rebind(OGRLayer* layer) { ogrLayer_ = layer; }
    FieldDescriptorList* FieldList() const { return fields_.Get(); }
    const std::vector<FieldSource>& Sources() const { return sources_; }
    LONG ShapeIndex() const { return shapeIndex_; }
    const std::string& FidColumn() const { return fidColumn_; }
    const std::string& GeometryColumn() const { return geometryColumn_; }
    ISpatialReference* SpatialRef() const { return sr_.Get(); }
    // Whether a cursor reads the table's own layer now (only one can: the layer has one read
    // position); others then run their own query.
    bool LayerBusy() const { return layerBusy_; }
    void SetLayerBusy(bool busy) { layerBusy_ = busy; }
    // The table field index of a column name without case, -1 when absent.
    LONG Find(std::u16string_view name) const { return fields_->Find(name); }

  protected:
    ~OgrTable() override;
    void* FindInterface(REFIID iid) override;

  private:
    OgrTable() = default;

    ComPtr<OgrWorkspace> workspace_;
    std::string layer_;
    OGRLayer* ogrLayer_ = nullptr;
    ComPtr<FieldDescriptorList> fields_;
    std::vector<FieldSource> sources_;
    LONG shapeIndex_ = -1;
    LONG shapeType_ = 0;
    std::string fidColumn_;
    std::string geometryColumn_;
    ComPtr<ISpatialReference> sr_;
    bool layerBusy_ = false;
};

}  // namespace gdb
