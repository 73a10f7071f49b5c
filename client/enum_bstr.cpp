/*
 * Copies a list of texts and hands them out one by one, each as a new string.
 */
#include "client/enum_bstr.h"

EnumBSTR::EnumBSTR(const std::vector<std::u16string>& texts) : ComClass(nullptr) {
    CopyFrom(texts);
}

void EnumBSTR::CopyFrom(const std::vector<std::u16string>& texts) {
    Clear();
    m_texts.reserve(texts.size());
    for (const std::u16string& text : texts)
        m_texts.push_back(
            BString::Adopt(SysAllocStringLen(text.data(), static_cast<UINT>(text.size()))));
}

void EnumBSTR::Clear() {
    m_texts.clear();
    m_cursor = 0;
}

HRESULT EnumBSTR::Next(BSTR* out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    // At the end the cursor stays put, so further calls keep returning S_FALSE until Reset.
    if (m_cursor < 0 || static_cast<size_t>(m_cursor) >= m_texts.size()) return S_FALSE;
    HRESULT hr = m_texts[static_cast<size_t>(m_cursor)].CopyTo(out);
    if (FAILED(hr)) return hr;
    // Advances only after a successful copy; a failed one can be retried.
    ++m_cursor;
    return S_OK;
}

HRESULT EnumBSTR::Reset() {
    m_cursor = 0;
    return S_OK;
}
