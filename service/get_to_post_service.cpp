// The service's side of the GET conversion: its settings, the geometry field of a published
// table, and the URL decoder of payload requests.
#include <string>

#include "core/table_enumeration.h"
#include "core/variant.h"
#include "gdb/name.h"
#include "gml/gml_utils.h"
#include "gdb/table.h"
#include "service/get_to_post.h"
#include "service/ostrel.h"
#include "service/request_url_decode.h"

namespace {

// The shape field of the table published under typeName.
HRESULT GeometryFieldOf(Ostrel& service, IWFSNameManager* names, std::u16string_view typeName,
                        std::u16string* field) {
    if (!names) return E_UNEXPECTED;
    // The registry takes a BSTR, and a view need not end in a null character.
    BString exposed(typeName);
    ComPtr<IUnknown> table;
    HRESULT hr = names->GetTable(exposed, table.Put());
    if (FAILED(hr)) return hr;
    ComPtr<IName> name;
    ComPtr<IUnknown> opened;
    ComPtr<IFeatureClass> featureClass;
    BString shapeField;
    // Each step needs the pointer that the one before it filled, so the order of the tests is
    // fixed. The registry's object is a name that must be opened before it can be asked for a
    // feature class. A table without a shape field and one that will not open end in the same
    // report.
    if (!table || FAILED(table->QueryInterface(IidOf<IName>(), name.PutVoid())) ||
        FAILED(name->Open(opened.Put())) || !opened ||
        FAILED(opened->QueryInterface(IidOf<IFeatureClass>(), featureClass.PutVoid())) ||
        FAILED(featureClass->get_ShapeFieldName(shapeField.Put())) || shapeField.IsEmpty()) {
        std::u16string text =
            u"Table called " + std::u16string(typeName) + u" has no geometry for a BBOX filter.";
        return service.ReportError(E_FAIL, 0, text.c_str(), IID_IOstrel);
    }
    field->assign(shapeField.View());
    return S_OK;
}

// The exposed name of the published table whose object class id is classId; with an empty
// classId, the first published table's. Empty when none fits.
std::u16string TypeNameOfClassId(IWFSNameManager* names, std::u16string_view classId) {
    ComPtr<IEnumDataset> tables;
    if (!names || FAILED(names->GetTables(tables.Put())) || !tables) return {};
    ComPtr<IUnknown> table;
    // The end of an enumeration is S_FALSE, which is a success code, so the loop compares with
    // S_OK itself.
    while (tables->Next(table.Put()) == S_OK && table) {
        ComPtr<IPropertySet> properties;
        Variant value;
        // An empty classId skips the property lookup, and the first table with a readable exposed
        // name is returned.
        bool fits = classId.empty();
        if (!fits && SUCCEEDED(names->GetTableProperties(table.Get(), properties.Put())) &&
            properties &&
            SUCCEEDED(properties->GetProperty(GMLUtils::c_tableprop_objClassID, value.Put())) &&
            value.vt == VT_I4) {
            // The ids are compared as decimal text: 7 matches "7" but not "07". The digits are
            // ASCII, so widening them one by one gives the same text in UTF-16.
            std::string digits = std::to_string(value.lVal);
            fits = std::u16string(digits.begin(), digits.end()) == classId;
        }
        BString exposed;
        // A table that fits but yields no exposed name does not end the search.
        if (fits && SUCCEEDED(names->GetExposedName(table.Get(), exposed.Put())))
            return std::u16string(exposed.View());
        table.Reset();
    }
    return {};
}

}  // namespace

HRESULT Ostrel::GetToPost(BSTR queryString, BSTR* xmlText, LONG* version) {
    if (!xmlText || !version) return E_POINTER;
    *xmlText = nullptr;
    *version = 0;
    m_logger.LogMessage(100, u"Ostrel.GetToPost", 92005, queryString ? queryString : u"");

    // The settings hold views of this object's strings and callbacks with plain pointers to it and
    // its name registry. That holds because they live no longer than this call.
    GetToPostSettings settings;
    settings.appSchemaPrefix = m_appSchemaPrefix.View();
    settings.appSchemaUri = m_appSchemaURI.View();
    settings.reporter = this;
    IWFSNameManager* names = m_nameManager.Get();
    settings.geometryField = [this, names](std::u16string_view typeName, std::u16string* field) {
        return GeometryFieldOf(*this, names, typeName, field);
    };
    settings.typeNameOfClassId = [names](std::u16string_view classId) {
        return TypeNameOfClassId(names, classId);
    };
    std::u16string xml;
    // version goes straight through, so after a failure the caller still has the code found so far
    // and can word its exception report for that version.
    HRESULT hr = ConvertGetToPost(settings, BstrView(queryString), &xml, version);
    if (FAILED(hr)) return hr;
    *xmlText = SysAllocStringLen(xml.data(), static_cast<UINT>(xml.size()));
    // An empty text still gives a non-null BSTR, so null here means that the allocation failed.
    return *xmlText ? S_OK : E_OUTOFMEMORY;
}

// Decodes leniently where KvpTable is strict: a malformed escape does not make this call fail.
HRESULT Ostrel::UrlDecode(BSTR text, BSTR* decoded) {
    if (!decoded) return E_POINTER;
    std::u16string out;
    UrlDecodeText(BstrView(text), PercentEscapes::kLenient, &out);
    *decoded = SysAllocStringLen(out.data(), static_cast<UINT>(out.size()));
    return S_OK;
}
