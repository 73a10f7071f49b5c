#include "gdb/field_descriptor.h"

#include "gdb/field_name.h"

namespace gdb {

namespace {
HRESULT PutBool(VARIANT_BOOL v, VARIANT_BOOL* out) {
    if (!out) return E_POINTER;
    *out = v;
    return S_OK;
}
HRESULT PutLong(LONG v, LONG* out) {
    if (!out) return E_POINTER;
    *out = v;
    return S_OK;
}
}  // namespace

bool SameName(std::u16string_view a, std::u16string_view b) {
    return KwSameFieldName(a, b);
}

// GeometryDescriptor

void* GeometryDescriptor::FindInterface(REFIID iid) {
    if (iid == IidOf<IGeometryDef>()) return static_cast<IGeometryDef*>(this);
    return KwObject::FindInterface(iid);
}
HRESULT GeometryDescriptor::get_GeometryType(LONG* out) {
    return PutLong(type_, out);
}
HRESULT GeometryDescriptor::get_SpatialReference(ISpatialReference** out) {
    if (!out) return E_POINTER;
    sr_.CopyTo(out);
    return sr_ ? S_OK : S_FALSE;
}
HRESULT GeometryDescriptor::get_HasZ(VARIANT_BOOL* out) {
    return PutBool(hasZ_, out);
}
HRESULT GeometryDescriptor::get_HasM(VARIANT_BOOL* out) {
    return PutBool(hasM_, out);
}
HRESULT GeometryDescriptor::get_SinglePart(VARIANT_BOOL* out) {
    return PutBool(singlePart_, out);
}
HRESULT GeometryDescriptor::put_SinglePart(VARIANT_BOOL value) {
    singlePart_ = value ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
}
HRESULT GeometryDescriptor::put_GeometryType(LONG type) {
    type_ = type;
    return S_OK;
}
HRESULT GeometryDescriptor::putref_SpatialReference(ISpatialReference* sr) {
    sr_ = ComPtr<ISpatialReference>(sr);
    return S_OK;
}
HRESULT GeometryDescriptor::put_HasZ(VARIANT_BOOL value) {
    hasZ_ = value ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
}
HRESULT GeometryDescriptor::put_HasM(VARIANT_BOOL value) {
    hasM_ = value ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
}

// FieldDescriptor

void* FieldDescriptor::FindInterface(REFIID iid) {
    if (iid == IidOf<IField>()) return static_cast<IField*>(this);
    return KwObject::FindInterface(iid);
}
HRESULT FieldDescriptor::get_Name(BSTR* out) {
    return name_.CopyTo(out);
}
HRESULT FieldDescriptor::get_AliasName(BSTR* out) {
    return alias_.IsNull() ? name_.CopyTo(out) : alias_.CopyTo(out);
}
HRESULT FieldDescriptor::get_Type(LONG* out) {
    return PutLong(type_, out);
}
HRESULT FieldDescriptor::get_Length(LONG* out) {
    return PutLong(length_, out);
}
HRESULT FieldDescriptor::get_Precision(LONG* out) {
    return PutLong(precision_, out);
}
HRESULT FieldDescriptor::get_Scale(LONG* out) {
    return PutLong(scale_, out);
}
HRESULT FieldDescriptor::get_Editable(VARIANT_BOOL* out) {
    return PutBool(editable_, out);
}
HRESULT FieldDescriptor::get_Required(VARIANT_BOOL* out) {
    return PutBool(required_, out);
}
HRESULT FieldDescriptor::get_IsNullable(VARIANT_BOOL* out) {
    return PutBool(nullable_, out);
}
HRESULT FieldDescriptor::get_GeometryDef(IGeometryDef** out) {
    if (!out) return E_POINTER;
    geometryDef_.CopyTo(out);
    return geometryDef_ ? S_OK : S_FALSE;
}
HRESULT FieldDescriptor::get_Visible(VARIANT_BOOL* out) {
    return PutBool(visible_, out);
}
HRESULT FieldDescriptor::get_DefaultValue(VARIANT* out) {
    if (!out) return E_POINTER;
    VariantInit(out);
    if (default_.vt == VT_EMPTY) {
        out->vt = VT_NULL;
        return S_OK;
    }
    return VariantCopy(out, &default_);
}
HRESULT FieldDescriptor::get_VarType(LONG* out) {
    if (!out) return E_POINTER;
    switch (type_) {
        case fieldTypeSmallInteger:
            *out = VT_I2;
            break;
        case fieldTypeInteger:
        case fieldTypeOID:
            *out = VT_I4;
            break;
        case fieldTypeSingle:
            *out = VT_R4;
            break;
        case fieldTypeDouble:
            *out = VT_R8;
            break;
        case fieldTypeDate:
            *out = VT_DATE;
            break;
        case fieldTypeGeometry:
        case fieldTypeBlob:
        case fieldTypeRaster:
            *out = VT_UNKNOWN;
            break;
        default:
            *out = VT_BSTR;
            break;
    }
    return S_OK;
}
HRESULT FieldDescriptor::put_Name(BSTR name) {
    name_ = BString(BstrView(name));
    return S_OK;
}
HRESULT FieldDescriptor::put_AliasName(BSTR alias) {
    alias_ = alias ? BString(BstrView(alias)) : BString();
    return S_OK;
}
HRESULT FieldDescriptor::put_Editable(VARIANT_BOOL value) {
    editable_ = value ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
}
HRESULT FieldDescriptor::put_Required(VARIANT_BOOL value) {
    required_ = value ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
}
HRESULT FieldDescriptor::put_Type(LONG type) {
    if (type < fieldTypeSmallInteger || type > fieldTypeXML) return E_INVALIDARG;
    type_ = type;
    return S_OK;
}
HRESULT FieldDescriptor::put_Length(LONG length) {
    if (length < 0) return E_INVALIDARG;
    length_ = length;
    return S_OK;
}
HRESULT FieldDescriptor::put_Precision(LONG precision) {
    precision_ = precision;
    return S_OK;
}
HRESULT FieldDescriptor::put_Scale(LONG scale) {
    scale_ = scale;
    return S_OK;
}
HRESULT FieldDescriptor::put_IsNullable(VARIANT_BOOL value) {
    nullable_ = value ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
}
HRESULT FieldDescriptor::putref_GeometryDef(IGeometryDef* def) {
    geometryDef_ = ComPtr<IGeometryDef>(def);
    return S_OK;
}
HRESULT FieldDescriptor::put_Visible(VARIANT_BOOL value) {
    visible_ = value ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
}
HRESULT FieldDescriptor::put_DefaultValue(const VARIANT& value) {
    return VariantCopy(&default_, &value);
}

// FieldDescriptorList

void* FieldDescriptorList::FindInterface(REFIID iid) {
    if (iid == IidOf<IFields>()) return static_cast<IFields*>(this);
    return KwObject::FindInterface(iid);
}
HRESULT FieldDescriptorList::get_FieldCount(LONG* out) {
    return PutLong(static_cast<LONG>(fields_.size()), out);
}
HRESULT FieldDescriptorList::get_Field(LONG index, IField** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (index < 0 || static_cast<size_t>(index) >= fields_.size()) return E_INVALIDARG;
    return fields_[static_cast<size_t>(index)].CopyTo(out);
}
LONG FieldDescriptorList::FindBy(std::u16string_view name, bool alias) const {
    for (size_t i = 0; i < fields_.size(); ++i) {
        if (const FieldDescriptor* own = own_[i]) {
            const std::u16string_view held = alias ? own->AliasName() : own->Name();
            // Most names differ in length: that test first, in line.
            if (held.size() == name.size() && SameName(held, name)) return static_cast<LONG>(i);
            continue;
        }
        if (!fields_[i]) continue;
        BString n;
        if (alias)
            fields_[i]->get_AliasName(n.Put());
        else
            fields_[i]->get_Name(n.Put());
        if (SameName(n.View(), name)) return static_cast<LONG>(i);
    }
    return -1;
}
LONG FieldDescriptorList::Find(std::u16string_view name) const {
    return FindBy(name, false);
}
HRESULT FieldDescriptorList::FindField(BSTR name, LONG* index) {
    if (!index) return E_POINTER;
    *index = FindBy(BstrView(name), false);
    return S_OK;
}
HRESULT FieldDescriptorList::FindFieldByAliasName(BSTR alias, LONG* index) {
    if (!index) return E_POINTER;
    *index = FindBy(BstrView(alias), true);
    return S_OK;
}
HRESULT FieldDescriptorList::put_FieldCount(LONG count) {
    if (count < 0) return E_INVALIDARG;
    fields_.resize(static_cast<size_t>(count));
    own_.resize(fields_.size());
    return S_OK;
}
HRESULT FieldDescriptorList::putref_Field(LONG index, IField* field) {
    if (index < 0 || static_cast<size_t>(index) >= fields_.size() || !field) return E_INVALIDARG;
    fields_[static_cast<size_t>(index)] = ComPtr<IField>(field);
    own_[static_cast<size_t>(index)] = dynamic_cast<const FieldDescriptor*>(field);
    return S_OK;
}
HRESULT FieldDescriptorList::AddField(IField* field) {
    if (!field) return E_POINTER;
    fields_.emplace_back(field);
    own_.push_back(dynamic_cast<const FieldDescriptor*>(field));
    return S_OK;
}
HRESULT FieldDescriptorList::DeleteAllFields() {
    fields_.clear();
    own_.clear();
    return S_OK;
}

KW_PLATFORM_CLASS(FieldDescriptor, CLSID_FieldDescriptor, u"vornPlatform.FieldDescriptor");
KW_PLATFORM_CLASS(FieldDescriptorList, CLSID_FieldDescriptorList,
                  u"vornPlatform.FieldDescriptorList");
KW_PLATFORM_CLASS(GeometryDescriptor, CLSID_GeometryDescriptor, u"vornPlatform.GeometryDescriptor");

}  // namespace gdb
