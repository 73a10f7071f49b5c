// The "%.16g" text of a double, as printf writes it in the C locale, without a locale or a
// format string to read: the one number formatter of every feature and coordinate writer.
#pragma once

#include <cstddef>

// Longest text FormatDouble16 writes (sign, 16 digits, point, exponent), with room to spare.
inline constexpr size_t kDouble16TextMax = 32;

// Writes the "%.16g" text of value into buf (kDouble16TextMax chars) and returns its length.
// NaN and the infinities come out as printf writes them ("nan", "-nan", "inf", "-inf"); writers
// with their own names for those test for them first.
size_t FormatDouble16(double value, char* buf);
