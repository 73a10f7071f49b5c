// The schema flavour of a DescribeFeatureType answer, from the request's version and output
// format.
#pragma once

#include <string_view>

enum class SchemaFlavour { GML212, GML311, GML321, Unknown };

// The version's own flavour for an empty format or "XMLSCHEMA"; a named GML flavour for its
// format names (case and blanks after ';' aside); Unknown for any other format or version.
SchemaFlavour ChooseSchemaFlavour(std::u16string_view version, std::u16string_view outputFormat);
