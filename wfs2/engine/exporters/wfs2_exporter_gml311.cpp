/*
 * Writes GML 3.1.1 features into the body and leaves the collection header to the end, since both
 * the feature count and the envelope are complete only then. BeginFeature opens the feature
 * element, AppendGeometry adds geometry text and widens m_envelope on the way, and EndDocument
 * reads m_featureCount and m_envelope to fill m_header. Axis order follows m_swapAxis, in the
 * positions as in the envelope corners.
 */
#include "wfs2/engine/exporters/wfs2_exporter_gml311.h"

#include "com/bstr.h"
#include "gdb/gdb_types.h"
#include "wfs2/intake/number_text.h"

WFS2ExporterGML311::WFS2ExporterGML311(bool zip)
    : WFS2ExporterGMLMembers(u"WFS2ExporterGML311", zip) {}

void WFS2ExporterGML311::BeginDocument(IPropertySet* config, std::u16string_view version,
                                       std::u16string_view serviceUrl,
                                       std::u16string_view namespacePrefix,
                                       std::u16string_view namespaceURI, bool bareFeatures,
                                       std::u16string_view timeStamp, long srsCode, bool swapAxis,
                                       ExceptionReport* report) {
    WFS2ExporterBase::BeginDocument(config, version, serviceUrl, namespacePrefix, namespaceURI,
                                    bareFeatures, timeStamp, srsCode, swapAxis, report);
    // The envelope grows over the whole document, across feature types, so this is the place to
    // empty it and not the start of a type.
    m_envelope.Clear();
}

void WFS2ExporterGML311::BeginFeature(std::u16string_view gmlId, std::u16string_view) {
    // Property names are looked up from the start again for a new feature.
    m_nameCursor = 0;
    std::string& body = m_body.Text();
    // The wrapper depends on m_bareFeatures, which must therefore keep its value until the feature
    // is closed.
    if (!m_bareFeatures) body += "  <gml:featureMember>\n";
    OpenFeatureTag(body, "http://www.opengis.net/gml");
    // The attribute goes into the start tag that OpenFeatureTag left open. GML 3 identifies a
    // feature by gml:id, where GML 2 has fid.
    body += " gml:id=\"";
    AppendUtf16ToUtf8(gmlId, body);
    body += "\">\n";
}

bool WFS2ExporterGML311::AppendGeometry(std::string& out, LONG geometryType, IGeometry* geometry) {
    PrepareExportGeometry(geometry);
    // The coordinate separator stays at its default: gml:pos and gml:posList hold plain lists of
    // numbers parted by white space, not comma tuples.
    GmlPositionStyle style;
    style.swap = m_swapAxis;
    // Without this pointer the positions would still be written, but the envelope would stay empty
    // and EndDocument would leave out gml:boundedBy.
    style.envelope = &m_envelope;
    const std::string& srsText = SrsAttribute(311, geometry);
    auto srs = [&] { out += srsText; };
    switch (geometryType) {
        case geometryPoint:
            out += "<gml:Point";
            srs();
            out += "><gml:pos>";
            if (!m_geometryText.AppendPoint(out, geometry, style)) return false;
            out += "</gml:pos></gml:Point>";
            return true;
        case geometryMultipoint: {
            const long count = GmlGeometryText::PointCount(geometry);
            // Checked before the first append, so a geometry whose points cannot be counted leaves
            // nothing in out.
            if (count < 0) return false;
            out += "<gml:MultiPoint";
            srs();
            out += '>';
            for (long i = 0; i < count; ++i) {
                out += "<gml:pointMember><gml:Point><gml:pos>";
                m_geometryText.AppendPointAt(out, geometry, i, style);
                out += "</gml:pos></gml:Point></gml:pointMember>";
            }
            out += "</gml:MultiPoint>";
            return true;
        }
        case geometryPolyline:
            if (!GmlGeometryText::Parts(geometry, m_parts)) return false;
            // GML 3 has gml:MultiCurve and gml:MultiSurface in place of the line string and
            // polygon collections of GML 2. A gml:LineString may stand as a curve member, as a
            // gml:Polygon may as a surface member.
            out += "<gml:MultiCurve";
            srs();
            out += '>';
            for (const ComPtr<IGeometry>& part : m_parts) {
                out += "<gml:curveMember><gml:LineString><gml:posList>";
                m_geometryText.AppendPositions(out, part.Get(), style);
                out += "</gml:posList></gml:LineString></gml:curveMember>";
            }
            out += "</gml:MultiCurve>";
            return true;
        case geometryPolygon:
            if (!GmlGeometryText::Polygons(geometry, m_polygons)) return false;
            out += "<gml:MultiSurface";
            srs();
            out += '>';
            for (const GmlPolygonRings& polygon : m_polygons) {
                out +=
                    "<gml:surfaceMember><gml:Polygon><gml:exterior><gml:LinearRing><gml:posList>";
                m_geometryText.AppendPositions(out, polygon.exterior.Get(), style);
                out += "</gml:posList></gml:LinearRing></gml:exterior>";
                // The holes follow the exterior, as the schema orders them; a polygon without
                // holes gets no gml:interior.
                for (const ComPtr<IGeometry>& interior : polygon.interiors) {
                    out += "<gml:interior><gml:LinearRing><gml:posList>";
                    m_geometryText.AppendPositions(out, interior.Get(), style);
                    out += "</gml:posList></gml:LinearRing></gml:interior>";
                }
                out += "</gml:Polygon></gml:surfaceMember>";
            }
            out += "</gml:MultiSurface>";
            return true;
        default:
            return false;
    }
}

