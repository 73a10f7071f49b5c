/*
 * Looks up the field behind a requested property in the name registry, then checks its visibility
 * before handing it out. The result is cleared first and filled only at the end, so early exits
 * leave it null.
 */
#include "classic/published_field.h"

#include <string>

#include "core/case_map.h"

namespace classic_names {

HRESULT PublishedField(IWFSNameManager2* names, std::u16string_view property,
                       std::u16string_view typeName, BString* field) {
    *field = BString();
    if (!names) return E_POINTER;
    // The registry keys every published field by exposed field name + exposed table name.
    std::u16string key;
    // Property "Name" of type "Roads" gives the key "nameroads", with no separator between the
    // parts.
    key.reserve(property.size() + typeName.size());
    for (OLECHAR c : property) key.push_back(KwToLower(c));
    for (OLECHAR c : typeName) key.push_back(KwToLower(c));
    BString found;
    HRESULT hr = names->GetFieldNameForExposed(BString(key).Get(), found.Put());
    if (FAILED(hr)) return hr;
    if (found.IsEmpty()) return S_OK;
    ComPtr<IUnknown> table;
    if (FAILED(names->GetTable(BString(typeName).Get(), table.Put())) || !table) return S_OK;
    // Starting from hidden means a field is given out only after the registry has said it is
    // visible.
    VARIANT_BOOL visible = VARIANT_FALSE;
    if (FAILED(names->get_FieldVisible(table.Get(), found.Get(), &visible)) || !visible)
        return S_OK;
    *field = std::move(found);
    return S_OK;
}

}  // namespace classic_names
