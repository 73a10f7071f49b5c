// The engine's bridge from one GML geometry element of a request to a platform geometry.
#pragma once

#include <string_view>

#include "geometry/all.h"

struct IXMLReader;
struct IPropertySet;
class ExceptionReport;

// Reads the geometry element at the reader into a point, multipoint, polyline, polygon or
// envelope in the element's (or else the default) srsName. An array of one kind (a
// gml:MultiSurface, MultiCurve or MultiGeometry of points) is one geometry of that kind; a mixed
// one is refused as an unknown type. GML 3.1.1 (pos, posList) is read where the GML namespace
// is the one of GML 2. False after adding a report entry. The reader stands on the element
// afterwards.
bool readGeometry(IXMLReader* reader, ComPtr<IGeometry>& geometry, IPropertySet* config,
                  std::u16string_view version, std::u16string_view defaultSrsName,
                  ExceptionReport* report);
