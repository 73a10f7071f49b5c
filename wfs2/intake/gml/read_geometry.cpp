/*
 * Turns the GML geometry element under a reader into one platform geometry. readGeometry settles
 * the srsName first and gives the parser its code, axis swap and dimension, which have to be set
 * before the parser reads. If the parser does not accept the element, ReadAsGml32 offers it a
 * rewritten copy of the markup through a second reader. An array result goes through MergeArray,
 * and whatever comes out must pass IsSingleGeometry before the caller receives it.
 */
#include "wfs2/intake/gml/read_geometry.h"

#include "com/factory.h"
#include "geometry/clsids.h"
#include "gml/axis_order_rule.h"
#include "gml/xml_utils_axis.h"
#include "com/errorinfo.h"
#include "core/bstring.h"
#include "xml/xml_reader.h"
#include "xml/xml_streams.h"
#include "wfs2/intake/engine_helpers.h"
#include "wfs2/intake/intake_text.h"
#include "wfs2/intake/exception_report.h"
#include "wfs2/intake/gml/gml_geometry_helpers.h"
#include "wfs2/intake/gml/gml_parser.h"
#include "wfs2/intake/number_text.h"
#include "wfs2/intake/request_checks.h"

namespace {

constexpr std::u16string_view kGml212NamespaceText = u"http://www.opengis.net/gml";

// Tests by interface, not by get_GeometryType: an object that answers to none of these five is
// refused by readGeometry.
bool IsSingleGeometry(const ComPtr<IGeometry>& geometry) {
    return geometry.As<IPoint>() || geometry.As<IMultipoint>() || geometry.As<IPolyline>() ||
           geometry.As<IPolygon>() || geometry.As<IEnvelope>();
}

// The report is optional. Without one the caller still returns false, but no text says why.
void Refuse(ExceptionReport* report, std::u16string text) {
    if (report)
        report->Add(u"readGeometry", u"InvalidParameterValue", u"Unknown", std::move(text), u"200");
}

// The parts of an array of one kind made one geometry: the rings of its polygons one polygon,
// the paths of its polylines one polyline, its points one multipoint. Null for mixed kinds.
ComPtr<IGeometry> MergeArray(IGeometryArray* array) {
    ComPtr<IGeometry> merged;
    // kind stays geometryNull until the first part sets it, so that value doubles as "no kind seen
    // yet".
    LONG count = 0, kind = geometryNull;
    if (FAILED(array->get_Count(&count)) || count == 0) return merged;
    for (LONG i = 0; i < count; ++i) {
        ComPtr<IGeometry> part;
        LONG type = geometryNull;
        if (FAILED(array->get_Element(i, part.Put())) || !part ||
            FAILED(part->get_GeometryType(&type)))
            return {};
        // A multipoint counts as points, so a point followed by a multipoint still merges instead
        // of being taken for a mixed array.
        if (type == geometryMultipoint) type = geometryPoint;
        if (kind != geometryNull && type != kind) return {};
        kind = type;
    }
    // Parts that agree on some other kind, such as envelopes, have no merged form here and give
    // null as well.
    if (kind != geometryPolygon && kind != geometryPolyline && kind != geometryPoint) return {};
    const CLSID& clsid = kind == geometryPolygon    ? CLSID_PolygonGeometry
                         : kind == geometryPolyline ? CLSID_PolylineGeometry
                                                    : CLSID_MultipointGeometry;
    if (FAILED(KwCreateInstance(clsid, merged)) || !merged) return {};
    for (LONG i = 0; i < count; ++i) {
        ComPtr<IGeometry> part;
        array->get_Element(i, part.Put());
        // The merged geometry takes the spatial reference of part 0 before any part is added; the
        // references of later parts are not compared with it.
        if (i == 0) {
            ComPtr<ISpatialReference> sr;
            part->get_SpatialReference(sr.Put());
            merged->putref_SpatialReference(sr.Get());
        }
        if (kind == geometryPoint) {
            ComPtr<IPointCollection> to = merged.As<IPointCollection>();
            ComPtr<IPoint> point = part.As<IPoint>();
            if (point) {
                to->AddPoint(point.Get(), nullptr, nullptr);
                continue;
            }
            // Not a point, so this is a multipoint let in above: its points are added one by one.
            ComPtr<IPointCollection> from = part.As<IPointCollection>();
            LONG n = 0;
            if (from) from->get_PointCount(&n);
            for (LONG k = 0; k < n; ++k) {
                ComPtr<IPoint> p;
                if (SUCCEEDED(from->get_Point(k, p.Put())) && p)
                    to->AddPoint(p.Get(), nullptr, nullptr);
            }
            continue;
        }
        // Parts are collected, not unioned: polygons of one and two rings give one polygon of
        // three rings.
        ComPtr<IGeometryCollection> to = merged.As<IGeometryCollection>();
        ComPtr<IGeometryCollection> from = part.As<IGeometryCollection>();
        LONG n = 0;
        if (!to || !from || FAILED(from->get_GeometryCount(&n))) return {};
        for (LONG k = 0; k < n; ++k) {
            ComPtr<IGeometry> ring;
            if (SUCCEEDED(from->get_Geometry(k, ring.Put())) && ring)
                to->AddGeometry(ring.Get(), nullptr, nullptr);
        }
        // Additions made through the collection interface have to be announced, or values the
        // geometry has cached, such as its envelope, can be out of date.
        to->GeometriesChanged();
    }
    return merged;
}

// The element at reader written as GML 3.1.1 (the GML namespace with pos and posList), read
// again with the GML namespace taken for the GML 3.2 one, whose structure it shares: WFS 1.1.0
// clients send their features that way.
bool ReadAsGml32(IXMLReader* reader, GmlParser& parser, ComPtr<IUnknown>& read) {
    BString uri, outer;
    ComPtr<IXMLReaderMarkup> markup;
    // Only an element in the older namespace gets the second try; for any other the first answer
    // of the parser stands.
    if (FAILED(reader->get_NamespaceURI(uri.Put())) || uri.View() != kGml212NamespaceText ||
        FAILED(reader->QueryInterface(IidOf<IXMLReaderMarkup>(), markup.PutVoid())) ||
        FAILED(markup->get_OuterXml(outer.Put())))
        return false;
    std::u16string text(outer.View());
    for (const char16_t quote : {u'"', u'\''}) {
        // The quotes belong to the search text, so only a whole attribute value matches. A
        // declaration already ending in /3.2 has no quote right after "gml" and is left alone. XML
        // allows either quote sign, hence the two passes.
        const std::u16string from = quote + std::u16string(kGml212NamespaceText) + quote;
        const std::u16string to = quote + std::u16string(u"http://www.opengis.net/gml/3.2") + quote;
        for (size_t at = text.find(from); at != std::u16string::npos;
             at = text.find(from, at + to.size()))
            text.replace(at, from.size(), to);
    }
    ComPtr<IXMLTextStream> stream;
    ComPtr<IXMLReader> again;
    BString value(text);
    if (FAILED(KwCreateInstance(CLSID_XmlTextStream, stream)) ||
        FAILED(stream->SetText(value.Get())) || FAILED(KwCreateInstance(CLSID_XmlReader, again)) ||
        FAILED(again->Load(stream.Get()))) {
        // Fetching the thread's COM error object also clears it, so this failed attempt leaves no
        // stale error for a later caller to pick up.
        ComPtr<IErrorInfo> dropped;
        GetErrorInfo(0, dropped.Put());
        return false;
    }
    return parser.readGML(again.Get(), read);
}

}  // namespace

