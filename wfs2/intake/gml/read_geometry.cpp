#include "wfs2/intake/gml/read_geometry.h"

#include "gml/xml_utils_axis.h"
#include "wfs2/intake/engine_helpers.h"
#include "wfs2/intake/intake_text.h"
#include "wfs2/intake/exception_report.h"
#include "wfs2/intake/gml/gml_geometry_helpers.h"
#include "wfs2/intake/gml/gml_parser.h"
#include "wfs2/intake/number_text.h"
#include "wfs2/intake/request_checks.h"

namespace {

bool IsSingleGeometry(const ComPtr<IGeometry>& geometry) {
    return geometry.As<IPoint>() || geometry.As<IMultipoint>() || geometry.As<IPolyline>() ||
           geometry.As<IPolygon>() || geometry.As<IEnvelope>();
}

// Whether an operand's coordinates put x (east) first whatever EPSG says: WFS 1.0.0 knows no
// other order, and the ".../epsg.xml#" form of GML 2 names x first in any request. The URN,
// http://www.opengis.net/def/crs and (in 1.1.0 and 2.0.0 requests) "EPSG:" forms follow EPSG.
bool NamesEastFirst(std::u16string_view srsName, std::u16string_view version) {
    return intake::EqualsNoCase(version, u"1.0.0") ||
           intake::ContainsNoCase(srsName, u"epsg.xml#");
}

void Refuse(ExceptionReport* report, std::u16string text) {
    if (report)
        report->Add(u"readGeometry", u"InvalidParameterValue", u"Unknown", std::move(text), u"200");
}

}  // namespace

bool readGeometry(IXMLReader* reader, ComPtr<IGeometry>& geometry, IPropertySet* config,
                  std::u16string_view version, std::u16string_view defaultSrsName,
                  ExceptionReport* report) {
    geometry.Reset();
    GmlParser parser;
    std::u16string srsName = ReadAttribute(reader, nullptr, u"srsName");
    if (srsName.empty()) srsName = defaultSrsName;
    const long code = srsNameToFactoryCode(srsName);
    parser.setParameter(u"outputFactoryCode", FormatInt(code));
    // The parser swaps by the EPSG axis order of the code; a form that puts x first undoes it.
    bool invert = IsLatLongAxisOrder(config, version);
    if (NamesEastFirst(srsName, version) && XmlUtils::GmlSwapAxis(static_cast<LONG>(code)))
        invert = !invert;
    parser.setParameter(u"swap", invert ? u"true" : u"false");
    parser.setParameter(u"outputDimension", ReadAttribute(reader, nullptr, u"srsDimension"));
    ComPtr<IUnknown> read;
    if (!parser.readGML(reader, read)) {
        Refuse(report, u"The geometry was not recognized.");
        return false;
    }
    ComPtr<IGeometry> single;
    if (FAILED(read.As(single)) || !IsSingleGeometry(single)) {
        Refuse(report, u"Unknown geometry type was found.");
        return false;
    }
    geometry = std::move(single);
    return true;
}
