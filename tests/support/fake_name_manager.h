// A name registry for filter reading without a service: exposed fields and definition queries
// from maps, with the keys it was asked recorded. Shared by the filter tests and the fuzz targets.
#pragma once

#include <initializer_list>
#include <map>
#include <string>
#include <vector>

#include "classic/wfs_name_manager_interface.h"
#include "com/kw_object.h"
#include "core/bstring.h"

namespace ogc_filter_test {

// A registry of exposed fields and definition queries; records the keys it was asked.
class FakeNameManager final : public KwObject<IWFSNameManager3> {
  public:
    std::map<std::u16string, std::u16string> fields;             // key -> field name
    std::map<std::u16string, std::u16string> definitionQueries;  // dataset -> query
    std::vector<std::u16string> keys;
    std::vector<std::u16string> hidden;  // field names registered as not visible

    // Publishes fields of a type under their own names.
    void Publish(const std::u16string& type, std::initializer_list<const char16_t*> names) {
        for (const char16_t* name : names) fields[name + type] = name;
    }
    HRESULT GetDefinitionQuery(BSTR dataset, BSTR* definitionQuery) override {
        auto it = definitionQueries.find(std::u16string(BstrView(dataset)));
        *definitionQuery = it == definitionQueries.end() ? nullptr : BString(it->second).Detach();
        return S_OK;
    }
    HRESULT AddTableWithDefinitionQuery(IUnknown*, BSTR, BSTR) override { return E_NOTIMPL; }

    HRESULT GetFieldNameForExposed(BSTR key, BSTR* fieldName) override {
        keys.emplace_back(BstrView(key));
        auto it = fields.find(std::u16string(BstrView(key)));
        *fieldName = it == fields.end() ? nullptr : BString(it->second).Detach();
        return S_OK;
    }
    HRESULT AddTable(IUnknown*, BSTR) override { return E_NOTIMPL; }
    HRESULT RemoveTable(IUnknown*) override { return E_NOTIMPL; }
    HRESULT GetTableProperties(IUnknown*, IPropertySet**) override { return E_NOTIMPL; }
    HRESULT GetTables(IEnumDataset**) override { return E_NOTIMPL; }
    // Every type is one table here: the registry itself stands for it.
    HRESULT GetTable(BSTR, IUnknown** table) override {
        *table = static_cast<IWFSNameManager3*>(this);
        AddRef();
        return S_OK;
    }
    HRESULT GetTableByTypeName(BSTR, IUnknown**) override { return E_NOTIMPL; }
    HRESULT GetTypeName(IUnknown*, BSTR*) override { return E_NOTIMPL; }
    HRESULT MakeTypeName(BSTR, BSTR*) override { return E_NOTIMPL; }
    HRESULT StripTypeSuffix(BSTR, BSTR*) override { return E_NOTIMPL; }
    HRESULT GetExposedName(IUnknown*, BSTR*) override { return E_NOTIMPL; }
    HRESULT GetExposedNameForDataset(BSTR, BSTR*) override { return E_NOTIMPL; }
    HRESULT put_UseQualifiedNames(VARIANT_BOOL) override { return E_NOTIMPL; }
    HRESULT put_TableSpatialReference(IUnknown*, ISpatialReference*) override { return E_NOTIMPL; }
    HRESULT get_TableSpatialReference(IUnknown*, ISpatialReference**) override { return E_NOTIMPL; }
    HRESULT AddField(IUnknown*, BSTR, BSTR, VARIANT_BOOL) override { return E_NOTIMPL; }
    HRESULT GetExposedFieldName(IUnknown*, BSTR, BSTR*) override { return E_NOTIMPL; }
    HRESULT get_FieldVisible(IUnknown*, BSTR field, VARIANT_BOOL* visible) override {
        bool shown = true;
        for (const std::u16string& name : hidden) shown = shown && name != BstrView(field);
        *visible = shown ? VARIANT_TRUE : VARIANT_FALSE;
        return S_OK;
    }

  protected:
    void* FindInterface(REFIID iid) override {
        if (iid == IidOf<IWFSNameManager>() || iid == IidOf<IWFSNameManager2>())
            return static_cast<IWFSNameManager3*>(this);
        return KwObject::FindInterface(iid);
    }
};

}  // namespace ogc_filter_test
