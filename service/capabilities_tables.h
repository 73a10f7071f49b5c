// The published tables as the capabilities documents list them.
#pragma once

#include <functional>

#include "com/types.h"
#include "core/bstring.h"
#include "geometry/envelope.h"
#include "geometry/spatial_reference.h"

class Ostrel;

struct CapabilitiesTable {
    IUnknown* nameObject = nullptr;  // the registered name object
    BString exposedName;
    // Whether the opened table is a geographic dataset (a feature class).
    bool isGeoDataset = false;
    ComPtr<ISpatialReference> ownSR;        // the feature class's own; null for none
    ComPtr<ISpatialReference> publishedSR;  // the one the name manager keeps; null for none
    ComPtr<IEnvelope> extent;               // the feature class's extent; null for none
};

// Calls visit for every published table that is not excluded from the simple-features profile,
// in the name manager's order. With traceEachTable every table (excluded ones too) gets a
// detail log line first. A table without the table-name interface ends the walk with
// E_UNEXPECTED; the first failure of a lookup, of opening a table or of visit ends it too.
HRESULT ForEachCapabilitiesTable(Ostrel& service, bool traceEachTable,
                                 const std::function<HRESULT(const CapabilitiesTable&)>& visit);

// The spatial reference of EPSG 4326; null when the factory cannot make it.
ComPtr<ISpatialReference> MakeWgs84();

// The extent as xmin, ymin, xmax, ymax, projected into target first unless target is null
// (x is east, so longitude comes first in WGS 84). False when there is no extent, it is empty,
// it cannot be projected or the numbers are not finite: the caller then has no box to publish,
// rather than publishing numbers of another system as if they were in target.
bool ExtentIn(IEnvelope* extent, ISpatialReference* target, double box[4]);
