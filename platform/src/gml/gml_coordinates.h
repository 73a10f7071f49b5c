// Coordinate texts of GML: pos, posList, lowerCorner/upperCorner (blank-separated numbers) and
// the GML 2 coordinates element (tuples with their own separators).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "geometry/geometry_core.h"

namespace gml_impl {

using geometry_impl::Coord;

// Blank-separated numbers appended to out. False, with a message, for a token that is not a
// finite number.
bool ParseNumberList(std::u16string_view text, std::vector<double>& out, std::u16string* error);

// Groups numbers into positions of dim (2 or 3) values each, appended to out. False when the
// count is not a multiple of dim.
bool GroupPositions(const std::vector<double>& numbers, int dim, std::vector<Coord>& out,
                    std::u16string* error);

// The separators of a gml:coordinates element (its decimal, cs and ts attributes).
struct CoordinateSeparators {
    char16_t decimal = u'.';
    char16_t cs = u',';
    char16_t ts = u' ';
};

// A gml:coordinates text: tuples of 2 or 3 values, all of one size, appended to out; *dim gets
// that size. False, with a message, for a malformed text.
bool ParseCoordinates(std::u16string_view text, const CoordinateSeparators& seps,
                      std::vector<Coord>& out, int* dim, std::u16string* error);

// One number (blanks around it allowed); false when it is not a finite number.
bool ParseNumber(std::u16string_view text, double* value);

}  // namespace gml_impl
