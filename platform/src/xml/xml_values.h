// Text forms of values in XML: escaping into UTF-8, numbers, dates and base64, and the typed
// reads of element texts.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "com/types.h"
#include "com/variant.h"

namespace kwxml {

// Appends text as UTF-8 with &, <, >, " escaped. Characters XML 1.0 cannot carry (control
// characters other than tab, line feed and carriage return, unpaired surrogates, U+FFFE and
// U+FFFF) become U+FFFD. A carriage return is written as a reference so it survives parsing; in
// attribute values tab and line feed are too.
void AppendEscaped(std::string& out, std::u16string_view text, bool attribute);
// The same into out, which has room for kEscapedMaxPerUnit bytes per unit of text ("&quot;") and
// kEscapedSlack bytes more; returns the end of what was written.
inline constexpr size_t kEscapedMaxPerUnit = 6;
inline constexpr size_t kEscapedSlack = 8;
char* EscapeTo(char* out, std::u16string_view text, bool attribute);
// One ASCII unit as EscapeTo writes it (its reference, U+FFFD or itself), at p with room for
// kEscapedMaxPerUnit bytes; returns the end of what was written.
char* PutAsciiEscaped(char* p, uint32_t c, bool attribute);
// The same for UTF-8 input (ASCII escaping only; the bytes are passed through otherwise).
void AppendEscapedUtf8(std::string& out, std::string_view text, bool attribute);
// "%.16g" form; NaN, INF and -INF for the special values.
void AppendDouble(std::string& out, double value);
// Shortest form that reads back as the same float.
void AppendFloat(std::string& out, float value);
void AppendInt(std::string& out, int64_t value);
void AppendUInt(std::string& out, uint64_t value);
// "YYYY-MM-DDTHH:MM:SS", with ".mmm" when there are milliseconds. False for an invalid date.
bool AppendDate(std::string& out, DATE value);
void AppendBase64(std::string& out, const uint8_t* data, size_t size);
// The result of a value's text: on failure, with what the caller reports as its reason, or none
// where the failure is not the value's.
struct TextResult {
    HRESULT hr = S_OK;
    std::u16string_view why;
};
// A value's text: numbers, dates, booleans, escaped texts, byte arrays in base64; none for empty
// and null, other types converted to text.
TextResult AppendVariant(std::string& out, const VARIANT& value);
// A one-dimensional byte array in base64; none for null.
TextResult AppendByteArray(std::string& out, SAFEARRAY* bytes);

// Typed reads (blanks around the text ignored). DISP_E_TYPEMISMATCH when the text is not such a
// value, DISP_E_OVERFLOW when out of range.
HRESULT ParseDouble(std::u16string_view text, double* value);
HRESULT ParseInteger(std::u16string_view text, int64_t minValue, int64_t maxValue, int64_t* value);
// XML Schema date or dateTime ("YYYY-MM-DD", "YYYY-MM-DDTHH:MM:SS[.fff]", with an optional "Z" or
// "+hh:mm" that is not applied).
HRESULT ParseDate(std::u16string_view text, DATE* value);

}  // namespace kwxml
