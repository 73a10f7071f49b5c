// Small readers of COM results that many tests share.
#pragma once

#include <string>
#include <vector>

#include "com/errorinfo.h"
#include "core/bstring.h"
#include "core/string_list.h"

// The description of the calling thread's error info, which reading clears; empty when none.
inline std::u16string ErrorText() {
    ComPtr<IErrorInfo> info;
    if (GetErrorInfo(0, info.Put()) != S_OK || !info) return {};
    BString d;
    info->GetDescription(d.Put());
    return std::u16string(d.View());
}

// The items of a string list, in order.
inline std::vector<std::u16string> Items(IStringList* list) {
    std::vector<std::u16string> items;
    LONG n = 0;
    list->get_Count(&n);
    for (LONG i = 0; i < n; ++i) {
        BString s;
        list->get_Item(i, s.Put());
        items.emplace_back(s.View());
    }
    return items;
}
