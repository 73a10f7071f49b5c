/*
 * Keeps the attributes as offsets into one shared UTF-16 string. Append does all the writing: it
 * takes off the trailing zeros, puts four pieces in and adds the zeros again, and Add reaches it
 * with an empty prefix. The getters check the index through At and copy the text out with CopyOut.
 * Growth can move the string, so a view or text pointer holds only until the next Append, while
 * the offsets stay good.
 */
#include "xml/xml_attributes.h"

#include <algorithm>

#include "com/bstr.h"

namespace {

std::u16string_view ViewOf(LPCOLESTR s) {
    return s ? std::u16string_view(s) : std::u16string_view();
}

// With nullWhenEmpty an absent namespace or prefix comes out as a null BSTR and S_OK; an empty
// name or value is a real zero-length BSTR.
HRESULT CopyOut(std::u16string_view s, bool nullWhenEmpty, BSTR* out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (s.empty() && nullWhenEmpty) return S_OK;
    *out = SysAllocStringLen(s.data(), UINT(s.size()));
    return *out ? S_OK : E_OUTOFMEMORY;
}

}  // namespace

// The terminator is not counted in the piece's size.
XmlAttributes::Piece XmlAttributes::Put(std::u16string_view s) {
    const Piece piece{uint32_t(text_.size()), uint32_t(s.size())};
    text_.append(s);
    text_.push_back(0);
    return piece;
}

// Duplicates are not looked for; Find then returns the first.
HRESULT XmlAttributes::Add(LPCOLESTR localName, LPCOLESTR namespaceUri, LPCOLESTR value) {
    if (!localName || !*localName) return E_INVALIDARG;
    Append(localName, ViewOf(namespaceUri), {}, ViewOf(value));
    return S_OK;
}

// The arguments must not view this list's own text, which may move here.
void XmlAttributes::Append(std::u16string_view localName, std::u16string_view namespaceUri,
                           std::u16string_view prefix, std::u16string_view value) {
    // The zeros after the last piece give way to these and follow them; one allocation at most.
    if (!text_.empty()) text_.resize(text_.size() - kReadable);
    // The 4 is for the terminators: name "id" with value "7" in an empty list needs 2 + 0 + 0 + 1
    // + 4 + 16 = 23 units.
    const size_t need = text_.size() + localName.size() + namespaceUri.size() + prefix.size() +
                        value.size() + 4 + kReadable;
    // At least doubling keeps a long list from reallocating at each Append.
    if (need > text_.capacity()) text_.reserve(std::max(need, 2 * text_.capacity()));
    // Braces evaluate left to right, so the pieces lie in the text in this order.
    const Entry entry{Put(localName), Put(namespaceUri), Put(prefix), Put(value)};
    text_.append(kReadable, 0);
    items_.push_back(entry);
}

HRESULT XmlAttributes::get_Count(LONG* count) {
    if (!count) return E_POINTER;
    *count = LONG(items_.size());
    return S_OK;
}

// No match gives S_FALSE, which SUCCEEDED accepts, so callers must look at the index or the exact
// code.
HRESULT XmlAttributes::Find(LPCOLESTR localName, LPCOLESTR namespaceUri, LONG* index) {
    if (!index) return E_POINTER;
    *index = -1;
    if (!localName) return E_INVALIDARG;
    std::u16string_view name(localName), ns = ViewOf(namespaceUri);
    for (size_t i = 0; i < items_.size(); ++i) {
        if (View(items_[i].localName) == name && View(items_[i].namespaceUri) == ns) {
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
    return CopyOut(View(it->localName), false, localName);
}

HRESULT XmlAttributes::get_NamespaceURI(LONG index, BSTR* namespaceUri) {
    if (!namespaceUri) return E_POINTER;
    const Entry* it = At(index);
    if (!it) return (*namespaceUri = nullptr), DISP_E_BADINDEX;
    return CopyOut(View(it->namespaceUri), true, namespaceUri);
}

HRESULT XmlAttributes::get_Prefix(LONG index, BSTR* prefix) {
    if (!prefix) return E_POINTER;
    const Entry* it = At(index);
    if (!it) return (*prefix = nullptr), DISP_E_BADINDEX;
    return CopyOut(View(it->prefix), true, prefix);
}

HRESULT XmlAttributes::get_Value(LONG index, BSTR* value) {
    if (!value) return E_POINTER;
    const Entry* it = At(index);
    if (!it) return (*value = nullptr), DISP_E_BADINDEX;
    return CopyOut(View(it->value), false, value);
}

KW_PLATFORM_CLASS(XmlAttributes, CLSID_XmlAttributes, u"vornPlatform.XmlAttributes");
