// DelimitedList: a text split at every occurrence of any of a set of delimiter characters, the
// pieces kept in order.
#pragma once

#include "core/string_array.h"

class DelimitedList : public StringArray {
  public:
    DelimitedList() = default;
    // trim: blanks, tabs, carriage returns and line feeds around each piece are removed (before
    // the empty test). dropEmpty: empty pieces are left out, so runs of delimiters and delimiters
    // at the ends give no pieces. Without dropEmpty, n delimiters always give n + 1 pieces, and an
    // empty text one empty piece.
    DelimitedList(std::u16string_view text, std::u16string_view delimiters, bool trim = true,
                  bool dropEmpty = true);
    void Split(std::u16string_view text, std::u16string_view delimiters, bool trim = true,
               bool dropEmpty = true);
};
