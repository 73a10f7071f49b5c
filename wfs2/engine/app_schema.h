// The application schema that DescribeFeatureType answers: one global element and one complex
// type per described feature type, in one of the three GML flavours. Each schema matches the
// feature documents of the GML writer of its flavour.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

class LayerCatalog;
class WFS2Query;

// What the writers read of the server: the published namespace and the layer catalog.
struct AppSchemaContext {
    std::u16string_view prefix;
    std::u16string_view uri;
    const LayerCatalog* catalog = nullptr;
    // Dates are written without their time of day ("Abstract" = "compliantMode").
    bool datesOnly = false;
};

// Append the whole schema of the records' types to schema. A type named more than once is
// declared once: a schema may not hold two global elements of one name.
void WriteSchemaGML212(const AppSchemaContext& context,
                       const std::vector<std::unique_ptr<WFS2Query>>& types,
                       std::u16string& schema);
void WriteSchemaGML311(const AppSchemaContext& context,
                       const std::vector<std::unique_ptr<WFS2Query>>& types,
                       std::u16string& schema);
void WriteSchemaGML321(const AppSchemaContext& context,
                       const std::vector<std::unique_ptr<WFS2Query>>& types,
                       std::u16string& schema);

// The element and complex type of one published type.
std::u16string WriteFeatureTypeSchemaGML212(const AppSchemaContext& context,
                                            std::u16string_view typeName);
std::u16string WriteFeatureTypeSchemaGML311(const AppSchemaContext& context,
                                            std::u16string_view typeName);
std::u16string WriteFeatureTypeSchemaGML321(const AppSchemaContext& context,
                                            std::u16string_view typeName);
