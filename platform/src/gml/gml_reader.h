// Reads GML 2.1.2, 3.1.1 and 3.2 geometry elements into platform geometries.
#pragma once

#include <string>
#include <vector>

#include "gml/gml_coordinates.h"
#include "gml/gml_options.h"
#include "xml/xml_reader.h"

namespace gml_impl {

// Which elements a GML geometry class reads.
enum class GmlKind { Point, Multipoint, Polyline, Polygon, Envelope };

struct GmlReadResult {
    ComPtr<IGeometry> geometry;
    LONG srsFormat = 0;  // gmlSrsFormatType of the srsName read, 0 without one
};

// Reads the element the reader stands on (and leaves it there). A failure is E_INVALIDARG with
// a message in *error.
HRESULT ReadGmlGeometry(IXMLReader* reader, GmlKind kind, const GmlOptions& options,
                        GmlReadResult* result, std::u16string* error);

}  // namespace gml_impl
