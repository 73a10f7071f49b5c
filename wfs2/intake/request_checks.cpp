/*
 * Checks single request values and reads the settings that depend on the WFS version. The
 * validators return false for a bad value and add an entry to the report when one is given, so a
 * null report makes them silent tests. SplitObjectId builds on SplitFeatureId and narrows it to
 * numeric ids, and IsLatLongAxisOrder gets its configuration key from AxisOrderKey.
 */
#include "wfs2/intake/request_checks.h"

#include <array>

#include "gdb/field.h"
#include "gml/axis_order_rule.h"
#include "wfs2/intake/engine_helpers.h"
#include "wfs2/intake/exception_report.h"
#include "wfs2/intake/intake_text.h"

bool validateSrsName(std::u16string_view srsName, ExceptionReport* report) {
    // An empty name passes, as the parameter may be left out.
    if (srsName.empty() || AxisOrder::IsSupported(srsName)) return true;
    if (report)
        report->Add(u"validateSrsName", u"InvalidParameterValue", u"srsName",
                    AxisOrder::UnsupportedCrsText(srsName), u"400");
    return false;
}

namespace {

constexpr std::array<std::u16string_view, 21> kFormats200 = {
    u"GML32",
    u"application/gml+xml;version=3.2",
    u"GML32+ZIP",
    u"GML3",
    u"text/xml; subtype=gml/3.1.1",
    u"GML3+ZIP",
    u"GML2",
    u"text/xml; subtype=gml/2.1.2",
    u"GML2+ZIP",
    u"GEOJSON",
    u"GEOJSON+ZIP",
    u"VORNGEOJSON",
    u"VORNGEOJSON+ZIP",
    u"KML",
    u"application/vnd.google-earth.kml xml",
    u"application/vnd.google-earth.kml+xml",
    u"KMZ",
    u"application/vnd.google-earth.kmz",
    u"SHAPE+ZIP",
    u"CSV",
    u"CSV+ZIP",
};
constexpr std::array<std::u16string_view, 2> kFormats110 = {u"GML3",
                                                            u"text/xml; subtype=gml/3.1.1"};
constexpr std::array<std::u16string_view, 1> kFormats100 = {u"GML2"};

// MIME parameters may be written with or without blanks after ';' (the 1.1.0 capabilities
// advertise "text/xml;subType=gml/3.1.1"), so those blanks do not count.
std::u16string Normalized(std::u16string_view format) {
    std::u16string out;
    out.reserve(format.size());
    for (size_t i = 0; i < format.size(); ++i) {
        out += intake::FoldCase(format[i]);
        if (format[i] == u';') {
            while (i + 1 < format.size() && format[i + 1] == u' ') ++i;
        }
    }
    return out;
}

template <size_t N>
bool IsListed(const std::array<std::u16string_view, N>& list, std::u16string_view format) {
    const std::u16string wanted = Normalized(format);
    for (std::u16string_view item : list) {
        if (Normalized(item) == wanted) return true;
    }
    return false;
}

}  // namespace

// Changes outputFormat in place: an empty one becomes the version's default, and one that is not
// listed becomes the fallback while the result is false. "KML" with 1.1.0 leaves "GML3" and
// returns false, so the caller still has a usable format.
bool verifyOutputFormat(std::u16string& outputFormat, std::u16string_view version,
                        ExceptionReport* report) {
    std::u16string_view fallback;
    bool allowed = false;
    std::u16string working = outputFormat;
    if (intake::EqualsNoCase(version, u"1.0.0")) {
        fallback = u"GML2";
        if (working.empty()) working = fallback;
        allowed = IsListed(kFormats100, working);
    } else if (intake::EqualsNoCase(version, u"1.1.0")) {
        fallback = u"GML3";
        // The default for an empty format is the MIME form here, while a refused format falls back
        // to the short "GML3".
        if (working.empty()) working = u"text/xml; subtype=gml/3.1.1";
        allowed = IsListed(kFormats110, working);
    } else if (intake::EqualsNoCase(version, u"2.0.0")) {
        fallback = u"GML32";
        if (working.empty()) working = fallback;
        allowed = IsListed(kFormats200, working);
    } else {
        // An unknown version leaves outputFormat as it was and adds nothing to the report.
        return false;
    }
    if (!allowed) {
        if (report) {
            report->Add(u"verifyOutputFormat", u"InvalidParameterValue", u"outputFormat",
                        u"OutputFormat '" + outputFormat + u"' not supported.", u"200");
        }
        working = fallback;
    }
    // Assigned last, because the message above quotes the format as requested.
    outputFormat = working;
    return allowed;
}

// Splits at the first dot after the first character, so the type name is never empty: "roads.12"
// gives "roads" and "12", and ".5" fails. "a." succeeds with an empty object id. The outputs are
// cleared first, so id must not be a view into either of them.
bool SplitFeatureId(std::u16string_view id, std::u16string& typeName, std::u16string& objectId) {
    typeName.clear();
    objectId.clear();
    if (id.size() < 2) return false;
    size_t dot = id.find(u'.', 1);
    if (dot == std::u16string_view::npos) return false;
    typeName.assign(id.substr(0, dot));
    objectId.assign(id.substr(dot + 1));
    return true;
}

std::u16string_view AxisOrderKey(std::u16string_view version) {
    if (intake::EqualsNoCase(version, u"1.0.0")) return u"AxisOrderWFS10";
    if (intake::EqualsNoCase(version, u"1.1.0")) return u"AxisOrderWFS11";
    return u"AxisOrderWFS20";
}

// A field whose visibility or type cannot be read counts as unpublished. Types 6 and 11 are
// refused even when visible.
bool IsFieldPublished(IField* field) {
    if (!field) return false;
    VARIANT_BOOL visible = VARIANT_FALSE;
    LONG type = -1;
    if (FAILED(field->get_Visible(&visible)) || FAILED(field->get_Type(&type))) return false;
    return visible != VARIANT_FALSE && type != 6 && type != 11;
}

bool IsLatLongAxisOrder(IPropertySet* config, std::u16string_view version) {
    std::u16string value = GetProperty(config, AxisOrderKey(version));
    // 2.0.0 follows AxisOrderWFS11 unless AxisOrderWFS20 says otherwise, as the classic engine
    // and the capabilities do; a missing key is the documented default.
    if (value.empty() && AxisOrderKey(version) == u"AxisOrderWFS20")
        value = GetProperty(config, u"AxisOrderWFS11");
    // With no setting at all, 1.0.0 gives false and the other versions give true. A setting other
    // than "latlong" gives false.
    if (value.empty()) return AxisOrderKey(version) != u"AxisOrderWFS10";
    return intake::EqualsNoCase(value, u"latlong");
}

// Accepts only ASCII digits after the first dot: "roads.12" passes, while "roads.12a" and "roads."
// fail and leave both outputs empty. The number's size is not checked here.
bool SplitObjectId(std::u16string_view id, std::u16string& typeName, std::u16string& objectId) {
    bool ok = SplitFeatureId(id, typeName, objectId) && !objectId.empty();
    for (char16_t c : objectId) ok = ok && c >= u'0' && c <= u'9';
    if (!ok) {
        typeName.clear();
        objectId.clear();
    }
    return ok;
}
