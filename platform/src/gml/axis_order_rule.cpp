/*
 * Reads the names clients give coordinate systems, decides whether coordinates under such a name
 * run latitude first, and chooses the name to write back. ParseSrsName splits a name into a code
 * and a form; the form and the server's setting for short names then decide the order through
 * FormLatitudeFirst. WrittenForm and SrsNameText go the other way, from the order actually written
 * to a name that states it.
 */
#include "gml/axis_order_rule.h"

#include "com/bstr.h"
#include "core/case_map.h"
#include "geometry/spatial_reference_impl.h"
#include "gml/gml_utils.h"
#include "gml/xml_utils_axis.h"

namespace AxisOrder {
namespace {

bool StartsNoCase(std::u16string_view text, std::u16string_view prefix) {
    return text.size() >= prefix.size() && KwEqualsNoCase(text.substr(0, prefix.size()), prefix);
}

bool IsCrs84(std::u16string_view name) {
    static constexpr std::u16string_view kForms[] = {
        u"CRS:84",
        u"urn:ogc:def:crs:OGC:1.3:CRS84",
        u"urn:ogc:def:crs:OGC::CRS84",
        u"urn:ogc:def:crs:OGC:2:84",
        u"http://www.opengis.net/def/crs/OGC/1.3/CRS84",
        u"http://www.opengis.net/def/crs/OGC/0/CRS84",
    };
    for (std::u16string_view f : kForms)
        if (KwEqualsNoCase(name, f)) return true;
    return false;
}

}  // namespace

// A name that cannot be read comes back with form Unknown and its code unset. CRS84 names share
// code 4326 with the latitude-first forms, so callers must look at the form too, not just the
// code.
SrsNameParts ParseSrsName(std::u16string_view name) {
    SrsNameParts parts;
    if (name.empty()) return parts;
    if (IsCrs84(name)) {
        parts.code = 4326;
        parts.form = SrsForm::Crs84;
        return parts;
    }
    parts.form = SrsForm::Unknown;
    LONG code = 0, format = 0;
    // Declared out here because name may become a view into it and is read until the end of the
    // function.
    std::u16string urn;
    // The older experimental URN, "urn:x-ogc:def:crs:EPSG:[version:]code", and the URN without
    // its version field, "urn:ogc:def:crs:EPSG:code", which clients send too: both name the code
    // as the canonical URN does.
    const bool older = StartsNoCase(name, u"urn:x-ogc:def:crs:EPSG:");
    std::u16string_view rest;
    if (older)
        rest = name.substr(23);
    else if (StartsNoCase(name, u"urn:ogc:def:crs:EPSG:"))
        rest = name.substr(21);
    // A rest without a colon is a bare code and gets an empty version field:
    // "urn:x-ogc:def:crs:EPSG:4326" becomes "urn:ogc:def:crs:EPSG::4326". With a version,
    // "6.9:4326" is kept as it is behind the canonical prefix.
    const bool noVersion = !rest.empty() && rest.find(u':') == std::u16string_view::npos;
    if (older || noVersion) {
        urn = u"urn:ogc:def:crs:EPSG:";
        if (noVersion) urn.push_back(u':');
        urn.append(rest);
        name = urn;
    }
    if (!GMLUtils::ParseSrsName(name, &code, &format)) return parts;
    parts.code = code;
    if (StartsNoCase(name, u"EPSG:"))
        parts.form = SrsForm::Short;
    else if (StartsNoCase(name, u"urn:"))
        parts.form = SrsForm::Urn;
    else if (StartsNoCase(name, u"http://www.opengis.net/def/crs/"))
        parts.form = SrsForm::HttpUri;
    else
        parts.form = SrsForm::EpsgXml;
    return parts;
}

// Short names run latitude first only when the setting asks for it and neither of the other two
// flags overrules it.
bool ShortFormLatitudeFirst(bool settingLatLong, bool orderFromSrsForm, bool compliant100) {
    return settingLatLong && !orderFromSrsForm && !compliant100;
}

bool LatitudeFirst(SrsForm form, LONG code, bool shortLatitudeFirst) {
    return code > 0 && XmlUtils::GmlSwapAxis(code) && FormLatitudeFirst(form, shortLatitudeFirst);
}

// The default case covers the short form and also None and Unknown, which follow the setting for
// short names.
bool FormLatitudeFirst(SrsForm form, bool shortLatitudeFirst) {
    switch (form) {
        case SrsForm::Urn:
        case SrsForm::HttpUri:
            return true;
        case SrsForm::EpsgXml:
        case SrsForm::Crs84:
            return false;
        default:
            return shortLatitudeFirst;
    }
}

SrsForm WrittenForm(SrsForm asked, SrsForm preferred, LONG code, bool systemLatitudeFirst,
                    bool latitudeFirstWritten, bool shortLatitudeFirst) {
    // A CRS84 name can stand only for 4326, so it is not reused for another code.
    const bool usable = asked != SrsForm::None && asked != SrsForm::Unknown &&
                        (asked != SrsForm::Crs84 || code == 4326);
    // Any name says the order of a system defined x first: the writer's own form serves.
    if (!systemLatitudeFirst) return asked == SrsForm::HttpUri ? SrsForm::HttpUri : preferred;
    // Latitude first is written under a name that says so in every version and setting.
    if (latitudeFirstWritten) return asked == SrsForm::HttpUri ? SrsForm::HttpUri : SrsForm::Urn;
    // Here a latitude-first system is being written x first, so the asked form is kept only if it
    // means x first. A client that asked with a URN gets "EPSG:n" instead, or the epsg.xml form
    // when short names mean latitude first.
    if (usable && !FormLatitudeFirst(asked, shortLatitudeFirst)) return asked;
    return shortLatitudeFirst ? SrsForm::EpsgXml : SrsForm::Short;
}

std::u16string AdvertisedSrsName(LONG code, bool shortLatitudeFirst) {
    // The short form is advertised only where it changes the order, for a system whose axes would
    // be swapped under a URN; other codes get the URN.
    const bool shortForm = !shortLatitudeFirst && code > 0 && XmlUtils::GmlSwapAxis(code);
    return SrsNameText(shortForm ? SrsForm::Short : SrsForm::Urn, code);
}

std::u16string SrsNameText(SrsForm form, LONG code) {
    std::u16string text;
    switch (form) {
        case SrsForm::Crs84:
            // For any other code CRS84 falls back to the epsg.xml form, which is x first as well.
            if (code == 4326) return u"urn:ogc:def:crs:OGC:1.3:CRS84";
            text = u"http://www.opengis.net/gml/srs/epsg.xml#";
            break;
        case SrsForm::Urn:
            text = u"urn:ogc:def:crs:EPSG::";
            break;
        case SrsForm::HttpUri:
            text = u"http://www.opengis.net/def/crs/EPSG/0/";
            break;
        case SrsForm::EpsgXml:
            text = u"http://www.opengis.net/gml/srs/epsg.xml#";
            break;
        default:
            text = u"EPSG:";
    }
    AppendUtf8ToUtf16(std::to_string(code), text);
    return text;
}

bool IsKnownCode(LONG code) {
    // Stops such codes before EpsgDefinition, which would store a null entry for them in its
    // cache.
    if (code <= 0) return false;
    geometry_impl::SrsDefinitionPtr def = geometry_impl::EpsgDefinition(code);
    return def && !def->unknown && def->srs;
}

bool IsSupported(std::u16string_view srsName) {
    const SrsNameParts parts = ParseSrsName(srsName);
    return parts.form != SrsForm::Unknown && parts.form != SrsForm::None && IsKnownCode(parts.code);
}

namespace {
// Shared by the writer and the recogniser below, so a change of wording keeps the two in step.
constexpr std::u16string_view kUnsupportedStart = u"The coordinate reference system '";
constexpr std::u16string_view kUnsupportedEnd = u"' is not supported.";
}  // namespace

std::u16string UnsupportedCrsText(std::u16string_view srsName) {
    std::u16string text(kUnsupportedStart);
    // At most 200 UTF-16 units of the client's name are repeated, which bounds the message.
    text.append(srsName.substr(0, 200));
    text.append(kUnsupportedEnd);
    return text;
}

// Matches anywhere in the text, so the message is still found inside a longer one. The end is
// searched for only after the start phrase.
bool IsUnsupportedCrsText(std::u16string_view text) {
    const size_t start = text.find(kUnsupportedStart);
    return start != std::u16string_view::npos &&
           text.find(kUnsupportedEnd, start + kUnsupportedStart.size()) !=
               std::u16string_view::npos;
}

}  // namespace AxisOrder
