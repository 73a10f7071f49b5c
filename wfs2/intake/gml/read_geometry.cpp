#include "wfs2/intake/gml/read_geometry.h"

#include "wfs2/intake/engine_helpers.h"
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
    parser.setParameter(u"outputFactoryCode", FormatInt(srsNameToFactoryCode(srsName)));
    parser.setParameter(u"swap", IsLatLongAxisOrder(config, version) ? u"true" : u"false");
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
