/*
 * Searches and joins the array's items: a search gives the first matching index or -1, and Join
 * puts the separator only between items.
 */
#include "core/string_array.h"

long StringArray::Find(std::u16string_view text, bool ignoreCase) const {
    for (size_t i = 0; i < items_.size(); ++i)
        if (ignoreCase ? items_[i].EqualsNoCase(text) : items_[i].View() == text) return long(i);
    return -1;
}

String StringArray::Join(std::u16string_view separator) const {
    String r;
    for (size_t i = 0; i < items_.size(); ++i) {
        if (i) r.Append(separator);
        r.Append(items_[i].View());
    }
    return r;
}
