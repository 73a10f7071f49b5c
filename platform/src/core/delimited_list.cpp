/*
 * Splits a text into list items at each character found in delimiters, which is a set of single
 * characters and not one separator string.
 */
#include "core/delimited_list.h"

DelimitedList::DelimitedList(std::u16string_view text, std::u16string_view delimiters, bool trim,
                             bool dropEmpty) {
    Split(text, delimiters, trim, dropEmpty);
}

void DelimitedList::Split(std::u16string_view text, std::u16string_view delimiters, bool trim,
                          bool dropEmpty) {
    Clear();
    auto add = [&](std::u16string_view piece) {
        if (trim) {
            constexpr std::u16string_view blanks = u" \t\r\n";
            size_t b = piece.find_first_not_of(blanks);
            piece = b == std::u16string_view::npos
                        ? std::u16string_view()
                        : piece.substr(b, piece.find_last_not_of(blanks) - b + 1);
        }
        // Tested after trimming, so a piece of blanks counts as empty when trim is set.
        if (!(dropEmpty && piece.empty())) Add(String(piece));
    };
    size_t start = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (delimiters.find(text[i]) != std::u16string_view::npos) {
            add(text.substr(start, i - start));
            start = i + 1;
        }
    }
    // The piece after the last delimiter: "a," yields "a" and "", and an empty text yields one
    // empty item unless dropEmpty is set.
    add(text.substr(start));
}
