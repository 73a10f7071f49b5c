// BSTR: a length-prefixed UTF-16 buffer. A null BSTR and an empty one stay different values.
#pragma once

#include <string>
#include <string_view>

#include "com/types.h"

using BSTR = OLECHAR*;

BSTR SysAllocString(const OLECHAR* text);
BSTR SysAllocStringLen(const OLECHAR* text, UINT length);
// A BSTR of the given byte length (odd lengths allowed, as Windows does).
BSTR SysAllocStringByteLen(const char* bytes, UINT length);
void SysFreeString(BSTR s);
// Replaces *s with a copy of text; FALSE when out of memory.
BOOL SysReAllocString(BSTR* s, const OLECHAR* text);
BOOL SysReAllocStringLen(BSTR* s, const OLECHAR* text, UINT length);
// Length in UTF-16 units; 0 for a null BSTR.
UINT SysStringLen(BSTR s);
UINT SysStringByteLen(BSTR s);

// UTF-8 at every boundary to the outside; conversion in bulk, unpaired surrogates become U+FFFD.
std::string Utf16ToUtf8(std::u16string_view text);
std::u16string Utf8ToUtf16(std::string_view text);
// Appends without clearing out, so a caller can reuse one buffer.
void AppendUtf16ToUtf8(std::u16string_view text, std::string& out);
// Writes text as UTF-8 into out, which has room for 3 bytes per unit; returns the end.
char* Utf16ToUtf8Into(char* out, std::u16string_view text);
void AppendUtf8ToUtf16(std::string_view text, std::u16string& out);
BSTR SysAllocStringUtf8(std::string_view text);
// Replaces *s (null or a BSTR of the caller's) with text, in its own memory when that is large
// enough: for a value rewritten row after row. FALSE when out of memory (*s is kept).
BOOL SysReAllocStringUtf8(BSTR* s, std::string_view text);
// The BSTR's text as a view; empty for null.
inline std::u16string_view BstrView(BSTR s) {
    return s ? std::u16string_view(s, SysStringLen(s)) : std::u16string_view();
}
inline std::string BstrToUtf8(BSTR s) {
    return Utf16ToUtf8(BstrView(s));
}
// Length of a NUL-terminated UTF-16 text.
size_t KwStrLen(const OLECHAR* s);

// Task memory, as CoTaskMemAlloc and CoTaskMemFree.
void* CoTaskMemAlloc(size_t bytes);
void CoTaskMemFree(void* p);
