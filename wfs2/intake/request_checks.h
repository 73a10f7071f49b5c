// Checks of request values shared by the WFS 2.0 readers, filter translator and handlers.
#pragma once

#include <string>
#include <string_view>

class ExceptionReport;

// srsName syntax: empty, or naming EPSG in one of its forms. Adds an entry when refused.
bool validateSrsName(std::u16string_view srsName, ExceptionReport* report);

// Fills in the version's default format, or resets a refused one to that default.
bool verifyOutputFormat(std::u16string& outputFormat, std::u16string_view version,
                        ExceptionReport* report);

// "type.id" at the first '.' after the first character.
bool SplitFeatureId(std::u16string_view id, std::u16string& typeName, std::u16string& objectId);

// The configuration key holding the axis order of a version.
std::u16string_view AxisOrderKey(std::u16string_view version);

struct IField;
struct IPropertySet;

// Visible, and neither the object-id (6) nor a global-id (11) field.
bool IsFieldPublished(IField* field);
// The version's axis-order setting reads "latlong".
bool IsLatLongAxisOrder(IPropertySet* config, std::u16string_view version);

// SplitFeatureId whose object id is one or more decimal digits and nothing else; both parts
// empty otherwise. The object id goes into a where clause as it stands.
bool SplitObjectId(std::u16string_view id, std::u16string& typeName, std::u16string& objectId);