void WFS2ExporterGML311::EndDocument(long numberMatched) {
    m_header.clear();
    m_header += "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\n";
    m_header += "<wfs:FeatureCollection";
    m_header += " xmlns:xs=\"http://www.w3.org/2001/XMLSchema\"";
    m_header += " xmlns:wfs=\"http://www.opengis.net/wfs\"";
    m_header += " xmlns:gml=\"http://www.opengis.net/gml\"";
    m_header += " xmlns:" + m_prefix8 + "=\"" + m_uri8 + "\"";
    m_header += " xmlns:xlink=\"http://www.w3.org/1999/xlink\"";
    m_header += " xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"";
    m_header += " timeStamp=\"" + m_timeStamp8 + "\"";
    // The features this document holds, as WFS 1.1.0 counts them; a hits answer holds none and
    // tells how many the query selects.
    m_header += " numberOfFeatures=\"";
    // If a query selects 500 features and 20 are written, the attribute says 20; a hits answer to
    // the same query says 500.
    AppendInt(m_header, m_hits ? numberMatched : m_featureCount);
    m_header += "\" xsi:schemaLocation=\"";
    m_header += "http://www.opengis.net/wfs http://schemas.opengis.net/wfs/1.1.0/wfs.xsd";
    m_header += " http://www.opengis.net/gml http://schemas.opengis.net/gml/3.1.1/base/gml.xsd";
    m_header += " " + m_uri8 + " " + m_serviceUrl8 +
                "?service=wfs&amp;version=1.1.0&amp;request=DescribeFeatureType\"";
    m_header += ">\n";
    // The bounding element is optional here, so a hits answer or features without geometry simply
    // go without it, while the GML 2.1.2 exporter writes a gml:null in that case.
    if (m_featureCount > 0 && m_envelope.hasEnvelope) {
        const RunningEnvelope& e = m_envelope;
        m_header += "<gml:boundedBy>\n";
        m_header += "  <gml:Envelope srsName=\"";
        AppendUtf16ToUtf8(SrsNameFor(321, m_srsCode), m_header);
        m_header += "\">\n";
        m_header += "    <gml:lowerCorner>";
        // For x from 8 to 9 and y from 50 to 51 the corners read 8 50 and 9 51, or with swapped
        // axes 50 8 and 51 9. Both corners have to use the same order as the positions.
        AppendDouble(m_header, m_swapAxis ? e.minY : e.minX);
        m_header += ' ';
        AppendDouble(m_header, m_swapAxis ? e.minX : e.minY);
        m_header += "</gml:lowerCorner>\n";
        m_header += "    <gml:upperCorner>";
        AppendDouble(m_header, m_swapAxis ? e.maxY : e.maxX);
        m_header += ' ';
        AppendDouble(m_header, m_swapAxis ? e.maxX : e.maxY);
        m_header += "</gml:upperCorner>\n";
        m_header += "  </gml:Envelope>\n";
        m_header += "</gml:boundedBy>\n";
    }
    m_footer = "</wfs:FeatureCollection>";
}
