// The conversion of a classic GET request (a KVP query string) into the XML request text that
// the classic dispatcher reads, with the request's WFS version code.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "com/types.h"

class UnknownErrorBase;

struct GetToPostSettings {
    // The application-schema namespace written into the requests.
    std::u16string_view appSchemaPrefix;
    std::u16string_view appSchemaUri;
    // The geometry field of a published type name (without prefix), for BBOX filters. A failure
    // HRESULT carries its own error info.
    std::function<HRESULT(std::u16string_view typeName, std::u16string* fieldName)> geometryField;
    // The published type name (without prefix) whose features carry the object class id
    // classId in their ids; with an empty classId, any published type name. Empty when none.
    std::function<std::u16string(std::u16string_view classId)> typeNameOfClassId;
    // Reports the conversion's own errors (with the IID of IOstrel).
    UnknownErrorBase* reporter = nullptr;
};

// S_OK with *xml the request text; on failure *xml is empty, *version holds the code found so
// far and the thread's error info tells why. Every parameter value is XML-escaped, except the
// FILTER groups, which are XML themselves.
HRESULT ConvertGetToPost(const GetToPostSettings& settings, std::u16string_view queryString,
                         std::u16string* xml, LONG* version);

// The groups of a FILTER value "(<Filter>...</Filter>)(<Filter>...</Filter>)": split only at
// parentheses between elements, so parentheses inside a filter's text stay. A value that does
// not start with "(" is one group.
std::vector<std::u16string> SplitFilterGroups(std::u16string_view value);
