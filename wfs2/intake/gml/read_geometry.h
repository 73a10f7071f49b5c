// The engine's bridge from one GML geometry element of a request to a platform geometry.
#pragma once

#include <string_view>

#include "geometry/all.h"

struct IXMLReader;
struct IPropertySet;
class ExceptionReport;

// Reads the geometry element at the reader into a point, multipoint, polyline, polygon or
// envelope in the element's (or else the default) srsName. False after adding a report entry;
// a geometry array (surfaces, multi-geometries) is refused as an unknown type.
// The reader stands on the element afterwards.
bool readGeometry(IXMLReader* reader, ComPtr<IGeometry>& geometry, IPropertySet* config,
                  std::u16string_view version, std::u16string_view defaultSrsName,
                  ExceptionReport* report);

// The same, and with mergeArrays an array of one kind (a gml:MultiSurface, MultiCurve or
// MultiGeometry of points) is one geometry of that kind: the value of a feature property.
bool readGeometry(IXMLReader* reader, ComPtr<IGeometry>& geometry, IPropertySet* config,
                  std::u16string_view version, std::u16string_view defaultSrsName,
                  ExceptionReport* report, bool mergeArrays);
