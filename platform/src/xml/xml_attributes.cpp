#include "xml/xml_attributes.h"

#include "com/bstr.h"

namespace {

std::u16string_view View(LPCOLESTR s) {
    return s ? std::u16string_view(s) : std::u16string_view();
}

HRESULT CopyOut(const std::u16string& s, bool nullWhenEmpty, BSTR* out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (s.empty() && nullWhenEmpty) return S_OK;
    *out = SysAllocStringLen(s.data(), UINT(s.size()));
    return *out ? S_OK : E_OUTOFMEMORY;
}

}  // namespace

HRESULT XmlAttributes::Add(LPCOLESTR localName, LPCOLESTR namespaceUri, LPCOLESTR value) {
    if (!localName || !*localName) return E_INVALIDARG;
    items_.push_back(Entry{std::u16string(localName),
                           std::u16string(View(namespaceUri)),
                           {},
                           std::u16string(View(value))});
    return S_OK;
}

void XmlAttributes::Append(std::u16string localName, std::u16string namespaceUri,
                           std::u16string prefix, std::u16string value) {
    items_.push_back(
        Entry{std::move(localName), std::move(namespaceUri), std::move(prefix), std::move(value)});
}

HRESULT XmlAttributes::get_Count(LONG* count) {
    if (!count) return E_POINTER;
    *count = LONG(items_.size());
    return S_OK;
}

HRESULT XmlAttributes::Find(LPCOLESTR localName, LPCOLESTR namespaceUri, LONG* index) {
    if (!index) return E_POINTER;
    *index = -1;
    if (!localName) return E_INVALIDARG;
    std::u16string_view name(localName), ns = View(namespaceUri);
    for (size_t i = 0; i < items_.size(); ++i) {
        if (items_[i].localName == name && items_[i].namespaceUri == ns) {
            *index = LONG(i);
            return S_OK;
        }
    }
    return S_FALSE;
}

const XmlAttributes::Entry* XmlAttributes::At(LONG index) const {
    return index >= 0 && size_t(index) < items_.size() ? &items_[size_t(index)] : nullptr;
}

HRESULT XmlAttributes::get_LocalName(LONG index, BSTR* localName) {
    if (!localName) return E_POINTER;
    const Entry* it = At(index);
    if (!it) return (*localName = nullptr), DISP_E_BADINDEX;
    return CopyOut(it->localName, false, localName);
}

HRESULT XmlAttributes::get_NamespaceURI(LONG index, BSTR* namespaceUri) {
    if (!namespaceUri) return E_POINTER;
    const Entry* it = At(index);
    if (!it) return (*namespaceUri = nullptr), DISP_E_BADINDEX;
    return CopyOut(it->namespaceUri, true, namespaceUri);
}

HRESULT XmlAttributes::get_Prefix(LONG index, BSTR* prefix) {
    if (!prefix) return E_POINTER;
    const Entry* it = At(index);
    if (!it) return (*prefix = nullptr), DISP_E_BADINDEX;
    return CopyOut(it->prefix, true, prefix);
}

HRESULT XmlAttributes::get_Value(LONG index, BSTR* value) {
    if (!value) return E_POINTER;
    const Entry* it = At(index);
    if (!it) return (*value = nullptr), DISP_E_BADINDEX;
    return CopyOut(it->value, false, value);
}

KW_PLATFORM_CLASS(XmlAttributes, CLSID_XmlAttributes, u"vornPlatform.XmlAttributes");
