// What the three generated capabilities documents share: the service metadata from the
// configuration, the described feature types, and the line-by-line text buffer.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "wfs2/intake/number_text.h"

struct IPropertySet;
class LayerCatalog;

// Configuration values as they go into the documents: XML-escaped, Title defaulted and the
// online resource replaced by the end point in testMode.
struct CapabilitiesMetadata {
    std::u16string title, abstract, keyword, onlineResource, fees, accessConstraints;
    std::u16string providerName, individualName, positionName, phone, deliveryPoint, city,
        administrativeArea, postalCode, country, electronicMailAddress, hoursOfService,
        contactInstructions, role;
};
CapabilitiesMetadata ReadCapabilitiesMetadata(IPropertySet* config, std::u16string_view endPoint);

// One published feature type as the documents list it.
struct CapabilitiesFeatureType {
    std::u16string qualifiedName;  // escaped
    bool hasCrs = false;           // false: the version's no-CRS form
    std::u16string code;           // EPSG code text
    bool hasBox = false;
    std::u16string xmin, ymin, xmax, ymax;  // WGS 84 longitude / latitude
};
std::vector<CapabilitiesFeatureType> DescribeCapabilitiesFeatureTypes(const LayerCatalog* catalog,
                                                                      std::u16string_view prefix,
                                                                      const NumericLocale& locale);

// Appends one line: two blanks per level, the text, a line feed.
// DefaultSRS or DefaultCRS (kind "SRS" or "CRS") of a type at level 3, under the name the axis
// order setting reads in the order it names, and the URN as Other when that is the short form.
void AppendAdvertisedSystem(std::u16string& out, const CapabilitiesFeatureType& type,
                            std::u16string_view kind, bool shortLatitudeFirst);
void AppendLine(std::u16string& out, int level, std::u16string_view text);

// " URI ENDPOINT?service=wfs&amp;version=V&amp;request=DescribeFeatureType" (escaped).
std::u16string AppSchemaLocationPair(std::u16string_view appSchemaURI, std::u16string_view endPoint,
                                     std::u16string_view version);
// xmlns:PREFIX="URI" (escaped); empty when there is no prefix to declare.
std::u16string AppSchemaNamespaceDeclaration(std::u16string_view prefix, std::u16string_view uri);
