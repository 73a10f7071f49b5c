// srsName texts and axis order of the GML geometry objects.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "geometry/spatial_reference_impl.h"
#include "gml/gml_options.h"

namespace gml_impl {

// What an srsName says: its EPSG code and the gmlSrsFormatType of its axis order (1 longitude
// first, 2 as the EPSG definition has it).
struct SrsNameInfo {
    LONG code = 0;
    LONG format = 0;
    LONG form = 0;  // AxisOrder::SrsForm
};

// The forms GMLUtils::ParseSrsName knows, and OGC CRS84 (WGS 84, longitude first) as clients
// send it. False for any other text.
bool ParseSrsNameText(std::u16string_view name, SrsNameInfo* info);
HRESULT SpatialReferenceOf(const SrsNameInfo& info, ISpatialReference** sr);

// Whether positions read come latitude first and are swapped into x = east, y = north. code is
// the system's EPSG code (0 when none); form the AxisOrder::SrsForm of the srsName read, 0 when
// there was none.
bool ReadSwap(const GmlOptions& options, LONG code, LONG form);

// The srsName form written and whether x and y are written swapped, for a system (code) that
// has latitude first by definition (latFirst) or not.
void DecideWrite(const GmlOptions& options, LONG code, bool latFirst, LONG* form, bool* swap);

// The srsName of the last system written, kept while the geometries of a table share it.
class SrsNamer {
  public:
    // Looks the system up unless it is the one before. False for a system without any EPSG
    // description (no srsName is written then).
    bool Resolve(ISpatialReference* sr);
    LONG Code() const { return code_; }
    bool LatitudeFirst() const { return latFirst_; }
    // The srsName in a form (gmlSrsFormatType or one of the two URL forms) as UTF-8.
    const std::string& Name(LONG form);

  private:
    ComPtr<ISpatialReference> sr_;  // held, so that its address stays its own
    geometry_impl::SrsDefinitionPtr def_;
    bool known_ = false;
    LONG code_ = 0;
    bool latFirst_ = false;
    std::string names_[6];
};

}  // namespace gml_impl
