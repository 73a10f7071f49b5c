// The OWS sections (ServiceIdentification, ServiceProvider, WGS84BoundingBox) of the 1.1.0 and
// 2.0.0 capabilities documents; they differ only in the OWS namespace and the version text.
#pragma once

#include "com/types.h"

class CapabilitiesDocument;
class Ostrel;

void WriteServiceIdentification(CapabilitiesDocument& doc, Ostrel& service, const OLECHAR* ows,
                                const OLECHAR* versionText);
void WriteServiceProvider(CapabilitiesDocument& doc, Ostrel& service, const OLECHAR* ows);
// box is xmin, ymin, xmax, ymax in WGS 84, longitude first.
void WriteWgs84BoundingBox(CapabilitiesDocument& doc, const OLECHAR* ows, const double box[4]);