bool readGeometry(IXMLReader* reader, ComPtr<IGeometry>& geometry, IPropertySet* config,
                  std::u16string_view version, std::u16string_view defaultSrsName,
                  ExceptionReport* report) {
    // Cleared first, so that a failed call leaves the caller with null and not with an earlier
    // geometry.
    geometry.Reset();
    GmlParser parser;
    std::u16string srsName = ReadAttribute(reader, nullptr, u"srsName");
    if (srsName.empty()) srsName = defaultSrsName;
    if (!validateSrsName(srsName, report)) return false;
    const AxisOrder::SrsNameParts parts = AxisOrder::ParseSrsName(srsName);
    // The code found in the parsed name wins; the factory lookup is used only when that code is 0.
    const long code = parts.code != 0 ? parts.code : srsNameToFactoryCode(srsName);
    parser.setParameter(u"outputFactoryCode", FormatInt(code));
    // The parser swaps by the EPSG axis order of the code; where the form means the other
    // order, the "swap" parameter undoes it.
    const bool latFirst =
        AxisOrder::LatitudeFirst(parts.form, code, IsLatLongAxisOrder(config, version));
    // True when the two orders disagree. If the form means latitude first and the parser would
    // swap for this code anyway, both are true and nothing is inverted.
    const bool invert = latFirst != XmlUtils::GmlSwapAxis(static_cast<LONG>(code));
    parser.setParameter(u"swap", invert ? u"true" : u"false");
    parser.setParameter(u"outputDimension", ReadAttribute(reader, nullptr, u"srsDimension"));
    ComPtr<IUnknown> read;
    // GML 3.1.1 (WFS 1.1.0 operands and features) shares the GML 2 namespace.
    if (!parser.readGML(reader, read) && !ReadAsGml32(reader, parser, read)) {
        Refuse(report, u"The geometry was not recognized.");
        return false;
    }
    // Aggregates of one kind (MultiSurface, MultiGeometry of curves) become one geometry, in
    // filter operands as in features.
    ComPtr<IGeometry> single;
    ComPtr<IGeometryArray> array;
    // For a mixed or empty array single stays null, and the object itself is then tried as a
    // geometry.
    if (SUCCEEDED(read.As(array)) && array) single = MergeArray(array.Get());
    if (!single && FAILED(read.As(single))) single.Reset();
    if (!single || !IsSingleGeometry(single)) {
        Refuse(report, u"Unknown geometry type was found.");
        return false;
    }
    geometry = std::move(single);
    return true;
}
