/*
 * Writes names as double-quoted SQL identifiers, doubling each quote inside, and turns such text
 * back into the plain name.
 */
#include "gdb/sql_identifier.h"

void KwAppendSqlIdentifier(std::u16string_view name, std::u16string& out) {
    out.reserve(out.size() + name.size() + 2);
    out.push_back(u'"');
    for (char16_t c : name) {
        if (c == u'"') out.push_back(u'"');
        out.push_back(c);
    }
    out.push_back(u'"');
}

std::u16string KwSqlIdentifier(std::u16string_view name) {
    std::u16string out;
    KwAppendSqlIdentifier(name, out);
    return out;
}

// Text that is not one well-formed quoted identifier comes back unchanged: "a""b" yields a"b,
// while "a"b" stays as it is.
std::u16string KwUndelimitSqlIdentifier(std::u16string_view text) {
    if (text.size() < 2 || text.front() != u'"' || text.back() != u'"') return std::u16string(text);
    std::u16string name;
    for (size_t i = 1; i + 1 < text.size(); ++i) {
        if (text[i] == u'"') {
            // Inside, a quote stands only doubled; a lone one ends the identifier early.
            if (i + 2 >= text.size() || text[i + 1] != u'"') return std::u16string(text);
            ++i;
        }
        name.push_back(text[i]);
    }
    return name;
}
