// FieldDescriptor, FieldDescriptorList and GeometryDescriptor: the platform's field objects,
// used for the fields of opened tables and for the descriptors callers build.
#pragma once

#include <vector>

#include "com/kw_object.h"
#include "core/bstring.h"
#include "core/variant.h"
#include "gdb/field.h"

namespace gdb {

class GeometryDescriptor final : public KwObject<IGeometryDefEdit> {
  public:
    HRESULT get_GeometryType(LONG* out) override;
    HRESULT get_SpatialReference(ISpatialReference** out) override;
    HRESULT get_HasZ(VARIANT_BOOL* out) override;
    HRESULT get_HasM(VARIANT_BOOL* out) override;
    HRESULT get_SinglePart(VARIANT_BOOL* out) override;
    HRESULT put_GeometryType(LONG type) override;
    HRESULT put_SinglePart(VARIANT_BOOL value) override;
    HRESULT putref_SpatialReference(ISpatialReference* sr) override;
    HRESULT put_HasZ(VARIANT_BOOL value) override;
    HRESULT put_HasM(VARIANT_BOOL value) override;

  protected:
    void* FindInterface(REFIID iid) override;

  private:
    LONG type_ = 0;
    ComPtr<ISpatialReference> sr_;
    VARIANT_BOOL hasZ_ = VARIANT_FALSE;
    VARIANT_BOOL hasM_ = VARIANT_FALSE;
    VARIANT_BOOL singlePart_ = VARIANT_FALSE;
};

class FieldDescriptor final : public KwObject<IFieldEdit> {
  public:
    HRESULT get_Name(BSTR* out) override;
    HRESULT get_AliasName(BSTR* out) override;
    HRESULT get_Type(LONG* out) override;
    HRESULT get_Length(LONG* out) override;
    HRESULT get_Precision(LONG* out) override;
    HRESULT get_Scale(LONG* out) override;
    HRESULT get_Editable(VARIANT_BOOL* out) override;
    HRESULT get_Required(VARIANT_BOOL* out) override;
    HRESULT get_IsNullable(VARIANT_BOOL* out) override;
    HRESULT get_GeometryDef(IGeometryDef** out) override;
    HRESULT get_Visible(VARIANT_BOOL* out) override;
    HRESULT get_DefaultValue(VARIANT* out) override;
    HRESULT get_VarType(LONG* out) override;
    HRESULT put_Name(BSTR name) override;
    HRESULT put_AliasName(BSTR alias) override;
    HRESULT put_Editable(VARIANT_BOOL value) override;
    HRESULT put_Required(VARIANT_BOOL value) override;
    HRESULT put_Type(LONG type) override;
    HRESULT put_Length(LONG length) override;
    HRESULT put_Precision(LONG precision) override;
    HRESULT put_Scale(LONG scale) override;
    HRESULT put_IsNullable(VARIANT_BOOL value) override;
    HRESULT putref_GeometryDef(IGeometryDef* def) override;
    HRESULT put_Visible(VARIANT_BOOL value) override;
    HRESULT put_DefaultValue(const VARIANT& value) override;

    // Direct access for the platform's own tables.
    std::u16string_view Name() const { return name_.View(); }
    // Names handed over whole, without the copy put_Name and put_AliasName make.
    void TakeName(BString name) { name_ = std::move(name); }
    void TakeAlias(BString alias) { alias_ = std::move(alias); }
    // The alias, or the name while no alias was set (as get_AliasName answers).
    std::u16string_view AliasName() const { return alias_.IsNull() ? name_.View() : alias_.View(); }
    LONG Type() const { return type_; }

  protected:
    void* FindInterface(REFIID iid) override;

  private:
    BString name_{u""};
    BString alias_;
    LONG type_ = fieldTypeString;
    LONG length_ = 0;
    LONG precision_ = 0;
    LONG scale_ = 0;
    VARIANT_BOOL editable_ = VARIANT_TRUE;
    VARIANT_BOOL required_ = VARIANT_FALSE;
    VARIANT_BOOL nullable_ = VARIANT_TRUE;
    VARIANT_BOOL visible_ = VARIANT_TRUE;
    ComPtr<IGeometryDef> geometryDef_;
    Variant default_;
};

class FieldDescriptorList final : public KwObject<IFieldsEdit> {
  public:
    HRESULT get_FieldCount(LONG* out) override;
    HRESULT get_Field(LONG index, IField** out) override;
    HRESULT FindField(BSTR name, LONG* index) override;
    HRESULT FindFieldByAliasName(BSTR alias, LONG* index) override;
    HRESULT put_FieldCount(LONG count) override;
    HRESULT putref_Field(LONG index, IField* field) override;
    HRESULT AddField(IField* field) override;
    HRESULT DeleteAllFields() override;

    // Index of a field name without case (UTF-16), -1 when absent.
    LONG Find(std::u16string_view name) const;

  protected:
    void* FindInterface(REFIID iid) override;

  private:
    // Index of the first field whose name (or alias) is the given one, without case.
    LONG FindBy(std::u16string_view name, bool alias) const;

    std::vector<ComPtr<IField>> fields_;
    // The platform's own descriptor behind each entry, or null: lookups read its names in
    // place instead of asking for a copy.
    std::vector<const FieldDescriptor*> own_;
};

// Case-insensitive comparison of names (ASCII letters and the Latin-1 and Latin Extended-A
// letters fold; other characters compare as they are).
bool SameName(std::u16string_view a, std::u16string_view b);

}  // namespace gdb
