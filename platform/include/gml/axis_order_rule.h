// Which axis order positions under an srsName come in. One rule for reading and writing, for
// both engines; the README's table says the same.
#pragma once

#include <string>
#include <string_view>

#include "com/types.h"

namespace AxisOrder {

enum class SrsForm : LONG {
    None = 0,     // no srsName: the type's or the query's system, in the short form's order
    Short = 1,    // "EPSG:n"
    Urn = 2,      // "urn:ogc:def:crs:EPSG:[version]:n" (and the older urn:x-ogc form)
    HttpUri = 3,  // "http://www.opengis.net/def/crs/EPSG/0/n"
    EpsgXml = 4,  // "http://www.opengis.net/gml/srs/epsg.xml#n"
    Crs84 = 5,    // OGC CRS84 in its urn, http and "CRS:84" forms: WGS 84, longitude first
    Unknown = 6,  // any other text
};

struct SrsNameParts {
    LONG code = 0;  // EPSG code; 4326 for CRS84, 0 for None and Unknown
    SrsForm form = SrsForm::None;
};

// The code and form of an srsName (prefixes compared without case).
SrsNameParts ParseSrsName(std::u16string_view srsName);

// Whether the short form, and a geometry without srsName, mean latitude first for systems
// defined latitude first: the version's setting (AxisOrderWFS10 for 1.0.0, AxisOrderWFS11 for
// 1.1.0 and 2.0.0) is "latlong", unless the service takes the order from the srsName form
// (DetermineAxisOrderFromSRSNameFormat; passed for an "EPSG:" name only, a geometry without
// srsName keeps the setting) or writes strict WFS 1.0.0, both of which keep x first.
bool ShortFormLatitudeFirst(bool settingLatLong, bool orderFromSrsForm = false,
                            bool compliant100 = false);

// Whether the form means latitude first for a system defined latitude first.
bool FormLatitudeFirst(SrsForm form, bool shortLatitudeFirst);
// Whether positions under the form come latitude (northing) first for the code. Systems that
// are not defined latitude first are always written x first.
bool LatitudeFirst(SrsForm form, LONG code, bool shortLatitudeFirst);

// The form to write for a system (code, defined latitude first or not) whose positions are
// written latitude first or not, so that the name says the order: latitude first under the URN
// (or the http URI when asked), x first under the asked form where it means x first, else the
// short form or, where the short form means latitude first, the epsg.xml form. Systems not
// defined latitude first get the preferred form (the http URI when asked).
SrsForm WrittenForm(SrsForm asked, SrsForm preferred, LONG code, bool systemLatitudeFirst,
                    bool latitudeFirstWritten, bool shortLatitudeFirst);

// The name a type's system is advertised under (DefaultSRS, DefaultCRS): the URN, or the short
// form where that means x first for a system defined latitude first, so that a client which
// sends its positions in the order the default names, unlabelled, is read in that order.
std::u16string AdvertisedSrsName(LONG code, bool shortLatitudeFirst);

// The srsName text of a form and code. CRS84 names 4326 only; other codes get the epsg.xml form.
std::u16string SrsNameText(SrsForm form, LONG code);

// Whether the EPSG code names a coordinate system the platform can read and project.
bool IsKnownCode(LONG code);
// Whether an srsName is one of the forms above with a known code.
bool IsSupported(std::u16string_view srsName);

// The text of the refusal of an srsName that is unknown or unsupported, and whether a text holds
// one (its exception report gives the locator "srsName").
std::u16string UnsupportedCrsText(std::u16string_view srsName);
bool IsUnsupportedCrsText(std::u16string_view text);

}  // namespace AxisOrder
