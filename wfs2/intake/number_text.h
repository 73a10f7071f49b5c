// Number texts of the WFS 2.0 engine: "%.16g" for doubles and "%d" for integers, never
// depending on the process locale.
#pragma once

#include <cstddef>
#include <string>

#include "core/double_text.h"

// The numeric conventions the engine writes numbers in: the "English" decimal point.
struct NumericLocale {
    char decimalPoint = '.';
};

// Longest text FormatDoubleChars writes (sign, 16 digits, point, exponent), with room to spare.
constexpr size_t kNumberTextMax = kDouble16TextMax;

// Writes the "%.16g" text of value into buf (kNumberTextMax chars) and returns its length.
size_t FormatDoubleChars(double value, char* buf, char decimalPoint = '.');
size_t FormatIntChars(long value, char* buf);

std::u16string FormatDouble(const NumericLocale& locale, double value);
std::u16string FormatDouble(double value);
std::u16string FormatInt(long value);

// Appending forms for writers that reuse one buffer.
void AppendDouble(std::u16string& out, double value);
void AppendDouble(std::string& out, double value);
void AppendInt(std::u16string& out, long value);
void AppendInt(std::string& out, long value);
