// The stored queries of the classic engine (Ostrel::ListStoredQueries, DescribeStoredQueries and
// ExpandStoredQuery read the service's stored-query file) and the parameter substitution of
// their templates.
#pragma once

#include <string>
#include <string_view>

#include "xml/xml_lists.h"

// The template with every "${name}" replaced by the request parameter of that name (compared
// without case), XML-escaped; a reference to a parameter the request lacks is dropped, and any
// other "$" is kept as text.
std::u16string SubstituteStoredQueryParameters(std::u16string_view text,
                                               IXMLAttributes* parameters);
