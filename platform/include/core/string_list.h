// StringList: an ordered list of texts (BSTR copies; a null text is kept as null).
#pragma once

#include "com/bstr.h"
#include "core/bstring.h"

struct IStringList : IUnknown {
    KW_IID("206216C9-7253-4A4D-92DD-60329FD9D792");
    virtual HRESULT get_Count(LONG* count) = 0;
    // A copy of the text at index (from 0); DISP_E_BADINDEX outside.
    virtual HRESULT get_Item(LONG index, BSTR* text) = 0;
    virtual HRESULT put_Item(LONG index, BSTR text) = 0;
    virtual HRESULT Remove(LONG index) = 0;
    virtual HRESULT RemoveAll() = 0;
    // Appends a copy of text.
    virtual HRESULT Add(BSTR text) = 0;
    // Index of the first item equal to text (with case, or without when ignoreCase), or -1.
    virtual HRESULT Find(BSTR text, VARIANT_BOOL ignoreCase, LONG* index) = 0;

    HRESULT Add(const OLECHAR* text) {
        BString t(text);
        return Add(t.Get());
    }
};
inline constexpr IID IID_IStringList = IStringList::kIid;
inline constexpr CLSID CLSID_StringList = KwGuid("A7F92065-36CE-47B6-A463-4763DA947CC2");
