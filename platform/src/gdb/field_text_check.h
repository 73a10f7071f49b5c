// Whether a value's text fits the field that takes it: a number within the field's range, a
// text within its declared width. Both engines' edits ask it, so neither clamps nor cuts a value.
#pragma once

#include <string>

class OGRFieldDefn;

namespace gdb {

// Empty when the text suits the field; else what the field takes ("a 32-bit whole number",
// "a text of at most 5 characters"), for the refusal.
std::string FieldTextNeed(const OGRFieldDefn& field, const std::string& text);

// Whether the text is one finite number (blanks after it allowed).
bool IsRealNumberText(const std::string& text);

}  // namespace gdb
