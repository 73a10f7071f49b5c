// The valueReference of GetPropertyValue as an XPath over one feature: unprefixed element
// names mean the service's namespace, and the property it names can be checked against the
// type before any feature is read.
#pragma once

#include <string>
#include <string_view>

// Whether the reference starts at the document's root ("/..." or "//...").
bool IsAbsoluteValueReference(std::u16string_view reference);

// The reference with every unprefixed element name test prefixed by prefix; attribute names,
// axis and function names, literals and prefixed names are left alone.
std::u16string QualifyValueReference(std::u16string_view reference, std::u16string_view prefix);

// The steps of a relative reference, split at '/' outside predicates and literals.
struct ValueReferenceSteps {
    std::u16string first;   // the first step without its predicates
    std::u16string second;  // the next one, empty when there is none
    bool more = false;      // there are steps after the second
};
ValueReferenceSteps SplitValueReference(std::u16string_view reference);

// The local name of a plain element step ("vorn:NAME[1]" gives "NAME"); empty for attribute
// steps, axes, wildcards, "." and "..", and functions, which are not checked.
std::u16string PlainStepName(std::u16string_view step);
