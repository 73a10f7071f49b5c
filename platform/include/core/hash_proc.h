// HashProc: the text hash of the string-keyed hash tables (32-bit FNV-1a over the UTF-16 units).
#pragma once

#include <string_view>

#include "com/types.h"

ULONG HashProc(std::u16string_view text);
inline ULONG HashProc(const OLECHAR* text) {
    return HashProc(text ? std::u16string_view(text) : std::u16string_view());
}
