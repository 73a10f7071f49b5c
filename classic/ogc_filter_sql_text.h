// The one place where request text becomes where-clause text: quoted literals, checked numbers,
// checked ISO 8601 date and time literals. Identifiers go through KwAppendSqlIdentifier.
#pragma once

#include <string>
#include <string_view>

namespace ogc_filter_sql {

// An optional sign, digits with an optional decimal point and fraction digits (at least one
// digit in all), and an optional exponent (e or E, optional sign, digits).
bool IsNumber(std::u16string_view text);

// The text between single quotes, every single quote inside written twice.
void AppendQuoted(std::u16string_view text, std::u16string& out);

// The number as it stands, or, for any other text, the quoted text.
void AppendNumberOrQuoted(std::u16string_view text, std::u16string& out);

// An ISO 8601 calendar date (YYYY-MM-DD) or date-time (YYYY-MM-DDThh:mm[:ss[.f...]] with an
// optional Z or +hh:mm / -hh:mm zone), blanks around it allowed, written as an SQL date or
// timestamp literal rebuilt from the parsed parts. False, and nothing written, for any other
// text.
bool AppendIsoDateLiteral(std::u16string_view text, std::u16string& out);

}  // namespace ogc_filter_sql
